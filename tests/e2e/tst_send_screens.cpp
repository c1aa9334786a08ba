// Pictures of sending as an operator sees it: the main window in the middle
// of a real job against the simulator (link picture, error count, progress
// with the time left), the power-off countdown, the status bar while the link
// is reopened and after a finished and a broken-off job, the port error box
// and the port dialog. With
// MELOTIR_SCREENSHOTS set to a folder they are saved there as PNG
// (scripts/screenshots runs this under a real X server); without it they are
// still rendered and checked for being drawn at all.

#include <QAction>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QStatusBar>

#include "send_rig.h"
#include "shell/send_texts.h"
#include "ui/qt_prompts.h"

using namespace melotir;
using namespace melotir::test;

class SendScreensTest : public QObject {
    Q_OBJECT

    void save(QWidget* widget, const QString& name) {
        const QString problem = test::windowPictureProblem(widget, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void jobInProgressAndPowerCountdown() {
        SendRig rig;
        sim::SimulatorOptions machine;
        machine.executeMs = 4;
        machine.bufferCommands = 4;
        machine.powerOffMs = -1;
        QVERIFY(rig.startMachine(machine));
        // A few controller errors on the way, for the error count.
        rig.machine->inject(sim::Fault::Error51, 3, 10);
        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        QVERIFY(rig.openPicture());
        named<QLineEdit>(*rig.form, "HEdit")->setText(QStringLiteral("30"));
        rig.form->state().powerLossLimitMs = 3723000;
        rig.controller().setPowerLossLimit(3723000);
        rig.send();
        const std::size_t total = rig.jobCommands();
        QVERIFY(total > 100);
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= total * 2 / 5; }, 60000));
        QVERIFY(waitUntil([&] { return rig.status().errorCount >= 1; }));
        save(rig.form.get(), QStringLiteral("send_job_in_progress"));
        save(rig.form->statusBar(), QStringLiteral("send_status_bar"));

        rig.machine->inject(sim::Fault::PowerLoss, 1, 0);
        QVERIFY(waitUntil([&] { return !rig.status().externalPowerOn; }, 10000));
        // The countdown under way: a second off, at the rig's pace.
        QLabel* power = named<QLabel>(*rig.form, "StatPanel0");
        QVERIFY(waitUntil([&] { return power->text() != QStringLiteral(" Пит: Откл (таймер 01:02:03)"); }));
        QVERIFY(power->text().startsWith(QStringLiteral(" Пит: Откл (таймер 01:02:0")));
        save(rig.form.get(), QStringLiteral("send_power_countdown"));
        save(rig.form->statusBar(), QStringLiteral("send_power_countdown_status_bar"));
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        action(*rig.form, "SendBreak")->trigger();
        QVERIFY(!rig.status().sending);
    }

    void reconnectingAndTheEndOfAJob() {
        SendRig rig;
        sim::SimulatorOptions machine;
        machine.executeMs = 2;
        machine.vanishMs = 1500;  // several reconnection attempts at the rig's pace
        QVERIFY(rig.startMachine(machine));
        rig.machine->inject(sim::Fault::Vanish, 1, 30);
        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        QVERIFY(rig.openPicture());
        rig.send();
        QLabel* message = named<QLabel>(*rig.form, "StatPanel3");
        QVERIFY(waitUntil([&] { return message->text() == QString::fromUtf8(kReconnectingText); }));
        save(rig.form->statusBar(), QStringLiteral("send_reconnecting_status_bar"));
        // Back on the line, the percentage moves again and the job ends.
        QVERIFY(rig.waitIdle(20000));
        QVERIFY(message->text().startsWith(QStringLiteral("Гравировка завершена")));
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(rig.job.data(), rig.job.size()));
        save(rig.form->statusBar(), QStringLiteral("send_finished_status_bar"));

        sim::SimulatorOptions slow;
        slow.executeMs = 10;
        slow.bufferCommands = 2;
        QVERIFY(rig.startMachine(slow));
        rig.send();
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= 20; }));
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        action(*rig.form, "SendBreak")->trigger();
        QVERIFY(message->text().startsWith(QStringLiteral("Гравировка прервана")));
        save(rig.form->statusBar(), QStringLiteral("send_broken_off_status_bar"));
        save(rig.form.get(), QStringLiteral("send_broken_off"));
    }

    void portErrorBox() {
        // The box as the program shows it, for a port another program holds.
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        QVERIFY(rig.sendWhilePortHeld() > 0);
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        const ShownMessage shown = rig.prompts.messages[0];
        QtOperatorPrompts boxes(rig.form.get());
        onNextModal([this](QWidget* box) {
            save(box, QStringLiteral("send_port_error_box"));
            box->close();
        });
        boxes.message(shown.text, shown.caption, shown.icon, shown.buttons);
    }

    void portDialog() {
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        TChooseCom* dialog = rig.form->windows().chooseCom;
        onNextModal([this, dialog](QWidget*) {
            save(dialog, QStringLiteral("send_port_dialog"));
            named<QPushButton>(*dialog, "EscButton")->click();
        });
        dialog->ChoosePortAndMode();
    }
};

QTEST_MAIN(SendScreensTest)
#include "tst_send_screens.moc"
