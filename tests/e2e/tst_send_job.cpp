// Sending from the main window end to end: the real window offscreen, the
// controller simulator on a pseudo-terminal as COM1, and a small picture
// converted and sent through the port dialog. A job to its end (with and
// without the switch-off after it) and its start on the window's clock, pause
// and continue, break, a machine in the other mode, a port that does not
// exist, and the port dialog itself.

#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <atomic>
#include <thread>

#include "common/profile_file.h"
#include "link/port_names.h"
#include "send_rig.h"

using namespace melotir;
using namespace melotir::test;

namespace {

// Drives the real window through a conversion and a send, then compares three accounts of the job:
// the window's state, the recorded events and what the simulated machine received. The tests that
// send build their own SendRig and keep one order: the machine or port mapping first, then the
// window, the picture and send(). send() operates the port dialog and leaves the converted stream
// in rig.job, while the job itself runs on as the test waits. Prompts are answered from a script,
// and their texts are kept for checking. The last test works on the port dialog alone, with a
// settings tree of its own.
int dataFrames(const sim::ControllerSimulator& machine) {
    int n = 0;
    for (const auto& f : machine.frames()) n += f.kind == sim::ReceivedFrame::Kind::Data;
    return n;
}

}  // namespace

class SendJobTest : public QObject {
    Q_OBJECT

private slots:
    // Both rows run the same job; they differ in whether the PowerOffOn action is checked before
    // sending.
    void aJobRunsToItsEnd_data() {
        QTest::addColumn<bool>("switchOff");
        QTest::newRow("the operator stays") << false;
        QTest::newRow("the computer is switched off after the job") << true;
    }

    void aJobRunsToItsEnd() {
        QFETCH(bool, switchOff);
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        action(*rig.form, "PowerOffOn")->setChecked(switchOff);
        T_FormMain& form = *rig.form;

        rig.send();
        // A lower bound on the size keeps the later comparisons from passing on two empty streams.
        QVERIFY(rig.jobCommands() > 20);
        QVERIFY(rig.status().sending);
        QCOMPARE(phaseNumber(rig.status().sendPhase), 1);
        QCOMPARE(rig.status().errorCount, 0);
        // The link picture is 8 for as long as the job runs, which the progress loop checks again,
        // and 7 once the window is idle.
        QCOMPARE(linkPicture(rig.status().linkState), 8);
        QVERIFY(action(form, "SendPause")->isVisible());
        QVERIFY(!action(form, "ConvertToCom")->isEnabled());

        QVERIFY(rig.waitIdle());
        QVERIFY(rig.prompts.messages.empty());
        // The phases the job went through, and what its events said.
        QCOMPARE(rig.events->phases(), (std::vector<std::int32_t>{1, 2, 4, 5}));
        const auto& seen = rig.events->seen;
        // The fixed indices below need this: three opening events, then at least the two closing
        // ones.
        QVERIFY(seen.size() >= 5);
        QCOMPARE(seen[0].name, std::string("Started"));
        QCOMPARE(seen[1].name, std::string("PowerBack"));
        QCOMPARE(seen[2].name, std::string("ToneTableTaken"));
        // After the three opening events comes an unbroken run of Progress events. The loop stops
        // at the first event of another kind and leaves i on it, so AllExecuted and Finished must
        // follow directly.
        std::int64_t last = 0;
        std::size_t i = 3;
        for (; i < seen.size() && seen[i].name == "Progress"; ++i) {
            const auto& progress = std::get<job_event::Progress>(seen[i].event);
            // The executed count may repeat from one event to the next but may not go back.
            QVERIFY(progress.executed >= last);
            QCOMPARE(static_cast<std::size_t>(progress.total), rig.jobCommands());
            last = progress.executed;
            QCOMPARE(linkPicture(seen[i].after.linkState), 8);
        }
        // With no Progress event at all, last would still be 0 and this would fail.
        QCOMPARE(static_cast<std::size_t>(last), rig.jobCommands());
        QCOMPARE(seen.at(i).name, std::string("AllExecuted"));
        QCOMPARE(seen.at(i + 1).name, std::string("Finished"));

        // Back to idle: the job released, the picture still loaded.
        QVERIFY(named<QLabel>(form, "LabelRestart")->isHidden());
        QVERIFY(form.state().commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QCOMPARE(form.state().commandLength, 0);
        // The session state is worked out from the window's state and the link's status together,
        // so both must have returned to idle.
        QCOMPARE(SessionStateOf(form.state(), rig.status()), kPictureLoaded);
        QCOMPARE(linkPicture(rig.status().linkState), 7);
        QCOMPARE(rig.status().sentBytes, 0);
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: ---"));
        QVERIFY(action(form, "ConvertToCom")->isEnabled());
        // The status bar tells that the job is done, and how much of it.
        QCOMPARE(named<QLabel>(form, "StatPanel3")->text(),
                 QStringLiteral("Гравировка завершена: выполнено %1 команд").arg(rig.jobCommands()));

        // The machine executed every command once and took the end of the job.
        QVERIFY(rig.machine->jobEnded());
        // Equal lists mean the same commands in the same order, with none left out and none
        // executed twice.
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(rig.job.data(), rig.job.size()));

        if (switchOff) {
            QCOMPARE(rig.shutdown.requests(), 1);
            QVERIFY(QFile::exists(QString::fromStdString(rig.tree.bin() + "History.ini")));
            QVERIFY(rig.events->saw("SwitchingOff"));
            // The program's end comes some time after the shutdown request, so it is polled for
            // rather than checked at once.
            QTRY_COMPARE_WITH_TIMEOUT(rig.programEnds, 1, 5000);
        } else {
            QTest::qWait(400);  // longer than the scaled ten seconds before the program ends
            QCOMPARE(rig.shutdown.requests(), 0);
            QCOMPARE(rig.programEnds, 0);
            QVERIFY(!rig.events->saw("SwitchingOff"));
        }
    }

    void aJobStartsAtTheWindowsClock() {
        // The time left on the status bar counts from here.
        FakeClock clock(7200900);
        // Declared after the clock and so destroyed before it: the window still has a valid clock
        // while it is being torn down.
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindowOn(clock));
        QVERIFY(rig.openPicture());
        rig.send();
        // The clock stands at 7200900 ms, and the start is kept in whole seconds with the rest cut
        // off: 7200, where rounding would give 7201.
        QCOMPARE(rig.status().sendStartSeconds, 7200);
        // The transport's fixed waits are on that clock too: it moves on.
        std::atomic<bool> done{false};
        // The test thread is busy inside waitIdle(), so a second thread has to move the clock.
        // Each pass adds 20 ms of clock time for a sleep of about 1 ms, which lets the fixed waits
        // run out quickly. The flag is atomic because both threads use it.
        std::thread mover([&] {
            while (!done) {
                clock.advance(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QVERIFY(rig.waitIdle());
        done = true;
        // The thread holds references to done and clock, so it has to be finished before either
        // goes out of scope.
        mover.join();
    }

    void pauseAndContinue() {
        SendRig rig;
        sim::SimulatorOptions slow;
        // Slow execution and a small buffer keep the job from ending before the pause is pressed.
        slow.executeMs = 3;
        slow.bufferCommands = 4;
        QVERIFY(rig.startMachine(slow));
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        T_FormMain& form = *rig.form;
        rig.send();
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= 10; }));

        action(form, "SendPause")->trigger();
        QVERIFY(rig.status().paused);
        // The tooltip changes to what the next press will do, while the action's text stays as it
        // was.
        QCOMPARE(action(form, "SendPause")->toolTip(), QStringLiteral("Продолжить"));
        QCOMPARE(action(form, "SendPause")->text(), QStringLiteral("Остоновить"));
        QVERIFY(!action(form, "SendBreak")->isEnabled());
        QTest::qWait(100);  // the exchange under way when pausing completes
        // Counted after the settling time above, so that any frame arriving in the next 300 ms
        // shows that the pause does not hold.
        const auto framesWhenPaused = rig.machine->frames().size();
        QTest::qWait(300);
        // Refreshing the actions must not enable the break again while the job is paused.
        form.updateCommands();
        QVERIFY(!action(form, "SendBreak")->isEnabled());
        QCOMPARE(rig.machine->frames().size(), framesWhenPaused);
        // Shows that the job was really held midway; a job that had already finished would also
        // send no frames.
        QVERIFY(rig.machine->executed().size() < rig.jobCommands());
        QVERIFY(rig.status().sending);

        action(form, "SendPause")->trigger();
        QVERIFY(!rig.status().paused);
        QCOMPARE(action(form, "SendPause")->toolTip(), QStringLiteral("Остоновить"));
        QVERIFY(action(form, "SendBreak")->isEnabled());
        QVERIFY(rig.waitIdle());
        QCOMPARE(phaseNumber(rig.status().sendPhase), 5);
        // Nothing lost, nothing twice.
        QCOMPARE(withoutSequence(rig.machine->executed()), withoutSequence(rig.job.data(), rig.job.size()));
        QVERIFY(rig.prompts.messages.empty());
    }

    void breakEndsTheJobAtOnce() {
        SendRig rig;
        sim::SimulatorOptions slow;
        slow.executeMs = 5;
        slow.bufferCommands = 4;
        QVERIFY(rig.startMachine(slow));
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        // Checked so that the absence of a shutdown request at the end says something: a job that
        // finished would have asked for one.
        action(*rig.form, "PowerOffOn")->setChecked(true);
        T_FormMain& form = *rig.form;
        rig.send();
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= 5; }));

        // Asked first; the answer that keeps the job is the default (the
        // script, run out, gives it).
        action(form, "SendBreak")->trigger();
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        // rfind() with position 0 tests for a prefix. The number of commands that follows depends
        // on timing, so it is not compared.
        QVERIFY(rig.prompts.messages[0].text.rfind("Идёт гравировка: выполнено ", 0) == 0);
        QVERIFY(rig.prompts.messages[0].text.find("Прекратить её?") != std::string::npos);
        QCOMPARE(rig.prompts.messages[0].buttons, PromptButtons::YesNoDefaultNo);
        QVERIFY(rig.status().sending);
        const std::size_t executedThen = rig.machine->executed().size();
        // At least four more commands have to be executed, which shows that declining left the job
        // running.
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() > executedThen + 3; }));

        // The answer is queued first because the question is asked and answered inside trigger().
        rig.prompts.answers.push_back(PromptAnswer::Yes);
        action(form, "SendBreak")->trigger();
        QCOMPARE(rig.prompts.messages.size(), std::size_t{2});
        // There is no wait between the answer and these checks: by the time trigger() returns, the
        // job is released and the window is idle.
        QVERIFY(!rig.status().sending);
        QVERIFY(form.state().commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QCOMPARE(form.state().commandLength, 0);
        QCOMPARE(SessionStateOf(form.state(), rig.status()), kPictureLoaded);
        QCOMPARE(linkPicture(rig.status().linkState), 7);
        QCOMPARE(named<QLabel>(form, "StatPanel0")->text(), QStringLiteral(" Пит: ---"));
        // Frames already on their way may still arrive after the break, so the count is taken once
        // the line is quiet and must then stay the same for 300 ms.
        const auto frames = framesWhenQuiet(*rig.machine);
        QTest::qWait(300);
        QCOMPARE(rig.machine->frames().size(), frames);
        QVERIFY(rig.machine->executed().size() < rig.jobCommands());
        // Broken off, not finished: no switch-off, and no restart file since
        // the power never went.
        QCOMPARE(rig.shutdown.requests(), 0);
        QVERIFY(!rig.events->saw("SwitchingOff"));
        QVERIFY(!QFile::exists(QString::fromStdString(rig.tree.bin() + "restart")));
        QCOMPARE(rig.prompts.messages.size(), std::size_t{2});
        // Told apart from a finished job, with how far it got.
        const QString end = named<QLabel>(form, "StatPanel3")->text();
        QVERIFY2(end.startsWith(QStringLiteral("Гравировка прервана: выполнено ")), qPrintable(end));
        QVERIFY2(end.endsWith(QStringLiteral(" из %1 команд").arg(rig.jobCommands())), qPrintable(end));
    }

    // Closing asks the same kind of question as the break. Declined, it leaves the window open and
    // the job running; agreed, it ends the job before close() returns.
    void closingTheWindowStopsTheJob() {
        SendRig rig;
        sim::SimulatorOptions slow;
        slow.executeMs = 5;
        slow.bufferCommands = 4;
        QVERIFY(rig.startMachine(slow));
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        rig.send();
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() >= 5; }));
        // A stray close keeps the job: the default answer is No.
        QVERIFY(!rig.form->close());
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        QVERIFY(rig.prompts.messages[0].text.find("Прекратить её и закрыть программу?") != std::string::npos);
        QCOMPARE(rig.prompts.messages[0].buttons, PromptButtons::YesNoDefaultNo);
        QVERIFY(rig.form->isVisible());
        QVERIFY(rig.status().sending);
        const std::size_t executedThen = rig.machine->executed().size();
        QVERIFY(waitUntil([&] { return rig.machine->executed().size() > executedThen + 3; }));

        rig.prompts.answers.push_back(PromptAnswer::Yes);
        // close() returns true when the window accepts it. The form object itself lives on in the
        // rig, so its state can still be read below.
        QVERIFY(rig.form->close());
        QVERIFY(!rig.status().sending);
        QVERIFY(rig.form->state().commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QVERIFY(QFile::exists(QString::fromStdString(rig.tree.bin() + "History.ini")));
        const auto frames = framesWhenQuiet(*rig.machine);
        QTest::qWait(200);
        QCOMPARE(rig.machine->frames().size(), frames);
    }

    // The machine's answer about its mode does not fit portrait mode. The job has to stop in its
    // first phase, with one error box and no data frame sent, and must not count as finished
    // although the switch-off is checked.
    void aMachineInTheOtherModeEndsTheJob() {
        SendRig rig;
        sim::SimulatorOptions textMachine;
        textMachine.modeAnswer = 0xA9;
        QVERIFY(rig.startMachine(textMachine));
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        action(*rig.form, "PowerOffOn")->setChecked(true);
        rig.send();
        QVERIFY(rig.waitIdle());
        // Comparing the whole list also proves that no second box appeared.
        QCOMPARE(rig.prompts.texts(),
                 (std::vector<std::string>{"Режим работы станка не соответствует режиму ПОРТРЕТ. "
                                           "Передача данных остановлена."}));
        QCOMPARE(rig.prompts.messages[0].icon, PromptIcon::Error);
        QCOMPARE(phaseNumber(rig.status().sendPhase), 1);
        QVERIFY(rig.form->state().commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QCOMPARE(SessionStateOf(rig.form->state(), rig.status()), kPictureLoaded);
        QCOMPARE(dataFrames(*rig.machine), 0);
        QVERIFY(rig.machine->executed().empty());
        // Leaves time for a late switch-off request to show before its absence is checked.
        QTest::qWait(100);
        QCOMPARE(rig.shutdown.requests(), 0);
        QVERIFY(!rig.events->saw("SwitchingOff"));
    }

    void aPortThatDoesNotExist() {
        SendRig rig;
        // COM1 is mapped to a path that does not exist in the test's own folder, so the result
        // does not depend on the serial ports of the computer running the test.
        rig.mapCom1(rig.tree.file("no-such-device"));
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        rig.send();
        QCOMPARE(rig.prompts.messages.size(), std::size_t{1});
        // The box names the device the port leads to and the system's reason.
        QCOMPARE(rig.prompts.messages[0].text,
                 "Передача данных в выбранный порт невозможна\nПорт COM1 (" + rig.tree.file("no-such-device") +
                     "): такого устройства нет");
        QCOMPARE(rig.prompts.messages[0].caption, std::string("Ошибка"));
        QCOMPARE(rig.prompts.messages[0].icon, PromptIcon::Error);
        // Known before anything was converted: no conversion was logged.
        QVERIFY(!QFile::exists(QString::fromStdString(rig.tree.bin() + "grdata.dgr")));
        const MainState& s = rig.form->state();
        QVERIFY(s.commandBuffer.empty());
        QVERIFY(!rig.controller().job());
        QCOMPARE(s.commandLength, 0);
        QVERIFY(!rig.status().sending);
        QCOMPARE(s.sessionState, kPictureLoaded);
        QCOMPARE(linkPicture(rig.status().linkState), 7);
        QVERIFY(action(*rig.form, "ConvertToCom")->isEnabled());
    }

    void aPortHeldByAnotherProgram() {
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        const qint64 holderPid = rig.sendWhilePortHeld();
        // The process number is needed for the expected text below; a value of 0 or less means
        // there was no holder and the test would prove nothing.
        QVERIFY(holderPid > 0);
        QCOMPARE(rig.prompts.texts(),
                 std::vector<std::string>{"Передача данных в выбранный порт невозможна\nПорт COM1 (" + rig.linkPath() +
                                          "): порт занят программой sleep (процесс " +
                                          std::to_string(holderPid) + ")"});
        QVERIFY(!rig.status().sending);
        QVERIFY(!QFile::exists(QString::fromStdString(rig.tree.bin() + "grdata.dgr")));
        // The simulator is running behind the port, so an empty list shows that nothing was sent
        // past the holder.
        QVERIFY(rig.machine->frames().empty());
    }

    void aCancelledDialogConvertsNothing() {
        SendRig rig;
        QVERIFY(rig.startMachine());
        QVERIFY(rig.openWindow());
        QVERIFY(rig.openPicture());
        // The function passed in replaces the usual handling of the port dialog and presses its
        // cancel button.
        rig.send([](TChooseCom* dialog) { named<QPushButton>(*dialog, "EscButton")->click(); });
        QVERIFY(rig.job.empty());
        QVERIFY(!rig.status().sending);
        QCOMPARE(rig.form->state().sessionState, kPictureLoaded);
        // A short wait, so that a frame sent late would be caught.
        QTest::qWait(50);
        QVERIFY(rig.machine->frames().empty());
        QVERIFY(!QFile::exists(QString::fromStdString(rig.tree.bin() + "grdata.dgr")));
    }

    void portDialogRemembersThePortAndShowsWhereItLeads() {
        ProgramTree tree;
        TChooseCom dialog;
        QRadioButton* com1 = named<QRadioButton>(dialog, "COM1");
        QRadioButton* com3 = named<QRadioButton>(dialog, "COM3");
        QRadioButton* comN = named<QRadioButton>(dialog, "COMn");
        QLineEdit* portNumber = named<QLineEdit>(dialog, "Edit");
        QRadioButton* classic = named<QRadioButton>(dialog, "RadioButtonClassic");
        QRadioButton* segment = named<QRadioButton>(dialog, "RadioButtonSeg");
        QGroupBox* segmentVariants = named<QGroupBox>(dialog, "GroupBoxSeg");
        QPushButton* ok = named<QPushButton>(dialog, "OkButton");
        QPushButton* cancel = named<QPushButton>(dialog, "EscButton");
        // ChoosePortAndMode() blocks until the dialog closes, so the handler is set up before the
        // call and runs while the dialog is showing. Each operate function therefore has to end by
        // closing it with OK or cancel.
        auto choose = [&](std::function<void()> operate) {
            onNextModal([&](QWidget*) { operate(); });
            return dialog.ChoosePortAndMode();
        };
        const std::string settings = tree.configFolder() + "grawcomini.ini";

        // First run: COM1 and "5"; the resume would use "\\.\COM1".
        QCOMPARE(SavedPortName(), std::string("\\\\.\\COM1"));
        PortAndMode chosen = choose([&] {
            QVERIFY(com1->isChecked());
            QCOMPARE(portNumber->text(), QStringLiteral("5"));
            QVERIFY(classic->isChecked());
            QVERIFY(segmentVariants->isHidden());
            // COM2 leads to /dev/ttyS1, one number lower. Whether that device exists depends on
            // the computer, so the expected "(нет)" is worked out here and not fixed.
            QCOMPARE(dialog.deviceText(2), QStringLiteral("→ /dev/ttyS1") +
                                               (QFile::exists(QStringLiteral("/dev/ttyS1"))
                                                    ? QString()
                                                    : QStringLiteral(" (нет)")));
            comN->click();
            portNumber->setText(QStringLiteral("12"));
            QTest::keyClick(portNumber, Qt::Key_A);  // only digits are taken
            QCOMPARE(portNumber->text(), QStringLiteral("12"));
            ok->click();
        });
        QCOMPARE(chosen.portName, std::string("\\\\.\\COM12"));
        QCOMPARE(chosen.request[0], kModeClassic);
        // The mode goes in the first byte of the request and the rest stay 0xFF.
        for (std::size_t i = 1; i < chosen.request.size(); ++i) QCOMPARE(chosen.request[i], std::uint8_t{0xFF});
        {
            ProfileFile ini(settings);
            QVERIFY(ini.load());
            // Index 5 stands for the COMn button; the number typed beside it is kept separately in
            // COMSTR.
            QCOMPARE(ini.readInt("1", "COM", -1), 5);
            QCOMPARE(ini.readString("1", "COMSTR", ""), std::string("12"));
        }

        // The next showing checks COMn with "12"; COM3 saves "7" as typed; segment mode gives 2.
        chosen = choose([&] {
            QVERIFY(comN->isChecked());
            QCOMPARE(portNumber->text(), QStringLiteral("12"));
            portNumber->setText(QStringLiteral("7"));
            com3->click();
            segment->click();
            ok->click();
        });
        QCOMPARE(chosen.portName, std::string("\\\\.\\COM3"));
        QCOMPARE(chosen.request[0], kModeSegment);
        {
            ProfileFile ini(settings);
            QVERIFY(ini.load());
            QCOMPARE(ini.readInt("1", "COM", -1), 3);
            // The typed number is saved even though COM3 was chosen and the number was not used
            // for the port name.
            QCOMPARE(ini.readString("1", "COMSTR", ""), std::string("7"));
        }

        // COMn with no number: OK does nothing; cancel saves nothing.
        chosen = choose([&] {
            QVERIFY(com3->isChecked());
            // The port is remembered between showings but the mode is not: segment was chosen last
            // time, and classic is checked again.
            QVERIFY(classic->isChecked());
            comN->click();
            portNumber->clear();
            QCOMPARE(dialog.deviceText(5), QStringLiteral("→ нет устройства"));
            ok->click();
            // OK without a number leaves the dialog open, so cancel is needed to let the call
            // return.
            QVERIFY(dialog.isVisible());
            cancel->click();
        });
        QVERIFY(chosen.portName.empty());
        QCOMPARE(chosen.request[0], kModeCancelled);
        // The index is still that of COM3 from the showing before, so clicking COMn and then
        // cancelling changed nothing on disk.
        QCOMPARE(ReadPortSettings().index, 3);

        // A mapping in grawcomini.ini, and the run-local one that comes first.
        const std::string device = tree.file("sim-link");
        // An empty file is enough for the path to count as existing, so the run-local mapping is
        // shown without "(нет)", unlike "elsewhere", which is not created.
        tree.dir().write("sim-link", "");
        {
            // Opened for appending so that the port settings saved above stay in the file, and as
            // binary so that the line ends are written exactly as given.
            std::ofstream ini(settings, std::ios::binary | std::ios::app);
            ini << "\r\n[Ports]\r\nCOM1=" << tree.file("elsewhere") << "\r\n";
        }
        const std::string runPorts = tree.dir().write("run-ports.ini", "[Ports]\r\nCOM1=" + device + "\r\n");
        choose([&] {
            // A long path is shortened to an ellipsis and its last 21 characters, which keeps the
            // end that tells devices apart.
            QCOMPARE(dialog.deviceText(1), QStringLiteral("→ …") + QString::fromStdString(tree.file("elsewhere")).right(21) +
                                               QStringLiteral(" (нет)"));
            cancel->click();
        });
        // While this variable names a file, its mapping of COM1 wins over the one in
        // grawcomini.ini.
        qputenv(kRunPortsVariable, QByteArray::fromStdString(runPorts));
        choose([&] {
            QCOMPARE(dialog.deviceText(1), QStringLiteral("→ …") + QString::fromStdString(device).right(21));
            cancel->click();
        });
        // Cleared so that the lookup below falls back to grawcomini.ini, which shows that the
        // override lasts no longer than the variable.
        qunsetenv(kRunPortsVariable);
        QCOMPARE(devicePathForPort("\\\\.\\COM1"), tree.file("elsewhere"));
    }
};

QTEST_MAIN(SendJobTest)
#include "tst_send_job.moc"
