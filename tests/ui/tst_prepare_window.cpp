// The preparation window end to end, offscreen, on a temporary installation:
// a phone photo written by the test is opened, a slider moves (the preview
// follows it at once, the full-size picture is made only when the slider is
// let go, with its progress shown), the crop is dragged on the preview in
// the plate's shape, and "save and open" hands the picture to the main
// window, which shows it at the plate's size. Bad photos and results
// that cannot be made are refused with a Russian message and nothing lost.

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <set>

#include "engine/crc32.h"
#include "picture/picture_file.h"
#include "picture/prepare.h"
#include "picture/prepare_settings.h"
#include "picture/qt/photo_loader.h"
#include "shell/picture_size.h"
#include "shell/settings.h"
#include "ui/main_form.h"
#include "ui/prepare_form.h"
#include "ui/prepare_views.h"
#include "ui_photos.h"
#include "ui_support.h"

using namespace melotir;
using namespace melotir::test;

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool writeBytes(const std::string& path, const QByteArray& bytes) {
    QFile file(qs(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

std::uint64_t pixelsCounted(const ToneHistogram& histogram) {
    std::uint64_t total = 0;
    for (auto c : histogram.counts()) total += c;
    return total;
}

double meanTone(const ToneHistogram& histogram) {
    double sum = 0;
    for (int i = 0; i < 16; ++i) sum += static_cast<double>(histogram.counts()[static_cast<std::size_t>(i)]) * i;
    const auto total = pixelsCounted(histogram);
    return total ? sum / static_cast<double>(total) : -1;
}

// Drags the mouse over the preview between two points given as fractions of
// the drawn frame.
void dragOnPreview(const TPrepareForm& prepare, QPointF from, QPointF to) {
    auto* preview = named<PreparePreview>(prepare, "Preview");
    dragAcross(preview, preview->frameArea(), from, to);
}

// Every message box shown, one a line, for a failure's report.
QString shownTexts(const ScriptedPrompts& prompts) {
    QString all;
    for (const std::string& text : prompts.texts()) all += QString::fromStdString(text) + '\n';
    return all;
}

QString canonical(const std::string& folder) { return QDir(qs(folder)).canonicalPath(); }

}  // namespace

class PrepareWindowTest : public QObject {
    Q_OBJECT

    // The main window of a fresh tree and its preparation window, opened
    // from the picture menu.
    struct Rig {
        ProgramTree tree;
        ScriptedPrompts prompts;
        std::unique_ptr<T_FormMain> form;
        TPrepareForm* prepare = nullptr;
        std::string photo;
    };

    std::unique_ptr<Rig> openRig() {
        auto rig = std::make_unique<Rig>();
        rig->form = openMainWindow(rig->tree, rig->prompts);
        if (rig->form->startupFailed()) return {};
        // A phone's photo lying on its side: stored 900 x 600, seen 600 x 900.
        rig->photo = rig->tree.file("portrait.jpg");
        if (!writeBytes(rig->photo, jpegWithOrientation(portraitImage(900, 600), 6))) return {};
        QAction* command = action(*rig->form, "PrepareImage");
        // Reachable with no picture open.
        if (!command->isEnabled()) return {};
        command->trigger();
        rig->prepare = named<TPrepareForm>(*rig->form, "TPrepareForm");
        rig->prepare->resize(1100, 760);
        if (!QTest::qWaitForWindowExposed(rig->prepare)) return {};
        return rig;
    }

    static bool openPhoto(Rig& rig, const std::string& path) {
        rig.prompts.files.push_back(path);
        named<QPushButton>(*rig.prepare, "OpenButton")->click();
        return QTest::qWaitFor([&] { return !rig.prepare->busy(); }, 60000);
    }

private slots:
    void aPhotoBecomesThePictureOfTheMainWindow() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        const auto* histogram = named<ToneHistogram>(*prepare, "Histogram");
        QVERIFY(openPhoto(*rig, rig->photo));
        QVERIFY2(rig->prompts.messages.empty(), qPrintable(shownTexts(rig->prompts)));
        QCOMPARE(rig->prompts.dialogs.front().kind, ShownFileDialog::Kind::Open);
        QCOMPARE(canonical(rig->prompts.dialogs.front().choice.folder), canonical(rig->tree.file("Pictures")));
        // Turned upright by its orientation mark.
        QVERIFY2(named<QLabel>(*prepare, "PhotoLabel")->text().contains("600 x 900"),
                 qPrintable(named<QLabel>(*prepare, "PhotoLabel")->text()));
        QVERIFY(pixelsCounted(*histogram) > 0);

        // A slider on the move: only the screen-sized preview follows it.
        auto* brightness = named<QSlider>(*prepare, "BrightnessSlider");
        const double darker = meanTone(*histogram);
        brightness->setSliderDown(true);
        brightness->setValue(50);
        QCOMPARE(named<QSpinBox>(*prepare, "BrightnessSpin")->value(), 50);
        QVERIFY(!prepare->busy());
        QTRY_VERIFY_WITH_TIMEOUT(meanTone(*histogram) > darker + 1, 20000);
        QTest::qWait(400);  // longer than the rest before full-size work
        QVERIFY(!prepare->busy());
        // Let go: the full-size picture is made, its progress shown.
        QSignalSpy progress(named<QProgressBar>(*prepare, "ProgressBar"), &QProgressBar::valueChanged);
        brightness->setSliderDown(false);
        QVERIFY(prepare->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().at(0).toInt(), 100);
        QVERIFY(!named<QProgressBar>(*prepare, "ProgressBar")->isVisible());
        QCOMPARE(prepare->settings().brightness, 50);

        // The crop in the shape of a 100 x 150 mm plate, dragged wider than
        // that shape: its height follows the width.
        named<QSpinBox>(*prepare, "PlateWidthEdit")->setValue(100);
        named<QSpinBox>(*prepare, "PlateHeightEdit")->setValue(150);
        named<QCheckBox>(*prepare, "PlateShapeCheck")->setChecked(true);
        dragOnPreview(*prepare, {0.2, 0.2}, {0.7, 0.6});
        QVERIFY(prepare->settings().crop.has_value());
        const PixelRect crop = *prepare->settings().crop;
        QVERIFY2(std::abs(crop.x - 120) <= 3 && std::abs(crop.y - 180) <= 3 && std::abs(crop.width - 300) <= 3,
                 qPrintable(QString("%1,%2 %3 x %4").arg(crop.x).arg(crop.y).arg(crop.width).arg(crop.height)));
        QVERIFY(std::abs(crop.width * 3 - crop.height * 2) <= 3);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);

        // Save and open.
        const std::string saved = rig->tree.file("Pictures/prepared.bmp");
        rig->prompts.files.push_back(saved);
        named<QPushButton>(*prepare, "SaveOpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->isVisible(), 60000);
        QVERIFY2(rig->prompts.messages.empty(), qPrintable(shownTexts(rig->prompts)));
        const ShownFileDialog& save = rig->prompts.dialogs.back();
        QCOMPARE(save.kind, ShownFileDialog::Kind::Save);
        QCOMPARE(canonical(save.choice.folder), canonical(rig->tree.file("Pictures")));
        QCOMPARE(qs(save.choice.fileName), QStringLiteral("portrait.bmp"));

        // The file holds what the preparation makes of the photo with the
        // window's choices, in the sixteen reference grays.
        QImage photo;
        std::string reason;
        QVERIFY(LoadPhoto(rig->photo, photo, reason));
        GrayPalette palette{};
        QVERIFY(ReadGrayPalette(rig->tree.bin() + "Gray16.bmp", palette, reason));
        PrepareSettings settings = prepare->settings();
        settings.size = PlateFitSize(100, 150, {crop.width, crop.height});
        PreparedPicture expected;
        QVERIFY(PreparePicture(SourceOfPhoto(photo), settings, ToneLevelsOf(palette), expected, reason));
        QCOMPARE(QSize(expected.width, expected.height), QSize(500, 750));
        const QImage written(qs(saved));
        QCOMPARE(written.format(), QImage::Format_Indexed8);
        QCOMPARE(written.size(), QSize(expected.width, expected.height));
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t c = palette[static_cast<std::size_t>(i)];
            QCOMPARE(written.color(i), qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        }
        for (int y = 0; y < written.height(); ++y)
            QVERIFY2(std::memcmp(written.constScanLine(y), expected.tones.data() + y * expected.width,
                                 static_cast<std::size_t>(expected.width)) == 0,
                     qPrintable(QString("row %1").arg(y)));

        // The main window shows it as "&Открыть..." would have.
        T_FormMain& form = *rig->form;
        QCOMPARE(qs(form.state().picturePath), qs(saved));
        QCOMPARE(form.ImgBuffer().size(), QSize(500, 750));
        QCOMPARE(form.windowTitle(), QStringLiteral("Мелотир-2-1 (...prepared.bmp)"));
        // Cut to the plate's shape, it is proposed at the plate's size.
        QCOMPARE(named<QLineEdit>(form, "HEdit")->text(), QStringLiteral("150"));
        QCOMPARE(named<QLineEdit>(form, "WEdit")->text(), QStringLiteral("100"));
        QCOMPARE(form.state().heightMm, 150);
        QCOMPARE(form.state().widthMm, 100);
        QVERIFY(historyItem(form, 0)->text().endsWith("prepared.bmp"));
        QVERIFY(historyItem(form, 0)->isVisible());

        // The choices are remembered beside the main window's settings, and
        // stay when the main window writes its own.
        form.close();
        PrepareChoices remembered;
        QVERIFY(LoadPrepareChoices(rig->tree.bin() + kSettingsFileName, remembered));
        QCOMPARE(remembered.settings.brightness, 50);
        QCOMPARE(remembered.plateWidthMm, 100);
        QCOMPARE(remembered.plateHeightMm, 150);
        QVERIFY(remembered.plateShape);
        QCOMPARE(canonical(remembered.photoFolder), canonical(rig->tree.root()));
    }

    void badPhotosAreRefusedAndTheOpenOneStays_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        const QByteArray jpeg = jpegWithOrientation(portraitImage(120, 90), 1);
        // A PNG header announcing 50000 x 50000 pixels, its check sum mended:
        // refused from the header, before any decoding.
        QByteArray huge = pngOf(portraitImage(120, 90));
        huge.replace(16, 8, QByteArray("\x00\x00\xC3\x50\x00\x00\xC3\x50", 8));
        const std::string ihdr = huge.mid(12, 17).toStdString();
        const quint32 crc = Crc32Update(0, ihdr.data(), static_cast<std::int32_t>(ihdr.size()));
        for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        QTest::newRow("empty file") << QByteArray() << "file" << "файл пуст";
        QTest::newRow("not a picture") << QByteArray("a letter, not a photo\n") << "file"
                                       << "файл не является изображением";
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << "file" << "повреждён или обрезан";
        QTest::newRow("too many pixels") << huge << "file" << "изображение слишком велико (50000 x 50000 точек)";
        QTest::newRow("a folder") << QByteArray() << "folder" << "это папка, а не файл";
        QTest::newRow("gone") << QByteArray() << "missing" << "файл не найден";
    }
    void badPhotosAreRefusedAndTheOpenOneStays() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        auto rig = openRig();
        QVERIFY(rig);
        QVERIFY(openPhoto(*rig, rig->photo));
        const QString shown = named<QLabel>(*rig->prepare, "PhotoLabel")->text();
        const std::string bad = rig->tree.file("bad");
        if (kind == "file") QVERIFY(writeBytes(bad, bytes));
        if (kind == "folder") QVERIFY(QDir().mkpath(qs(bad)));
        QVERIFY(openPhoto(*rig, bad));
        QCOMPARE(rig->prompts.messages.size(), std::size_t{1});
        const QString message = qs(rig->prompts.messages.front().text);
        QVERIFY2(message.startsWith(qs(PictureOpenErrorText(bad))) && message.contains(reason), qPrintable(message));
        QCOMPARE(named<QLabel>(*rig->prepare, "PhotoLabel")->text(), shown);
        QVERIFY(named<QPushButton>(*rig->prepare, "SaveButton")->isEnabled());
    }

    void resultsTooLargeAreRefusedAndResetBringsTheDefaultsBack() {
        auto rig = openRig();
        QVERIFY(rig);
        TPrepareForm* prepare = rig->prepare;
        QVERIFY(openPhoto(*rig, rig->photo));
        auto* sizing = named<QComboBox>(*prepare, "SizingBox");
        sizing->setCurrentIndex(sizing->findData(static_cast<int>(ResultSizing::Typed)));
        // The height follows the photo's shape: 9000 x 13500 is above the limit.
        named<QSpinBox>(*prepare, "ResultWidthEdit")->setValue(9000);
        QCOMPARE(named<QSpinBox>(*prepare, "ResultHeightEdit")->value(), 13500);
        const QString info = named<QLabel>(*prepare, "InfoLabel")->text();
        QVERIFY2(info.startsWith("Нельзя подготовить:") && info.contains("40 000 000"), qPrintable(info));
        named<QSlider>(*prepare, "ContrastSlider")->setValue(-30);
        named<QCheckBox>(*prepare, "InvertCheck")->setChecked(true);
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);

        const std::size_t dialogs = rig->prompts.dialogs.size();
        rig->prompts.files.push_back(rig->tree.file("Pictures/too-large.bmp"));
        named<QPushButton>(*prepare, "SaveButton")->click();
        QCOMPARE(rig->prompts.dialogs.size(), dialogs);  // refused before asking where
        QCOMPARE(rig->prompts.messages.size(), std::size_t{1});
        QVERIFY2(rig->prompts.messages.front().text.starts_with("Нельзя подготовить изображение:"),
                 qPrintable(shownTexts(rig->prompts)));
        QVERIFY(!QFile::exists(qs(rig->tree.file("Pictures/too-large.bmp"))));

        dragOnPreview(*prepare, {0.1, 0.1}, {0.5, 0.5});
        QVERIFY(prepare->settings().crop.has_value());
        named<QPushButton>(*prepare, "ResetButton")->click();
        const PrepareSettings defaults;
        QCOMPARE(prepare->settings().contrast, defaults.contrast);
        QCOMPARE(prepare->settings().invert, defaults.invert);
        QVERIFY(!prepare->settings().crop.has_value());
        QCOMPARE(named<QSlider>(*prepare, "ContrastSlider")->value(), 0);
        QVERIFY(!named<QCheckBox>(*prepare, "InvertCheck")->isChecked());
        QCOMPARE(sizing->currentData().toInt(), static_cast<int>(ResultSizing::Plate));
        QVERIFY(named<QLabel>(*prepare, "InfoLabel")->text().startsWith("Результат:"));
        QTRY_VERIFY_WITH_TIMEOUT(!prepare->busy(), 60000);
    }

    void savedButNotOpenedWhileAJobIsSent() {
        auto rig = openRig();
        QVERIFY(rig);
        QVERIFY(openPhoto(*rig, rig->photo));
        StandInJob job(*rig->form);
        QVERIFY(job.start());
        rig->form->ActionList1Update();
        const std::string saved = rig->tree.file("Pictures/later.bmp");
        rig->prompts.files.push_back(saved);
        named<QPushButton>(*rig->prepare, "SaveOpenButton")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!rig->prompts.messages.empty(), 60000);
        QVERIFY2(rig->prompts.messages.front().text.find("идёт гравировка") != std::string::npos,
                 qPrintable(shownTexts(rig->prompts)));
        QVERIFY(QFile::exists(qs(saved)));
        QVERIFY(rig->form->state().picturePath.empty());
        QVERIFY(rig->prepare->isVisible());
        QVERIFY(rig->form->jobController().breakOff(false));
    }
};

QTEST_MAIN(PrepareWindowTest)
#include "tst_prepare_window.moc"
