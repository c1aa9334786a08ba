// The job controller: what each notice of the transport does to the job's
// status, which events it publishes, which boxes the operator sees and when
// the job ends; the power countdown and the switch-off; pause, break and
// close; the announced resume of an interrupted job; and one job from its
// start to the end-of-job frame against the controller simulator.
//
// Apart from the last, these run on a clock that moves only when the test
// says so, with a transport stand-in whose notices the test posts itself.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/loop_task_runner.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "shell/job_controller.h"
#include "shell/send_texts.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_transport.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

// These texts are compared with the box in full. An unknown error code adds "(?)" to this one,
// while an unexpected second value shows it bare.
const std::string kLinkBroken = "Неисправимая ошибка передачи данных в выбранный порт";
const std::string kPortraitMismatch =
    "Режим работы станка не соответствует режиму ПОРТРЕТ. Передача данных остановлена.";
const std::string kTextMismatch = "Режим работы станка не соответствует режиму ТЕКСТ. Передача данных остановлена.";

// Drives one JobController without a line or a real wait: the test posts notices as the transport
// would, moves the clock by hand, and reads back the events, the boxes and the counters. A job
// must have been started before notices are posted or the transport's flags are read, since these
// go through the current transport.
class ControllerRig {
public:
    FakeClock clock{1'000'000};
    LoopTaskRunner runner{clock};
    ScriptedPrompts prompts;
    TempDir folder;
    StandInTransports transports;
    std::vector<JobEvent> events;
    int savedSettings = 0;
    int switchOffs = 0;
    // Declared last, so it is destroyed first, while the clock, the runner, the prompts and the
    // counters that its callbacks write to still exist.
    std::unique_ptr<JobController> controller;

    // The default limit of 1000 ms is used up by a single countdown step, so a countdown started
    // by mistake soon shows as a switch-off. An empty limit means that no countdown is run.
    explicit ControllerRig(std::optional<std::int32_t> powerLossLimitMs = 1000) {
        JobControllerSettings settings;
        settings.restartFolder = folder.path();
        settings.openPort = silentPortOpener();
        settings.transport = transports.factory();
        settings.powerLossLimitMs = powerLossLimitMs;
        settings.resumePort = [] { return std::string("silent"); };
        // The callback counts calls instead of saving, as the next one does instead of switching
        // the computer off, so tests can check that each happened once or not at all.
        settings.saveSettings = [this] { ++savedSettings; };
        settings.switchOff = [this] { ++switchOffs; };
        controller = std::make_unique<JobController>(std::move(settings), runner, prompts, clock);
        controller->observe([this](const JobEvent& event) { events.push_back(event); });
    }

    // A job of `commands` commands started and handed over: the machine is
    // ready and, unless `toneTable` is false, has taken the tone table.
    void startJob(int commands = 20, MachineMode mode = MachineMode::Portrait, bool ready = true,
                  bool toneTable = true) {
        // A failed assertion here leaves just this helper, and the calling test goes on. A failure
        // reported from this line therefore explains whatever follows it.
        ASSERT_EQ(controller->start(MakeTransportJob(mode, makeToneTable(), makeJob(commands)), "silent"),
                  StartResult::Started);
        if (ready) post(notice::MachineReady{});
        // The answer is made from the job's own mode, because an answer of the other mode would
        // end the job with a mismatch box.
        if (toneTable) post(notice::ToneTableTaken{modeAnswer(mode)});
        // Lists of events checked by the tests begin after the hand-over. Tests that need
        // "Started" or the first "PowerBack" start their job through the controller directly.
        events.clear();
    }
    // Posted by the transport, then read on the controller's thread.
    void post(const TransportNotice& notice) {
        // The notice is queued first and handled when the runner runs. A test that needs something
        // to happen between the two posts to the transport's settings itself.
        transports.current->settings.notices->postNotice(notice);
        runner.runDue();
    }
    // Builds the notice from a kind and two numbers, so that rows can also give combinations with
    // no typed notice of their own, such as an unknown error code.
    void pair(notice::Kind kind, std::int32_t first, std::int32_t second) { post(noticeFromPair(kind, first, second)); }
    // Moving the clock runs nothing by itself; timers that have become due fire in runDue(), on
    // the test's own thread.
    void advance(std::int64_t ms) {
        clock.advance(ms);
        runner.runDue();
    }
    const JobStatus& status() const { return controller->status(); }
    bool goFlag() const { return transports.current->settings.go->load(); }
    bool pauseFlag() const { return transports.current->settings.pauseRequested->load(); }

    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const JobEvent& e : events) names.emplace_back(JobEventName(e));
        return names;
    }
    bool saw(const char* name) const {
        for (const JobEvent& e : events)
            if (std::string(JobEventName(e)) == name) return true;
        return false;
    }
    // Searches from the newest event back and returns null if there is none of this type. The
    // pointer leads into the events vector, so it must be fetched again after any step that may
    // publish or clear events.
    template <class Event>
    const Event* last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it)
            if (const auto* e = std::get_if<Event>(&*it)) return e;
        return nullptr;
    }
};

// ---------------------------------------------------------------------------
// Error notices: the link picture, the error count, and the end of the job

TEST(JobControllerNotices, ErrorNoticesMoveTheLinkAndCountErrors) {
    // One error notice applied to a job brought into a known link state. An empty box text means
    // that the job must go on; otherwise the text is both the one box shown and the reason given
    // by the Failed event.
    struct Row {
        const char* what;
        LinkState before;
        // False leaves out the MachineReady notice, so the go flag stays off and an error moves
        // the link picture without being counted.
        bool machinePowered;
        notice::Kind kind;
        std::int32_t first, second;
        LinkState link;
        std::int32_t errors;  // counted by this notice
        std::string box;      // shown, and the job ends
    };
    const auto E = notice::Kind::Error;
    // The same error gives a different picture depending on the state before it: ErrorAfterSending
    // out of Sending, but Error out of Waiting. Unknown code 19 goes to Error even out of Sending
    // and is counted, whereas code 13 with a second value of 5 ends the job with link and count
    // untouched.
    const Row rows[] = {
        {"accepted after waiting", LinkState::Waiting, true, E, 11, 0, LinkState::Sending, 0, ""},
        {"the machine asks to wait", LinkState::Sending, true, E, 12, 0, LinkState::Waiting, 0, ""},
        {"error after normal sending", LinkState::Sending, true, E, 13, 0, LinkState::ErrorAfterSending, 1, ""},
        {"error while waiting", LinkState::Waiting, true, E, 16, 0, LinkState::Error, 1, ""},
        {"error picture stays", LinkState::ErrorAfterSending, true, E, 18, 0, LinkState::ErrorAfterSending, 1, ""},
        {"error without the go flag is not counted", LinkState::Sending, false, E, 17, 0,
         LinkState::ErrorAfterSending, 0, ""},
        {"unknown code ends the job", LinkState::Sending, true, E, 19, 0, LinkState::Error, 1, kLinkBroken + "(?)"},
        {"a second value ends the job", LinkState::Sending, true, E, 13, 5, LinkState::Sending, 0, kLinkBroken},
        {"no code ends the job", LinkState::Sending, true, E, 0, 0, LinkState::Sending, 0,
         "Неизвестная ошибка транспорта."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerRig rig;
        rig.startJob(20, MachineMode::Portrait, row.machinePowered);
        // The starting state is reached through real notices, not set directly, and the assertion
        // below confirms it before the row's own notice is posted.
        if (row.before == LinkState::Waiting) rig.post(notice::Trouble{TransportError::Wait});
        if (row.before == LinkState::ErrorAfterSending) rig.post(notice::Trouble{TransportError::ShortAnswer});
        ASSERT_EQ(rig.status().linkState, row.before);
        // The notice that set up the state may have been counted as an error too, so the row is
        // judged by the difference.
        const std::int32_t errorsBefore = rig.status().errorCount;
        rig.pair(row.kind, row.first, row.second);
        EXPECT_EQ(rig.status().linkState, row.link);
        EXPECT_EQ(rig.status().errorCount - errorsBefore, row.errors);
        if (row.box.empty()) {
            EXPECT_TRUE(rig.prompts.messages.empty());
            rig.advance(100);
            EXPECT_TRUE(rig.status().sending) << "trouble alone never ends a job";
        } else {
            ASSERT_EQ(rig.prompts.texts(), std::vector<std::string>{row.box});
            EXPECT_EQ(rig.prompts.messages[0].icon, PromptIcon::None);
            EXPECT_TRUE(rig.status().sending) << "the job ends once the box is closed, by the end timer";
            // Showing the box does not end the job on the spot. The job stays in the sending state
            // until this delay has passed on the test's clock.
            rig.advance(JobController::kEndDelayMs);
            EXPECT_FALSE(rig.status().sending);
            ASSERT_NE(rig.last<job_event::Failed>(), nullptr);
            EXPECT_EQ(rig.last<job_event::Failed>()->reason, row.box);
        }
    }
}

// A repeated wait is published again each time, but neither the waits nor the acceptance after
// them add to the error count, so the one real error is reported as number 1.
TEST(JobControllerNotices, WaitAndTroubleArePublishedWithTheErrorCount) {
    ControllerRig rig;
    rig.startJob();
    rig.post(notice::Trouble{TransportError::Wait});
    rig.post(notice::Trouble{TransportError::Wait});
    rig.post(notice::Trouble{TransportError::AcceptedAfterWait});
    rig.post(notice::Trouble{TransportError::Controller52});
    EXPECT_EQ(rig.eventNames(), (std::vector<std::string>{"Wait", "Wait", "WaitOver", "LinkError"}));
    const auto* error = rig.last<job_event::LinkError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, TransportError::Controller52);
    EXPECT_EQ(error->errorCount, 1);
}

// The sign of a failed port needs no notice of its own to clear it: ordinary progress proves that
// the link works again.
TEST(JobControllerNotices, AFailedPortIsShownUntilTheNextNotice) {
    ControllerRig rig;
    rig.startJob();
    rig.post(notice::Trouble{TransportError::LinkFailure});
    EXPECT_TRUE(rig.status().linkDown);
    rig.post(notice::Executed{3});
    EXPECT_FALSE(rig.status().linkDown);
}

// ---------------------------------------------------------------------------
// Progress notices, by the phase the job is in

TEST(JobControllerNotices, ProgressNoticesByPhase) {
    // The same pair of numbers means different things by phase. While the tone table is awaited,
    // the first is the answer code and the second must be 80; later the second is the count of
    // executed commands, and a full count moves the job on by one phase each time it comes.
    struct Row {
        const char* what;
        MachineMode mode;
        bool toneTableTaken;                 // the job is past the tone table
        std::vector<TransportNotice> setup;  // notices before the one looked at
        notice::Kind kind;
        std::int32_t first, second;
        SendPhase phase;
        // Five bytes for each executed command: 7 commands give 35, 10 give 50, and all 20 give
        // 100.
        std::int32_t sentBytes;
        std::string box;
        bool errorIcon;
        const char* ending;  // the event that ends the job; none when it goes on
    };
    const auto P = notice::Kind::Progress;
    const std::vector<TransportNotice> none;
    const std::vector<TransportNotice> seven{notice::Executed{7}};
    const std::vector<TransportNotice> all{notice::Executed{20}};
    // The first full count means that every command was executed, the second that the end-of-job
    // frame was taken.
    const std::vector<TransportNotice> finished{notice::Executed{20}, notice::Executed{20}};
    // A tone table taken again in the middle of a job keeps the progress made, so the bytes stay
    // at 35. A count of 19 after the full 20 takes the job back from AllExecuted to Data with 95
    // bytes.
    const Row rows[] = {
        {"tone table taken in portrait mode", MachineMode::Portrait, false, none, P, 0xA3, 80, SendPhase::Data, 0,
         "", false, nullptr},
        {"tone table taken in text mode", MachineMode::Text, false, none, P, 0xA9, 80, SendPhase::Data, 0, "",
         false, nullptr},
        {"tone table answer without 80", MachineMode::Portrait, false, none, P, 0xA3, 7, SendPhase::ToneTable, 0,
         "Send ToneTable Error", false, "Failed"},
        {"a text machine for a portrait", MachineMode::Portrait, false, none, P, -1, 80, SendPhase::ToneTable, 0,
         kPortraitMismatch, true, "Failed"},
        {"a portrait machine for a text", MachineMode::Text, false, none, P, 0xA3, 80, SendPhase::ToneTable, 0,
         kTextMismatch, true, "Failed"},
        {"progress", MachineMode::Portrait, true, seven, P, 0, 10, SendPhase::Data, 50, "", false, nullptr},
        {"every command executed", MachineMode::Portrait, true, seven, P, 0, 20, SendPhase::AllExecuted, 100, "",
         false, nullptr},
        {"the tone table again after the power came back", MachineMode::Portrait, true, seven, P, 0xA3, 80,
         SendPhase::Data, 35, "", false, nullptr},
        {"the other mode after the power came back", MachineMode::Portrait, true, seven, P, -1, 80,
         SendPhase::Data, 35, kPortraitMismatch, true, "Failed"},
        {"the end of the job taken", MachineMode::Portrait, true, all, P, 0, 20, SendPhase::Finished, 100, "", false,
         "Finished"},
        {"a count behind the full one after all were executed", MachineMode::Portrait, true, all, P, 0, 19,
         SendPhase::Data, 95, "", false, nullptr},
        {"a notice after the end was taken", MachineMode::Portrait, true, finished, P, 0, 20, SendPhase::Finished,
         100, " Uknown send mode! ", false, "Finished"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerRig rig;
        rig.startJob(20, row.mode, true, row.toneTableTaken);
        for (const TransportNotice& n : row.setup) rig.post(n);
        // Only boxes shown for the row's own notice are to be judged. Events are kept, so an
        // ending published during the setup is still found below.
        rig.prompts.messages.clear();
        rig.pair(row.kind, row.first, row.second);
        EXPECT_EQ(rig.status().sendPhase, row.phase);
        EXPECT_EQ(rig.status().sentBytes, row.sentBytes);
        if (row.box.empty()) {
            EXPECT_TRUE(rig.prompts.messages.empty());
        } else {
            ASSERT_EQ(rig.prompts.texts(), std::vector<std::string>{row.box});
            EXPECT_EQ(rig.prompts.messages[0].icon, row.errorIcon ? PromptIcon::Error : PromptIcon::None);
        }
        // Every row waits out the end delay, so a row without an ending also proves that no end
        // timer was started.
        rig.advance(JobController::kEndDelayMs);
        if (row.ending) {
            EXPECT_FALSE(rig.status().sending);
            EXPECT_TRUE(rig.saw(row.ending));
        } else {
            EXPECT_TRUE(rig.status().sending);
        }
    }
}

// Follows a job of 3 commands from start to release and checks the whole list of events in order,
// so an extra or missing event fails as well as a wrong one.
TEST(JobControllerNotices, AJobRunsThroughItsEventsToItsEnd) {
    ControllerRig rig;
    ASSERT_EQ(rig.controller->start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), makeJob(3)), "silent"),
              StartResult::Started);
    EXPECT_FALSE(rig.goFlag()) << "the transport waits at its hand-over";
    rig.post(notice::MachineReady{});
    EXPECT_TRUE(rig.goFlag());
    rig.post(notice::ToneTableTaken{0xA3});
    for (int n = 1; n <= 3; ++n) rig.post(notice::Executed{n});
    rig.post(notice::Executed{3});  // the answer to the end-of-job frame
    EXPECT_TRUE(rig.status().sending) << "ended by the end timer";
    rig.advance(JobController::kEndDelayMs);
    // The third command gives both Progress and AllExecuted. The repeated count of 3 gives
    // Finished and no further Progress, and the report on a waiting interrupted job comes last.
    EXPECT_EQ(rig.eventNames(), (std::vector<std::string>{"Started", "PowerBack", "ToneTableTaken", "Progress",
                                                          "Progress", "Progress", "AllExecuted", "Finished",
                                                          "InterruptedJobWaits"}));
    EXPECT_FALSE(rig.status().sending);
    EXPECT_TRUE(rig.status().lastJobEnd.finished);
    EXPECT_EQ(rig.status().lastJobEnd.executed, 3);
    EXPECT_FALSE(rig.controller->job()) << "the job is let go";
    EXPECT_EQ(rig.switchOffs, 0) << "no switch-off unless asked for";
}

// The steps share one rig and build on each other, so their order matters. Only MachineReady
// raises the flag and only PowerLost lowers it here; errors, the tone table and progress leave it
// as it was, whichever value it had.
TEST(JobControllerNotices, TheGoFlagFollowsWhatTheRulesKnowOfThePower) {
    ControllerRig rig;
    rig.startJob(20, MachineMode::Portrait, false, false);
    const struct {
        const char* what;
        TransportNotice notice;
        bool ready;
    } steps[] = {
        {"the machine is ready", notice::MachineReady{}, true},
        {"an error changes nothing", notice::Trouble{TransportError::ShortAnswer}, true},
        {"the tone table", notice::ToneTableTaken{0xA3}, true},
        {"progress changes nothing", notice::Executed{1}, true},
        {"the power is lost", notice::PowerLost{}, false},
        {"an error while it is away", notice::Trouble{TransportError::LinkFailure}, false},
        {"the power is back", notice::MachineReady{}, true},
    };
    for (const auto& step : steps) {
        rig.post(step.notice);
        EXPECT_EQ(rig.goFlag(), step.ready) << step.what;
        EXPECT_EQ(rig.status().machinePowered, step.ready) << step.what;
    }
}

TEST(JobControllerNotices, NoticesOfAStoppedJobAreDropped) {
    // The power-off notice of a job broken off must not start a countdown
    // that switches the computer off afterwards.
    ControllerRig rig;
    rig.startJob();
    // Posted without running the runner, so the notice is still in the queue when the job is
    // broken off. Through post() it would be handled before the break, and the test would prove
    // nothing.
    rig.transports.current->settings.notices->postNotice(notice::PowerLost{});  // posted just before the break
    rig.prompts.answers.push_back(PromptAnswer::Yes);                  // yes, break it off
    EXPECT_TRUE(rig.controller->breakOff());
    rig.runner.runDue();
    // With the rig's limit of 1000 ms, a countdown wrongly started by the old notice would have
    // run out well within these five steps.
    rig.advance(5 * JobController::kCountdownStepMs);
    EXPECT_FALSE(rig.saw("PowerLost"));
    EXPECT_FALSE(rig.status().countingDown);
    EXPECT_EQ(rig.switchOffs, 0);
}

// ---------------------------------------------------------------------------
// The power countdown and the switch-off

TEST(JobControllerPower, TheCountdownShowsTimeLeftAndStopsWhenThePowerReturns) {
    // The limit is 1 hour, 2 minutes and 3 seconds in milliseconds; one step brings the time left
    // from 3723000 down to 3722000.
    ControllerRig rig(3723000);
    rig.startJob();
    rig.post(notice::PowerLost{});
    ASSERT_NE(rig.last<job_event::PowerLost>(), nullptr);
    EXPECT_EQ(rig.last<job_event::PowerLost>()->countdownMs, 3723000);
    EXPECT_FALSE(rig.status().externalPowerOn);
    EXPECT_FALSE(rig.status().machinePowered);
    rig.advance(JobController::kCountdownStepMs);
    ASSERT_NE(rig.last<job_event::PowerCountdown>(), nullptr);
    EXPECT_EQ(rig.last<job_event::PowerCountdown>()->leftMs, 3722000);

    rig.post(notice::MachineReady{});
    EXPECT_TRUE(rig.saw("PowerBack"));
    EXPECT_TRUE(rig.status().externalPowerOn);
    // The next step turns the countdown off and changes nothing else.
    rig.events.clear();
    // The return of the power does not remove the countdown's pending step. That step finds the
    // power back, ends the countdown and publishes nothing, and the ten steps after it must stay
    // silent too.
    rig.advance(JobController::kCountdownStepMs);
    EXPECT_FALSE(rig.status().countingDown);
    EXPECT_TRUE(rig.events.empty());
    rig.advance(10 * JobController::kCountdownStepMs);
    EXPECT_TRUE(rig.events.empty());
    EXPECT_EQ(rig.switchOffs, 0);
    EXPECT_TRUE(rig.status().sending);
}

// A limit of 3000 ms lasts three steps: after two the job is still being sent, and the third stops
// it, saves the settings once and calls the switch-off once.
TEST(JobControllerPower, ACountdownThatRunsOutStopsTheJobAndSwitchesOff) {
    ControllerRig rig(3000);
    rig.startJob();
    rig.post(notice::Executed{4});
    rig.post(notice::PowerLost{});
    rig.advance(JobController::kCountdownStepMs);
    rig.advance(JobController::kCountdownStepMs);
    EXPECT_TRUE(rig.status().sending);
    EXPECT_EQ(rig.switchOffs, 0);
    rig.advance(JobController::kCountdownStepMs);
    EXPECT_FALSE(rig.status().sending);
    ASSERT_NE(rig.last<job_event::PowerGaveOut>(), nullptr);
    // The event carries the 4 commands executed before the power went, so the operator can be told
    // how far the job came.
    EXPECT_EQ(rig.last<job_event::PowerGaveOut>()->executed, 4);
    EXPECT_EQ(rig.savedSettings, 1) << "saved before the switch-off";
    EXPECT_EQ(rig.switchOffs, 1);
    EXPECT_TRUE(rig.saw("SwitchingOff"));
    // The program's end is announced after a delay of its own, not together with the switch-off.
    EXPECT_FALSE(rig.saw("ProgramEnding"));
    rig.advance(JobController::kProgramEndDelayMs);
    EXPECT_TRUE(rig.saw("ProgramEnding"));
}

TEST(JobControllerPower, WithoutALimitThePowerIsAwaitedAsLongAsItTakes) {
    ControllerRig rig(std::nullopt);
    rig.startJob();
    rig.post(notice::PowerLost{});
    ASSERT_NE(rig.last<job_event::PowerLost>(), nullptr);
    EXPECT_FALSE(rig.last<job_event::PowerLost>()->countdownMs.has_value());
    // A whole day passes on the test's clock in one jump; without a limit it must neither end the
    // job nor switch anything off.
    rig.advance(24 * 3600 * 1000LL);
    EXPECT_TRUE(rig.status().sending);
    EXPECT_EQ(rig.switchOffs, 0);
}

// Asking for the switch-off is not enough, as the job must also have finished. The mismatch row
// asks for it and must still leave the computer on.
TEST(JobControllerPower, TheSwitchOffAfterAJobComesOnlyAfterAFinishedOne) {
    struct Row {
        const char* what;
        bool asked;  // "Отключение питания компьютера"
        bool finish;  // finished, else a mode mismatch ends it
        int switchOffs;
    };
    const Row rows[] = {
        {"finished and asked", true, true, 1},
        {"finished, not asked", false, true, 0},
        {"a mode mismatch, asked", true, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerRig rig;
        rig.controller->setSwitchOffAfterJob(row.asked);
        // The row that ends by a mismatch leaves the tone table unanswered, so that the mismatch
        // arrives in the phase where the mode is first checked.
        rig.startJob(2, MachineMode::Portrait, true, row.finish);
        if (row.finish) {
            rig.post(notice::Executed{2});
            rig.post(notice::Executed{2});
        } else {
            rig.post(notice::ModeMismatch{});
        }
        rig.advance(JobController::kEndDelayMs);
        EXPECT_FALSE(rig.status().sending);
        EXPECT_EQ(rig.switchOffs, row.switchOffs);
        // Settings are saved here only on the way to a switch-off, so both counters must agree in
        // every row.
        EXPECT_EQ(rig.savedSettings, row.switchOffs);
        rig.advance(JobController::kProgramEndDelayMs);
        EXPECT_EQ(rig.saw("ProgramEnding"), row.switchOffs == 1);
    }
}

// ---------------------------------------------------------------------------
// Pause, break and close

TEST(JobControllerCommands, PauseAndContinueReachTheTransport) {
    ControllerRig rig;
    rig.startJob();
    rig.controller->pause();
    EXPECT_TRUE(rig.pauseFlag());
    EXPECT_TRUE(rig.status().paused);
    // A second pause while already paused changes nothing and publishes no second event, as the
    // list below shows.
    rig.controller->pause();
    rig.controller->continueJob();
    EXPECT_FALSE(rig.pauseFlag());
    EXPECT_EQ(rig.eventNames(), (std::vector<std::string>{"Paused", "Continued"}));
}

// The same job is asked about twice: a No must leave it running as if nothing had happened, so
// that the later Yes can still break it off and report its 5 executed commands.
TEST(JobControllerCommands, BreakingOffAsksFirstAndKeepsTheJobOnNo) {
    ControllerRig rig;
    rig.startJob();
    rig.post(notice::Executed{5});
    // The answer must be queued before breakOff(), which asks and acts on it within the one call.
    rig.prompts.answers.push_back(PromptAnswer::No);
    EXPECT_FALSE(rig.controller->breakOff());
    EXPECT_TRUE(rig.status().sending);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].buttons, PromptButtons::YesNoDefaultNo);
    EXPECT_EQ(rig.prompts.messages[0].text, BreakJobQuestion(5, 20, false));

    rig.prompts.answers.push_back(PromptAnswer::Yes);
    EXPECT_TRUE(rig.controller->breakOff());
    EXPECT_FALSE(rig.status().sending);
    ASSERT_NE(rig.last<job_event::BrokenOff>(), nullptr);
    EXPECT_EQ(rig.last<job_event::BrokenOff>()->executed, 5);
    // An end by breaking off is recorded as known but not finished, which sets it apart from a
    // completed job.
    EXPECT_TRUE(rig.status().lastJobEnd.known);
    EXPECT_FALSE(rig.status().lastJobEnd.finished);
}

TEST(JobControllerCommands, ClosingAsksOnlyWhileAJobIsUnderWay) {
    // With no job, closing is allowed at once and no box is shown.
    ControllerRig idle;
    EXPECT_TRUE(idle.controller->closeRequested());
    EXPECT_TRUE(idle.prompts.messages.empty());

    ControllerRig rig;
    rig.startJob();
    EXPECT_FALSE(rig.controller->closeRequested()) << "the default answer keeps the job";
    EXPECT_EQ(rig.prompts.messages.at(0).text, BreakJobQuestion(0, 20, true));
    rig.prompts.answers.push_back(PromptAnswer::Yes);
    EXPECT_TRUE(rig.controller->closeRequested());
    // closeRequested() gives permission to close; the end of the job and its BrokenOff event are
    // checked after shutDown().
    rig.controller->shutDown();
    EXPECT_FALSE(rig.status().sending);
    EXPECT_TRUE(rig.saw("BrokenOff"));
}

TEST(JobControllerCommands, StartsThatCannotGoAheadAreToldAndLeaveNothingBehind) {
    ControllerRig rig;
    rig.startJob();
    // The refused job has 2 commands and the running one 20, so the count below shows which of
    // them the controller holds.
    EXPECT_EQ(rig.controller->start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), makeJob(2)), "silent"),
              StartResult::AlreadySending);
    EXPECT_EQ(rig.prompts.texts(), std::vector<std::string>{"CreateCommPort() error"});
    EXPECT_EQ(rig.controller->job()->commandCount(), 20) << "the job being sent goes on untouched";
}

// ---------------------------------------------------------------------------
// An interrupted job found at start

TEST(JobControllerResume, AnAnnouncedResumeRunsAfterItsTwoWaitsWithItsQuestions) {
    // The second question asks whether to give the job up, so its answers work the other way
    // round: No and then No resumes the job, No and then Yes drops it.
    struct Row {
        const char* what;
        bool autoResume;
        std::vector<PromptAnswer> answers;
        int asked;
        bool resumed;
    };
    const Row rows[] = {
        {"yes to the first question", false, {PromptAnswer::Yes}, 1, true},
        {"no, then no: resumed after all", false, {PromptAnswer::No, PromptAnswer::No}, 2, true},
        {"no, then yes: given up", false, {PromptAnswer::No, PromptAnswer::Yes}, 2, false},
        {"autostart asks nothing", true, {}, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ControllerRig rig;
        const auto commands = makeJob(6);
        const auto tones = makeToneTable();
        // The controller reads a real restart file from the rig's folder. The shift of 0x33 is a
        // mark that must turn up again in the resumed job and in the status.
        ASSERT_TRUE(writeRestartFile(rig.folder.path(), tones.data(), 0x33, commands.data(), commands.size()));
        rig.controller->setAutoResume(row.autoResume);
        rig.prompts.answers.assign(row.answers.begin(), row.answers.end());
        rig.controller->announceInterruptedJob();
        EXPECT_EQ(rig.eventNames(), std::vector<std::string>{"InterruptedJobFound"});
        EXPECT_TRUE(rig.status().interruptedJobWaits);
        // Stopping one millisecond short and then adding it pins the first wait exactly: the
        // resume is announced neither early nor late.
        rig.advance(JobController::kAnnouncementMs - 1);
        EXPECT_FALSE(rig.saw("ResumeStarting"));
        rig.advance(1);
        EXPECT_TRUE(rig.saw("ResumeStarting"));
        EXPECT_TRUE(rig.prompts.messages.empty()) << "the controller is given time to start first";
        // The questions come only after this second wait, and the number of boxes must match the
        // row, which is none when resuming is automatic.
        rig.advance(JobController::kControllerStartMs);
        EXPECT_EQ(static_cast<int>(rig.prompts.messages.size()), row.asked);
        EXPECT_EQ(rig.status().sending, row.resumed);
        if (row.resumed) {
            const auto* started = rig.last<job_event::Started>();
            ASSERT_NE(started, nullptr);
            EXPECT_TRUE(started->resumed);
            EXPECT_EQ(started->job->startXYShift, 0x33);
            EXPECT_EQ(started->job->commands, commands);
            EXPECT_EQ(rig.status().startXYShift, 0x33);
            EXPECT_TRUE(rig.status().resumed);
        }
        // Nothing is left waiting once the choice is made, whether the job was resumed or given
        // up.
        EXPECT_FALSE(rig.status().interruptedJobWaits);
    }
}

// The new job is started while the announcement's timers are still pending. Both waits then run
// out with the new job of 4 commands still in place and no question asked about the stored one of
// 6.
TEST(JobControllerResume, ANewJobStartedFirstLeavesTheInterruptedOneWaiting) {
    ControllerRig rig;
    const auto commands = makeJob(6);
    const auto tones = makeToneTable();
    ASSERT_TRUE(writeRestartFile(rig.folder.path(), tones.data(), 0, commands.data(), commands.size()));
    rig.controller->announceInterruptedJob();
    rig.startJob(4);
    EXPECT_TRUE(rig.status().interruptedJobWaits);
    EXPECT_FALSE(rig.controller->resumeAnnounced()) << "not resumed behind the new job's back";
    rig.advance(JobController::kAnnouncementMs + JobController::kControllerStartMs);
    EXPECT_EQ(rig.controller->job()->commandCount(), 4);
    EXPECT_TRUE(rig.prompts.messages.empty());
    rig.prompts.answers.push_back(PromptAnswer::Yes);
    EXPECT_TRUE(rig.controller->breakOff());
    // Breaking off the new job reports the stored one again, since its restart file was never used
    // up.
    const auto* waits = rig.last<job_event::InterruptedJobWaits>();
    ASSERT_NE(waits, nullptr);
    EXPECT_TRUE(waits->waits) << "the restart file waits for the menu command";
}

TEST(JobControllerResume, ADamagedRestartFileIsSetAsideWithAMessage) {
    ControllerRig rig;
    // The 24-byte header and 90 further bytes make 114, which leaves 9 bytes after the fixed part
    // of 105 and so no whole number of 5-byte commands.
    rig.folder.write("restart", std::string(kRestartHeader) + std::string(90, '\0'));
    rig.controller->announceInterruptedJob();
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0].icon, PromptIcon::Warning);
    EXPECT_FALSE(rig.controller->resumeAnnounced());
    // A file that cannot be used is reported by its box alone, without announcing an interrupted
    // job that nobody could resume.
    EXPECT_TRUE(rig.events.empty());
}

// ---------------------------------------------------------------------------
// Against the simulator: a real transport on a pseudo-terminal

TEST(JobControllerLine, AJobRunsToTheEndOfTheJobAgainstTheSimulator) {
    // The line keeps its real timing; the transport's fixed waits run at 5 %.
    TempDir folder;
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    ScaledClock clock(0.05);
    LoopTaskRunner runner(clock);
    ScriptedPrompts prompts;
    // The port opener and the transport are left at their defaults, unlike in the rig, so the
    // controller really talks to the simulator's device.
    JobControllerSettings settings;
    settings.restartFolder = folder.path();
    JobController controller(settings, runner, prompts, clock);
    std::vector<std::string> names;
    bool ended = false;
    controller.observe([&](const JobEvent& e) {
        // How many progress notices arrive depends on timing, so a run of equal names is stored
        // once to keep the expected list the same on every run.
        if (names.empty() || names.back() != JobEventName(e)) names.emplace_back(JobEventName(e));
        // A failed job also ends the wait, so the checks below report it at once instead of after
        // the time limit.
        if (std::holds_alternative<job_event::Finished>(e) || std::holds_alternative<job_event::Failed>(e)) {
            ended = true;
        }
    });
    const auto commands = makeJob(12);
    ASSERT_EQ(controller.start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), commands),
                               machine.devicePath()),
              StartResult::Started);
    // The limit is taken from the real steady clock and not from the scaled one, so it stays 30
    // seconds whatever the scale.
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    runner.runUntil([&] { return ended || std::chrono::steady_clock::now() > giveUp; }, 50);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(names, (std::vector<std::string>{"Started", "PowerBack", "ToneTableTaken", "Progress", "AllExecuted",
                                               "Finished", "InterruptedJobWaits"}));
    EXPECT_TRUE(machine.jobEnded());
    // Sending puts a sequence byte into the first byte of a command, so both sides are compared
    // without it. Equal lists mean that every command was executed once and in order.
    EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(commands));
    EXPECT_EQ(controller.status().errorCount, 0);
    EXPECT_FALSE(controller.job()) << "the job is let go";
}

}  // namespace
}  // namespace melotir::test
