// The preview and the progress on the picture, through the real window and
// the controller simulator on a pseudo-terminal: the sample portrait
// previewed and then sent from the preview without a second conversion (the
// machine engraves the very plate the preview showed), the port dialog
// showing the job's estimate, a job of more than a day asked about once, and
// the rows of a job under way marked on the picture. With MELOTIR_SCREENSHOTS
// set the preview and the marked picture are saved there.

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QStatusBar>

#include "engine/stream_replay.h"
#include "link/restart_file.h"
#include "shell/conversion_log.h"
#include "shell/sd_export.h"
#include "send_rig.h"
#include "ui/picture_progress.h"
#include "ui/plate_canvas.h"
#include "ui/preview_window.h"

using namespace melotir;
using namespace melotir::test;

namespace {

bool openPortrait(SendRig& rig, const char* heightMm) {
    rig.prompts.files.push_back(rig.tree.file("Pictures/Портрет.bmp"));
    rig.form->chooseAndOpenPicture();
    named<QLineEdit>(*rig.form, "HEdit")->setText(QString::fromLatin1(heightMm));
    return rig.form->state().sessionState == kPictureLoaded;
}

// A machine slow enough for a job to be seen under way.
bool startSlowMachine(SendRig& rig) {
    sim::SimulatorOptions machine;
    machine.executeMs = 3;
    machine.bufferCommands = 4;
    return rig.startMachine(machine);
}

int conversionLogLines(const SendRig& rig) {
    std::ifstream log(ConversionLogPath(rig.tree.bin()), std::ios::binary);
    int lines = 0;
    for (std::string line; std::getline(log, line);) lines += line.empty() ? 0 : 1;
    return lines;
}

}  // namespace

class PreviewJobTest : public QObject {
    Q_OBJECT

    void save(QWidget* widget, const QString& name) {
        const QString problem = test::windowPictureProblem(widget, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void portraitPreviewedThenSentAsShown() {
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        QVERIFY(openPortrait(rig, "40"));
        QVERIFY(action(*rig.form, "Preview")->isEnabled());

        QImage shownPlate;
        std::vector<std::uint8_t> previewedStream;
        JobSummary shownSummary;
        QString portDialogEstimate;
        bool modeGroupShown = true;
        int logLinesAtPreview = -1;
        onNextModal([&](QWidget* modeDialog) {
            onNextModal([&](QWidget* shown) {
                auto* preview = qobject_cast<TPreviewForm*>(shown);
                QVERIFY(preview);
                QVERIFY(waitUntil([&] { return preview->plateReady(); }, 30000));
                QVERIFY(preview->summaryReady());
                shownPlate = preview->plate();
                shownSummary = preview->summary();
                previewedStream = rig.form->state().commandBuffer;
                logLinesAtPreview = conversionLogLines(rig);
                const QString summaryText = named<QLabel>(*preview, "SummaryText")->text();
                QVERIFY(summaryText.contains(QString::fromStdString(EstimateText(shownSummary.seconds))));
                QVERIFY(summaryText.contains(QStringLiteral("Команд: %1").arg(shownSummary.commands)));
                preview->resize(900, 640);
                save(preview, QStringLiteral("preview_portrait"));
                named<QCheckBox>(*preview, "ShowTravel")->setChecked(true);
                named<QCheckBox>(*preview, "ShowContour")->setChecked(true);
                save(preview, QStringLiteral("preview_portrait_travel"));
                auto* canvas = named<PlateCanvas>(*preview, "PlateCanvas");
                canvas->zoomBy(4.0, QPointF(canvas->width() / 2.0, canvas->height() / 3.0));
                save(preview, QStringLiteral("preview_portrait_zoomed"));
                TChooseCom* ports = rig.form->windows().chooseCom;
                onNextModal([&, ports](QWidget*) {
                    portDialogEstimate = named<QLabel>(*ports, "EstimateLabel")->text();
                    modeGroupShown = named<QGroupBox>(*ports, "GroupBoxReg")->isVisible();
                    save(ports, QStringLiteral("preview_port_dialog"));
                    named<QPushButton>(*ports, "OkButton")->click();
                });
                named<QPushButton>(*preview, "SendButton")->click();
            });
            named<QPushButton>(*modeDialog, "OkButton")->click();
        });
        action(*rig.form, "Preview")->trigger();

        QVERIFY(!shownPlate.isNull());
        QCOMPARE(shownPlate.width(), shownSummary.grid.width);
        QCOMPARE(shownPlate.height(), shownSummary.grid.height);
        // Dark stone: tone 0 in Gray16.bmp's black, 15 in its white.
        QCOMPARE(shownPlate.colorTable().value(0), qRgb(0, 0, 0));
        QCOMPARE(shownPlate.colorTable().value(15), qRgb(255, 255, 255));
        QCOMPARE(portDialogEstimate, QString::fromStdString(EstimateText(shownSummary.seconds)));
        QVERIFY(!modeGroupShown);
        QCOMPARE(named<QLabel>(*rig.form, "StatPanelEstimate")->text(), portDialogEstimate);

        // Sent as previewed: no second conversion, every command as shown.
        QVERIFY(rig.status().sending);
        const std::size_t total = previewedStream.size() / 5;
        QVERIFY(total > 1000);
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= total; }, 120000));
        QVERIFY(rig.waitIdle(30000));
        QCOMPARE(conversionLogLines(rig), logLinesAtPreview);
        QVERIFY(withoutSequence(rig.machine->executed()) ==
                withoutSequence(previewedStream.data(), previewedStream.size()));
        // The plate the machine engraved is the one the preview showed, dot for dot.
        const sim::PlateTones cut = sim::replayPlate(rig.machine->executed());
        int differing = 0;
        const int width = std::max(cut.width, shownPlate.width());
        const int height = std::max(cut.height, shownPlate.height());
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int shown = x < shownPlate.width() && y < shownPlate.height() ? shownPlate.constScanLine(y)[x] : 0;
                const int engraved = x < cut.width && y < cut.height
                                         ? cut.tones[static_cast<std::size_t>(y) * cut.width + x]
                                         : 0;
                differing += shown != engraved ? 1 : 0;
            }
        }
        QCOMPARE(differing, 0);
        // The job has ended: the estimate and the marks have gone.
        QVERIFY(named<QLabel>(*rig.form, "StatPanelEstimate")->text().isEmpty());
        QVERIFY(named<PictureProgress>(*rig.form, "PictureProgress")->isHidden());
    }

    // Closed, or written for the SD card: nothing is sent, the job made for
    // the preview is the one written, and it was converted once.
    void previewClosedOrWrittenForTheCard_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("written");
        QTest::newRow("closed") << QStringLiteral("CloseButton") << false;
        QTest::newRow("written for the SD card") << QStringLiteral("SdButton") << true;
    }
    void previewClosedOrWrittenForTheCard() {
        QFETCH(QString, button);
        QFETCH(bool, written);
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(openPortrait(rig, "10"));
        const std::string card = rig.tree.file("DataFiles/");
        rig.prompts.files.push_back(card + "sd_head.sd");
        std::vector<std::uint8_t> previewed;
        onNextModal([&](QWidget* modeDialog) {
            onNextModal([&](QWidget* shown) {
                previewed = rig.form->state().commandBuffer;
                named<QPushButton>(*shown, button.toLatin1().constData())->click();
            });
            named<QPushButton>(*modeDialog, "OkButton")->click();
        });
        action(*rig.form, "Preview")->trigger();
        QVERIFY(!previewed.empty());
        QVERIFY(!rig.status().sending);
        QVERIFY(rig.machine->frames().empty());
        QVERIFY(rig.form->state().commandBuffer.empty());
        QCOMPARE(rig.form->state().sessionState, std::int32_t{kPictureLoaded});
        QCOMPARE(conversionLogLines(rig), 1);
        QCOMPARE(std::filesystem::exists(card + kSdHeadName), written);
        if (written) {
            // The commands as previewed, between the tone table and the end record.
            std::ifstream data(card + kSdDataName, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(data)), std::istreambuf_iterator<char>());
            QCOMPARE(bytes.size(), 80 + previewed.size() + 5);
            QVERIFY(std::equal(previewed.begin(), previewed.end(), bytes.begin() + 80));
        }
    }

    // Over a day: asked once, with the figure; "no" keeps the machine idle
    // and lets the job go. A day or less starts without a question.
    void jobOverADayAskedOnce_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<bool>("answerYes");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("started");
        QTest::newRow("a day exactly") << 86400.0 << false << false << true;
        QTest::newRow("over a day, declined") << 90000.0 << false << true << false;
        QTest::newRow("over a day, agreed") << 90000.0 << true << true << true;
    }
    void jobOverADayAskedOnce() {
        QFETCH(double, seconds);
        QFETCH(bool, answerYes);
        QFETCH(bool, asked);
        QFETCH(bool, started);
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(openPortrait(rig, "10"));
        QVERIFY(rig.form->ConvertPicture(kModeClassic));
        JobSummary summary;
        summary.commands = static_cast<std::int64_t>(rig.form->state().commandBuffer.size() / 5);
        summary.seconds = seconds;
        rig.prompts.answers.push_back(answerYes ? PromptAnswer::Yes : PromptAnswer::No);
        rig.form->SendConvertedJob("COM1", &summary);
        QCOMPARE(rig.prompts.messages.size(), std::size_t{asked ? 1u : 0u});
        if (asked) {
            QVERIFY(QString::fromStdString(rig.prompts.messages[0].text).contains(QStringLiteral("25 ч 0 мин")));
        }
        QCOMPARE(rig.status().sending, started);
        if (!started) QVERIFY(rig.form->state().commandBuffer.empty());
        if (started) action(*rig.form, "SendBreak")->trigger();
    }

    void progressMarkedOnThePicture() {
        SendRig rig;
        QVERIFY(startSlowMachine(rig));
        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        QVERIFY(openPortrait(rig, "16"));
        rig.send();
        const std::size_t total = rig.jobCommands();
        QVERIFY(total > 500);
        auto* progress = named<PictureProgress>(*rig.form, "PictureProgress");
        QVERIFY(progress->active());
        QCOMPARE(progress->geometry(), named<QLabel>(*rig.form, "ImgView")->geometry());
        QVERIFY(!named<QLabel>(*rig.form, "StatPanelEstimate")->text().isEmpty());

        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= total * 2 / 5; }, 60000));
        QVERIFY(waitUntil([&] { return progress->doneLines() > 0; }));
        // What is marked follows the executed count the window was told: the
        // rows done by then tinted, the head's row marked below them.
        const std::int64_t executed = progress->executed();
        QCOMPARE(executed, std::int64_t{rig.status().sentBytes / 5});
        const JobRowProgress rows(std::span<const std::uint8_t>(rig.job.data(), rig.job.size()), 1 << 20);
        const double rowsDone = static_cast<double>(rows.rowsDone(executed)) / static_cast<double>(rows.rows());
        const double linesDone = static_cast<double>(progress->doneLines()) / progress->height();
        QVERIFY2(std::abs(rowsDone - linesDone) < 0.15,
                 qPrintable(QStringLiteral("rows %1, lines %2").arg(rowsDone).arg(linesDone)));
        QVERIFY(progress->doneLines() < progress->height());
        // The head's row, at its place on the picture.
        std::int64_t lastRow = 0;
        std::int64_t row = 0;
        for (std::size_t at = 0; at + 5 <= rig.job.size(); at += 5) {
            if (rig.job[at + 2] == 0x01) lastRow = std::max(lastRow, ++row);
            if (rig.job[at + 2] == 0x03) --row;
        }
        const double headLine = static_cast<double>(rows.headRowAfter(executed)) * progress->height() /
                                static_cast<double>(lastRow + 1);
        QVERIFY2(std::abs(progress->headLine() - headLine) <= 2.0,
                 qPrintable(QStringLiteral("head on line %1, not %2").arg(progress->headLine()).arg(headLine)));
        save(rig.form.get(), QStringLiteral("progress_on_picture"));

        QVERIFY(waitUntil([&] { return !rig.status().sending; }, 120000));
        QVERIFY(rig.waitIdle(30000));
        // One repaint per change a screen line shows, not one per progress event.
        const int notices = rig.events->count("Progress");
        QVERIFY2(progress->repaints() <= 2 * progress->height() + 2,
                 qPrintable(QStringLiteral("%1 repaints").arg(progress->repaints())));
        QVERIFY(progress->repaints() < notices);
        QVERIFY(progress->isHidden());
    }

    // After a power loss the program starts anew with no picture: the
    // picture area shows what the restart file has left to cut, and marks
    // its rows as they are done.
    void resumedJobShownFromTheRestartFile() {
        SendRig rig;
        QVERIFY(startSlowMachine(rig));
        QVERIFY(rig.openWindow());
        QVERIFY(openPortrait(rig, "16"));
        QVERIFY(rig.form->ConvertPicture(kModeClassic));
        const std::vector<std::uint8_t> stream = rig.form->state().commandBuffer;
        const DeviceToneBytes tones = EncodeDeviceTones(rig.form->state().toneSettings.deviceTones);
        // Interrupted after the Y step that begins the lower half of the rows.
        std::size_t at = 0;
        for (int steps = 0; at + 5 <= stream.size() && steps < 40; at += 5) steps += stream[at + 2] == 0x01 ? 1 : 0;
        QVERIFY(at > 0 && at < stream.size());
        const std::size_t left = stream.size() - at;
        rig.form.reset();
        QVERIFY(writeRestartFile(rig.tree.bin(), tones.data(), 0, stream.data() + at, left));

        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        action(*rig.form, "AutoGravStart")->setChecked(true);
        auto* progress = named<PictureProgress>(*rig.form, "PictureProgress");
        QVERIFY(waitUntil([&] { return rig.status().sending; }, 10000));
        QVERIFY(progress->active() && progress->resumed() && progress->isVisible());
        // The remaining plate: its top is the row the job stopped on.
        QVERIFY(progress->width() > 100 && progress->height() > 100);
        QVERIFY(!named<QLabel>(*rig.form, "StatPanelEstimate")->text().isEmpty());
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= left / 5 / 2; }, 60000));
        QVERIFY(waitUntil([&] { return progress->doneLines() > 0; }));
        QVERIFY(progress->doneLines() < progress->height());
        save(rig.form.get(), QStringLiteral("progress_after_resume"));
        QVERIFY(waitUntil([&] { return !rig.status().sending; }, 120000));
        QVERIFY(rig.waitIdle(30000));
        QVERIFY(withoutSequence(rig.machine->executed()) == withoutSequence(stream.data() + at, left));
        QVERIFY(progress->isHidden());
    }
};

QTEST_MAIN(PreviewJobTest)
#include "tst_preview_job.moc"
