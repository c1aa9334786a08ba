// A photo prepared for a plate, end to end with melotir-cli as an operator
// runs it: `prepare --plate` makes the picture exactly the grid the
// conversion uses for that plate under a motion correction (the machine's,
// or one given), the file records its plate, `estimate` and `preview` take
// that size when none is given, and the plate the machine would cut equals
// the picture dot for dot. Crops that would stretch the photo and options
// that exclude each other are usage errors.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "picture/bitmap_reader.h"
#include "picture/prepare.h"
#include "picture/prepare_settings.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"
#include "ui_photos.h"
#include "ui_support.h"

using namespace melotir;

namespace {

struct Run {
    int exitCode = -1;
    QString output;
    QString errors;
};

QByteArray encodedAs(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

}  // namespace

class CliPlate : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ProgramTree> tree;
    QString bin, dir;

    Run run(const QStringList& arguments) {
        QProcess process;
        process.setProgram(bin + "melotir-cli");
        process.setArguments(arguments);
        process.setWorkingDirectory(QString::fromStdString(tree->root()));
        process.start();
        Run result;
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.output = QString::fromUtf8(process.readAllStandardOutput());
        result.errors = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(dir + name);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void initTestCase() {
        tree = std::make_unique<test::ProgramTree>();
        bin = QString::fromStdString(tree->bin());
        dir = QString::fromStdString(tree->root());
        QVERIFY2(QFile::copy(QString::fromStdString(test::runTree()) + "Bin/melotir-cli", bin + "melotir-cli"),
                 "melotir-cli is not built");
        QFile(bin + "melotir-cli").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
    }

    void thePlateEqualsThePictureDotForDot_data() {
        QTest::addColumn<QStringList>("correction");  // none: the machine's (cor.cor absent: 900,900)
        QTest::addColumn<QSize>("grid");
        QTest::newRow("the machine's correction") << QStringList{} << QSize(1666, 2222);
        QTest::newRow("no correction") << QStringList{"--correction", "1000,1000"} << QSize(1500, 2000);
        QTest::newRow("a correction per axis") << QStringList{"--correction", "1100,950"} << QSize(1363, 2105);
    }
    void thePlateEqualsThePictureDotForDot() {
        QFETCH(QStringList, correction);
        QFETCH(QSize, grid);
        // A landscape phone photo for a portrait plate: the middle is used.
        const QString photo = writeFile("landscape.jpg", test::jpegWithOrientation(test::portraitImage(1800, 1200), 1, 92));
        const QString picture = dir + "plate-" + QString::number(grid.width()) + ".bmp";
        const Run prepared = run(QStringList{"prepare", photo, "--out", picture, "--plate", "300,400"} + correction);
        QVERIFY2(prepared.exitCode == 0, qPrintable(prepared.errors));
        QVERIFY2(prepared.output.contains(QString("%1 x %2, a plate of 300 x 400 mm").arg(grid.width()).arg(grid.height())),
                 qPrintable(prepared.output));
        const QImage written(picture);
        QCOMPARE(written.size(), grid);
        PlateRecord record;
        QVERIFY(ReadPlateRecord(picture.toStdString(), record));
        QCOMPARE(record.widthMm, 300);
        QCOMPARE(record.heightMm, 400);

        // No size given: the recorded one.
        const Run estimated = run(QStringList{"estimate", picture} + correction);
        QVERIFY2(estimated.exitCode == 0, qPrintable(estimated.errors));
        QVERIFY2(estimated.output.contains(QString("grid: %1x%2\n").arg(grid.width()).arg(grid.height())),
                 qPrintable(estimated.output));
        QVERIFY2(!estimated.errors.contains("note:"), qPrintable(estimated.errors));

        // The plate the machine cuts: the picture, dot for dot, tone for tone.
        const QString plate = dir + "plate.png";
        const Run previewed = run(QStringList{"preview", picture, "--out", plate} + correction);
        QVERIFY2(previewed.exitCode == 0, qPrintable(previewed.errors));
        const QImage cut(plate);
        QCOMPARE(cut.size(), grid);
        int different = 0;
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x)
                if (cut.pixel(x, y) != written.pixel(x, y)) ++different;
        QCOMPARE(different, 0);

        // Under another machine's correction it is still engraved at its
        // plate size, resampled, and the operator is told.
        const QStringList other = correction.isEmpty() ? QStringList{"--correction", "1000,1000"} : QStringList{};
        const Run elsewhere = run(QStringList{"estimate", picture} + other);
        QCOMPARE(elsewhere.exitCode, 0);
        QVERIFY2(elsewhere.output.contains(QRegularExpression("grid_mm: (299\\.9|300\\.0)x(399\\.9|400\\.0)\n")),
                 qPrintable(elsewhere.output));
        QVERIFY2(elsewhere.errors.contains("prepared for the motion correction"), qPrintable(elsewhere.errors));
    }

    void thePhotoIsNeverStretched() {
        // A PNG (read through QImage) prepared without a crop: the largest
        // centred part in the plate's shape, exactly as the preparation
        // itself does with that crop.
        const QString photo = writeFile("wide.png", encodedAs(test::portraitImage(1200, 900), "png"));
        const QString picture = dir + "wide.bmp";
        const Run prepared = run({"prepare", photo, "--out", picture, "--plate", "60,80", "--correction", "1000,1000",
                                  "--dither", "jarvis", "--sharpen", "0.8", "--fade", "oval,8", "--auto-levels"});
        QVERIFY2(prepared.exitCode == 0, qPrintable(prepared.errors));
        QImage image;
        std::string reason;
        QVERIFY(LoadPhoto(photo.toStdString(), image, reason));
        GrayPalette palette{};
        QVERIFY(ReadGrayPalette(tree->bin() + "Gray16.bmp", palette, reason));
        PrepareSettings settings;
        settings.crop = PixelRect{262, 0, 675, 900};
        settings.size = PixelSize{300, 400};
        settings.dither = Dither::Jarvis;
        settings.sharpen = 0.8;
        settings.fade = Fade::Oval;
        settings.feather = 8;
        settings.autoLevels = AutoLevels{};
        PreparedPicture expected;
        QVERIFY(PreparePicture(SourceOfPhoto(image), settings, ToneLevelsOf(palette), expected, reason));
        const QImage written(picture);
        QCOMPARE(written.size(), QSize(300, 400));
        for (int y = 0; y < 400; ++y)
            QVERIFY2(std::memcmp(written.constScanLine(y), expected.tones.data() + y * 300, 300) == 0,
                     qPrintable(QString("row %1").arg(y)));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QStringList base{"prepare", "photo.jpg", "--out", "o.bmp"};
        QTest::newRow("plate and size") << base + QStringList{"--plate", "300,400", "--size", "10,10"}
                                        << "--plate and --size exclude each other";
        QTest::newRow("a crop of another shape")
            << base + QStringList{"--plate", "300,400", "--crop", "0,0,400,400"} << "by more than 1 %";
        QTest::newRow("a crop of another shape, turned")
            << base + QStringList{"--plate", "300,400", "--crop", "0,0,300,400", "--rotate", "90"} << "by more than 1 %";
        QTest::newRow("a correction without a plate") << base + QStringList{"--correction", "900,900"}
                                                      << "--correction goes with --plate";
        QTest::newRow("a plate of one number") << base + QStringList{"--plate", "300"} << "--plate takes W,H";
        QTest::newRow("a plate of 0") << base + QStringList{"--plate", "0,400"} << "--plate takes W,H";
        QTest::newRow("a sharpening of 6") << base + QStringList{"--sharpen", "6"} << "--sharpen";
        QTest::newRow("a radius of 0.1") << base + QStringList{"--sharpen", "1,0.1"} << "--sharpen";
        QTest::newRow("a star fade") << base + QStringList{"--fade", "star"} << "--fade";
        QTest::newRow("a feather of 60") << base + QStringList{"--fade", "oval,60"} << "--fade";
        QTest::newRow("percentiles the wrong way") << base + QStringList{"--auto-levels=99,1"} << "--auto-levels";
        QTest::newRow("an unknown dither") << base + QStringList{"--dither", "random"} << "stucki or jarvis";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Run result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
    }

    void aCropInThePlatesShapeIsTaken() {
        // Within one per cent of the plate's shape, turned.
        const QString photo = writeFile("turn.png", encodedAs(test::portraitImage(700, 900), "png"));
        const Run prepared = run({"prepare", photo, "--out", dir + "turned.bmp", "--plate", "80,60", "--correction",
                                  "1000,1000", "--crop", "10,10,603,800", "--rotate", "90"});
        QVERIFY2(prepared.exitCode == 0, qPrintable(prepared.errors));
        QCOMPARE(QImage(dir + "turned.bmp").size(), QSize(400, 300));
    }

    void picturesWithoutARecordStillNeedTheirSize() {
        // The sample portrait is a plain bitmap of 96 dots per inch.
        const QString sample = QString::fromStdString(test::runTree()) + "Pictures/Портрет.bmp";
        for (const char* command : {"estimate", "sd", "preview"}) {
            QStringList arguments{command, sample};
            if (QString(command) != "estimate") arguments << "--out" << dir + "nowhere";
            const Run result = run(arguments);
            QCOMPARE(result.exitCode, 2);
            QVERIFY2(result.errors.contains("--width is missing (the picture records no plate size)"),
                     qPrintable(result.errors));
        }
        // Given, a size always wins over the record.
        const QString photo = writeFile("small.jpg", test::jpegWithOrientation(test::portraitImage(300, 400), 1));
        QCOMPARE(run({"prepare", photo, "--out", dir + "small.bmp", "--plate", "30,40"}).exitCode, 0);
        const Run sized = run({"estimate", dir + "small.bmp", "--width", "60", "--height", "80"});
        QCOMPARE(sized.exitCode, 0);
        QVERIFY2(sized.output.contains("grid: 333x444\n"), qPrintable(sized.output));
    }
};

QTEST_GUILESS_MAIN(CliPlate)
#include "tst_cli_plate.moc"
