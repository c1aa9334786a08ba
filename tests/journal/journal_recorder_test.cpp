// The journal as one more observer of the job controller: what each way a
// job ends leaves in its record, the engraving time less pauses and time
// without power, checkpoints at most every ten seconds of the controller's
// clock however many commands come in, and a resume taking up its record.
// The controller runs on a clock the test moves, with a transport stand-in
// whose notices the test posts.

#include <gtest/gtest.h>

#include "common/loop_task_runner.h"
#include "journal/journal_recorder.h"
#include "link/restart_file.h"
#include "link/link_test_support.h"
#include "support/fake_clock.h"
#include "support/scripted_prompts.h"
#include "support/stand_in_transport.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

// Drives a real job controller, journal and recorder through scripted transport notices and reads
// back what reached the journal's database. A test starts a job, posts notices in the order a
// machine would cause them, moves time by hand, and then compares the stored record. Each notice
// and each time step also runs the tasks then due, so their effects are in place when the next
// statement reads them. The recorder holds on to the journal and the controller, so it is built
// last, after the journal is open, and destroyed first.
class RecorderRig {
public:
    FakeClock clock{5'000'000};
    LoopTaskRunner runner{clock};
    ScriptedPrompts prompts;
    TempDir folder;
    StandInTransports transports;
    // Wall time in seconds, kept apart from the millisecond clock that paces the controller. The
    // journal reads it through the lambda below, at the moment it needs a time.
    std::int64_t wall = 1773324301;
    JobJournal journal{folder.file("journal.db"), [this] { return wall; }};
    std::unique_ptr<JobController> controller;
    std::unique_ptr<JournalRecorder> recorder;

    explicit RecorderRig(std::optional<std::int32_t> powerLossLimitMs = std::nullopt) {
        JobControllerSettings settings;
        settings.restartFolder = folder.path();
        settings.openPort = silentPortOpener();
        settings.transport = transports.factory();
        settings.powerLossLimitMs = powerLossLimitMs;
        settings.resumePort = [] { return std::string("silent"); };
        controller = std::make_unique<JobController>(std::move(settings), runner, prompts, clock);
        EXPECT_TRUE(journal.open()) << journal.message();
        recorder = std::make_unique<JournalRecorder>(journal, *controller, MachineIdentity{"Станок 2", "Stanok-2"});
    }

    // Returns the id of the record the recorder holds once the machine is ready, or -1 if there is
    // none. The data phase has not begun yet: a test posts ToneTableTaken itself when it wants
    // engraving to count.
    std::int64_t start(int commands, JobDescription description = {}) {
        EXPECT_EQ(controller->start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), makeJob(commands)),
                                    "silent", std::move(description)),
                  StartResult::Started);
        post(notice::MachineReady{});
        return recorder->recordId().value_or(-1);
    }
    // Needs a current transport, so a job must have been started or resumed first.
    void post(const TransportNotice& notice) {
        transports.current->settings.notices->postNotice(notice);
        runner.runDue();
    }
    // Moves time in one jump. The division drops parts of a second, so a step of 25 ms moves the
    // clock but leaves the wall time where it was.
    void advance(std::int64_t ms) {
        clock.advance(ms);
        wall += ms / 1000;
        runner.runDue();
    }
    // An unknown id gives a default record, so a missing one shows up as failed comparisons
    // instead of a read through an empty optional.
    JournalRecord record(std::int64_t id) { return journal.record(id).value_or(JournalRecord{}); }
};

TEST(JournalRecorder, EachWayAJobEndsLeavesItsOutcome) {
    struct Row {
        const char* what;
        std::function<void(RecorderRig&)> end;
        JournalOutcome outcome;
        std::string reason;
        std::int64_t executed;
    };
    const Row rows[] = {
        {"the machine takes the end of the job",
         [](RecorderRig& rig) {
             rig.post(notice::Executed{20});
             rig.post(notice::Executed{20});
             rig.advance(JobController::kEndDelayMs);
         },
         JournalOutcome::Finished, "", 20},
        {"the operator breaks it off",
         [](RecorderRig& rig) {
             // The answer has to be queued before breakOff(), which asks the operator for
             // confirmation.
             rig.prompts.answers.push_back(PromptAnswer::Yes);
             rig.controller->breakOff();
         },
         JournalOutcome::BrokenOff, "", 7},
        {"a machine in the other mode",
         [](RecorderRig& rig) {
             rig.post(notice::ModeMismatch{});
             rig.advance(JobController::kEndDelayMs);
         },
         JournalOutcome::Failed,
         "Режим работы станка не соответствует режиму ПОРТРЕТ. Передача данных остановлена.", 7},
        {"the power stays away past the limit",
         [](RecorderRig& rig) {
             rig.post(notice::PowerLost{});
             // The countdown is walked one step at a time, with the due tasks run after each;
             // three steps use up the 3000 ms limit the rig is given below.
             for (int step = 0; step < 3; ++step) rig.advance(JobController::kCountdownStepMs);
         },
         JournalOutcome::PowerLost, "", 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RecorderRig rig(3000);
        JobDescription description;
        description.pictureName = "Портрет.bmp";
        description.picturePath = "/p/Портрет.bmp";
        description.widthMm = 20;
        description.heightMm = 25;
        description.conversionMode = 1;
        description.toneTableName = "Портрет1.tn";
        description.tones[3] = {12.5, 80};
        description.estimatedSeconds = 61.0;
        const auto id = rig.start(20, description);
        ASSERT_GT(id, 0);
        EXPECT_EQ(rig.record(id).outcome, JournalOutcome::Running);
        rig.post(notice::ToneTableTaken{0xA3});
        // Shared by all the rows: the endings that post no further count must keep this 7 in the
        // record, while the finished row raises it to 20.
        rig.post(notice::Executed{7});
        rig.advance(2000);
        row.end(rig);
        const JournalRecord r = rig.record(id);
        EXPECT_EQ(r.outcome, row.outcome);
        EXPECT_EQ(r.reason, row.reason);
        EXPECT_EQ(r.commandsExecuted, row.executed);
        EXPECT_EQ(r.commandsTotal, 20);
        EXPECT_EQ(r.pictureName, "Портрет.bmp");
        EXPECT_EQ(r.toneTableName, "Портрет1.tn");
        EXPECT_DOUBLE_EQ(r.tones[3].v, 12.5);
        EXPECT_EQ(r.estimatedSeconds, 61.0);
        EXPECT_EQ(r.machine, "Станок 2");
        EXPECT_EQ(r.port, "silent");
        EXPECT_TRUE(r.endedAt.has_value());
        EXPECT_FALSE(rig.recorder->recordId()) << "the recorder lets the ended job go";
    }
}

// Time moves in separate stretches, and the ones that count differ in length from the ones that
// don't, so a stretch wrongly included or left out shows in the sum.
TEST(JournalRecorder, EngravingTimeIsTheDataPhaseLessPausesAndTimeWithoutPower) {
    RecorderRig rig;
    const auto id = rig.start(100);
    rig.advance(4000);  // polls and the tone table: not engraving
    rig.post(notice::ToneTableTaken{0xA3});
    rig.advance(10000);
    rig.controller->pause();
    rig.advance(60000);
    rig.controller->continueJob();
    rig.advance(5000);
    rig.post(notice::Trouble{TransportError::ShortAnswer});
    rig.post(notice::PowerLost{});
    rig.advance(120000);
    // After the power returns the machine must be ready and take its tone table again before
    // engraving counts. The clock stands still between these notices, so they add nothing
    // themselves.
    rig.post(notice::MachineReady{});
    rig.post(notice::ToneTableTaken{0xA3});
    rig.advance(7000);
    rig.post(notice::Executed{100});
    rig.post(notice::Executed{100});
    rig.advance(JobController::kEndDelayMs);
    const JournalRecord r = rig.record(id);
    EXPECT_EQ(r.outcome, JournalOutcome::Finished);
    // 10 s up to the pause, 5 s up to the power loss, 7 s after it, and 0.01 s for the end delay.
    // The 4 s before the data, the 60 s of pause and the 120 s without power are left out.
    EXPECT_NEAR(r.engravingSeconds, 10 + 5 + 7 + 0.01, 1e-9);
    EXPECT_EQ(r.powerLosses, 1);
    EXPECT_EQ(r.errors, 1);
    EXPECT_FALSE(r.machineFactor) << "a job that lost its power measures no pace";
}

TEST(JournalRecorder, ProgressIsCheckpointedAtMostEveryTenSecondsNeverPerCommand) {
    RecorderRig rig;
    const auto id = rig.start(5000);
    rig.post(notice::ToneTableTaken{0xA3});
    // Writes made while the job starts are taken off, so that the final check counts progress
    // alone. The job has 5000 commands and the loop stops at 4000, so no write for an end gets in
    // either.
    const int afterStart = rig.recorder->writes();
    // 4000 commands at the line's 25 ms: 100 s.
    for (int n = 1; n <= 4000; ++n) {
        rig.advance(25);
        rig.post(notice::Executed{n});
        if (n == 2000) {
            // What a crash now would leave: the last checkpoint, at most 10 s old.
            const JournalRecord r = rig.record(id);
            EXPECT_EQ(r.outcome, JournalOutcome::Running);
            // Ten seconds at 25 ms a command are 400 commands, the furthest a checkpoint may lag
            // behind.
            EXPECT_GE(r.commandsExecuted, 2000 - 400);
            EXPECT_LE(r.commandsExecuted, 2000);
            // Count and time must come from the same moment: a checkpoint at command 1600 has to
            // hold 40 s, not the time of a later command.
            EXPECT_NEAR(r.engravingSeconds, r.commandsExecuted * 0.025, 1e-9);
        }
    }
    EXPECT_EQ(rig.recorder->writes() - afterStart, 10) << "100 s of progress: one write per 10 s";
}

TEST(JournalRecorder, AResumedJobTakesUpTheRecordItsPowerLossLeft) {
    RecorderRig rig;
    const auto id = rig.start(30);
    rig.post(notice::ToneTableTaken{0xA3});
    rig.advance(3000);
    rig.post(notice::Executed{12});
    // The power goes; the transport writes the restart file; the operator stops.
    const auto commands = makeJob(30);
    const auto tones = makeToneTable();
    // A command takes five bytes. With 12 of 30 executed, the file gets the 18 left: 90 bytes from
    // offset 60.
    ASSERT_TRUE(writeRestartFile(rig.folder.path(), tones.data(), 0x31, commands.data() + 12 * 5, 18 * 5));
    rig.post(notice::PowerLost{});
    rig.prompts.answers.push_back(PromptAnswer::Yes);
    // Breaking off while the power is away leaves PowerLost, not BrokenOff, and that keeps the
    // record open to a resume.
    rig.controller->breakOff();
    EXPECT_EQ(rig.record(id).outcome, JournalOutcome::PowerLost);
    EXPECT_EQ(rig.record(id).commandsExecuted, 12);

    ASSERT_EQ(rig.controller->resumeNow("silent", MachineMode::Portrait), ResumeResult::Started);
    EXPECT_EQ(rig.recorder->recordId(), id);
    rig.post(notice::MachineReady{});
    rig.post(notice::ToneTableTaken{0xA3});
    rig.advance(2000);
    // The resumed transport counts from its own first command, so 18 here must be added to the 12
    // already in the record to make 30.
    rig.post(notice::Executed{18});
    rig.post(notice::Executed{18});
    rig.advance(JobController::kEndDelayMs);
    const JournalRecord r = rig.record(id);
    EXPECT_EQ(r.outcome, JournalOutcome::Finished);
    EXPECT_EQ(r.commandsExecuted, 30);
    EXPECT_EQ(r.resumes, 1);
    EXPECT_EQ(r.powerLosses, 1);
    // The 3 s engraved before the loss are kept, and the resumed part adds 2 s and the end delay
    // of 0.01 s.
    EXPECT_NEAR(r.engravingSeconds, 3 + 2.01, 1e-9);
    EXPECT_EQ(rig.journal.list().size(), 1u) << "no second record";
}

}  // namespace
}  // namespace melotir::test
