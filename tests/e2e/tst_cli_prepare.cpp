// melotir-cli prepare run as an operator runs it, on photos this test writes
// itself (a phone's JPEG lying on its side with its orientation mark, a
// 16-bit PNG, a PNG with transparency, a 1-bit bitmap): the bitmap it writes
// is taken by melotir-cli sd without the colours question, every pixel one
// of the sixteen grays; every option does what the same settings do in the
// preparation itself; bad photos and options are refused and nothing is
// written.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QtTest>

#include <sys/resource.h>

#include <cstring>
#include <set>

#include "engine/crc32.h"
#include "picture/prepare.h"
#include "picture/qt/photo_loader.h"
#include "picture/qt/picture_loader.h"
#include "ui_photos.h"
#include "ui_support.h"

using namespace melotir;

namespace {

struct Outcome {
    int exitCode = -1;
    QString output;
    QString errors;
};

QByteArray u32le(quint32 v) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}
quint32 u32At(const QByteArray& bytes, int at) {
    quint32 v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<quint8>(bytes[at + i]);
    return v;
}

QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    return writer.write(image) ? bytes : QByteArray();
}

// A 1-bit bitmap as a paint program stores it: a black and white palette,
// rows from the bottom padded to four bytes.
QByteArray oneBitBitmap(int width, int height, const std::function<bool(int, int)>& white) {
    const int rowBytes = (width + 31) / 32 * 4;
    const int offset = 14 + 40 + 8;
    QByteArray out("BM");
    out += u32le(static_cast<quint32>(offset + rowBytes * height));
    out += u32le(0);
    out += u32le(offset);
    out += u32le(40);
    out += u32le(static_cast<quint32>(width));
    out += u32le(static_cast<quint32>(height));
    out += QByteArray("\x01\x00\x01\x00", 4);  // one plane, 1 bit
    out += u32le(0);
    out += u32le(static_cast<quint32>(rowBytes * height));
    out += u32le(3780) + u32le(3780) + u32le(2) + u32le(0);
    out += QByteArray("\x00\x00\x00\x00\xFF\xFF\xFF\x00", 8);
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x)
            if (white(x, y)) row[x / 8] = static_cast<char>(static_cast<quint8>(row[x / 8]) | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

// The mean tone of the w x h pixels at x, y of an 8-bit palette bitmap
// whose palette entry i is tone i.
double meanTone(const QImage& picture, int x, int y, int w, int h) {
    double sum = 0;
    for (int j = y; j < y + h; ++j)
        for (int i = x; i < x + w; ++i) sum += picture.pixelIndex(i, j);
    return sum / (w * h);
}

struct Probe {
    int x, y, w, h;
    double tone;
};

}  // namespace

Q_DECLARE_METATYPE(Probe)
Q_DECLARE_METATYPE(melotir::PrepareSettings)

class CliPrepare : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ProgramTree> tree;
    QString bin, photos;
    int outCount = 0;
    std::set<QRgb> grays;

    Outcome run(const QString& command, const QStringList& arguments) {
        QProcess process;
        process.setProgram(bin + "melotir-cli");
        process.setArguments(QStringList{command} + arguments);
        process.setWorkingDirectory(QString::fromStdString(tree->root()));
        process.start();
        Outcome outcome;
        if (!process.waitForFinished(180000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        outcome.output = QString::fromUtf8(process.readAllStandardOutput());
        outcome.errors = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }
    Outcome prepare(const QStringList& arguments) { return run("prepare", arguments); }

    QString writePhoto(const QString& name, const QByteArray& bytes) {
        QFile file(photos + name);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        return file.fileName();
    }

    QString freshOut(const QString& name = "prepared.bmp") {
        const QString dir = QString::fromStdString(tree->root()) + "out" + QString::number(++outCount) + "/";
        QDir().mkpath(dir);
        return dir + name;
    }

    // The file is an uncompressed 8-bit bitmap whose palette starts with
    // the sixteen reference grays, and every pixel is one of them.
    void verifySixteenGrayBitmap(const QString& path) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes.left(2), QByteArray("BM"));
        QCOMPARE(static_cast<int>(static_cast<quint8>(bytes[28])), 8);  // bits per pixel
        QCOMPARE(u32At(bytes, 30), 0u);                                // no compression
        const QImage picture(path);
        QVERIFY(!picture.isNull());
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        for (int i = 0; i < 16; ++i) QVERIFY2(grays.count(picture.color(i)), qPrintable(QString::number(i)));
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                QVERIFY2(grays.count(picture.pixel(x, y)), qPrintable(QString("%1,%2").arg(x).arg(y)));
    }

private slots:
    void initTestCase() {
        tree = std::make_unique<test::ProgramTree>();
        bin = QString::fromStdString(tree->bin());
        photos = QString::fromStdString(tree->root()) + "photos/";
        QVERIFY(QDir().mkpath(photos));
        QVERIFY2(QFile::copy(QString::fromStdString(test::runTree()) + "Bin/melotir-cli", bin + "melotir-cli"),
                 "melotir-cli is not built");
        QFile(bin + "melotir-cli").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        GrayPalette palette{};
        std::string reason;
        QVERIFY(ReadGrayPalette(tree->bin() + "Gray16.bmp", palette, reason));
        for (std::uint32_t c : palette) grays.insert(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        QCOMPARE(grays.size(), std::size_t{16});
    }

    void photosBecomePicturesTheConverterTakes_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<Probe>>("probes");

        // Stored 80 x 48 with a black block in its top left corner; the mark
        // 6 says it is seen turned a quarter clockwise: 48 x 80, the block
        // top right.
        QImage lying(80, 48, QImage::Format_RGB32);
        lying.fill(Qt::white);
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) lying.setPixel(x, y, qRgb(0, 0, 0));
        QTest::newRow("JPEG turned by its orientation mark")
            << test::jpegWithOrientation(lying, 6, 95) << "phone.jpg" << QSize(48, 80)
            << QList<Probe>{{30, 8, 12, 24, 0.0}, {4, 8, 12, 24, 15.0}, {8, 60, 30, 12, 15.0}};

        // A 16-bit gray ramp from black to white, finer than 8 bits can hold.
        QImage ramp(512, 24, QImage::Format_Grayscale16);
        for (int y = 0; y < ramp.height(); ++y) {
            auto* line = reinterpret_cast<quint16*>(ramp.scanLine(y));
            for (int x = 0; x < ramp.width(); ++x) line[x] = static_cast<quint16>(x * 65535 / 511);
        }
        const QByteArray png16 = encoded(ramp, "png");
        QCOMPARE(static_cast<int>(static_cast<quint8>(png16[24])), 16);  // the PNG's bit depth
        QTest::newRow("16-bit PNG") << png16 << "ramp16.png" << QSize(512, 24)
                                    << QList<Probe>{{0, 0, 8, 24, 0.1}, {252, 0, 8, 24, 7.5}, {504, 0, 8, 24, 14.9}};

        // White everywhere, but only the right half opaque: the transparent
        // half is background, black.
        QImage clear(64, 32, QImage::Format_ARGB32);
        clear.fill(qRgba(255, 255, 255, 0));
        for (int y = 0; y < 32; ++y)
            for (int x = 32; x < 64; ++x) clear.setPixel(x, y, qRgba(255, 255, 255, 255));
        QTest::newRow("PNG with transparency") << encoded(clear, "png") << "clear.png" << QSize(64, 32)
                                               << QList<Probe>{{0, 0, 32, 32, 0.0}, {32, 0, 32, 32, 15.0}};

        QTest::newRow("1-bit bitmap")
            << oneBitBitmap(37, 19, [](int x, int) { return x < 20; }) << "mono.bmp" << QSize(37, 19)
            << QList<Probe>{{0, 0, 20, 19, 15.0}, {20, 0, 17, 19, 0.0}};
    }
    void photosBecomePicturesTheConverterTakes() {
        QFETCH(QByteArray, photo);
        QFETCH(QString, name);
        QFETCH(QSize, size);
        QFETCH(QList<Probe>, probes);
        QVERIFY(!photo.isEmpty());
        const QString path = writePhoto(name, photo);
        const QString out = freshOut();
        const Outcome result = prepare({path, "--out", out});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        QVERIFY2(result.output.contains(QString("%1 x %2").arg(size.width()).arg(size.height())),
                 qPrintable(result.output));
        verifySixteenGrayBitmap(out);
        const QImage picture(out);
        QCOMPARE(picture.size(), size);
        for (const Probe& p : probes)
            QVERIFY2(std::abs(meanTone(picture, p.x, p.y, p.w, p.h) - p.tone) < 0.35,
                     qPrintable(QString("at %1,%2: %3").arg(p.x).arg(p.y).arg(meanTone(picture, p.x, p.y, p.w, p.h))));

        const QString sd = QFileInfo(out).absolutePath() + "/sd";
        const Outcome converted = run("sd", {out, "--width", "20", "--height", "20", "--out", sd});
        QVERIFY2(converted.exitCode == 0, qPrintable(converted.errors));
        QVERIFY(QFile::exists(sd + "/sd_head.sd"));
        QVERIFY(QFile::exists(sd + "/sd_data.sd"));
    }

    void optionsDoWhatTheSameSettingsDo_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<PrepareSettings>("settings");
        auto with = [](auto change) {
            PrepareSettings s;
            change(s);
            return s;
        };
        QTest::newRow("defaults: Floyd-Steinberg") << QStringList{} << PrepareSettings{};
        QTest::newRow("crop, turn, mirror, resize")
            << QStringList{"--crop", "40,60,200,150", "--rotate", "90", "--mirror", "--size", "75,100"}
            << with([](auto& s) {
                   s.crop = PixelRect{40, 60, 200, 150};
                   s.rotate = 90;
                   s.mirror = true;
                   s.size = PixelSize{75, 100};
               });
        QTest::newRow("tones, with values after =")
            << QStringList{"--levels=20,230", "--brightness=-15", "--contrast=30", "--gamma=1.6", "--invert"}
            << with([](auto& s) {
                   s.black = 20;
                   s.white = 230;
                   s.brightness = -15;
                   s.contrast = 30;
                   s.gamma = 1.6;
                   s.invert = true;
               });
        QTest::newRow("nearest tone") << QStringList{"--dither", "none", "--rotate", "180"}
                                      << with([](auto& s) { s.dither = Dither::None; s.rotate = 180; });
        QTest::newRow("Atkinson") << QStringList{"--dither", "atkinson", "--rotate", "270"}
                                  << with([](auto& s) { s.dither = Dither::Atkinson; s.rotate = 270; });
        QTest::newRow("ordered, enlarged") << QStringList{"--dither", "ordered", "--size", "500,620"}
                                           << with([](auto& s) { s.dither = Dither::Ordered; s.size = PixelSize{500, 620}; });
    }
    void optionsDoWhatTheSameSettingsDo() {
        QFETCH(QStringList, options);
        QFETCH(PrepareSettings, settings);
        const QString path = writePhoto("portrait.png", encoded(test::portraitImage(300, 400), "png"));
        const QString out = freshOut();
        const Outcome result = prepare(QStringList{path, "--out", out} + options);
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));

        QImage photo;
        std::string reason;
        QVERIFY(LoadPhoto(path.toStdString(), photo, reason));
        GrayPalette palette{};
        QVERIFY(ReadGrayPalette(tree->bin() + "Gray16.bmp", palette, reason));
        PreparedPicture expected;
        QVERIFY(PreparePicture(SourceOfPhoto(photo), settings, ToneLevelsOf(palette), expected, reason));

        const QImage written(out);
        QCOMPARE(written.width(), expected.width);
        QCOMPARE(written.height(), expected.height);
        for (int y = 0; y < written.height(); ++y)
            QVERIFY2(std::memcmp(written.constScanLine(y), expected.tones.data() + y * expected.width,
                                 static_cast<std::size_t>(expected.width)) == 0,
                     qPrintable(QString("row %1").arg(y)));
    }

    void badPhotosAreRefusedAndNothingIsWritten_data() {
        QTest::addColumn<QByteArray>("photo");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("message");
        const QByteArray jpeg = test::jpegWithOrientation(test::portraitImage(120, 90), 1);
        const QByteArray png = encoded(test::portraitImage(120, 90), "png");
        // A PNG header announcing 50000 x 50000 pixels, its check sum mended.
        QByteArray huge = png;
        huge.replace(16, 8, QByteArray("\x00\x00\xC3\x50\x00\x00\xC3\x50", 8));
        const std::string ihdr = huge.mid(12, 17).toStdString();
        const quint32 crc = Crc32Update(0, ihdr.data(), static_cast<std::int32_t>(ihdr.size()));
        for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
        const QStringList none;
        QTest::newRow("empty file") << QByteArray() << none << "файл пуст";
        QTest::newRow("not a picture") << QByteArray("a letter, not a photo\n") << none << "файл не является изображением";
        QTest::newRow("JPEG cut in half") << jpeg.left(jpeg.size() / 2) << none << "повреждён или обрезан";
        QTest::newRow("PNG cut in half") << png.left(png.size() / 2) << none << "повреждён или обрезан";
        QTest::newRow("PNG announcing 50000 x 50000")
            << huge << none << "изображение слишком велико (50000 x 50000 точек)";
        QTest::newRow("crop outside the photo") << png << QStringList{"--crop", "100,0,40,40"}
                                                << "рамка кадрирования 100,0 40 x 40 выходит за пределы изображения (120 x 90 точек)";
        QTest::newRow("crop left of the photo") << png << QStringList{"--crop", "-1,0,40,40"}
                                                << "выходит за пределы изображения";
        QTest::newRow("empty crop") << png << QStringList{"--crop", "0,0,0,40"} << "рамка кадрирования пуста";
        QTest::newRow("size of 0") << png << QStringList{"--size", "0,100"}
                                   << "размер результата должен быть не меньше 1 x 1 точки";
        QTest::newRow("size above the limit") << png << QStringList{"--size", "10000,4001"}
                                              << "наибольший допустимый — 40 000 000 точек";
    }
    void badPhotosAreRefusedAndNothingIsWritten() {
        QFETCH(QByteArray, photo);
        QFETCH(QStringList, options);
        QFETCH(QString, message);
        const QString path = writePhoto(QString(QTest::currentDataTag()).replace(' ', '_'), photo);
        const QString out = freshOut();
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the picture prepared before");
        old.close();
        const Outcome result = prepare(QStringList{path, "--out", out} + options);
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QCOMPARE(result.errors.count('\n'), 1);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the picture prepared before"));
        QCOMPARE(QDir(QFileInfo(out).absolutePath()).entryList(QDir::Files), QStringList{"prepared.bmp"});
    }

    void missingPhotosFoldersAndGraysAreRefused() {
        const QString out = freshOut();
        Outcome result = prepare({photos + "nowhere.jpg", "--out", out});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("Невозможно открыть файл \"" + photos + "nowhere.jpg\"! (файл не найден)"),
                 qPrintable(result.errors));
        result = prepare({photos, "--out", out});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("это папка, а не файл"), qPrintable(result.errors));
        QVERIFY(!QFile::exists(out));

        // Without the reference grays there is nothing to prepare for.
        const QString path = writePhoto("gray.png", encoded(test::portraitImage(40, 30), "png"));
        QVERIFY(QFile::rename(bin + "Gray16.bmp", bin + "Gray16.away"));
        result = prepare({path, "--out", out});
        QVERIFY(QFile::rename(bin + "Gray16.away", bin + "Gray16.bmp"));
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("Gray16.bmp не найден, Фатальная ошибка."), qPrintable(result.errors));
        QVERIFY(!QFile::exists(out));
    }

    void outputFoldersAreMadeAndUnwritableOnesLeaveNothing() {
        const QString path = writePhoto("small.png", encoded(test::portraitImage(40, 30), "png"));
        const QString made = QString::fromStdString(tree->root()) + "not/yet/there/p.bmp";
        QCOMPARE(prepare({path, "--out", made}).exitCode, 0);
        verifySixteenGrayBitmap(made);

        // A file where the folder should be: nothing can be written.
        const QString blocker = QString::fromStdString(tree->root()) + "a-file";
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const Outcome result = prepare({path, "--out", blocker + "/p.bmp"});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("не удалось записать файл"), qPrintable(result.errors));
    }

    void usageErrorsExitWithTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString p = "photo.jpg";
        QTest::newRow("nothing") << QStringList{} << "no photo";
        QTest::newRow("no out file") << QStringList{p} << "--out";
        QTest::newRow("two photos") << QStringList{p, p, "--out", "o.bmp"} << "more than one photo";
        QTest::newRow("unknown option") << QStringList{p, "--out", "o.bmp", "--sharpness"} << "--sharpness";
        QTest::newRow("a value missing at the end") << QStringList{p, "--out"} << "--out needs a value";
        QTest::newRow("a slanted turn") << QStringList{p, "--out", "o.bmp", "--rotate", "45"} << "--rotate";
        QTest::newRow("black above white") << QStringList{p, "--out", "o.bmp", "--levels", "200,100"} << "--levels";
        QTest::newRow("white above 255") << QStringList{p, "--out", "o.bmp", "--levels", "0,256"} << "--levels";
        QTest::newRow("one level") << QStringList{p, "--out", "o.bmp", "--levels", "10"} << "--levels";
        QTest::newRow("brightness 101") << QStringList{p, "--out", "o.bmp", "--brightness", "101"} << "--brightness";
        QTest::newRow("contrast -101") << QStringList{p, "--out", "o.bmp", "--contrast=-101"} << "--contrast";
        QTest::newRow("gamma 0.05") << QStringList{p, "--out", "o.bmp", "--gamma", "0.05"} << "--gamma";
        QTest::newRow("gamma 11") << QStringList{p, "--out", "o.bmp", "--gamma", "11"} << "--gamma";
        QTest::newRow("gamma with a comma") << QStringList{p, "--out", "o.bmp", "--gamma", "1,5"} << "--gamma";
        QTest::newRow("an unknown dither") << QStringList{p, "--out", "o.bmp", "--dither", "random"} << "--dither";
        QTest::newRow("a crop of three numbers") << QStringList{p, "--out", "o.bmp", "--crop", "1,2,3"} << "--crop";
        QTest::newRow("a size of one number") << QStringList{p, "--out", "o.bmp", "--size", "5"} << "--size";
        QTest::newRow("a negative size") << QStringList{p, "--out", "o.bmp", "--size", "-5,5"} << "--size";
        QTest::newRow("a value to a switch") << QStringList{p, "--out", "o.bmp", "--mirror=1"} << "--mirror takes no value";
    }
    void usageErrorsExitWithTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome result = prepare(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(result.errors.contains("usage: melotir-cli prepare"));
    }

    void helpDescribesPrepare() {
        QProcess process;
        process.start(bin + "melotir-cli", {"--help"});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QString help = QString::fromUtf8(process.readAllStandardOutput());
        for (const char* option : {"prepare PHOTO --out FILE.bmp", "--crop X,Y,W,H", "--rotate", "--mirror",
                                   "--levels B,W", "--brightness N", "--contrast N", "--gamma G", "--invert",
                                   "--dither", "floyd-steinberg", "atkinson", "ordered", "--size W,H"})
            QVERIFY2(help.contains(option), option);
    }

    // The last test: the largest child of this program is measured. A
    // 24-megapixel photo takes 96 MB decoded; preparing it may take at most
    // three times that at its peak.
    void aLargePhotoNeedsAtMostThreeTimesItsDecodedSize() {
        // The portrait drawn at a quarter of the size and enlarged by Qt: the
        // drawing itself, in unoptimised test code, would take longer than
        // the preparation.
        const QImage large = test::portraitImage(1500, 1000).scaled(6000, 4000, Qt::IgnoreAspectRatio,
                                                                    Qt::SmoothTransformation);
        const QString path = writePhoto("large.jpg", encoded(large, "jpeg"));
        const QString out = freshOut();
        const Outcome result = prepare({path, "--out", out, "--size", "2000,1333"});
        QVERIFY2(result.exitCode == 0, qPrintable(result.errors));
        struct rusage usage {};
        QCOMPARE(getrusage(RUSAGE_CHILDREN, &usage), 0);
        const double peakMb = usage.ru_maxrss / 1024.0;
        const double decodedMb = 6000.0 * 4000 * 4 / (1024 * 1024);
        qInfo("peak memory of melotir-cli prepare on a 6000 x 4000 JPEG: %.0f MB (decoded %.0f MB, %.2fx)",
              peakMb, decodedMb, peakMb / decodedMb);
        QVERIFY2(peakMb <= 3 * decodedMb, qPrintable(QString::number(peakMb)));
    }
};

QTEST_GUILESS_MAIN(CliPrepare)
#include "tst_cli_prepare.moc"
