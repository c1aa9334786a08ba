#pragma once
// The mechanics of one job on its way to the controller: the port cell, the
// transport thread, the sink its notices go to, the pause and go flags, and
// the job being sent (a shared read-only value). It opens ports, starts a job
// or loads one from the restart file and starts it, pauses and stops it, and
// tells its results as enums. What a notice means and when a job ends is the
// job controller's (shell/job_controller.h), which owns one session.
//
// Threads: the session is used from one thread (the controller's). The
// transport thread reads the job and the two flags, replaces the port cell
// when it reopens the port, and posts to the sink. The flags are atomics;
// stop() asks the thread to end, which ends every wait at once, and joins it
// before anything it uses is let go.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/port_link.h"
#include "link/restart_file.h"
#include "link/serial_port.h"
#include "link/transport_job.h"
#include "link/transport_notices.h"
#include "link/transport_thread.h"
#include "tones/tone_settings.h"

namespace melotir {

// Makes the sink of one job. It lives from the job's start until it stops, so
// a sink that queues its notices elsewhere can drop whatever of a stopped job
// is still queued when it is released.
using NoticeSinkFactory = std::function<std::shared_ptr<TransportNoticeSink>()>;

struct SendSessionSettings {
    std::string restartFolder;  // ends in '/': where a power loss leaves the restart file
    const Clock* clock = &programClock();  // the transport's fixed waits
    PortOpener openPort;           // CreateCommPort when empty; also what a reconnect uses
    NoticeSinkFactory noticeSink;  // empty: notices are dropped
    TransportFactory transport;    // empty: the transport thread
};

enum class StartResult {
    Started,
    AlreadySending,   // a job is being sent; it goes on untouched
    PortUnavailable,  // the port cannot be opened
    ThreadFailed,     // no thread could be made; nothing is left open
};

enum class ResumeResult {
    Started,          // what was left of the job is being sent
    AlreadySending,   // a job is being sent: its commands, tones and port stay, the file stays
    NothingToResume,  // no restart file with a command left in it
    Refused,          // the file cannot be resumed: set aside, never sent (see restartState())
    Declined,         // the operator wants it later: the file stays as it is
    GivenUp,          // the operator let the job go: the file is set aside, not deleted
    Unreadable,       // the file could not be read after all
    OutOfMemory,      // the file is too large to load; it stays
    PortUnavailable,  // the port cannot be opened (see portError()); the file stays
    ThreadFailed,     // loaded, but no thread could be made
};

// What the operator makes of a restart file.
enum class ResumeChoice {
    Resume,    // send what is left of it
    SetAside,  // not this job: keep the file aside, renamed after its date
    Later,     // leave it where it is, to be resumed later
};

struct ResumeRequest {
    std::string portName;
    MachineMode mode = MachineMode::Portrait;  // the mode the machine must answer
    // Asked once a resumable file is found, before the port is opened, with
    // what the file holds. Empty: the job is resumed without asking.
    std::function<ResumeChoice(const RestartFileState&)> choose;
};

class SendSession {
public:
    explicit SendSession(SendSessionSettings settings);
    // A job still being sent is stopped first.
    ~SendSession();
    SendSession(const SendSession&) = delete;
    SendSession& operator=(const SendSession&) = delete;

    // Opens a port and holds it for the job start() is given next, so that a
    // port that cannot be had is known before a long conversion. False when
    // it cannot be opened (see portError()); a port already held is let go.
    bool openPortAhead(const std::string& portName);
    // Lets a port held for a job that is not going to start go.
    void releasePort();

    // Opens the port (unless it is held already) and starts the thread with
    // the job. The go flag is down: the thread waits at its hand-over until
    // the machine is known to be ready (setMachineReady). The pause flag is
    // as it was (clear after every stop), so a job can be started paused.
    StartResult start(SharedJob job, const std::string& portName);

    // True when a restart file with commands to resume waits in the restart
    // folder; nothing is changed.
    bool restartFilePending() const;
    // The check at start (see checkRestartFile in link/restart_file.h): a
    // file that cannot be resumed is put out of the way, and what was found
    // is told.
    RestartFileState checkRestartFile();
    // Resumes the interrupted job: checks the file, asks `choose`, opens the
    // port, loads the file (backed up and deleted) and starts it with the
    // file's tone table and nXYShift. Until the job has started the file
    // stays, unless it is set aside.
    ResumeResult resume(const ResumeRequest& request);
    // What the last check or resume found in the restart file.
    const RestartFileState& restartState() const { return restartState_; }

    void setPaused(bool paused) { pause_.store(paused); }
    bool paused() const { return pause_.load(); }

    // The go flag: once set the thread goes on from its hand-over; the
    // controller takes it down again at a power loss.
    void setMachineReady(bool ready) { go_.store(ready); }
    bool machineReady() const { return go_.load(); }

    // Ends the job: the thread is stopped and joined, the sink dropped, the
    // port closed, the commands released and the pause flag cleared. True
    // when a job was running.
    bool stop();

    // Why the port of the last start or resume that found it unavailable
    // could not be opened.
    const PortOpenError& portError() const { return portError_; }

    bool active() const { return transport_ != nullptr; }  // started and not yet stopped
    bool finished() const;                                   // the thread has ended by itself
    bool portOpen() const { return port_ != nullptr; }
    // The job being sent, or the one loaded by the last resume; none once
    // it has stopped or could not start.
    const SharedJob& job() const { return job_; }
    const std::string& portName() const { return portName_; }

    // What starts the transport of the jobs started from now, and opens
    // their ports (tests put stand-ins here).
    void setTransport(TransportFactory factory, PortOpener openPort) {
        settings_.transport = std::move(factory);
        settings_.openPort = std::move(openPort);
    }

private:
    PortHandle openPort(const std::string& portName);
    StartResult run(PortHandle port);

    SendSessionSettings settings_;
    SharedJob job_;
    std::string portName_;
    PortHandle port_;
    PortHandle heldPort_;  // opened ahead for the next start
    std::string heldPortName_;
    PortOpenError portError_;
    RestartFileState restartState_;
    std::atomic<bool> pause_{false};
    std::atomic<bool> go_{false};
    std::shared_ptr<TransportNoticeSink> sink_;
    // Last: it goes first, while everything the thread uses is still there.
    std::unique_ptr<TransportRun> transport_;
};

}  // namespace melotir
