#pragma once
// Shared pieces of the link tests: a job of known commands, a stand-in for the
// main window's notice handling, one job run through a send session against
// the controller simulator over a real pseudo-terminal, and a port that
// never answers.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/sim/controller_simulator.h"
#include "common/clock.h"
#include "link/port_link.h"
#include "shell/send_session.h"
#include "support/temp_dir.h"

namespace melotir::test {

using Command = std::array<std::uint8_t, 5>;

// n commands as the conversion writes them: byte 0 FF, X moves of varied tone
// and length with a Y step now and then.
std::vector<std::uint8_t> makeJob(int commands);
// A device tone table with recognisable bytes.
DeviceToneBytes makeToneTable();

// Bytes 1 to 4 of each command: what the controller must execute.
std::vector<Command> commandsOf(const std::vector<std::uint8_t>& stream);
std::vector<Command> withoutSequence(const std::vector<Command>& executed);

// The notices by the protocol's pairs, as the transport tests compare them.
using NoticeKind = notice::Kind;

// Records every notice and does what the job controller does with the power
// notices: the ready notice lets the thread go on, a power loss holds it. It
// does so on the transport thread, at once, through the session's go flag.
class WindowStandIn final : public TransportNoticeSink {
public:
    std::atomic<bool> machinePowered{false};
    bool letGo = true;
    SendSession* session = nullptr;  // whose go flag follows machinePowered
    // Called on the transport thread with every notice, before the thread
    // goes on: what it does happens between two frames. Set before the start.
    std::function<void(const NoticePair&)> onNotice;

    void postNotice(const TransportNotice& notice) override;
    std::vector<NoticePair> notices() const;
    std::vector<int> errorCodes() const;
    int count(const NoticePair& notice) const;
    // The last progress value (0, n); -1 when none came.
    int lastProgress() const;
    bool waitFor(const NoticePair& notice, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    std::vector<NoticePair> notices_;
};

// One job sent to a simulator through a send session.
class JobRun {
public:
    explicit JobRun(sim::SimulatorOptions options = {}, double waitScale = 0.05);
    ~JobRun();

    sim::ControllerSimulator& sim() { return *sim_; }
    WindowStandIn& window() { return window_; }
    const TempDir& folder() const { return folder_; }
    void setPaused(bool paused) { session().setPaused(paused); }

    // Opens the port and starts the thread with the job.
    void start(std::vector<std::uint8_t> job, MachineMode mode = MachineMode::Portrait,
               std::uint8_t xyShift = 0, const DeviceToneBytes& tones = makeToneTable());
    // The job of the last start or resume, as the transport got it.
    const SharedJob& job() { return session().job(); }
    // Resumes from the restart file in the restart folder, as the program's
    // next start does.
    ResumeResult resume(MachineMode mode = MachineMode::Portrait);
    // Waits for the thread's end (or the job's stop); false on timeout.
    bool waitEnd(std::chrono::milliseconds timeout);
    void stop();
    SendSession& session();
    std::string restartPath() const;
    // Where the restart file goes; the run's own folder unless changed before start.
    void setRestartFolder(std::string folder) { restartFolder_ = std::move(folder); }

private:
    TempDir folder_;
    std::unique_ptr<sim::ControllerSimulator> sim_;
    ScaledClock clock_;
    WindowStandIn window_;
    std::string restartFolder_;
    std::unique_ptr<SendSession> session_;
};

// A port that takes every frame and never answers: a thread on it stays at
// its first poll, so a job it was given stays as it was loaded.
PortOpener silentPortOpener();
// A send session with its restart file in `folder` and the silent port.
SendSessionSettings silentSessionSettings(const std::string& folder);
// A resume in the portrait mode, kept without asking.
ResumeRequest resumeOn(const std::string& port);

// True when a restart file with commands to resume waits in `folder` (the
// check at start, which puts any other file out of the way).
bool restartWaits(const std::string& folder);

// The built run tree (MELOTIR_TREE), empty when none is given.
std::string treePath();

// A program copy of the test's own, laid out like the run tree: Bin with
// melotir-cli and the reference grays, the sample pictures and tone tables
// (cor.cor too when the tree has one). Programs run from here keep their
// conversion log and restart files in it, never in the operator's run tree.
class ProgramCopy {
public:
    ProgramCopy();
    // False (and nothing copied) when the run tree has no melotir-cli: a
    // build without Qt.
    bool ready() const { return ready_; }
    std::string cli() const { return root_.file("Bin/melotir-cli"); }
    // A file of the copy by its path in the tree ("Pictures/Портрет.bmp").
    std::string file(const std::string& relative) const { return root_.file(relative); }
    std::string path() const { return root_.path(); }
    std::string read(const std::string& relative) const { return root_.read(relative); }

private:
    TempDir root_;
    bool ready_ = false;
};

// Starts a program (argv[0] a full path) with its standard output and error
// in the given files; returns its process id.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& out, const std::string& err);

// The program's exit status, 128 when a signal ended it, or -1 when it has
// not ended within the time (it is then killed).
int waitExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace melotir::test
