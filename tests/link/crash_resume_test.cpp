// A job whose sender dies under it, resumed exactly: `melotir-cli send` is
// ended with SIGKILL (once with SIGTERM) at chosen frames of a real job
// against the controller simulator, then `melotir-cli resume` goes on from
// the send journal it left. Whatever the moment, the machine executes every
// command of the job exactly once. The cases that cannot be resumed exactly
// (a machine power-cycled meanwhile, another machine on the port, a damaged
// or foreign journal) end with exit 3 and send nothing that engraves.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "link/port_lock.h"
#include "link/send_journal.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "plate_check.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;
using Kind = sim::ReceivedFrame::Kind;

// Where the sender dies: the frame the controller has just dealt with, before
// its answer goes. Called with every frame until it says yes once.
using KillPoint = std::function<bool(const sim::ReceivedFrame& frame, const std::vector<sim::ReceivedFrame>& before)>;

int countKind(const std::vector<sim::ReceivedFrame>& frames, Kind kind) {
    int n = 0;
    for (const auto& f : frames) n += f.kind == kind;
    return n;
}

// The n-th frame of a kind (1 the first).
KillPoint nth(Kind kind, int n) {
    return [kind, n](const sim::ReceivedFrame& frame, const std::vector<sim::ReceivedFrame>& before) {
        return frame.kind == kind && countKind(before, kind) + 1 == n;
    };
}

// A data frame the controller has seen before, bytes and all: sent again.
KillPoint dataFrameAgain(int afterDataFrames = 0) {
    return [afterDataFrames](const sim::ReceivedFrame& frame, const std::vector<sim::ReceivedFrame>& before) {
        if (frame.kind != Kind::Data || countKind(before, Kind::Data) < afterDataFrames) return false;
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->kind == Kind::Data) return it->data == frame.data;
        }
        return false;
    };
}

// A poll after the machine lost its power.
KillPoint pollWithoutPower(int n) {
    return [n](const sim::ReceivedFrame& frame, const std::vector<sim::ReceivedFrame>& before) {
        if (frame.kind != Kind::Poll) return false;
        int position = -1;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i].kind == Kind::Position) position = static_cast<int>(i);
        }
        if (position < 0) return false;
        int polls = 0;
        for (std::size_t i = static_cast<std::size_t>(position); i < before.size(); ++i) {
            polls += before[i].kind == Kind::Poll;
        }
        return polls + 1 == n;
    };
}

class CrashResume : public ::testing::Test {
protected:
    void SetUp() override {
        if (!program.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
        picture = files.write("pattern.bmp", encodeBmp(patternPicture(23, 17)));
        // What the conversion gives for this picture: the SD data file holds
        // the tone table, the stream and a 5-byte end record.
        ASSERT_EQ(::mkdir(files.file("sd").c_str(), 0755), 0);
        ASSERT_EQ(run({program.cli(), "sd", picture, "--width", "6", "--height", "5", "--correction", "1000,1000",
                       "--out", files.file("sd")},
                      "sd"),
                  0);
        const std::string data = files.read("sd/sd_data.sd");
        ASSERT_GT(data.size(), 85u);
        stream.assign(data.begin() + 80, data.end() - 5);
        ASSERT_GT(stream.size() / 5, 40u) << "enough commands for a sequence wrap and a wait";
    }

    int run(const std::vector<std::string>& args, const std::string& name, std::chrono::seconds timeout = 60s) {
        return waitExit(spawnProgram(args, files.file(name + ".out"), files.file(name + ".err")), timeout);
    }
    std::vector<std::string> sendArgs(const std::string& port) const {
        return {program.cli(), "send", picture, "--width", "6", "--height", "5", "--correction", "1000,1000",
                "--port", port, "--folder", jobs.path()};
    }
    std::vector<std::string> resumeArgs() const { return {program.cli(), "resume", "--folder", jobs.path()}; }

    // Sends the job and ends the sender with `signal` at the kill point;
    // true when it was ended there.
    bool sendAndKill(sim::ControllerSimulator& machine, pid_t& sender, const KillPoint&, int signal);

    ScopedHome home;
    ProgramCopy program;
    TempDir files;
    TempDir jobs;  // where the restart file and the send journal go
    std::string picture;
    std::vector<std::uint8_t> stream;
};

// The simulator calls back on its own thread; the test's state is shared
// with it here. The sender is whoever has the machine's device open: known
// at the frame itself, however late the test's own thread got to run.
struct Killer {
    std::mutex mutex;
    KillPoint point;
    std::string device;  // resolved
    int signal = SIGKILL;
    bool done = false;
    std::vector<sim::ReceivedFrame> seen;

    void onFrame(const sim::ReceivedFrame& frame) {
        std::lock_guard lock(mutex);
        if (!done && point && point(frame, seen)) {
            done = true;
            for (const DeviceHolder& holder : findDeviceHolders(device)) ::kill(holder.pid, signal);
        }
        seen.push_back(frame);
    }

    // The sender may be reaped before this thread has let go of the lock it
    // killed under: asked without the lock, a kill looks as if it never came.
    bool fired() {
        std::lock_guard lock(mutex);
        return done;
    }
};

struct Row {
    const char* what;
    KillPoint point;
    std::function<void(sim::SimulatorOptions&)> options;
    std::function<void(sim::ControllerSimulator&)> arrange;  // before the send
    std::function<void(sim::ControllerSimulator&)> beforeResume;
    int signal = SIGKILL;
    // Killed in the data phase: the resume sends no tone table and no
    // position frame, only a poll and the announced frame on.
    bool inDataPhase = true;
};

void noOptions(sim::SimulatorOptions&) {}
void nothing(sim::ControllerSimulator&) {}

TEST_F(CrashResume, EverySenderDeathIsResumedWithEachCommandExecutedOnce) {
    auto slowMachine = [](sim::SimulatorOptions& o) {
        o.executeMs = 4;
        o.bufferCommands = 4;
    };
    auto startingMachine = [](sim::SimulatorOptions& o) { o.startingPolls = 6; };
    auto waitOnce = [](sim::ControllerSimulator& m) { m.inject(sim::Fault::WaitAnswer, 1, 6); };
    auto powerUntilRestored = [](sim::SimulatorOptions& o) { o.powerOffMs = -1; };
    auto losePower = [](sim::ControllerSimulator& m) { m.inject(sim::Fault::PowerLoss, 1, 12); };
    auto restorePower = [](sim::ControllerSimulator& m) { m.restorePower(); };
    const Row rows[] = {
        {"while waiting for the machine", nth(Kind::Poll, 2), startingMachine, nothing, nothing, SIGKILL, false},
        {"after the tone table", nth(Kind::ToneTable, 1), noOptions, nothing, nothing, SIGKILL, false},
        {"before the position frame is answered", nth(Kind::Position, 1), noOptions, nothing, nothing, SIGKILL,
         false},
        {"at the first data frame", nth(Kind::Data, 1), noOptions, nothing, nothing},
        {"at the fifth data frame", nth(Kind::Data, 5), slowMachine, nothing, nothing},
        {"at the sixteenth data frame", nth(Kind::Data, 16), noOptions, nothing, nothing},
        {"at the seventeenth: the sequence wrapped", nth(Kind::Data, 17), noOptions, nothing, nothing},
        {"at the eighteenth, after the wrap", nth(Kind::Data, 18), slowMachine, nothing, nothing},
        {"right after a wait answer", dataFrameAgain(), noOptions, waitOnce, nothing},
        {"while the last command is polled for", dataFrameAgain(30), slowMachine, nothing, nothing},
        {"after the end-of-job frame was taken", nth(Kind::EndOfJob, 1), noOptions, nothing, nothing},
        {"during a power loss", pollWithoutPower(3), powerUntilRestored, losePower, restorePower, SIGKILL, false},
        {"told to end (SIGTERM) mid-job", nth(Kind::Data, 9), noOptions, nothing, nothing, SIGTERM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove_all(jobs.path());
        std::filesystem::create_directories(jobs.path());
        Killer killer;
        killer.point = row.point;
        killer.signal = row.signal;
        sim::SimulatorOptions options;
        options.linkPath = jobs.file("controller");
        row.options(options);
        options.onFrame = [&killer](const sim::ReceivedFrame& frame, std::size_t) { killer.onFrame(frame); };
        sim::ControllerSimulator machine(options);
        ASSERT_TRUE(machine.start());
        killer.device = std::filesystem::canonical(machine.devicePath()).string();
        row.arrange(machine);
        const pid_t sender =
            spawnProgram(sendArgs(machine.devicePath()), files.file("send.out"), files.file("send.err"));
        const int ended = waitExit(sender, 60s);
        ASSERT_TRUE(killer.fired()) << "the sender got past the kill point (exit " << ended
                                 << "): " << files.read("send.out") << files.read("send.err");
        if (row.signal == SIGKILL) {
            EXPECT_EQ(ended, 128);
        } else {
            EXPECT_EQ(ended, 1) << "a clean end that leaves the journal";
        }
        ASSERT_TRUE(machine.waitForHangUp(5000));
        ASSERT_EQ(inspectSendJournal(jobs.path()).kind, FoundJournal::Kind::Resumable)
            << "a job the sender died under leaves its journal";
        row.beforeResume(machine);
        const std::size_t framesBefore = machine.frames().size();

        // The next start: no port given, the journal's own is used.
        EXPECT_EQ(run(resumeArgs(), "resume"), 0) << files.read("resume.err");
        const auto frames = machine.frames();
        bool positioned = false;
        for (std::size_t i = framesBefore; i < frames.size(); ++i) {
            positioned = positioned || frames[i].kind == Kind::ToneTable || frames[i].kind == Kind::Position;
        }
        EXPECT_EQ(positioned, !row.inDataPhase) << "the machine kept its place in the data phase";
        EXPECT_TRUE(machine.jobEnded());
        EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(stream)) << "every command executed once";
        EXPECT_EQ(inspectSendJournal(jobs.path()).kind, FoundJournal::Kind::None) << "a finished job's journal goes";
        EXPECT_FALSE(fileExists(restartFilePath(jobs.path())));
        machine.stop();
    }
}

// Killed before it opened the port (or before anything reached the
// machine): there is nothing to resume, or the job starts again from its
// first poll; either way the plate is the job's.
TEST_F(CrashResume, ASenderKilledBeforeAnythingWasSentLeavesNothingThatEngraves) {
    sim::SimulatorOptions options;
    options.linkPath = jobs.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    const pid_t sender = spawnProgram(sendArgs(machine.devicePath()), files.file("send.out"), files.file("send.err"));
    ::kill(sender, SIGKILL);
    EXPECT_EQ(waitExit(sender, 10s), 128);
    EXPECT_TRUE(machine.executed().empty());
    const int resumed = run(resumeArgs(), "resume");
    if (resumed != 0) {
        EXPECT_NE(files.read("resume.err").find("nothing to resume"), std::string::npos) << files.read("resume.err");
        ASSERT_EQ(run(sendArgs(machine.devicePath()), "send2"), 0) << files.read("send2.err");
    }
    EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(stream));
}

// The machine is not the one the job was left on, in the state it was left:
// the job cannot go on exactly. Exit 3, the reason in words, nothing sent
// that engraves, and the journal kept.
TEST_F(CrashResume, AMachineThatIsNotAsItWasLeftIsNotResumed) {
    struct Case {
        const char* what;
        std::function<void(std::unique_ptr<sim::ControllerSimulator>&, const std::string& link)> meanwhile;
        const char* reason;
    };
    const Case cases[] = {
        {"it was switched off and on (its count starts again)",
         [](std::unique_ptr<sim::ControllerSimulator>& m, const std::string&) {
             m->cutPower();
             // Back after the simulator's power-off time (300 ms).
             std::this_thread::sleep_for(400ms);
         },
         "включали заново"},
        {"another machine on the port",
         [](std::unique_ptr<sim::ControllerSimulator>& m, const std::string& link) {
             m.reset();
             sim::SimulatorOptions fresh;
             fresh.linkPath = link;
             fresh.startingPolls = 0;
             m = std::make_unique<sim::ControllerSimulator>(fresh);
             ASSERT_TRUE(m->start());
         },
         "другой станок"},
        {"its power is still off",
         [](std::unique_ptr<sim::ControllerSimulator>& m, const std::string&) { m->cutPower(); },
         "нет внешнего питания"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(jobs.path());
        std::filesystem::create_directories(jobs.path());
        Killer killer;
        killer.point = nth(Kind::Data, 20);
        sim::SimulatorOptions options;
        options.linkPath = jobs.file("controller");
        options.onFrame = [&killer](const sim::ReceivedFrame& frame, std::size_t) { killer.onFrame(frame); };
        if (std::string(c.reason) == "нет внешнего питания") options.powerOffMs = -1;
        auto machine = std::make_unique<sim::ControllerSimulator>(options);
        ASSERT_TRUE(machine->start());
        killer.device = std::filesystem::canonical(machine->devicePath()).string();
        const pid_t sender =
            spawnProgram(sendArgs(machine->devicePath()), files.file("send.out"), files.file("send.err"));
        EXPECT_EQ(waitExit(sender, 60s), 128);
        ASSERT_TRUE(machine->waitForHangUp(5000));
        const std::string journal = jobs.read(kSendJournalFileName);
        c.meanwhile(machine, jobs.file("controller"));
        const std::size_t executedBefore = machine->executed().size();
        const std::size_t framesBefore = machine->frames().size();
        EXPECT_EQ(run(resumeArgs(), "resume"), 3) << files.read("resume.out") << files.read("resume.err");
        EXPECT_NE(files.read("resume.err").find("нельзя продолжить точно"), std::string::npos)
            << files.read("resume.err");
        EXPECT_NE(files.read("resume.err").find(c.reason), std::string::npos) << files.read("resume.err");
        EXPECT_EQ(machine->executed().size(), executedBefore) << "nothing was executed";
        for (std::size_t i = framesBefore; i < machine->frames().size(); ++i) {
            const Kind kind = machine->frames()[i].kind;
            EXPECT_TRUE(kind == Kind::Poll) << "only a poll was sent, no frame " << static_cast<int>(kind);
        }
        EXPECT_EQ(jobs.read(kSendJournalFileName), journal) << "the journal is kept as it was";
        machine.reset();
    }
}

TEST_F(CrashResume, ADamagedOrForeignJournalIsSetAsideAndNeverSent) {
    sim::SimulatorOptions options;
    options.linkPath = jobs.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    // A whole journal of a job, then spoilt in two ways.
    const auto job = MakeTransportJob(MachineMode::Portrait, makeToneTable(), stream);
    JournalState state;
    state.phase = JournalPhase::Data;
    state.announced.kind = AnnouncedFrame::Kind::Data;
    state.announced.index = 3;
    state.announced.bytes = {0xA3, stream[16], stream[17], stream[18], stream[19]};
    state.executedAnswered = 2;
    const std::string whole = buildSendJournal(*job, {}, machine.devicePath(), state);
    std::string foreign = whole;
    foreign[16] = 9;  // the format's version
    std::string spoilt = whole;
    spoilt[200] ^= 0x40;  // a byte of the job: its check fails
    for (const auto& [what, bytes, exit] :
         {std::tuple{"a journal of another version", foreign, 3}, std::tuple{"a damaged journal", spoilt, 3}}) {
        SCOPED_TRACE(what);
        ASSERT_TRUE(writeFileAtomically(jobs.file(kSendJournalFileName), bytes));
        EXPECT_EQ(run(resumeArgs(), "resume"), exit) << files.read("resume.err");
        EXPECT_NE(files.read("resume.err").find("не будет отправлен"), std::string::npos) << files.read("resume.err");
        EXPECT_FALSE(fileExists(jobs.file(kSendJournalFileName))) << "set aside";
        EXPECT_TRUE(machine.frames().empty()) << "nothing sent";
        for (const auto& entry : std::filesystem::directory_iterator(jobs.path())) {
            if (entry.path().filename().string().rfind("send.journal-", 0) == 0) std::filesystem::remove(entry);
        }
    }
}

}  // namespace
}  // namespace melotir::test
