#pragma once
// Shared pieces of the link tests: a job of known commands, a stand-in for the
// main window's notice handling, and one transport run against the
// controller simulator over a real pseudo-terminal.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/sim/controller_simulator.h"
#include "link/transport_thread.h"
#include "support/temp_dir.h"

namespace melotir::test {

using Command = std::array<std::uint8_t, 5>;

// n commands as the conversion writes them: byte 0 FF, X moves of varied tone
// and length with a Y step now and then.
std::vector<std::uint8_t> makeJob(int commands);
// A device tone table with recognisable bytes.
std::array<std::uint8_t, 80> makeToneTable();

// Bytes 1 to 4 of each command: what the controller must execute.
std::vector<Command> commandsOf(const std::vector<std::uint8_t>& stream);
std::vector<Command> withoutSequence(const std::vector<Command>& executed);

// Records every notice and does what the window does with the power notices:
// the ready notice lets the thread go on, a power loss holds it.
class WindowStandIn final : public TransportNoticeSink {
public:
    std::atomic<bool> machinePowered{false};
    bool letGo = true;

    void postNotice(const TransportNotice& notice) override;
    std::vector<TransportNotice> notices() const;
    std::vector<int> errorCodes() const;
    int count(const TransportNotice& notice) const;
    // The last progress value (0, n); -1 when none came.
    int lastProgress() const;
    bool waitFor(const TransportNotice& notice, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    std::vector<TransportNotice> notices_;
};

// One job sent to a simulator through the transport thread.
class JobRun {
public:
    explicit JobRun(sim::SimulatorOptions options = {}, double waitScale = 0.05);
    ~JobRun();

    sim::ControllerSimulator& sim() { return *sim_; }
    WindowStandIn& window() { return window_; }
    const TempDir& folder() const { return folder_; }
    std::atomic<bool>& pause() { return pause_; }

    // Opens the port and starts the thread with the job.
    void start(std::vector<std::uint8_t> job, std::int32_t mode = kModePortrait,
               std::uint8_t xyShift = 0, const std::array<std::uint8_t, 80>& tones = makeToneTable());
    // Waits for the thread's end; false on timeout.
    bool waitEnd(std::chrono::milliseconds timeout);
    void stop();
    TThreadTransport& transport() { return *transport_; }
    std::vector<std::uint8_t>& stream() { return stream_; }
    std::string restartPath() const;
    // Where the restart file goes; the run's own folder unless changed before start.
    void setRestartFolder(std::string folder) { restartFolder_ = std::move(folder); }

private:
    TempDir folder_;
    std::unique_ptr<sim::ControllerSimulator> sim_;
    double waitScale_;
    WindowStandIn window_;
    std::atomic<bool> pause_{false};
    PortHandle port_;
    std::vector<std::uint8_t> stream_;
    std::array<std::uint8_t, 80> tones_{};
    std::unique_ptr<TThreadTransport> transport_;
    std::string restartFolder_;
};

// Starts a program (argv[0] a full path) with its standard output and error
// in the given files; returns its process id.
pid_t spawnProgram(const std::vector<std::string>& args, const std::string& out, const std::string& err);

// The program's exit status, 128 when a signal ended it, or -1 when it has
// not ended within the time (it is then killed).
int waitExit(pid_t pid, std::chrono::milliseconds timeout);

}  // namespace melotir::test
