// The machine's external power end to end: the countdown in the status bar,
// the job stopped and the computer switched off (through the recording fake)
// when the power stays away too long, the restart file it leaves, and the
// next start resuming from it with the operator's answers. Also the dialog of
// the longest time without power.

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "common/file_io.h"
#include "common/profile_file.h"
#include "link/restart_file.h"
#include "send_rig.h"
#include "shell/send_texts.h"
#include "ui/power_limit_dialog.h"

using namespace melotir;
using namespace melotir::test;

namespace {

constexpr std::int64_t kLossAfter = 20;  // commands executed before the power goes

sim::SimulatorOptions powerGoesForGood() {
    sim::SimulatorOptions options;
    options.powerOffMs = -1;
    return options;
}

// Sends the small picture and lets the power go for good after kLossAfter
// commands; returns once the program has asked to end.
void loseThePowerDuringAJob(SendRig& rig, std::int32_t limitMs, std::vector<QString>& powerTexts) {
    QVERIFY(rig.startMachine(powerGoesForGood()));
    rig.machine->inject(sim::Fault::PowerLoss, 1, kLossAfter);
    QVERIFY(rig.openWindow());
    QVERIFY(rig.openPicture());
    rig.form->state().powerLossLimitMs = limitMs;
    rig.controller().setPowerLossLimit(limitMs);
    rig.send();
    QVERIFY(rig.jobCommands() > kLossAfter);
    const bool ended = waitUntil([&] {
        const QString text = named<QLabel>(*rig.form, "StatPanel0")->text();
        if (powerTexts.empty() || powerTexts.back() != text) powerTexts.push_back(text);
        return rig.programEnds > 0;
    });
    QVERIFY(ended);
}

}  // namespace

class SendPowerTest : public QObject {
    Q_OBJECT

private slots:
    void aPowerLossTooLongSwitchesOffAndLeavesTheRestartFile() {
        SendRig rig;
        std::vector<QString> texts;
        loseThePowerDuringAJob(rig, 3000, texts);
        if (QTest::currentTestFailed()) return;
        T_FormMain& form = *rig.form;

        QCOMPARE(texts, (std::vector<QString>{
                            QStringLiteral("  Питание: ---"), QStringLiteral(" Пит: Вкл"),
                            QStringLiteral(" Пит: Откл (таймер 00:00:03)"),
                            QStringLiteral(" Пит: Откл (таймер 00:00:02)"),
                            QStringLiteral(" Пит: Откл (таймер 00:00:01)"), QStringLiteral(" Пит: ---")}));
        // The job stopped, the settings saved, the switch-off asked for once.
        QVERIFY(!rig.status().sending);
        QVERIFY(form.state().commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QVERIFY(!rig.status().countingDown);
        QVERIFY(rig.events->saw("PowerGaveOut"));
        QCOMPARE(rig.shutdown.requests(), 1);
        ProfileFile history(rig.tree.bin() + "History.ini");
        QVERIFY(history.load());
        QCOMPARE(history.readInt("PowerControl", "TimeMs", 0), 3000);
        QCOMPARE(rig.programEnds, 1);
        QVERIFY(rig.prompts.messages.empty());

        // The restart file: the device tones as sent, the machine's nXYShift
        // and every command not executed.
        const auto bytes = readWholeFile(restartFilePath(rig.tree.bin()));
        QVERIFY(bytes.has_value());
        const auto restart = parseRestartFile(*bytes);
        QVERIFY(restart.has_value());
        QCOMPARE(std::vector<std::uint8_t>(restart->deviceTones.begin(), restart->deviceTones.end()),
                 rig.machine->lastToneTable());
        QCOMPARE(restart->xyShift, std::uint8_t{0x31});
        QCOMPARE(rig.machine->executed().size(), static_cast<std::size_t>(kLossAfter));
        QCOMPARE(withoutSequence(restart->commands.data(), restart->commands.size()),
                 withoutSequence(rig.job.data() + 5 * kLossAfter, rig.job.size() - 5 * kLossAfter));
    }

    void powerBackBeforeTheLimitLetsTheJobFinish() {
        SendRig rig;
        sim::SimulatorOptions shortLoss;
        shortLoss.powerOffMs = 150;
        QVERIFY(rig.startMachine(shortLoss));
        rig.machine->inject(sim::Fault::PowerLoss, 1, kLossAfter);
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        rig.form->state().powerLossLimitMs = 3600000;
        rig.controller().setPowerLossLimit(3600000);
        action(*rig.form, "PowerOffOn")->setChecked(false);
        rig.send();
        std::vector<QString> texts;
        QVERIFY(waitUntil([&] {
            const QString text = named<QLabel>(*rig.form, "StatPanel0")->text();
            if (texts.empty() || texts.back() != text) texts.push_back(text);
            return !rig.status().sending;
        }));
        QVERIFY(texts.size() >= 5);
        QCOMPARE(texts[2], QStringLiteral(" Пит: Откл (таймер 01:00:00)"));
        QCOMPARE(texts[texts.size() - 2], QStringLiteral(" Пит: Вкл"));
        QCOMPARE(texts.back(), QStringLiteral(" Пит: ---"));
        QTest::qWait(100);
        QVERIFY(!rig.status().countingDown);
        QCOMPARE(phaseNumber(rig.status().sendPhase), 5);
        QCOMPARE(rig.shutdown.requests(), 0);
        QCOMPARE(rig.machine->powerLosses(), 1);
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(rig.job.data(), rig.job.size()));
        // Back in phase B the thread deleted its restart file.
        QVERIFY(!QFile::exists(QString::fromStdString(restartFilePath(rig.tree.bin()))));
    }

    void theNextStartResumes_data() {
        QTest::addColumn<QList<int>>("answers");  // PromptAnswer values
        QTest::addColumn<bool>("autoGravStart");
        QTest::addColumn<int>("questions");
        QTest::addColumn<bool>("resumed");
        const int yes = static_cast<int>(PromptAnswer::Yes);
        const int no = static_cast<int>(PromptAnswer::No);
        QTest::newRow("no, then no: resumed") << QList<int>{no, no} << false << 2 << true;
        QTest::newRow("no, then yes: given up") << QList<int>{no, yes} << false << 2 << false;
        QTest::newRow("yes: resumed") << QList<int>{yes} << false << 1 << true;
        QTest::newRow("Автостарт гравировки: resumed unasked") << QList<int>{} << true << 0 << true;
    }

    void theNextStartResumes() {
        QFETCH(QList<int>, answers);
        QFETCH(bool, autoGravStart);
        QFETCH(int, questions);
        QFETCH(bool, resumed);
        SendRig rig;
        std::vector<QString> texts;
        loseThePowerDuringAJob(rig, 1000, texts);
        if (QTest::currentTestFailed()) return;
        const std::string restartPath = restartFilePath(rig.tree.bin());
        const auto file = readWholeFile(restartPath);
        QVERIFY(file.has_value());
        const auto left = parseRestartFile(*file);
        QVERIFY(left.has_value());

        // The machine has its power again; the program starts anew.
        QVERIFY(rig.startMachine());
        rig.prompts.messages.clear();
        for (int a : answers) rig.prompts.answers.push_back(static_cast<PromptAnswer>(a));
        QVERIFY(rig.openWindow());
        T_FormMain& form = *rig.form;
        action(form, "AutoGravStart")->setChecked(autoGravStart);
        QVERIFY(named<QLabel>(form, "LabelRestart")->isVisible());
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QVERIFY(rig.controller().resumeAnnounced());
        // The window answers while it waits (20 s are 400 ms at the tests' pace).
        QTest::qWait(100);
        QVERIFY(rig.controller().resumeAnnounced());
        QVERIFY(!rig.events->saw("ResumeStarting"));
        QVERIFY(rig.machine->frames().empty());

        const std::string first =
            "Найдены данные для прододжения прерваной пропаданием питания гравировки.\nПродолжить?";
        const std::string second = "Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?";
        QVERIFY(waitUntil([&] { return !QFile::exists(QString::fromStdString(restartPath)); }, 5000));
        std::vector<std::string> asked = rig.prompts.texts();
        QCOMPARE(static_cast<int>(asked.size()), questions);
        if (questions >= 1) QCOMPARE(asked[0], first);
        if (questions >= 2) QCOMPARE(asked[1], second);
        for (const auto& m : rig.prompts.messages) QCOMPARE(m.icon, PromptIcon::Question);
        QVERIFY(!QGuiApplication::overrideCursor());
        // A resumed job's backup keeps the file; a job given up is kept aside
        // under its date instead of being deleted.
        if (resumed) {
            QCOMPARE(readWholeFile(restartPath + ".bak"), file);
        } else {
            const std::string aside = rig.controller().restartState().asideName;
            QVERIFY(aside.rfind("restart-", 0) == 0);
            QCOMPARE(readWholeFile(rig.tree.bin() + aside), file);
        }

        if (!resumed) {
            QVERIFY(named<QLabel>(form, "LabelRestart")->isHidden());
            QVERIFY(!rig.status().sending);
            QVERIFY(form.state().commandBuffer.empty());
            QVERIFY(!rig.controller().job());
            QTest::qWait(100);
            QVERIFY(rig.machine->frames().empty());
            return;
        }
        QVERIFY(rig.status().sending);
        QVERIFY(named<QLabel>(form, "LabelRestart")->isVisible());
        QCOMPARE(rig.status().startXYShift, left->xyShift);
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.prompts.messages.size() == static_cast<std::size_t>(questions));
        // Exactly the commands that were left, with the tones and nXYShift of the file.
        QCOMPARE(withoutSequence(rig.machine->executed()),
                 withoutSequence(left->commands.data(), left->commands.size()));
        QVERIFY(rig.machine->jobEnded());
        QCOMPARE(rig.machine->xyShift(), left->xyShift);
        QCOMPARE(rig.machine->lastToneTable(),
                 std::vector<std::uint8_t>(left->deviceTones.begin(), left->deviceTones.end()));
        QCOMPARE(EncodeDeviceTones(form.state().toneSettings.deviceTones), left->deviceTones);
        QVERIFY(named<QLabel>(form, "LabelRestart")->isHidden());
        // No picture was opened in this run.
        QCOMPARE(SessionStateOf(form.state(), rig.status()), kNoPicture);
        // Only the switch-off of the first run; the resumed job asked for none.
        QCOMPARE(rig.shutdown.requests(), 1);
    }

    void aResumeLeavesAJobBeingSentAlone() {
        SendRig rig;
        std::vector<QString> texts;
        loseThePowerDuringAJob(rig, 1000, texts);
        if (QTest::currentTestFailed()) return;
        const std::string restartPath = restartFilePath(rig.tree.bin());
        const auto file = readWholeFile(restartPath);
        QVERIFY(file.has_value());

        sim::SimulatorOptions slow;
        slow.executeMs = 25;
        slow.bufferCommands = 2;
        QVERIFY(rig.startMachine(slow));
        QVERIFY(rig.openWindow());
        action(*rig.form, "AutoGravStart")->setChecked(true);
        QVERIFY(rig.openPicture());
        rig.prompts.messages.clear();
        rig.send();
        const std::vector<std::uint8_t> ownJob = rig.job;
        const auto tones = rig.form->state().toneSettings.deviceTones;
        // The announced resume is called off: the label says that the
        // interrupted job waits instead of announcing it over the new one.
        QLabel* label = named<QLabel>(*rig.form, "LabelRestart");
        QVERIFY(!rig.controller().resumeAnnounced());
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), QString::fromUtf8(kRestartWaitsText));
        QVERIFY(action(*rig.form, "ResumeJob")->isVisible());
        QVERIFY(!action(*rig.form, "ResumeJob")->isEnabled());
        QTest::qWait(1000);  // longer than the announcement and the wait at the tests' pace
        QVERIFY(rig.status().sending);
        QCOMPARE(rig.status().commandLength, static_cast<std::int32_t>(ownJob.size()));
        QVERIFY(rig.form->state().toneSettings.deviceTones == tones);
        QVERIFY(rig.waitIdle());
        QVERIFY(rig.prompts.messages.empty());
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(ownJob.data(), ownJob.size()));
        // The interrupted job is still there, and the menu resumes it now.
        QCOMPARE(readWholeFile(restartPath), file);
        QVERIFY(label->isVisible());
        QVERIFY(action(*rig.form, "ResumeJob")->isEnabled());
        const auto left = parseRestartFile(*file);
        QVERIFY(left.has_value());
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        action(*rig.form, "ResumeJob")->trigger();
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        QVERIFY(rig.waitIdle());
        std::vector<std::array<std::uint8_t, 4>> both = withoutSequence(ownJob.data(), ownJob.size());
        const auto rest = withoutSequence(left->commands.data(), left->commands.size());
        both.insert(both.end(), rest.begin(), rest.end());
        QCOMPARE(withoutSequence(rig.machine->executed()), both);
        QVERIFY(!QFile::exists(QString::fromStdString(restartPath)));
        QVERIFY(label->isHidden());
    }

    void powerLimitDialog() {
        ProgramTree tree;
        TExtPowerTime dialog;
        QLineEdit* hours = named<QLineEdit>(dialog, "EditH");
        QLineEdit* minutes = named<QLineEdit>(dialog, "EditM");
        QLineEdit* seconds = named<QLineEdit>(dialog, "EditS");
        QPushButton* ok = named<QPushButton>(dialog, "OkButton");
        QPushButton* cancel = named<QPushButton>(dialog, "EscButton");
        auto edit = [&](std::int32_t ms, std::function<void()> operate) {
            onNextModal([&](QWidget*) { operate(); });
            return dialog.EditPowerLossLimit(ms);
        };
        // 25 hours show as 1 hour; OK keeps 1 hour. The cancel button has the focus.
        QCOMPARE(edit(25 * 3600000, [&] {
                     QCOMPARE(hours->text(), QStringLiteral("1"));
                     QCOMPARE(minutes->text(), QStringLiteral("0"));
                     QCOMPARE(seconds->text(), QStringLiteral("0"));
                     QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(cancel));
                     ok->click();
                 }),
                 3600000);
        // Whole minutes: seconds "0" passes as long as nobody types there.
        QCOMPARE(edit(60000, [&] { ok->click(); }), 60000);
        // Invalid values turn red; OK focuses the first red of seconds, minutes, hours.
        QCOMPARE(edit(3723000, [&] {
                     hours->setText(QStringLiteral("24"));
                     minutes->setText(QStringLiteral("60"));
                     seconds->setText(QStringLiteral("0"));
                     QVERIFY(dialog.isRed(hours) && dialog.isRed(minutes) && dialog.isRed(seconds));
                     QCOMPARE(seconds->palette().color(QPalette::Text), QColor(Qt::red));
                     ok->click();
                     QVERIFY(dialog.isVisible());
                     QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(seconds));
                     seconds->setText(QStringLiteral("5"));
                     ok->click();
                     QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(minutes));
                     minutes->setText(QStringLiteral("x"));
                     minutes->setText(QStringLiteral("2"));
                     ok->click();
                     QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(hours));
                     cancel->click();
                 }),
                 3723000);
        // A field left red is still red at the next showing, though its new text is valid.
        QCOMPARE(edit(3000, [&] {
                     QCOMPARE(hours->text(), QStringLiteral("0"));
                     QVERIFY(dialog.isRed(hours));
                     ok->click();
                     QVERIFY(dialog.isVisible());
                     hours->setText(QStringLiteral("2"));
                     ok->click();
                 }),
                 2 * 3600000 + 3000);
    }

    void powerLimitFromTheMenu() {
        SendRig rig;
        QVERIFY(rig.openWindow());
        TExtPowerTime* dialog = rig.form->windows().extPowerTime;
        onNextModal([dialog](QWidget*) {
            named<QLineEdit>(*dialog, "EditM")->setText(QStringLiteral("5"));
            named<QPushButton>(*dialog, "OkButton")->click();
        });
        action(*rig.form, "ExpPwDlg")->trigger();
        QCOMPARE(rig.form->state().powerLossLimitMs, 5 * 60000 + 1000);
    }
};

QTEST_MAIN(SendPowerTest)
#include "tst_send_power.moc"
