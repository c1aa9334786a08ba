// Pictures of sending as an operator sees it: the main window in the middle
// of a real job against the simulator (link picture, error count, progress
// with the time left), the power-off countdown, and the port dialog. With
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
        rig.send();
        const std::size_t total = rig.jobCommands();
        QVERIFY(total > 100);
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= total * 2 / 5; }, 60000));
        QVERIFY(waitUntil([&] { return rig.form->state().errorCount >= 1; }));
        save(rig.form.get(), QStringLiteral("send_job_in_progress"));
        save(rig.form->statusBar(), QStringLiteral("send_status_bar"));

        rig.machine->inject(sim::Fault::PowerLoss, 1, 0);
        QVERIFY(waitUntil([&] { return !rig.form->state().externalPowerOn; }, 10000));
        // The countdown under way: a second off, at the rig's pace.
        QLabel* power = named<QLabel>(*rig.form, "StatPanel0");
        QVERIFY(waitUntil([&] { return power->text() != QStringLiteral(" Пит: Откл (таймер 01:02:03)"); }));
        QVERIFY(power->text().startsWith(QStringLiteral(" Пит: Откл (таймер 01:02:0")));
        save(rig.form.get(), QStringLiteral("send_power_countdown"));
        save(rig.form->statusBar(), QStringLiteral("send_power_countdown_status_bar"));
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        action(*rig.form, "SendBreak")->trigger();
        QVERIFY(!rig.form->sendSession().active());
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
