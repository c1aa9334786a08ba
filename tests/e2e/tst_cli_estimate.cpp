// melotir-cli estimate and preview run as an operator runs them, from a copy
// of the program in a run tree of its own: the summary of the very stream the
// SD export writes, the plate the preview draws against the plate the
// simulated controller engraves for the same job sent by melotir-cli send,
// the grays taken from the program folder's Gray16.bmp, and the refusals.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/job_summary.h"
#include "tones/motion_correction.h"
#include "tones/tone_settings.h"
#include "ui_program_run.h"
#include "ui_support.h"

using namespace melotir;

namespace {

using Outcome = test::ProgramOutcome;
using test::runProgram;

// "key: value" lines of the estimate.
std::map<QString, QString> keyValues(const QString& text) {
    std::map<QString, QString> values;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        // Splits at the first ": ", so "grid: 100x125" gives the key "grid" and the value
        // "100x125"; lines without it, or with nothing before it, are skipped.
        const int colon = line.indexOf(": ");
        if (colon > 0) values[line.left(colon)] = line.mid(colon + 2);
    }
    return values;
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The binary PGM the simulator writes: width, height and one gray per dot.
struct Pgm {
    int width = 0;
    int height = 0;
    QByteArray grays;
};
// Returns an empty Pgm, width 0, when the header does not parse or its maximum is not 255, the
// scale on which the grays are compared with the preview's.
Pgm readPgm(const QString& path) {
    const QByteArray bytes = readFile(path);
    Pgm pgm;
    int maxValue = 0;
    int consumed = 0;
    // sscanf does not count %n, so 3 means that width, height and maximum were all read.
    if (std::sscanf(bytes.constData(), "P5\n%d %d\n%d\n%n", &pgm.width, &pgm.height, &maxValue, &consumed) != 3 ||
        maxValue != 255)
        return {};
    pgm.grays = bytes.mid(consumed);
    return pgm;
}

}  // namespace

// Runs the command-line program against a tree that initTestCase builds once for all the tests.
// Output names come from fresh, so a run cannot pick up the plate or stream of an earlier one.
// Rows come from the _data slots, which QtTest calls ahead of the test of the same name and does
// not run as tests.
class CliEstimate : public QObject {
    Q_OBJECT

    std::unique_ptr<test::ProgramTree> tree;
    QString bin;
    int runs = 0;

    QString path(const std::string& relative) const { return QString::fromStdString(tree->file(relative)); }

    Outcome cli(const QStringList& arguments) { return runProgram(bin + "melotir-cli", arguments, path("")); }

    // The running number goes in front of the name, as in work/1-sd when the first call asks for
    // "sd"; only the path is formed, nothing is created.
    QString fresh(const QString& name) { return path("work/") + QString::number(++runs) + "-" + name; }

    // Sends the job to melotir-sim (answering at once) and returns the plate
    // it engraved; empty when the job did not end.
    Pgm engravedPlate(const QStringList& job, bool textMode) {
        const QString link = fresh("controller");
        const QString plate = fresh("plate.pgm");
        QProcess controller;
        QStringList simArguments{"--link", link, "--exit-after-job", "--picture", plate};
        if (textMode) simArguments << "--mode" << "text";
        controller.start(QString::fromStdString(test::runTree() + "Bin/melotir-sim"), simArguments);
        if (!controller.waitForStarted()) return {};
        // The simulator needs a moment to make its link, so this waits up to 500 times 10 ms,
        // about 5 s. If the link never shows, send runs anyway and its exit status decides.
        for (int i = 0; i < 500 && !QFileInfo::exists(link); ++i) QTest::qWait(10);
        QStringList send = QStringList{"send"} + job + QStringList{"--port", link, "--folder", path("work")};
        if (textMode) send << "--text";
        const Outcome sent = cli(send);
        if (sent.exitCode != 0) {
            // Without a finished job the simulator may not end by itself, so it is killed, and
            // waited for before the QProcess goes out of scope.
            qWarning() << sent.errors;
            controller.kill();
            controller.waitForFinished();
            return {};
        }
        // The plate is read only after the simulator has exited, since the file may be incomplete
        // before.
        if (!controller.waitForFinished(20000)) {
            controller.kill();
            controller.waitForFinished();
            return {};
        }
        return readPgm(plate);
    }

private slots:
    void initTestCase() {
        tree = std::make_unique<test::ProgramTree>();
        bin = path("Bin/");
        const QString built = QString::fromStdString(test::runTree());
        // The program runs from a copy, so that the folder it starts from is this tree's Bin and
        // not the one of the build.
        QVERIFY2(QFile::copy(built + "Bin/melotir-cli", bin + "melotir-cli"), "melotir-cli is not built");
        QFile(bin + "melotir-cli").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        QVERIFY(QFile::copy(built + "Parameters/Текст1.tnt", path("Parameters/Текст1.tnt")));
        QVERIFY(QDir().mkpath(path("work")));
    }

    // The rows shared by the estimate and preview tests. textMode is true where the tones come
    // from the .tnt file; it reaches only send and the simulator, as estimate and preview are run
    // without such an option.
    void jobs_data() {
        QTest::addColumn<QStringList>("job");
        QTest::addColumn<bool>("textMode");
        const QString portrait = path("Pictures/Портрет.bmp");
        const QString inscription = path("Pictures/Надпись.bmp");
        const QString text = path("Parameters/Текст1.tnt");
        QTest::newRow("portrait, classic") << QStringList{portrait, "--width", "20", "--height", "25"} << false;
        QTest::newRow("portrait, segment, contour and return")
            << QStringList{portrait, "--width", "14", "--height", "18", "--mode", "segment", "--contour", "--return"}
            << false;
        // The two corrections differ, so a mix-up of width and height would show in the size
        // checks.
        QTest::newRow("inscription, classic, corrected")
            << QStringList{inscription, "--width", "60", "--height", "10", "--tones", text, "--correction", "870,1130"}
            << true;
        QTest::newRow("inscription, segment, return")
            << QStringList{inscription, "--width", "60", "--height", "10", "--mode", "segment", "--tones", text,
                           "--return"}
            << true;
    }

    // The summary is that of the very stream and tone table the SD export
    // writes for the same options.
    void estimateSummarizesTheStreamThatWouldBeSent_data() { jobs_data(); }
    void estimateSummarizesTheStreamThatWouldBeSent() {
        QFETCH(QStringList, job);
        const QString out = fresh("sd");
        QCOMPARE(cli(QStringList{"sd"} + job + QStringList{"--out", out}).exitCode, 0);
        const QByteArray data = readFile(out + "/sd_data.sd");
        // 80 bytes of tones in front and 5 bytes at the end enclose the stream, so a file of just
        // 85 bytes would hold no commands.
        QVERIFY(data.size() > 85);
        DeviceToneBytes toneBytes{};
        std::copy_n(reinterpret_cast<const std::uint8_t*>(data.constData()), 80, toneBytes.begin());
        const std::vector<std::uint8_t> stream(data.begin() + 80, data.end() - 5);

        const Outcome result = cli(QStringList{"estimate"} + job);
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);
        auto values = keyValues(result.out);
        // Presence is checked first because operator[] on the map would add a missing key with an
        // empty value.
        for (const char* key : {"grid", "commands", "bytes", "engraved_mm", "travel_mm", "rows", "seconds"})
            QVERIFY2(values.count(key), key);

        // The grid as the conversion makes it, the corrections of the options
        // or of the program folder.
        const QStringList grid = values["grid"].split('x');
        QCOMPARE(grid.size(), 2);
        const int gridIndex = job.indexOf("--correction");
        const QString fallback = QString::number(kFallbackCorrection);  // no cor.cor in the tree
        const QStringList correction = gridIndex >= 0 ? job[gridIndex + 1].split(',') : QStringList{fallback, fallback};
        JobGrid expectedGrid{grid[0].toInt(), grid[1].toInt(), correction[0].toInt(), correction[1].toInt()};
        const int widthMm = job[job.indexOf("--width") + 1].toInt();
        const int heightMm = job[job.indexOf("--height") + 1].toInt();
        // A dot measures correction / 5000 mm: at 870, 60 mm need about 345 dots, and 345 * 870 /
        // 5000 = 60.03. The tolerance of 0.25 mm covers a whole dot even at 1130, where it is
        // 0.226 mm.
        QVERIFY(std::abs(expectedGrid.width * expectedGrid.widthCorrection / 5000.0 - widthMm) < 0.25);
        QVERIFY(std::abs(expectedGrid.height * expectedGrid.heightCorrection / 5000.0 - heightMm) < 0.25);

        // The expected figures are worked out here from the exported bytes, so estimate has to
        // agree with the stream that sd wrote and not just with itself.
        const JobSummary summary = SummarizeJob(stream, expectedGrid, DecodeDeviceTones(toneBytes));
        QCOMPARE(values["commands"].toLongLong(), static_cast<qint64>(stream.size() / 5));
        QCOMPARE(values["bytes"].toLongLong(), static_cast<qint64>(stream.size()));
        QCOMPARE(values["rows"].toLongLong(), summary.rows);
        QCOMPARE(values["engraved_mm"], QString::number(summary.engravedMm, 'f', 1));
        QCOMPARE(values["travel_mm"], QString::number(summary.travelMm, 'f', 1));
        QCOMPARE(values["seconds"], QString::number(summary.seconds, 'f', 3));
        QVERIFY(values["seconds"].toDouble() >= values["line_floor_seconds"].toDouble());
        QCOMPARE(result.out.split('\n', Qt::SkipEmptyParts).last(),
                 QString::fromStdString(EstimateText(summary.seconds)));

        // A machine four times faster over the same line.
        const Outcome faster = cli(QStringList{"estimate"} + job + QStringList{"--speed-up", "4"});
        QCOMPARE(faster.exitCode, 0);
        JobTiming timing;
        timing.machineSpeedUp = 4;
        // The time is summed again with the faster machine and not simply divided by 4: the
        // speed-up is the machine's, and the line keeps its pace.
        QCOMPARE(keyValues(faster.out)["seconds"],
                 QString::number(SummarizeJob(stream, expectedGrid, DecodeDeviceTones(toneBytes), timing).seconds,
                                 'f', 3));
    }

    // Dot for dot what the simulated machine engraves when the same job is
    // sent to it, each dot in its tone's gray.
    void previewIsThePlateTheMachineEngraves_data() { jobs_data(); }
    void previewIsThePlateTheMachineEngraves() {
        QFETCH(QStringList, job);
        QFETCH(bool, textMode);
        const QString png = fresh("plate.png");
        const Outcome previewed = cli(QStringList{"preview"} + job + QStringList{"--out", png});
        QCOMPARE(previewed.errors, QString());
        QCOMPARE(previewed.exitCode, 0);
        const QImage preview(png);
        QVERIFY(!preview.isNull());
        const auto values = keyValues(cli(QStringList{"estimate"} + job).out);
        QCOMPARE(QString("%1x%2").arg(preview.width()).arg(preview.height()), values.at("grid"));

        const Pgm engraved = engravedPlate(job, textMode);
        QVERIFY(engraved.width > 0);
        // The machine knows no grid: its plate is as far as the head went,
        // so both are compared over the larger extent, bare stone outside.
        const int width = std::max(preview.width(), engraved.width);
        const int height = std::max(preview.height(), engraved.height);
        int engravedDots = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // qGray leaves a pure gray unchanged, as its weights of 11, 16 and 5 add up to the
                // 32 it divides by. Dots outside the picture count as 0.
                const int shown = x < preview.width() && y < preview.height() ? qGray(preview.pixel(x, y)) : 0;
                // The plate is stored row by row, so dot 3, 2 of a plate 100 wide is at 2 * 100 +
                // 3 = 203. The cast is needed because char may be signed, and a gray of 200 would
                // then read as -56.
                const int cut = x < engraved.width && y < engraved.height
                                    ? static_cast<unsigned char>(engraved.grays[y * engraved.width + x])
                                    : 0;
                if (shown != cut) QFAIL(qPrintable(QString("dot %1, %2: preview %3, machine %4").arg(x).arg(y).arg(shown).arg(cut)));
                engravedDots += cut != 0;
            }
        }
        // Two bare plates would also match dot for dot, so this makes sure that something was
        // engraved.
        QVERIFY(engravedDots > 100);
    }

    // The grays are read from the program folder's Gray16.bmp each time.
    void previewTakesItsGraysFromGray16() {
        // A tree of its own, so that the replaced Gray16.bmp cannot change the grays the other
        // tests see.
        test::ProgramTree own;
        const QString ownBin = QString::fromStdString(own.bin());
        QVERIFY(QFile::copy(bin + "melotir-cli", ownBin + "melotir-cli"));
        QFile(ownBin + "melotir-cli").setPermissions(QFile::ExeOwner | QFile::ReadOwner);
        QImage strip(16, 1, QImage::Format_RGB32);
        // Colours no gray scale has, from (40, 7, 250) for tone 0 to (205, 202, 115) for tone 15:
        // a plate drawn in fixed grays or with channels swapped would fail. All sixteen differ, so
        // each tone can be told apart.
        for (int t = 0; t < 16; ++t) strip.setPixel(t, 0, qRgb(t * 11 + 40, t * 13 + 7, 250 - t * 9));
        QVERIFY(QFile::remove(ownBin + "Gray16.bmp"));
        QVERIFY(strip.save(ownBin + "Gray16.bmp", "BMP"));
        // A picture drawn in those colours, one pixel per tone, at 1 mm a pixel.
        QImage picture(16, 1, QImage::Format_RGB32);
        for (int t = 0; t < 16; ++t) picture.setPixel(t, 0, strip.pixel(t, 0));
        const QString pictureFile = QString::fromStdString(own.file("Pictures/tones.bmp"));
        QVERIFY(picture.save(pictureFile, "BMP"));
        const QString png = QString::fromStdString(own.file("plate.png"));
        // cli would run the copy in the shared tree, so the program is started directly from this
        // one.
        const Outcome result =
            runProgram(ownBin + "melotir-cli",
                       {"preview", pictureFile, "--width", "16", "--height", "1", "--correction", "1000,1000", "--out", png},
                       QString::fromStdString(own.root()));
        QCOMPARE(result.errors, QString());
        QCOMPARE(result.exitCode, 0);
        const QImage plate(png);
        // At a correction of 1000 a dot is 0.2 mm, so 16 mm by 1 mm give 80 by 5 dots, and each
        // tone covers five dots across.
        QCOMPARE(plate.size(), QSize(80, 5));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 80; ++x)
                QCOMPARE(QColor(plate.pixel(x, y)).rgb(), strip.pixel(x / 5, 0));
    }

    // Status 2 is expected for arguments that are refused, 1 for a picture that cannot be read or
    // a plate that cannot be written. Each row has one thing wrong, and says holds the text that
    // ties the message to it.
    void refusals_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        const QString portrait = path("Pictures/Портрет.bmp");
        const QStringList size{"--width", "20", "--height", "25"};
        QTest::newRow("estimate without a height") << QStringList{"estimate", portrait, "--width", "20"} << 2 << "--height";
        // The height is left out by not using size, which the other rows add so that their
        // dimensions are in order.
        QTest::newRow("estimate with an unknown option")
            << QStringList{"estimate", portrait} + size + QStringList{"--out", "x"} << 2 << "--out";
        QTest::newRow("estimate at a speed-up of 0")
            << QStringList{"estimate", portrait} + size + QStringList{"--speed-up", "0"} << 2 << "--speed-up";
        QTest::newRow("estimate at a speed-up that is no number")
            << QStringList{"estimate", portrait} + size + QStringList{"--speed-up=fast"} << 2 << "--speed-up";
        QTest::newRow("estimate of a missing picture")
            << QStringList{"estimate", path("Pictures/нет.bmp")} + size << 1 << "нет.bmp";
        QTest::newRow("preview without --out") << QStringList{"preview", portrait} + size << 2 << "--out";
        QTest::newRow("preview with an empty --out")
            << QStringList{"preview", portrait} + size + QStringList{"--out="} << 2 << "--out";
        QTest::newRow("preview into a folder that is not there")
            << QStringList{"preview", portrait} + size + QStringList{"--out", path("missing/plate.png")} << 1
            << "missing/plate.png";
    }
    void refusals() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, says);
        const Outcome result = cli(arguments);
        QCOMPARE(result.exitCode, status);
        QVERIFY2(result.errors.contains(says), qPrintable(result.errors));
        // Checked after each row, though it matters for the preview into missing/: a refused run
        // must not create the folder.
        QVERIFY(!QFileInfo::exists(path("missing")));
    }

    // A picture with nothing to engrave: nothing to estimate or draw, as
    // there would be nothing to send.
    void aBlankPictureIsRefused() {
        QImage blank(4, 4, QImage::Format_RGB32);
        // Black is bare stone, so an all-black picture yields no dots to engrave.
        blank.fill(qRgb(0, 0, 0));
        const QString file = path("Pictures/blank.bmp");
        QVERIFY(blank.save(file, "BMP"));
        const QString png = fresh("blank.png");
        for (const QStringList& arguments : {QStringList{"estimate", file, "--width", "4", "--height", "4"},
                                             QStringList{"preview", file, "--width", "4", "--height", "4", "--out", png}}) {
            const Outcome result = cli(arguments);
            QCOMPARE(result.exitCode, 1);
            QVERIFY2(result.errors.contains("nothing to engrave"), qPrintable(result.errors));
            QCOMPARE(result.out, QString());
        }
        QVERIFY(!QFileInfo::exists(png));
    }
};

// Needs no display: the main made here has a QCoreApplication, and QImage works without a
// QGuiApplication.
QTEST_GUILESS_MAIN(CliEstimate)
#include "tst_cli_estimate.moc"
