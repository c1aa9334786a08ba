// The send session: a job from its start to the end-of-job frame read with
// the window's rules against the controller simulator; what a start or a
// resume that does not go ahead leaves behind (the restart file, its backup,
// the port, the job being sent); and a stop that ends a job at once and lets
// its notice sink go.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "shell/send_session.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

SendJob jobFor(const std::string& port, const std::vector<std::uint8_t>& commands) {
    SendJob job;
    job.portName = port;
    job.deviceTones = makeToneTable();
    job.commands = commands;
    return job;
}

TEST(SendSession, AJobReadWithTheWindowsRulesRunsToTheEndOfTheJob) {
    // As the command line follows a job: the session's own queue, and the
    // rules reading each notice into the state record.
    TempDir folder;
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    SendSessionSettings settings;
    settings.restartFolder = folder.path();
    settings.waitScale = 0.05;
    SendSession session(settings);
    const auto commands = makeJob(12);
    ASSERT_EQ(session.start(jobFor(machine.devicePath(), commands)), StartResult::Started);
    EXPECT_TRUE(session.active());
    EXPECT_TRUE(session.portOpen());

    MainState state;
    state.commandLength = static_cast<std::int32_t>(commands.size());
    state.sendPhase = SendPhase::ToneTable;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!ended && std::chrono::steady_clock::now() < until) {
        const auto notice = session.waitNotice(100ms);
        if (!notice) continue;
        const NoticeReaction reaction = session.readNotice(*notice, state, true);
        ASSERT_TRUE(reaction.box.empty()) << reaction.box;
        ended = reaction.endJob;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(state.sendPhase, SendPhase::Finished);
    EXPECT_EQ(state.sentBytes, static_cast<std::int32_t>(commands.size()));
    EXPECT_EQ(state.errorCount, 0);
    EXPECT_TRUE(machine.jobEnded());
    EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(commands));

    EXPECT_TRUE(session.stop());
    EXPECT_FALSE(session.active());
    EXPECT_FALSE(session.portOpen());
    EXPECT_TRUE(session.job().commands.empty()) << "the job buffer is released";
    EXPECT_FALSE(session.waitNotice(10ms)) << "nothing of a stopped job is read";
    EXPECT_FALSE(session.stop()) << "nothing left to stop";
}

TEST(SendSession, TheGoFlagFollowsWhatTheRulesKnowOfThePower) {
    SendSession session(silentSessionSettings("/nonexistent/"));
    MainState state;
    state.sendPhase = SendPhase::Data;
    const struct {
        const char* what;
        TransportNotice notice;
        bool ready;
    } steps[] = {
        {"the machine is ready", {NoticeKind::Power, 0, noticeValue(PowerChange::Ready)}, true},
        {"an error changes nothing", {NoticeKind::Error, noticeValue(TransportError::ShortAnswer), 0}, true},
        {"progress changes nothing", {NoticeKind::Progress, kProgressExecuted, 1}, true},
        {"the power is lost", {NoticeKind::Power, 0, noticeValue(PowerChange::Lost)}, false},
        {"an error while it is away", {NoticeKind::Error, noticeValue(TransportError::LinkFailure), 0}, false},
        {"the power is back", {NoticeKind::Power, 0, noticeValue(PowerChange::Ready)}, true},
    };
    for (const auto& step : steps) {
        session.readNotice(step.notice, state, true);
        EXPECT_EQ(session.machineReady(), step.ready) << step.what;
        EXPECT_EQ(state.machinePowered, step.ready) << step.what;
    }
}

TEST(SendSession, StartsThatDoNotGoAheadLeaveNothingOpenAndAJobBeingSentAlone) {
    TempDir folder;
    SendSessionSettings noPort = silentSessionSettings(folder.path());
    noPort.openPort = [](const std::string&) { return PortHandle(); };
    SendSession closed(noPort);
    EXPECT_EQ(closed.start(jobFor("nowhere", makeJob(3))), StartResult::PortUnavailable);
    EXPECT_FALSE(closed.active());
    EXPECT_FALSE(closed.portOpen());
    EXPECT_TRUE(closed.job().commands.empty());

    SendSession session(silentSessionSettings(folder.path()));
    const auto first = makeJob(4);
    ASSERT_EQ(session.start(jobFor("silent", first)), StartResult::Started);
    EXPECT_EQ(session.start(jobFor("silent", makeJob(9))), StartResult::AlreadySending);
    EXPECT_TRUE(session.active());
    EXPECT_EQ(session.job().commands, first) << "the job being sent keeps its commands";
}

TEST(SendSession, ResumeResultsAndWhatBecomesOfTheRestartFile) {
    const auto tones = makeToneTable();
    const auto commands = makeJob(5);
    struct Row {
        const char* what;
        bool fileThere;   // a valid restart file waits
        bool invalidFile;  // a file too short to resume instead
        bool keep;        // the operator's answer
        bool portOpens;
        bool openPortFirst;
        bool sending;     // a job is being sent already
        ResumeResult result;
        int asked;        // times the operator was asked
        bool fileLeft, backupLeft, active;
    };
    const Row rows[] = {
        {"nothing to resume", false, false, true, true, false, false, ResumeResult::NothingToResume, 0, false,
         false, false},
        {"an invalid file is deleted", false, true, true, true, false, false, ResumeResult::NothingToResume, 0,
         false, false, false},
        {"resumed", true, false, true, true, false, false, ResumeResult::Started, 1, false, true, true},
        {"given up: the file is consumed, its backup kept", true, false, false, true, false, false,
         ResumeResult::GivenUp, 1, false, true, false},
        {"no port, loaded first: the file is consumed", true, false, true, false, false, false,
         ResumeResult::PortUnavailable, 1, false, true, false},
        {"no port, port first: the file is kept", true, false, true, false, true, false,
         ResumeResult::PortUnavailable, 1, true, false, false},
        {"a job being sent keeps the file for the next start", true, false, true, true, false, true,
         ResumeResult::AlreadySending, 0, true, false, true},
    };
    for (const Row& row : rows) {
        TempDir folder;
        if (row.fileThere) {
            ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 7, commands.data(), commands.size()));
        }
        if (row.invalidFile) folder.write("restart", std::string(kRestartHeader) + std::string(90, '\x01'));
        SendSessionSettings settings = silentSessionSettings(folder.path());
        if (!row.portOpens) settings.openPort = [](const std::string&) { return PortHandle(); };
        SendSession session(settings);
        const auto ownJob = makeJob(2);
        if (row.sending) {
            ASSERT_EQ(session.start(jobFor("silent", ownJob)), StartResult::Started);
        }
        int asked = 0;
        ResumeRequest request;
        request.portName = "silent";
        request.openPortFirst = row.openPortFirst;
        request.keepJob = [&] {
            ++asked;
            return row.keep;
        };
        EXPECT_EQ(session.resume(request), row.result) << row.what;
        EXPECT_EQ(asked, row.asked) << row.what;
        EXPECT_EQ(fileExists(folder.file("restart")), row.fileLeft) << row.what;
        EXPECT_EQ(fileExists(folder.file("restart.bak")), row.backupLeft) << row.what;
        EXPECT_EQ(session.active(), row.active) << row.what;
        if (row.result == ResumeResult::Started) {
            EXPECT_EQ(session.job().commands, commands) << row.what;
        }
        if (row.sending) {
            EXPECT_EQ(session.job().commands, ownJob) << row.what;
        }
        if (row.result == ResumeResult::PortUnavailable && !row.openPortFirst) {
            // The window takes the file's tone table and nXYShift all the same.
            EXPECT_EQ(session.job().deviceTones, tones) << row.what;
            EXPECT_EQ(session.job().xyShift, 7) << row.what;
            EXPECT_TRUE(session.job().commands.empty()) << row.what;
        }
    }
}

TEST(SendSession, AStopEndsAJobAtOnceAndLetsItsSinkGo) {
    TempDir folder;
    auto released = std::make_shared<bool>(false);
    NoticeQueue queue;
    SendSessionSettings settings = silentSessionSettings(folder.path());
    settings.noticeSink = [&] {
        *released = false;
        return std::shared_ptr<TransportNoticeSink>(&queue, [released](TransportNoticeSink*) { *released = true; });
    };
    SendSession session(settings);
    ASSERT_EQ(session.start(jobFor("silent", makeJob(3))), StartResult::Started);
    // The silent port keeps the thread waiting for an answer byte.
    ASSERT_TRUE(queue.waitNext(5s).has_value());
    EXPECT_FALSE(*released);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(session.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms) << "a stop ends the wait for an answer";
    EXPECT_TRUE(*released);
    EXPECT_FALSE(session.portOpen());
}

}  // namespace
}  // namespace melotir::test
