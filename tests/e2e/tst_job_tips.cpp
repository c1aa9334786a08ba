// Status tips during a real job against the simulator: the pointer resting on
// a tool button shows why it cannot be used while the power, link and
// progress panels go on showing the job, and once the job has ended the tip
// is gone and the status bar says how it ended. With MELOTIR_SCREENSHOTS set
// the window is saved with the pointer on the button (scripts/screenshots).

#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "send_rig.h"

using namespace melotir;
using namespace melotir::test;

class JobTipsTest : public QObject {
    Q_OBJECT

    void save(QWidget* widget, const QString& name) {
        const QString problem = test::windowPictureProblem(widget, name);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void aTipDuringAJobAndAfterIt() {
        SendRig rig;
        sim::SimulatorOptions machine;
        machine.executeMs = 4;
        machine.bufferCommands = 4;
        QVERIFY(rig.startMachine(machine));
        QVERIFY(rig.openWindow());
        rig.form->resize(1000, 720);
        QVERIFY(rig.openPicture());
        named<QLineEdit>(*rig.form, "HEdit")->setText(QStringLiteral("30"));
        rig.send();
        const std::size_t total = rig.jobCommands();
        QVERIFY(total > 100);
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= total / 5; }, 60000));
        QVERIFY(rig.status().sending);

        auto* bar = named<QToolBar>(*rig.form, "ToolBar1");
        auto* send = qobject_cast<QToolButton*>(bar->widgetForAction(action(*rig.form, "ConvertToCom")));
        QVERIFY(send && !send->isEnabled());
        QTest::mouseMove(send, send->rect().center());
        QLabel* tip = named<QLabel>(*rig.form, "StatPanelTip");
        QVERIFY(waitUntil([&] { return tip->isVisible(); }));
        QCOMPARE(tip->text(), QStringLiteral("Недоступно: идёт отправка задания"));
        // The job's panels stay where they were, and go on moving.
        for (const char* panel : {"StatPanel0", "StatPanel1", "StatPanel2"}) {
            QVERIFY2(named<QWidget>(*rig.form, panel)->isVisible(), panel);
        }
        QVERIFY(named<QLabel>(*rig.form, "StatPanel0")->text().contains(QStringLiteral("Пит")));
        const std::int32_t sentThen = rig.status().sentBytes;
        QVERIFY(waitUntil([&] { return rig.status().sentBytes > sentThen; }));
        save(rig.form.get(), QStringLiteral("job_pointer_on_tool_button"));
        save(rig.form->statusBar(), QStringLiteral("job_pointer_on_tool_button_status_bar"));

        // The job ends with the pointer still resting on the button.
        QVERIFY(rig.waitIdle(120000));
        QVERIFY(waitUntil([&] { return !tip->isVisible(); }));
        QLabel* message = named<QLabel>(*rig.form, "StatPanel3");
        QVERIFY(message->isVisible());
        QVERIFY(message->text().startsWith(QStringLiteral("Гравировка завершена")));
        QVERIFY(rig.form->statusBar()->currentMessage().isEmpty());
        save(rig.form->statusBar(), QStringLiteral("job_ended_pointer_on_tool_button_status_bar"));
    }
};

QTEST_MAIN(JobTipsTest)
#include "tst_job_tips.moc"
