// The send session: what a start or a resume that does not go ahead leaves
// behind (the restart file, its backup, the port, the job being sent); and a
// stop that ends a job at once and lets its notice sink go. (A job read with
// the controller's rules to its end is in job_controller_test.cpp.)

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

// Drives SendSession against openers that return a silent port or none, so no machine is needed
// and a started job stays active until it is stopped. Each test sets up a folder, starts or
// resumes through the session, then compares the result code with what is left: the files in the
// folder, the port, and the job in the session. The resume cases are rows of one table, each with
// its own folder and session, so nothing carries over from one to the next. Jobs of different
// lengths show whose commands the session holds.
SharedJob jobOf(const std::vector<std::uint8_t>& commands) {
    return MakeTransportJob(MachineMode::Portrait, makeToneTable(), commands);
}

TEST(SendSession, StartsThatDoNotGoAheadLeaveNothingOpenAndAJobBeingSentAlone) {
    TempDir folder;
    SendSessionSettings noPort = silentSessionSettings(folder.path());
    noPort.openPort = [](const std::string&, PortOpenError*) { return PortHandle(); };
    SendSession closed(noPort);
    EXPECT_EQ(closed.start(jobOf(makeJob(3)), "nowhere"), StartResult::PortUnavailable);
    EXPECT_FALSE(closed.active());
    EXPECT_FALSE(closed.portOpen());
    EXPECT_FALSE(closed.job());

    SendSession session(silentSessionSettings(folder.path()));
    const auto first = makeJob(4);
    ASSERT_EQ(session.start(jobOf(first), "silent"), StartResult::Started);
    // Refused while the first job is active. The nine commands offered here differ from the first
    // job's four, so the check on job() would show a replacement.
    EXPECT_EQ(session.start(jobOf(makeJob(9)), "silent"), StartResult::AlreadySending);
    EXPECT_TRUE(session.active());
    EXPECT_EQ(session.job()->commands, first) << "the job being sent keeps its commands";
}

TEST(SendSession, ResumeResultsAndWhatBecomesOfTheRestartFile) {
    const auto tones = makeToneTable();
    const auto commands = makeJob(5);
    const std::string good = buildRestartFile(tones.data(), 7, commands.data(), commands.size());
    std::string badCommand = good;
    // The commands start at byte 105 and take 5 bytes each, so the third begins at 115 and its
    // tone is byte 116. The length stays right, so only a check of the command itself can refuse
    // the file.
    badCommand[105 + 5 * 2 + 1] = 0x1F;  // the third command's tone
    struct Row {
        const char* what;
        std::string file;  // the restart file; none when empty
        ResumeChoice choice;
        bool portOpens;
        bool sending;     // a job is being sent already
        ResumeResult result;
        int asked;        // times the operator was asked
        bool fileLeft, backupLeft, aside, active;
    };
    // The asked column shows the order inside resume: a missing, finished or damaged file and a
    // job already being sent are settled before the operator is asked, a port that does not open
    // only after. Cut at 105 the file has no commands left and counts as finished; cut at 107 it
    // ends two bytes into a command and is damaged. Only a resume that really starts turns the
    // file into restart.bak.
    const Row rows[] = {
        {"nothing to resume", "", ResumeChoice::Resume, true, false, ResumeResult::NothingToResume, 0, false,
         false, false, false},
        {"a finished job's file is deleted", good.substr(0, 105), ResumeChoice::Resume, true, false,
         ResumeResult::NothingToResume, 0, false, false, false, false},
        {"a damaged file is set aside, never sent", good.substr(0, 107), ResumeChoice::Resume, true, false,
         ResumeResult::Refused, 0, false, false, true, false},
        {"a bad command: set aside, never sent", badCommand, ResumeChoice::Resume, true, false,
         ResumeResult::Refused, 0, false, false, true, false},
        {"resumed", good, ResumeChoice::Resume, true, false, ResumeResult::Started, 1, false, true, false, true},
        {"given up: set aside, not deleted", good, ResumeChoice::SetAside, true, false, ResumeResult::GivenUp, 1,
         false, false, true, false},
        {"later: the file stays", good, ResumeChoice::Later, true, false, ResumeResult::Declined, 1, true, false,
         false, false},
        {"no port: the file stays", good, ResumeChoice::Resume, false, false, ResumeResult::PortUnavailable, 1,
         true, false, false, false},
        {"a job being sent keeps the file for later", good, ResumeChoice::Resume, true, true,
         ResumeResult::AlreadySending, 0, true, false, false, true},
    };
    for (const Row& row : rows) {
        TempDir folder;
        if (!row.file.empty()) folder.write("restart", row.file);
        SendSessionSettings settings = silentSessionSettings(folder.path());
        // Fills in the error as a real opener would, so that the row can check that it reaches
        // portError().
        if (!row.portOpens) settings.openPort = [](const std::string&, PortOpenError* error) {
            *error = {"/dev/ttyUSB7", "такого устройства нет"};
            return PortHandle();
        };
        SendSession session(settings);
        // Two commands against the five in the restart file, so the check at the end of the row
        // can tell which job the session is holding.
        const auto ownJob = makeJob(2);
        if (row.sending) {
            ASSERT_EQ(session.start(jobOf(ownJob), "silent"), StartResult::Started);
        }
        int asked = 0;
        ResumeRequest request;
        request.portName = "silent";
        // Called from within resume, before it returns, which is why it can capture locals by
        // reference and asked can be read straight afterwards.
        request.choose = [&](const RestartFileState& state) {
            ++asked;
            EXPECT_EQ(state.commandsLeft, 5) << row.what;
            return row.choice;
        };
        EXPECT_EQ(session.resume(request), row.result) << row.what;
        EXPECT_EQ(asked, row.asked) << row.what;
        EXPECT_EQ(fileExists(folder.file("restart")), row.fileLeft) << row.what;
        EXPECT_EQ(fileExists(folder.file("restart.bak")), row.backupLeft) << row.what;
        // The session remembers the name it gave the file. Under that name the bytes must be
        // exactly those found, damaged or not, so nothing is lost by setting it aside.
        EXPECT_EQ(!session.restartState().asideName.empty(), row.aside) << row.what;
        if (row.aside) {
            EXPECT_EQ(folder.read(session.restartState().asideName), row.file) << row.what;
        }
        EXPECT_EQ(session.active(), row.active) << row.what;
        if (row.result == ResumeResult::Started) {
            EXPECT_EQ(session.job()->commands, commands) << row.what;
        }
        if (row.sending) {
            EXPECT_EQ(session.job()->commands, ownJob) << row.what;
        }
        if (!row.portOpens) {
            EXPECT_EQ(session.portError().device, "/dev/ttyUSB7") << row.what;
            // The operator had already chosen to resume when the port failed, so the file must be
            // untouched for another try.
            EXPECT_EQ(folder.read("restart"), row.file) << row.what;
        }
    }
}

TEST(SendSession, AJobStartedMakesAnEarlierRestartFileNoLongerTheLastJobs) {
    TempDir folder;
    const auto tones = makeToneTable();
    const auto commands = makeJob(4);
    ASSERT_TRUE(writeRestartFile(folder.path(), tones.data(), 3, commands.data(), commands.size()));
    SendSession session(silentSessionSettings(folder.path()));
    // Read after the session was made: making one does not change whose file it is, only starting
    // a job does.
    EXPECT_TRUE(inspectRestartFile(folder.path()).lastJobs);
    ASSERT_EQ(session.start(jobOf(makeJob(2)), "silent"), StartResult::Started);
    session.stop();
    const RestartFileState found = inspectRestartFile(folder.path());
    EXPECT_EQ(found.kind, RestartFileState::Kind::Resumable) << "the file stays";
    EXPECT_FALSE(found.lastJobs) << "another job has run since: the operator is asked";
}

TEST(SendSession, APortOpenedAheadIsTheOneTheJobStartsOn) {
    TempDir folder;
    int opened = 0;
    SendSessionSettings settings = silentSessionSettings(folder.path());
    // A copy of the original opener, taken before the setting is replaced. Calling
    // settings.openPort from inside the new one would make it call itself.
    const PortOpener silent = settings.openPort;
    settings.openPort = [&](const std::string& name, PortOpenError* error) {
        ++opened;
        return silent(name, error);
    };
    SendSession session(settings);
    ASSERT_TRUE(session.openPortAhead("silent"));
    ASSERT_EQ(session.start(jobOf(makeJob(2)), "silent"), StartResult::Started);
    // Counts both steps together: one open by openPortAhead and none by start, which takes over
    // the port already held under the same name.
    EXPECT_EQ(opened, 1) << "held, not opened twice";
    session.stop();

    SendSessionSettings none = silentSessionSettings(folder.path());
    none.openPort = [](const std::string&, PortOpenError* error) {
        *error = {"/dev/ttyS4", "нет прав доступа к устройству"};
        return PortHandle();
    };
    SendSession refused(none);
    EXPECT_FALSE(refused.openPortAhead("\\\\.\\COM5"));
    // The reason comes through unchanged from the opener, and a failed attempt leaves no port
    // held.
    EXPECT_EQ(refused.portError().reason, "нет прав доступа к устройству");
    EXPECT_FALSE(refused.portOpen());
}

TEST(SendSession, AStopEndsAJobAtOnceAndLetsItsSinkGo) {
    TempDir folder;
    // Shared with the sink's deleter, which keeps its own copy and can still set the flag when the
    // last holder of the sink lets go.
    auto released = std::make_shared<bool>(false);
    NoticeQueue queue;
    SendSessionSettings settings = silentSessionSettings(folder.path());
    settings.noticeSink = [&] {
        *released = false;
        // The deleter sets the flag and frees nothing, because the queue is a local of the test.
        // The queue is declared before the session and so outlives it.
        return std::shared_ptr<TransportNoticeSink>(&queue, [released](TransportNoticeSink*) { *released = true; });
    };
    SendSession session(settings);
    ASSERT_EQ(session.start(jobOf(makeJob(3)), "silent"), StartResult::Started);
    // The silent port keeps the thread waiting for an answer byte.
    ASSERT_TRUE(queue.waitNext(5s).has_value());
    // A notice has arrived by now, so the job is really under way and its sink is in use. Without
    // that wait, the stop could come before the thread had begun to wait for an answer.
    EXPECT_FALSE(*released);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(session.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 300ms) << "a stop ends the wait for an answer";
    // Checked right after stop returns, with no further wait: by then nothing holds the sink, so
    // its owner may destroy it.
    EXPECT_TRUE(*released);
    EXPECT_FALSE(session.portOpen());
}

}  // namespace
}  // namespace melotir::test
