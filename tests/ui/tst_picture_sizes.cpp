// The size the main window proposes for a picture it opens: a picture
// prepared for a plate records it and is proposed at that size (with a word
// to the operator when the machine's correction is another), a picture
// without a record at a millimetre per pixel, and a picture opened again
// from the history at the size last used for it in a job.

#include <QLineEdit>
#include <QTest>

#include "picture/bitmap_writer.h"
#include "picture/prepare_settings.h"
#include "shell/conversion_driver.h"
#include "shell/picture_history.h"
#include "shell/picture_size.h"
#include "ui/main_form.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

QString sizeText(const T_FormMain& form, const char* field) { return named<QLineEdit>(form, field)->text(); }

// A picture on the grid of a plate, recording the plate.
std::string preparedPicture(const ProgramTree& tree, const std::string& name, const PlateRecord& plate) {
    const PixelSize grid = PlateGrid(plate.widthMm, plate.heightMm, plate.widthCorrection, plate.heightCorrection);
    Image image;
    image.width = grid.width;
    image.height = grid.height;
    for (std::uint32_t t = 0; t < 16; ++t) image.palette.push_back(t * 17 * 0x010101u);
    image.indices.assign(static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height), 9);
    std::string reason;
    const std::string path = tree.file("Pictures/" + name);
    return WriteIndexedBitmap(path, image, reason, &plate) ? path : std::string();
}

}  // namespace

class PictureSizesTest : public QObject {
    Q_OBJECT

private slots:
    void aPreparedPictureIsProposedAtItsPlate() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        QVERIFY(!form->startupFailed());
        // The tree has no cor.cor: the machine's correction is 900/900.
        QCOMPARE(form->state().widthCorrection, 900);
        const std::string path = preparedPicture(tree, "plate.bmp", {40, 60, 900, 900});
        QVERIFY(!path.empty());
        QVERIFY(form->OpenPictureFile(path));
        QCOMPARE(form->ImgBuffer().size(), QSize(222, 333));
        QCOMPARE(sizeText(*form, "WEdit"), QStringLiteral("40"));
        QCOMPARE(sizeText(*form, "HEdit"), QStringLiteral("60"));
        QCOMPARE(form->state().widthMm, 40);
        QCOMPARE(form->state().heightMm, 60);
        QVERIFY(prompts.messages.empty());

        // Another machine: the same size, and the operator is told.
        form->state().widthCorrection = 1000;
        form->state().heightCorrection = 1000;
        QVERIFY(form->OpenPictureFile(path));
        QCOMPARE(sizeText(*form, "HEdit"), QStringLiteral("60"));
        QCOMPARE(prompts.messages.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(prompts.messages.front().text),
                 QString::fromStdString(CorrectionDiffersText({40, 60, 900, 900}, 1000, 1000)));
    }

    void aPictureWithoutARecordKeepsThePartsRule() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const std::string path = writeGrayBmp(tree.file("Pictures/plain.bmp"), 90, 120, [](int, int) { return 7; });
        QVERIFY(form->OpenPictureFile(path));
        QCOMPARE(sizeText(*form, "WEdit"), QStringLiteral("90"));
        QCOMPARE(sizeText(*form, "HEdit"), QStringLiteral("120"));
        QVERIFY(prompts.messages.empty());
    }

    void theHistoryBringsBackTheSizeLastUsed() {
        ProgramTree tree;
        ScriptedPrompts prompts;
        auto form = openMainWindow(tree, prompts);
        const std::string path = preparedPicture(tree, "used.bmp", {40, 60, 900, 900});
        const std::string other = writeGrayBmp(tree.file("Pictures/other.bmp"), 30, 30, [](int, int) { return 3; });
        QVERIFY(form->OpenPictureFile(path));
        // The operator engraves it smaller: the conversion remembers the size.
        named<QLineEdit>(*form, "HEdit")->setText("45");
        named<QLineEdit>(*form, "WEdit")->setText("30");
        QVERIFY(form->ConvertPicture(kModeClassic));
        QVERIFY(form->OpenPictureFile(other));
        // From the history: the size last used; from the dialog: the record.
        form->openHistoryPicture(1);
        QCOMPARE(form->state().picturePath, path);
        QCOMPARE(sizeText(*form, "HEdit"), QStringLiteral("45"));
        QCOMPARE(sizeText(*form, "WEdit"), QStringLiteral("30"));
        QVERIFY(form->OpenPictureFile(path));
        QCOMPARE(sizeText(*form, "HEdit"), QStringLiteral("60"));
        QVERIFY(RememberedPictureSize(tree.bin(), path, 222, 333).has_value());
    }
};

QTEST_MAIN(PictureSizesTest)
#include "tst_picture_sizes.moc"
