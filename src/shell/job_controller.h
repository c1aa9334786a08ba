#pragma once
// The job controller: one job's life from the operator's start to its end,
// apart from any window. It owns the sending part of the session state record
// (JobStatus), the send session (port, transport thread, restart file), the
// rules that read the transport's notices, the end and resume timers, the
// power countdown and the decisions around a restart file. Front ends (the
// window, `melotir-cli send/resume`, and whatever watches a job) give it
// commands and observe its job events; none of them decides a phase.
//
//   front end ──commands──▶ JobController ──JobSettings──▶ SendSession ──▶ TThreadTransport
//       ▲                        │  ▲                                         │
//       └────── JobEvent ────────┘  └──────── TransportNotice (posted) ───────┘
//
// Threads: everything here runs on the thread of the TaskRunner it is given
// (the window's event loop, or the command line's loop). The transport posts
// its notices to that runner and never waits; a notice of a job that has
// stopped meanwhile is dropped. Observers are called on the same thread, in
// the order they were added, one event at a time.
//
// What the operator must answer (a box after a notice, the question before
// breaking a job off, the questions around a restart file) goes through the
// OperatorPrompts it is given: a message box in the window, a line on
// standard error in the command line.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/clock.h"
#include "common/operator_prompts.h"
#include "common/task_runner.h"
#include "link/restart_file.h"
#include "link/transport_job.h"
#include "link/transport_notices.h"
#include "link/job_description.h"
#include "shell/job_status.h"
#include "shell/send_session.h"

namespace melotir {

namespace job_event {

// A job has started (resumed: what was left of an interrupted one).
struct Started {
    SharedJob job;
    std::string portName;
    bool resumed = false;
    JobDescription description;
};
// The machine took the tone table in the job's mode: commands go out.
struct ToneTableTaken {
    MachineMode mode = MachineMode::Portrait;
};
// The machine has executed `executed` of the job's `total` commands.
struct Progress {
    std::int64_t executed = 0;
    std::int64_t total = 0;
};
// Every command is executed; the end of the job is not yet taken.
struct AllExecuted {
    std::int64_t total = 0;
};
// The machine asks to wait (its buffer is full), and takes frames again.
struct Wait {};
struct WaitOver {};
// Trouble on the line or at the machine; the transport keeps trying.
struct LinkError {
    TransportError code = TransportError::Unknown;
    std::int32_t errorCount = 0;
};
// The machine lost its external power. The countdown to the switch-off
// starts at `countdownMs` (none when this front end has no limit).
struct PowerLost {
    std::optional<std::int32_t> countdownMs;
};
struct PowerCountdown {
    std::int32_t leftMs = 0;
};
// The machine is ready again (also at the start of a job).
struct PowerBack {};
struct Paused {};
struct Continued {};
// How a job ended. After each of these the controller is idle again.
struct Finished {
    std::int64_t total = 0;
};
struct BrokenOff {
    std::int64_t executed = 0;
    std::int64_t total = 0;
};
struct Failed {
    std::string reason;  // the box the operator was shown
    std::int64_t executed = 0;
    std::int64_t total = 0;
};
// The power stayed off longer than the limit: the job is stopped, its
// restart file stays for the next start.
struct PowerGaveOut {
    std::int64_t executed = 0;
    std::int64_t total = 0;
};
// The program ends under the job (told to by the system, not the operator):
// the transport stops and the send journal stays for the next start.
struct Interrupted {
    std::int64_t executed = 0;
    std::int64_t total = 0;
};
// A job taken over from the send journal of a dead run could not go on
// exactly; nothing that engraves was sent and the journal stays.
struct ResumeRefused {
    std::string reason;  // in the operator's words
};
// The send journal cannot be written: a crash from now on cannot be resumed.
struct JournalLost {};
// The computer is being switched off; ProgramEnding follows ten seconds later.
struct SwitchingOff {};
struct ProgramEnding {};
// An interrupted job was found at start, left by a power loss at the machine
// (its restart file) or by a crash of the program or the computer (its send
// journal): it is resumed when the announcement's time has run out
// (ResumeCountdown every second, ResumeStarting, then the resume).
struct InterruptedJobFound {
    enum class Source { RestartFile, SendJournal } source = Source::RestartFile;
    RestartFileState found;      // RestartFile
    JobDescription description;  // what the job is, when it is known
    std::int64_t executed = 0;   // commands executed of it (the journal's count)
    std::int64_t total = 0;      // commands in all (the restart file's: those left)
    std::int64_t stoppedAt = 0;  // seconds since 1970
};
struct ResumeCountdown {
    std::int64_t secondsLeft = 0;  // until the resume runs
};
struct ResumeStarting {};
// Whether an interrupted job waits to be resumed later (from the menu).
struct InterruptedJobWaits {
    bool waits = false;
};

}  // namespace job_event

using JobEvent =
    std::variant<job_event::Started, job_event::ToneTableTaken, job_event::Progress, job_event::AllExecuted,
                 job_event::Wait, job_event::WaitOver, job_event::LinkError, job_event::PowerLost,
                 job_event::PowerCountdown, job_event::PowerBack, job_event::Paused, job_event::Continued,
                 job_event::Finished, job_event::BrokenOff, job_event::Failed, job_event::PowerGaveOut,
                 job_event::SwitchingOff, job_event::ProgramEnding, job_event::InterruptedJobFound,
                 job_event::ResumeStarting, job_event::InterruptedJobWaits, job_event::Interrupted,
                 job_event::ResumeRefused, job_event::JournalLost, job_event::ResumeCountdown>;

// A short name of the event, for logs and tests ("Started", "Progress" ...).
const char* JobEventName(const JobEvent& event);

struct JobControllerSettings {
    std::string restartFolder;  // ends in '/': where a power loss leaves the restart file
    PortOpener openPort;        // CreateCommPort when empty
    TransportFactory transport;  // the transport thread when empty
    // The longest time without external power before the job is stopped and
    // the computer switched off; none: wait for the power as long as it takes.
    std::optional<std::int32_t> powerLossLimitMs;
    bool switchOffAfterJob = false;  // "Отключение питания компьютера"
    bool autoResume = false;         // "Автостарт гравировки": resume without asking
    bool sendJournal = true;         // keep a send journal so that a crash can be resumed
    // The port and mode of an announced resume, asked for when it runs.
    std::function<std::string()> resumePort;
    std::function<MachineMode()> resumeMode;
    // Before the computer is switched off: the front end saves what it keeps.
    std::function<void()> saveSettings;
    // Asks the system to power the computer off.
    std::function<void()> switchOff;
};

using InterruptedJobFound_Source = job_event::InterruptedJobFound::Source;

class JobController {
public:
    // The fixed intervals of the controller's timers, in the clock's milliseconds.
    static constexpr std::int64_t kEndDelayMs = 10;
    static constexpr std::int64_t kCountdownStepMs = 1000;
    static constexpr std::int64_t kProgramEndDelayMs = 10000;
    static constexpr std::int64_t kAnnouncementMs = 20000;
    static constexpr std::int64_t kControllerStartMs = 20000;

    JobController(JobControllerSettings settings, TaskRunner& runner, OperatorPrompts& prompts,
                  const Clock& clock = programClock());
    // A job still being sent is stopped; nothing is published any more.
    ~JobController();
    JobController(const JobController&) = delete;
    JobController& operator=(const JobController&) = delete;

    using Observer = std::function<void(const JobEvent&)>;
    // Adds an observer; the number to forget it by.
    int observe(Observer observer);
    void forget(int observerId);

    // ---- Commands

    // Opens and holds the port for the job about to be started, so that a
    // port that cannot be had is known before a long conversion. False after
    // the box saying why.
    bool holdPort(const std::string& portName);
    void releasePort();
    // Starts a job on the port (the held one when it is that). Every failure
    // is told in its box; nothing is left open.
    StartResult start(SharedJob job, const std::string& portName, JobDescription description = {});
    // The transport stops before its next frame, and goes on.
    void pause();
    void continueJob();
    // Breaks the job off; with `ask`, only when the operator says so. True
    // when no job is being sent any more.
    bool breakOff(bool ask = true);
    // The front end is about to close: true when it may (no job, or the
    // operator agreed to break it off). The job itself is stopped by shutDown.
    bool closeRequested();
    // The hand-over: the machine is ready and the transport may go on. The
    // controller gives it itself when the machine reports itself ready.
    void machineReady();
    // The front end ends: timers stop, a job being sent is stopped (broken
    // off: the operator agreed to close over it), nothing more is published.
    void shutDown();
    // The program ends under the job on the system's word (a log-out, a
    // system update): the transport stops, the send journal stays.
    void leave();

    // At the first start of the window: a restart file that cannot be
    // resumed is set aside with a message; one that can is announced and
    // resumed kAnnouncementMs + kControllerStartMs later.
    void announceInterruptedJob();
    // The announced resume, with its questions (none with autoResume).
    ResumeResult resumeInterruptedJob();
    // The announced resume at once, or not now (it then waits in the menu).
    void resumeAnnouncedNow();
    void postponeResume();
    // "Продолжить прерванную гравировку": asks first.
    ResumeResult resumeFromMenu();
    // The command line's resume: no question, on the port and mode given
    // (the send journal's own port when `portName` is empty).
    ResumeResult resumeNow(const std::string& portName, MachineMode mode);
    // What the last resume found of the send journal.
    const FoundJournal& journalState() const { return session_.journalState(); }

    // ---- Settings that change while the program runs

    void setPowerLossLimit(std::optional<std::int32_t> limitMs) { settings_.powerLossLimitMs = limitMs; }
    void setSwitchOffAfterJob(bool on) { settings_.switchOffAfterJob = on; }
    void setAutoResume(bool on) { settings_.autoResume = on; }
    // What carries the jobs started from now, and opens their ports: a
    // test's stand-ins in place of the transport thread and the serial ports.
    void useTransport(TransportFactory factory, PortOpener openPort) {
        session_.setTransport(std::move(factory), std::move(openPort));
    }

    // ---- What a front end reads

    const JobStatus& status() const { return status_; }
    // The job being sent (or loaded by the last resume); none when idle.
    const SharedJob& job() const { return session_.job(); }
    const std::string& portName() const { return session_.portName(); }
    // What the front end said of the job being sent (or the last one).
    const JobDescription& description() const { return description_; }
    const PortOpenError& portError() const { return session_.portError(); }
    const RestartFileState& restartState() const { return session_.restartState(); }
    // True when the transport has ended by itself (the job's end is coming).
    bool transportEnded() const { return session_.finished(); }
    // An announced resume is waiting for its time.
    bool resumeAnnounced() const;
    bool restartFilePending() const { return session_.restartFilePending(); }
    const Clock& clock() const { return clock_; }
    TaskRunner& runner() { return runner_; }

private:
    struct Life;

    JobControllerSettings settings_;
    TaskRunner& runner_;
    OperatorPrompts& prompts_;
    const Clock& clock_;
    SendSession session_;
    JobStatus status_;
    JobDescription description_;
    std::string failure_;  // the box that ends the job, once the end timer fires
    std::shared_ptr<Life> life_;
    std::uint64_t generation_ = 0;  // of the job being sent; older notices are dropped
    std::vector<std::pair<int, Observer>> observers_;
    int nextObserverId_ = 1;
    bool shutDown_ = false;

    std::unique_ptr<Timer> endTimer_;        // ErTimer
    std::unique_ptr<Timer> countdownTimer_;  // ExtPowerTimer
    std::unique_ptr<Timer> terminateTimer_;  // TerminateTimer
    std::unique_ptr<Timer> announceTimer_;   // RestrtGravTimer
    std::unique_ptr<Timer> resumeWaitTimer_; // the controller's start-up after its power came back
    std::unique_ptr<Timer> countdownShown_;  // a second of the announced resume
    std::int64_t resumeDueMs_ = 0;           // when the announced resume runs, on the clock
    InterruptedJobFound_Source announcedSource_ = InterruptedJobFound_Source::RestartFile;

    void publish(const JobEvent& event);
    std::shared_ptr<TransportNoticeSink> makeSink();
    void takeNotice(std::uint64_t generation, const TransportNotice& notice);
    void beginSending(bool resumed, bool inDataPhase = false);
    void endJobByTimer();
    void stopSending(JobOutcome outcome, std::string reason);
    void countdownStep();
    void switchOffComputer();
    void announcementOver();
    void cancelAnnouncedResume();
    ResumeResult takeResumeResult(ResumeResult result, const std::string& portName);
    // The send journal's resume, its boxes told as a restart file's are.
    ResumeResult resumeJournal(const std::string& portName, bool tell);
    // The same, asking the operator first when `ask`.
    ResumeResult resumeJournalAsking(bool ask);
    void showCountdown();
    void recheckWaitingJob();
};

}  // namespace melotir
