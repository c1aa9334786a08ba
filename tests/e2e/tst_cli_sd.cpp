// melotir-cli sd run as an operator runs it: a copy of the program in a run
// tree of its own (so its conversion log and cor.cor are the test's), real
// bitmap files of every stored depth, real tone files, and the SD files it
// leaves behind checked byte for byte.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <string>
#include <vector>

#include "common/cp1251.h"
#include "engine/crc32.h"
#include "shell/conversion_driver.h"
#include "shell/sd_export.h"
#include "support/scripted_prompts.h"
#include "tones/tone_files.h"
#include "picture/qt/picture_loader.h"
#include "ui_program_run.h"

using namespace melotir;

namespace {

// An unset variable and an empty one look the same to `qgetenv`, so both fall back to the path
// compiled in; any other value wins over it.
QString builtTree() {
    const QByteArray fromEnv = qgetenv("MELOTIR_TREE");
    return fromEnv.isEmpty() ? QString::fromUtf8(MELOTIR_TREE) : QString::fromUtf8(fromEnv);
}

// Shifts the value out lowest byte first, so the result does not depend on the byte order of the
// host: 80 becomes 50 00 00 00. Negative numbers are cast to unsigned by the caller and come out
// in two's complement.
QByteArray u32le(quint32 v) {
    QByteArray out;
    for (int i = 0; i < 4; ++i) out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return out;
}
QByteArray u16le(quint16 v) {
    QByteArray out;
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
    return out;
}

// An uncompressed bitmap as a Windows paint program stores it: rows from the
// bottom, each padded to four bytes; `palette` (0x00RRGGBB) for 1, 4 and 8
// bits, where `pixel` gives palette indices; for 24 bits `pixel` gives colours.
QByteArray bitmap(int width, int height, int bits, const QVector<quint32>& palette,
                  const std::function<quint32(int, int)>& pixel, bool topDown = false) {
    // Rounds the row up to whole 32-bit words: three 24-bit pixels are 72 bits, (72 + 31) / 32 = 3
    // words, 12 bytes; three 1-bit pixels still take 4 bytes.
    const int rowBytes = (width * bits + 31) / 32 * 4;
    // Each palette entry takes four bytes, and a 24-bit bitmap has none. With sixteen grays the
    // pixels therefore start at 14 + 40 + 64 = 118.
    const int paletteBytes = bits <= 8 ? 4 * palette.size() : 0;
    const int offset = 14 + 40 + paletteBytes;
    QByteArray out("BM");
    out += u32le(static_cast<quint32>(offset + rowBytes * height));
    out += u32le(0);
    out += u32le(static_cast<quint32>(offset));
    out += u32le(40);
    out += u32le(static_cast<quint32>(width));
    // A negative height is how the format marks rows stored from the top; -2 is written as
    // 0xFFFFFFFE. The size fields above and below keep using the positive height.
    out += u32le(static_cast<quint32>(topDown ? -height : height));
    out += u16le(1);
    out += u16le(static_cast<quint16>(bits));
    out += u32le(0);
    out += u32le(static_cast<quint32>(rowBytes * height));
    out += u32le(3780);
    out += u32le(3780);
    out += u32le(bits <= 8 ? static_cast<quint32>(palette.size()) : 0);
    out += u32le(0);
    if (bits <= 8) {
        // Palette entries are stored blue, green, red and a zero byte, the reverse of how
        // 0x00RRGGBB reads. The 24-bit pixels below use the same order without the fourth byte.
        for (quint32 c : palette) {
            out.append(static_cast<char>(c & 0xFF));
            out.append(static_cast<char>((c >> 8) & 0xFF));
            out.append(static_cast<char>((c >> 16) & 0xFF));
            out.append('\0');
        }
    }
    // `step` counts rows in file order, while `y` is the row seen from the top of the picture.
    // `pixel` is thus given the same coordinates for both layouts: with height 2 stored from the
    // bottom, step 0 asks for y = 1.
    for (int step = 0; step < height; ++step) {
        const int y = topDown ? step : height - 1 - step;
        // The zero fill supplies the padding bytes and is also what the OR below relies on, since
        // pixels narrower than a byte are merged into what the row already holds.
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const quint32 v = pixel(x, y);
            if (bits == 24) {
                row[3 * x] = static_cast<char>(v & 0xFF);
                row[3 * x + 1] = static_cast<char>((v >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<char>((v >> 16) & 0xFF);
            } else {
                // The leftmost pixel goes into the highest bits of a byte. At 4 bits, x = 0 gets
                // shift 4, x = 1 shift 0, and x = 2 starts byte 1 with shift 4 again; at 8 bits
                // the shift is 0 throughout. The index is not masked, so `pixel` must return a
                // value that fits in `bits`, or it spills into its neighbour.
                const int bit = x * bits;
                const int shift = 8 - bits - bit % 8;
                row[bit / 8] = static_cast<char>(static_cast<quint8>(row[bit / 8]) | (v << shift));
            }
        }
        out += row;
    }
    return out;
}

// Spreads tones 0 to 15 evenly over 0 to 255 by steps of 17: tone 7 is level 119, colour 0x777777,
// and tone 15 is 0xFFFFFF. The three channels are equal, so a test using these colours cannot
// notice red and blue being swapped.
quint32 gray(int tone) {
    const quint32 level = static_cast<quint32>(tone * 17);
    return level << 16 | level << 8 | level;
}

// Entry t holds the gray of tone t, so with this palette a pixel index is the tone itself. The
// tests lean on that when their `pixel` functions return plain tone numbers.
QVector<quint32> grays16() {
    QVector<quint32> palette;
    for (int t = 0; t < 16; ++t) palette.push_back(gray(t));
    return palette;
}

// One pixel of `tone` at 1 x 1 mm without correction: a grid of 5 x 5 dots,
// each row one engraved run, the serpentine way, with a step after each.
QByteArray onePixelStream(int tone) {
    // Every row adds ten bytes, five for the run and five for the step, so one pixel makes 50
    // bytes. The checks of the data file size and of the count in the head build on this.
    QByteArray stream;
    for (int row = 0; row < 5; ++row) {
        stream += QByteArray::fromRawData("\xFF", 1);
        stream.append(static_cast<char>(tone));
        // The direction byte alternates with the row: rows 0, 2 and 4 carry 0x44, rows 1 and 3
        // carry 0x4C.
        stream.append(static_cast<char>(row % 2 == 0 ? 0x44 : 0x4C));
        // The length is given because the literal contains a zero byte; built from the bare
        // pointer, the array would end before it.
        stream += QByteArray("\x05\x00", 2);
        stream += QByteArray("\xFF\x00\x01\x01\x00", 5);
    }
    return stream;
}

QByteArray toBytes(const std::vector<std::uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<int>(v.size()));
}

using Outcome = test::ProgramOutcome;

}  // namespace

// All tests share one run tree, set up once by `initTestCase`, and start the program as a separate
// process. What a test leaves in Bin is seen by those after it, so a test that puts a settings
// file there removes it, and one that counts log lines deletes the log first. Output does not mix,
// because each test asks for its own folder. A slot ending in `_data` supplies the rows for the
// slot of the same name without that ending.
class CliSd : public QObject {
    Q_OBJECT

    QTemporaryDir root;
    QString bin;       // <root>/Bin/, the program folder of the copy
    // Both folder strings end in a slash, since file names are appended to them directly.
    QString pictures;  // <root>/Pictures/
    // Number of the last folder handed out by `freshOut`; it only grows, so no name comes twice.
    int outCount = 0;

    // Puts the `sd` subcommand in front, so tests list just the arguments after it. The outcome
    // carries the exit code and the error text that the tests compare.
    Outcome run(const QStringList& arguments) {
        return test::runProgram(bin + "melotir-cli", QStringList{"sd"} + arguments, root.path());
    }

    // The folder exists and is empty when returned, which lets `isEmptyDir` after a refused run
    // show that nothing was left behind. The path ends in a slash, so file names can be appended
    // as they are.
    QString freshOut() {
        const QString dir = root.path() + "/out" + QString::number(++outCount) + "/";
        QDir().mkpath(dir);
        return dir;
    }

    // Returns the full path, or an empty string if the file cannot be opened. An existing file of
    // that name is overwritten. The local `QFile` closes on return, so the bytes are written out
    // before a test starts the program on them.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(pictures + name);
        if (!file.open(QIODevice::WriteOnly)) return {};
        file.write(bytes);
        return file.fileName();
    }

    // A file that cannot be opened reads as empty, so a missing output shows up as a failed
    // comparison with the non-empty expected bytes.
    static QByteArray readFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The device tones of a tone file as the program reads and converts it.
    QByteArray deviceTonesOf(const QString& toneFile, ToneFileKind kind) {
        // Runs the tone file through the program's own reading and conversion code in this
        // process. The order counts: the table is read, a two-tone file is laid out, and then the
        // table is validated, turned into device tones and encoded. Any step that fails gives an
        // empty array, which callers must not take for a table.
        ToneSettings block;
        test::ScriptedPrompts quiet;
        if (!ReadToneTableFile(toneFile.toStdString(), kind, block, &quiet)) return {};
        if (kind == ToneFileKind::TwoTones) LayOutTwoTones(block);
        if (!ValidateToneTable(block) || !BuildDeviceTones(block, quiet)) return {};
        const auto bytes = EncodeDeviceTones(block.deviceTones);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    }

    // The table expected when a run has no `--tones`; `initTestCase` copies this file into the
    // tree.
    QByteArray defaultTones() {
        return deviceTonesOf(root.path() + "/Parameters/Портрет1.tn", ToneFileKind::SixteenTones);
    }

    // The data file is the tone table, the command stream and a fixed five-byte ending, with
    // nothing between them. With a table of 80 bytes, everything but the stream comes to 85 bytes,
    // the figure `verifyHeadDescribes` subtracts.
    static QByteArray expectedData(const QByteArray& tones, const QByteArray& stream) {
        return tones + stream + QByteArray("\xFF\xA5\xFF\x00\x00", 5);
    }

    // Checks the 45 bytes of the head field by field, without gaps: 19 + 4 + 4 + 4 + 10 + 4. A
    // failing `QCOMPARE` here marks the test as failed but returns from this helper alone, and the
    // caller carries on; the tests therefore call it last.
    static void verifyHeadDescribes(const QByteArray& head, const QByteArray& data) {
        QCOMPARE(head.size(), 45);
        // The explicit 19 covers four leading bytes, three of them zero, and the 15 characters of
        // text. The escape `\x00` ends at the Z because Z is not a hexadecimal digit.
        QCOMPARE(head.left(19), QByteArray("\x0A\x00\x00\x00Zazaze sd file.", 19));
        QCOMPARE(head.mid(19, 4), u32le(static_cast<quint32>(data.size())));
        // The length of the tone table, which is also the offset at which the command stream
        // begins in the data file.
        QCOMPARE(head.mid(23, 4), u32le(80));
        // The number of five-byte commands, including the closing one. For the single dot the data
        // is 135 bytes: (135 - 85) / 5 + 1 = 11, ten from the stream and one for the ending.
        QCOMPARE(head.mid(27, 4), u32le(static_cast<quint32>((data.size() - 85) / 5 + 1)));
        QCOMPARE(head.mid(31, 10), QByteArray("\x00\x00\x00\x00\xFF\xFF\xFF\xFF\x00\xFF", 10));
        // The checksum starts from 0 and runs over the whole data file, tone table and ending
        // included, so a change to any of the three parts needs a new head.
        QCOMPARE(head.mid(41, 4),
                 u32le(Crc32Update(0, data.constData(), static_cast<std::int32_t>(data.size()))));
    }

    // Hidden entries count too, so a leftover whose name begins with a dot is also found. A folder
    // that does not exist lists as empty as well, so this does not prove that the folder is there.
    static bool isEmptyDir(const QString& dir) {
        return QDir(dir).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty();
    }

private slots:
    // Qt Test runs this before the other slots and skips them all if it fails, so a missing build
    // or sample file is reported once, here, and not as a string of odd mismatches later.
    void initTestCase() {
        QVERIFY(root.isValid());
        bin = root.path() + "/Bin/";
        pictures = root.path() + "/Pictures/";
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(pictures));
        QVERIFY(QDir().mkpath(root.path() + "/Parameters"));
        const QString tree = builtTree();
        QVERIFY2(QFile::copy(tree + "/Bin/melotir-cli", bin + "melotir-cli"), "melotir-cli is not built");
        QFile(bin + "melotir-cli").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        QVERIFY(QFile::copy(tree + "/Bin/Gray16.bmp", bin + "Gray16.bmp"));
        QVERIFY(QFile::copy(tree + "/Parameters/Портрет1.tn", root.path() + "/Parameters/Портрет1.tn"));
        QVERIFY(QFile::copy(tree + "/Parameters/Текст1.tnt", root.path() + "/Parameters/Текст1.tnt"));
        QVERIFY(QFile::copy(tree + "/Pictures/Портрет.bmp", pictures + "Портрет.bmp"));
        QVERIFY(QFile::copy(tree + "/Pictures/Надпись.bmp", pictures + "Надпись.bmp"));
        // An empty result means the default tone file could not be read or converted. Catching it
        // here keeps the later tests from comparing against an expectation without its tone table.
        QVERIFY(!defaultTones().isEmpty());
    }

    void everyStoredDepthGivesTheSameJob_data() {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<QVector<int>>("tones");  // 3 x 2 pixels, row by row from the top
        const QVector<int> tones{7, 0, 12, 0, 3, 15};
        // Two views of the same six tones: `index` gives the palette entry, which equals the tone,
        // and `colour` the gray itself for the bitmap without a palette. Pixel (2, 0) is tone 12
        // in either form.
        const auto index = [tones](int x, int y) { return static_cast<quint32>(tones[y * 3 + x]); };
        const auto colour = [tones](int x, int y) { return gray(tones[y * 3 + x]); };
        QTest::newRow("8-bit palette") << bitmap(3, 2, 8, grays16(), index) << tones;
        QTest::newRow("8-bit palette, rows from the top") << bitmap(3, 2, 8, grays16(), index, true) << tones;
        QTest::newRow("4-bit palette") << bitmap(3, 2, 4, grays16(), index) << tones;
        QTest::newRow("24-bit") << bitmap(3, 2, 24, {}, colour) << tones;
        // One bit can tell just two colours apart, so this row has tones of its own. Index 1
        // stands for tone 7 because the palette passed below holds gray(0) and gray(7) in that
        // order.
        const QVector<int> twoTones{7, 0, 7, 0, 0, 7};
        QTest::newRow("1-bit, black and one gray")
            << bitmap(3, 2, 1, {gray(0), gray(7)}, [twoTones](int x, int y) {
                   return twoTones[y * 3 + x] == 7 ? 1u : 0u;
               })
            << twoTones;
    }
    void everyStoredDepthGivesTheSameJob() {
        QFETCH(QByteArray, picture);
        QFETCH(QVector<int>, tones);
        // The row name becomes the file name, with its spaces replaced, so each row has a picture
        // of its own in the shared folder.
        const QString path = writeFile(QString(QTest::currentDataTag()).replace(' ', '_') + ".bmp", picture);
        const QString out = freshOut();
        const Outcome result =
            run({path, "--width", "3", "--height", "2", "--out", out, "--correction", "1000,1000"});
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);

        // The job of the same pixels handed straight to the conversion.
        PixelSource source;
        source.width = 3;
        source.height = 2;
        // The same colour as gray(t), with the level repeated in three bytes: tone 12 gives 204,
        // or 0xCCCCCC. The pixels follow row by row from the top, as in the `tones` column.
        for (int t : tones) source.pixels.push_back(static_cast<std::uint32_t>(t * 17 * 0x010101));
        ConversionInputs inputs;
        inputs.picture = &source;
        inputs.segToneBounds = MakeSegToneBounds();
        for (int t = 0; t < 16; ++t) inputs.grayPalette[static_cast<std::size_t>(t)] = static_cast<std::uint32_t>(t * 17 * 0x010101);
        inputs.widthMm = 3;
        inputs.heightMm = 2;
        // A folder other than Bin, so that this conversion does not work in the folder where the
        // program under test keeps its log and settings.
        inputs.programFolder = root.path().toStdString() + "/scratch/";
        ConvertedJob job;
        test::ScriptedPrompts quiet;
        QVERIFY(ConvertPicture(kModeClassic, inputs, job, quiet));

        const QByteArray data = readFile(out + "sd_data.sd");
        // The expected stream comes from the conversion code itself, so this shows that the loader
        // and the export agree with it, not that the stream is right; `oneDotByHand` compares
        // against bytes written out by hand.
        QCOMPARE(data, expectedData(defaultTones(), toBytes(job.commandBuffer)));
        verifyHeadDescribes(readFile(out + "sd_head.sd"), data);
    }

    // The expected stream is spelled out byte by byte and does not go through `ConvertPicture`, so
    // a change in the conversion shows here even when it alters the program and the in-process
    // result alike.
    void oneDotByHand() {
        const QString path = writeFile("dot7.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        const QString out = freshOut();
        const Outcome result =
            run({path, "--width", "1", "--height", "1", "--out", out, "--correction", "1000,1000"});
        QCOMPARE(result.exitCode, 0);
        const QByteArray data = readFile(out + "sd_data.sd");
        QCOMPARE(data, expectedData(defaultTones(), onePixelStream(7)));
        verifyHeadDescribes(readFile(out + "sd_head.sd"), data);
    }

    void samplePicturesAsTheProgramExportsThem_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("options");
        // The options column is used twice: it is appended to the command line, and it is searched
        // for the same flags when the in-process inputs are filled.
        QTest::newRow("portrait, classic") << "Портрет.bmp" << "classic" << QStringList{};
        QTest::newRow("portrait, segment, contour") << "Портрет.bmp" << "segment" << QStringList{"--contour"};
        QTest::newRow("text, segment, contour and return")
            << "Надпись.bmp" << "segment" << QStringList{"--contour", "--return"};
        QTest::newRow("text, classic, return") << "Надпись.bmp" << "classic" << QStringList{"--return"};
    }
    void samplePicturesAsTheProgramExportsThem() {
        QFETCH(QString, picture);
        QFETCH(QString, mode);
        QFETCH(QStringList, options);
        const QString out = freshOut();
        // Neither `--correction` nor `--tones` is passed, so the run depends on the program's
        // starting values. A cor.cor left in Bin by another test would change the result.
        const Outcome result =
            run(QStringList{pictures + picture, "--width", "60", "--height", "40", "--out", out,
                            "--mode", mode} + options);
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);

        // The same conversion in this process, with what the program has at
        // start: no cor.cor (900 / 900), the default tone file, Gray16.bmp.
        PixelSource source;
        std::string reason;
        QVERIFY(LoadPictureFile((pictures + picture).toStdString(), source, reason));
        GrayPalette palette{};
        // The palette is read from the copied Gray16.bmp and not computed from t * 17, so both
        // sides classify the pixels by the same file.
        QVERIFY(ReadGrayPalette((bin + "Gray16.bmp").toStdString(), palette, reason));
        ConversionInputs inputs;
        inputs.picture = &source;
        inputs.segToneBounds = MakeSegToneBounds();
        inputs.grayPalette = palette;
        inputs.widthMm = 60;
        inputs.heightMm = 40;
        inputs.widthCorrection = inputs.heightCorrection = 900;
        // Taken from the very list given to the program, so a new row cannot switch an option on
        // for one side and not for the other.
        inputs.checkContur = options.contains("--contour");
        inputs.returnToStart = options.contains("--return");
        inputs.programFolder = root.path().toStdString() + "/scratch/";
        ConvertedJob job;
        test::ScriptedPrompts quiet;
        QVERIFY(ConvertPicture(mode == "segment" ? kModeSegment : kModeClassic, inputs, job, quiet));
        const QByteArray data = readFile(out + "sd_data.sd");
        QCOMPARE(data, expectedData(defaultTones(), toBytes(job.commandBuffer)));
        verifyHeadDescribes(readFile(out + "sd_head.sd"), data);
    }

    void correctionsComeFromTheSelectedMachine() {
        QFile cor(bin + "cor.cor");
        QVERIFY(cor.open(QIODevice::WriteOnly));
        // `Ap=2` selects the pair numbered 2, whose zeros must give the uncorrected stream of
        // `onePixelStream`. The 300s under number 0 are there to tell the cases apart, should the
        // wrong pair be read.
        cor.write("[Use]\r\nAp=2\r\n[Param]\r\nWidth2=0\r\nHeight2=0\r\nWidth0=300\r\nHeight0=300\r\n");
        cor.close();
        const QString path = writeFile("cor.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        const QString out = freshOut();
        // No `--correction` here, so the values have to come from the file just written.
        const Outcome result = run({path, "--width", "1", "--height", "1", "--out", out});
        // Removed before the first check, because a failing `QCOMPARE` returns at once and would
        // leave the file to change the results of later tests.
        QFile::remove(bin + "cor.cor");
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(readFile(out + "sd_data.sd"), expectedData(defaultTones(), onePixelStream(7)));
    }

    void aTwoToneFileGivesItsOwnDeviceTones() {
        const QString path = writeFile("text.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 15u; }));
        const QString out = freshOut();
        const QString toneFile = root.path() + "/Parameters/Текст1.tnt";
        const Outcome result = run({path, "--width", "1", "--height", "1", "--out", out,
                                    "--correction", "1000,1000", "--tones", toneFile});
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);
        const QByteArray tones = deviceTonesOf(toneFile, ToneFileKind::TwoTones);
        // Without this check the test would also pass if `--tones` were ignored, should the two
        // files happen to give the same table.
        QVERIFY(tones != defaultTones());
        QCOMPARE(readFile(out + "sd_data.sd"), expectedData(tones, onePixelStream(15)));
    }

    void aColourOutsideThePaletteNeedsTheOperatorsYes() {
        // Two 24-bit pixels: the left one is a gray of the palette, the right one has unequal
        // channels and matches none of the sixteen grays.
        const QString path = writeFile("colour.bmp", bitmap(2, 1, 24, {}, [](int x, int) {
                                           return x == 0 ? gray(7) : 0x00F0E0D0u;
                                       }));
        // The list ends with `--out`, so whatever is appended must begin with the folder;
        // `--any-colours` comes after it for that reason.
        const QStringList base{path, "--width", "2", "--height", "1", "--correction", "1000,1000", "--out"};

        const QString refused = freshOut();
        const Outcome no = run(base + QStringList{refused});
        // Exit code 1 marks a job that was refused; a faulty command line gives 2, as
        // `usageErrorsExitWithTwo` checks.
        QCOMPARE(no.exitCode, 1);
        QVERIFY2(no.errors.contains("Не пастиризованное изображение (16 градаций серого тона), или "
                                    "формат не bitmat-8bit. Продолжить ?"),
                 qPrintable(no.errors));
        QVERIFY(isEmptyDir(refused));

        const QString agreed = freshOut();
        const Outcome yes = run(base + QStringList{agreed, "--any-colours"});
        QCOMPARE(yes.errors, QString());
        QCOMPARE(yes.exitCode, 0);
        // The bright pixel is classified by its gray level: tone 15.
        QCOMPARE(readFile(agreed + "sd_data.sd").mid(80, 10),
                 QByteArray("\xFF\x07\x44\x05\x00\xFF\x0F\x44\x05\x00", 10));
    }

    void badPicturesAreRefusedWithoutAFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray good = bitmap(40, 30, 8, grays16(), [](int x, int y) { return (x + y) % 16u; });
        QByteArray huge = bitmap(1, 1, 8, grays16(), [](int, int) { return 0u; });
        // Overwrites width and height, which lie side by side at 18 and 22, and leaves the file at
        // a single pixel. The refusal has to come from the announced size, as there is no such
        // amount of data to read.
        huge.replace(18, 8, u32le(60000) + u32le(60000));
        QTest::newRow("not a picture") << QByteArray("this is a text file, not a bitmap\n")
                                       << "файл не является изображением";
        // The whole file is 118 + 30 * 40 = 1318 bytes. Half of it, 659, keeps the headers and the
        // palette intact and breaks off among the pixel rows.
        QTest::newRow("truncated bitmap") << good.left(good.size() / 2) << "обрезан";
        QTest::newRow("header announcing 60000 x 60000") << huge << "слишком велико (60000 x 60000";
        QTest::newRow("empty file") << QByteArray() << "Невозможно открыть файл";
        // Header fields bent one at a time on a small valid bitmap: width at
        // 18, height at 22, the header size at 14, the pixel offset at 10,
        // the palette size at 46.
        const QByteArray small = bitmap(4, 4, 8, grays16(), [](int x, int) { return x % 16u; });
        // Works on a copy, so each row bends one field of an otherwise valid bitmap and `small`
        // stays as it is for the next.
        auto bent = [&](int at, quint32 value) { return QByteArray(small).replace(at, 4, u32le(value)); };
        QTest::newRow("negative width") << bent(18, static_cast<quint32>(-4)) << "файл не является изображением";
        QTest::newRow("zero width") << bent(18, 0) << "файл не является изображением";
        QTest::newRow("zero height") << bent(22, 0) << "файл не является изображением";
        // The one negative 32-bit height whose positive counterpart does not fit in a signed
        // 32-bit integer. The message must still show 2147483648, without a minus sign.
        QTest::newRow("top-down height of -2147483648")
            << bent(22, 0x80000000u) << "слишком велико (4 x 2147483648";
        // The product is 2 to the power of 32, which becomes 0 in 32-bit arithmetic; a size check
        // done that way would let this picture through.
        QTest::newRow("header announcing 65536 x 65536")
            << bent(18, 65536).replace(22, 4, u32le(65536)) << "слишком велико (65536 x 65536";
        QTest::newRow("header size of 4294967280") << bent(14, 0xFFFFFFF0u) << "повреждён или обрезан";
        QTest::newRow("palette of 4294967295 colours") << bent(46, 0xFFFFFFFFu) << "повреждён или обрезан";
        // The offset alone still fits in a signed 32-bit integer, but adding the 16 bytes of
        // pixels gives 0x80000000, one past the largest value.
        QTest::newRow("pixels far past the end of the file") << bent(10, 0x7FFFFFF0u) << "обрезан";
    }
    void badPicturesAreRefusedWithoutAFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString path = writeFile(QString(QTest::currentDataTag()).replace(' ', '_') + ".bmp", bytes);
        const QString out = freshOut();
        QElapsedTimer timer;
        timer.start();
        const Outcome result = run({path, "--width", "10", "--height", "10", "--out", out});
        QCOMPARE(result.exitCode, 1);
        // Two texts are expected: the general one naming the file, checked here, and the
        // particular reason from the row. For the empty file the row repeats the beginning of the
        // general one.
        QVERIFY2(result.errors.contains("Невозможно открыть файл \"" + path + "\"!"), qPrintable(result.errors));
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(isEmptyDir(out));
        // A generous limit on the whole run: a header announcing billions of pixels must be turned
        // down, not worked through.
        QVERIFY(timer.elapsed() < 20000);
    }

    void badToneFilesAreRefused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("message");
        // Tone t gets v = 20 + t, so "v=23" occurs once, in section GRAY_3. The rows below replace
        // that text and thereby spoil one tone, leaving the other fifteen valid.
        QString valid = "[ver]\r\nver=Zazaze tone16 ver 3.0\r\n";
        for (int t = 0; t < 16; ++t)
            valid += QString("[GRAY_%1]\r\nv=%2\r\np=%3\r\n").arg(t).arg(20 + t).arg(t == 0 ? 0 : 40);
        QTest::newRow("missing value") << "missing.tn" << QString(valid).replace("[GRAY_3]\r\nv=23\r\n", "[GRAY_3]\r\n")
                                       << "содержит ошибочные параметры";
        QTest::newRow("garbage value") << "garbage.tn" << QString(valid).replace("v=23", "v=abc")
                                       << "содержит ошибочные параметры";
        QTest::newRow("negative value") << "negative.tn" << QString(valid).replace("v=23", "v=-23")
                                        << "содержит ошибочные параметры";
        QTest::newRow("not a tone file") << "other.tn" << QString(valid).replace("tone16", "tone99")
                                         << "не является файлом тонов";
        QTest::newRow("speed above the limit") << "fast.tn" << QString(valid).replace("v=23", "v=150.5")
                                               << "Таблица настройки тонов содержит ошибочные параметры";
        // Unlike 150.5, this value is expected to fail with a message that names the tone, number
        // 3, and not with the one about the table as a whole.
        QTest::newRow("speed the controller cannot take") << "slow.tn" << QString(valid).replace("v=23", "v=0.52")
                                                          << "Ошибка установки v (код 2) для тона № 3";
        QTest::newRow("no such file") << "" << "" << "Невозможно открыть файл";
    }
    void badToneFilesAreRefused() {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, message);
        QString toneFile = root.path() + "/Parameters/nowhere.tn";
        // An empty name means that no file is written, and the path keeps pointing at nowhere.tn,
        // which does not exist.
        if (!name.isEmpty()) {
            toneFile = root.path() + "/Parameters/" + name;
            QFile file(toneFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Tone files are written in code page 1251, not UTF-8. The present rows are plain
            // ASCII and come out the same either way; the conversion matters once a row contains
            // Cyrillic.
            file.write(QByteArray::fromStdString(utf8ToCp1251(content.toStdString())));
        }
        const QString picture = writeFile("tones.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        const QString out = freshOut();
        const Outcome result =
            run({picture, "--width", "1", "--height", "1", "--out", out, "--tones", toneFile});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(isEmptyDir(out));
    }

    void nothingToEngraveIsAFailure_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        // The two modes report an empty job with different messages, so each row carries its own.
        // Both must exit with 1 and write neither SD file.
        QTest::newRow("segment") << "segment" << "Нет точек для гравировки.";
        QTest::newRow("classic") << "classic" << "nothing to write";
    }
    void nothingToEngraveIsAFailure() {
        QFETCH(QString, mode);
        QFETCH(QString, message);
        // Every pixel is tone 0, which leaves no dots to engrave, although the picture itself is
        // valid.
        const QString path = writeFile("blank.bmp", bitmap(3, 2, 8, grays16(), [](int, int) { return 0u; }));
        const QString out = freshOut();
        const Outcome result = run({path, "--width", "3", "--height", "2", "--out", out, "--mode", mode});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(isEmptyDir(out));
    }

    void aMissingOutFolderIsMade() {
        const QString path = writeFile("dot.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        // Several levels are missing, not just the last, and the path has no closing slash, unlike
        // those from `freshOut`.
        const QString missing = root.path() + "/not/yet/there";
        const Outcome result = run({path, "--width", "1", "--height", "1", "--out", missing});
        QCOMPARE(result.exitCode, 0);
        QVERIFY(QFile::exists(missing + "/sd_head.sd"));
        QVERIFY(QFile::exists(missing + "/sd_data.sd"));
    }

    void anOutFolderThatCannotBeWrittenLeavesNoFile() {
        const QString path = writeFile("dot.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        // An ordinary file stands where a parent folder would have to be, so the folder cannot be
        // created whatever rights the test runs with.
        QFile blocker(root.path() + "/a-file");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString blocked = root.path() + "/a-file/folder";
        Outcome result = run({path, "--width", "1", "--height", "1", "--out", blocked});
        QCOMPARE(result.exitCode, 1);
        QVERIFY2(result.errors.contains("Не могу записать файлы для SD карты контроллера - " + blocked +
                                        "/sd_head.sd, " + blocked + "/sd_data.sd"),
                 qPrintable(result.errors));

        // The head cannot replace a folder of its name: the data file written
        // before it is taken away again, so no half pair is left.
        const QString out = freshOut();
        // The folder of that name has something in it, so it cannot be removed or replaced like an
        // old file or an empty folder.
        QVERIFY(QDir().mkpath(out + "sd_head.sd/keep"));
        result = run({path, "--width", "1", "--height", "1", "--out", out});
        QCOMPARE(result.exitCode, 1);
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"sd_head.sd"});
    }

    void oldFilesAreReplacedAndEachSuccessIsLogged() {
        // Earlier tests have already logged their conversions in the shared Bin folder; without
        // this the numbering would not start at 1 and there would be more than two lines.
        QFile::remove(bin + "grdata.dgr");
        const QString path = writeFile("log.bmp", bitmap(1, 1, 8, grays16(), [](int, int) { return 7u; }));
        const QString out = freshOut();
        QFile old(out + "sd_data.sd");
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the new file, so an export that wrote over the old one without cutting
        // it off would leave x characters at the end and fail the size check of 135 bytes.
        old.write(QByteArray(5000, 'x'));
        old.close();
        QCOMPARE(run({path, "--width", "1", "--height", "1", "--out", out, "--correction", "1000,1000"}).exitCode, 0);
        QCOMPARE(readFile(out + "sd_data.sd").size(), 80 + 50 + 5);
        // A width of 0 is a number, so the command line is accepted and the job refused: exit code
        // 1, not 2. This run falls between two successes to show that it neither adds a log line
        // nor uses up a number.
        QCOMPARE(run({path, "--width", "0", "--height", "1", "--out", out}).exitCode, 1);
        QCOMPARE(run({path, "--width", "1", "--height", "1", "--out", out, "--mode", "segment"}).exitCode, 0);

        const QString log = QString::fromStdString(cp1251ToUtf8(readFile(bin + "grdata.dgr").toStdString()));
        const QStringList lines = log.split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].startsWith("1.  " + path + "   преобразован  "), qPrintable(lines[0]));
        QVERIFY2(lines[1].startsWith("2.  " + path + "   преобразован  "), qPrintable(lines[1]));
    }

    void usageErrorsExitWithTwo_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString p = "picture.bmp";
        QTest::newRow("nothing") << QStringList{} << "no picture";
        QTest::newRow("no out folder") << QStringList{p, "--width", "1", "--height", "1"} << "--out";
        QTest::newRow("no width") << QStringList{p, "--height", "1", "--out", "o"} << "--width";
        // The value starts with a digit but must be refused as a whole, not read as 1.
        QTest::newRow("width not a number") << QStringList{p, "--width", "1x", "--height", "1", "--out", "o"} << "--width";
        QTest::newRow("negative height") << QStringList{p, "--width", "1", "--height", "-3", "--out", "o"} << "--height";
        QTest::newRow("unknown mode") << QStringList{p, "--width", "1", "--height", "1", "--out", "o", "--mode", "frame"} << "--mode";
        QTest::newRow("correction of one axis") << QStringList{p, "--width", "1", "--height", "1", "--out", "o", "--correction", "1000"} << "--correction";
        QTest::newRow("unknown option") << QStringList{p, "--width", "1", "--height", "1", "--out", "o", "--fast"} << "--fast";
        QTest::newRow("two pictures") << QStringList{p, p, "--width", "1", "--height", "1", "--out", "o"} << "more than one picture";
        QTest::newRow("value missing at the end") << QStringList{p, "--width", "1", "--height"} << "--height";
    }
    // Every row must exit with 2 and print the usage text along with its own message. The pictures
    // and folders named in the rows are never created, since these runs are to fail on their
    // arguments.
    void usageErrorsExitWithTwo() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const Outcome result = run(arguments);
        QCOMPARE(result.exitCode, 2);
        QVERIFY2(result.errors.contains(message), qPrintable(result.errors));
        QVERIFY(result.errors.contains("usage:"));
    }
};

// Starts the tests with a `QCoreApplication`, so no display is needed. The moc output is included
// below because the `Q_OBJECT` class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(CliSd)
#include "tst_cli_sd.moc"
