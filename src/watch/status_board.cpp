/*
 * Turns the controller's events into one snapshot and a short list of named events, both guarded
 * by mutex_. attach hooks take up as the observer; take changes the snapshot by the kind of event,
 * refreshes the link and power fields, raises the version, records a named event if there is one
 * and wakes the waiters. Readers on other threads wait in waitForChange for a new version and then
 * fetch copies through snapshot or eventsAfter.
 */
#include "common/overloaded.h"
#include "watch/status_board.h"

#include <chrono>
#include <utility>

namespace melotir::watch {

StatusBoard::StatusBoard(std::string machineName, const Clock& clock) : clock_(clock) {
    snapshot_.machine = std::move(machineName);
    snapshot_.updatedUnixMs = UnixNowMs();
}

// Detaching first means no further event comes from the controller; closing then wakes the
// waiters. It does not wait for them to leave, so threads using the board must have ended before
// it goes.
StatusBoard::~StatusBoard() {
    detach();
    close();
}

void StatusBoard::attach(JobController& controller) {
    // Keeps the board to one observer at a time: attaching again first gives up the old one.
    detach();
    controller_ = &controller;
    // The observer holds plain references to the board and the controller, so both must live until
    // detach.
    observerId_ = controller.observe([this, &controller](const JobEvent& event) {
        take(event, controller.status(), controller.description());
    });
    // A job already being sent is shown from now on as it stands.
    if (controller.status().sending && controller.job()) {
        // Goes through take like a real start, so it also records "JobStarted", and the job's
        // start time is the moment of attaching.
        take(job_event::Started{controller.job(), controller.portName(), controller.status().resumed,
                                controller.description()},
             controller.status(), controller.description());
        // Progress moves the state from WaitingMachine to Engraving, so it is left out while the
        // tone table is still being sent.
        if (controller.status().sendPhase != SendPhase::ToneTable) {
            take(job_event::Progress{controller.status().executedCommands(), controller.status().totalCommands()},
                 controller.status(), controller.description());
        }
    }
}

void StatusBoard::detach() {
    if (controller_) controller_->forget(observerId_);
    controller_ = nullptr;
}

void StatusBoard::setMachine(std::string name) {
    std::lock_guard lock(mutex_);
    snapshot_.machine = std::move(name);
    ++snapshot_.version;
    changed_.notify_all();
}

// Call it with mutex_ held and after the snapshot is complete, since the event keeps a copy.
// Sequences go on when old events are dropped: after 300 events the oldest kept is number 45.
void StatusBoard::record(const char* name) {
    BoardEvent event;
    event.sequence = nextSequence_++;
    event.name = name;
    event.snapshot = snapshot_;
    event.atMs = clock_.nowMs();
    events_.push_back(std::move(event));
    while (events_.size() > kKeptEvents) events_.pop_front();
}

void StatusBoard::take(const JobEvent& event, const JobStatus& status, const JobDescription& description) {
    using namespace job_event;
    const std::int64_t now = clock_.nowMs();
    std::lock_guard lock(mutex_);
    WatchSnapshot& s = snapshot_;
    // Where a running job stands once it is neither paused nor without power.
    const auto running = [&status] {
        return status.sendPhase == SendPhase::ToneTable ? WatchState::WaitingMachine : WatchState::Engraving;
    };
    const char* named = nullptr;
    // Stays true for the kinds listed below, even those with an empty body, such as Wait, whose
    // news is in the link fields. Only the catch-all, chosen when no listed type matches, clears
    // it.
    bool changed = true;
    std::visit(Overloaded{
                   [&](const Started& started) {
                       s.state = WatchState::WaitingMachine;
                       s.picture = description.pictureName;
                       s.widthMm = description.widthMm;
                       s.heightMm = description.heightMm;
                       s.estimatedSeconds = description.estimatedSeconds;
                       s.job = started.job;
                       // The job's own count is preferred; the controller's figure serves only
                       // when the event carries no job.
                       s.total = started.job ? started.job->commandCount() : status.totalCommands();
                       s.executed = 0;
                       s.resumed = started.resumed;
                       s.reason.clear();
                       s.powerOffLeftMs.reset();
                       s.startedMs = now;
                       s.endedMs.reset();
                       sawPowerLoss_ = false;
                       named = "JobStarted";
                   },
                   [&](const ToneTableTaken&) {
                       // Only a waiting job moves on; one that is paused or without power keeps
                       // that state. Progress follows the same rule.
                       if (s.state == WatchState::WaitingMachine) s.state = WatchState::Engraving;
                   },
                   [&](const Progress& p) {
                       s.executed = p.executed;
                       s.total = p.total;
                       if (s.state == WatchState::WaitingMachine) s.state = WatchState::Engraving;
                   },
                   [&](const AllExecuted& a) { s.executed = s.total = a.total; },
                   [&](const PowerLost& lost) {
                       s.state = WatchState::PowerLost;
                       s.powerOffLeftMs = lost.countdownMs;
                       sawPowerLoss_ = true;
                       named = "PowerLost";
                   },
                   [&](const PowerCountdown& countdown) { s.powerOffLeftMs = countdown.leftMs; },
                   [&](const PowerBack&) {
                       s.powerOffLeftMs.reset();
                       // A pause can have come during the outage, so the controller's status
                       // decides: Paused if it still holds, else waiting or engraving by the send
                       // phase.
                       if (s.state == WatchState::PowerLost) s.state = status.paused ? WatchState::Paused : running();
                       // The machine reports itself ready at every start too; that is no news.
                       if (sawPowerLoss_) named = "PowerBack";
                       sawPowerLoss_ = false;
                   },
                   [&](const Paused&) {
                       // Lost power outranks a pause in the state shown, yet the event is still
                       // named. PowerBack brings the pause to light later.
                       if (s.state != WatchState::PowerLost) s.state = WatchState::Paused;
                       named = "Paused";
                   },
                   [&](const Continued&) {
                       if (s.state == WatchState::Paused) s.state = running();
                       named = "Resumed";
                   },
                   [&](const Finished& f) {
                       s.state = WatchState::Finished;
                       s.executed = s.total = f.total;
                       named = "JobFinished";
                   },
                   [&](const BrokenOff& b) {
                       s.state = WatchState::BrokenOff;
                       s.executed = b.executed;
                       s.total = b.total;
                       named = "JobBrokenOff";
                   },
                   [&](const Failed& f) {
                       s.state = WatchState::Failed;
                       s.executed = f.executed;
                       s.total = f.total;
                       s.reason = f.reason;
                       named = "JobFailed";
                   },
                   // Nobody chose to stop it: for the shop it is a job that failed,
                   // though its restart file waits for the power.
                   [&](const PowerGaveOut& p) {
                       s.state = WatchState::Failed;
                       s.executed = p.executed;
                       s.total = p.total;
                       s.reason = "power";
                       named = "JobFailed";
                   },
                   // The program ended under the job: it waits to be resumed.
                   [&](const Interrupted& i) {
                       s.state = WatchState::Failed;
                       s.executed = i.executed;
                       s.total = i.total;
                       s.reason = "interrupted";
                       named = "JobFailed";
                   },
                   [&](const ResumeRefused& r) {
                       // Only the reason is taken from this event; the counts stay as they were.
                       s.state = WatchState::Failed;
                       s.reason = r.reason;
                       named = "JobFailed";
                   },
                   [&](const Wait&) {},
                   [&](const WaitOver&) {},
                   [&](const LinkError&) {},
                   [&](const auto&) { changed = false; },
               },
               event);
    // No new version and no wake-up for an event that changes nothing here.
    if (!changed) return;
    if (status.sending) {
        s.link = status.linkState;
        s.linkDown = status.linkDown;
        s.errors = status.errorCount;
        s.powered = status.externalPowerOn;
    } else {
        // With no sending under way the link fields are set to rest and the countdown is dropped,
        // but the error count stays, so it can still be read after the end.
        s.link = LinkState::Idle;
        s.linkDown = false;
        s.powered = s.state != WatchState::PowerLost;
        s.powerOffLeftMs.reset();
    }
    // Only the first event in an end state sets the time; later ones leave it, until Started
    // clears it.
    if (WatchStateIsEnd(s.state) && !s.endedMs) s.endedMs = now;
    s.updatedUnixMs = UnixNowMs();
    ++s.version;
    if (named) record(named);
    changed_.notify_all();
}

WatchSnapshot StatusBoard::snapshot() const {
    std::lock_guard lock(mutex_);
    return snapshot_;
}

// A reader passes the last sequence it handled. If it fell behind by more than the board keeps,
// the first number returned is more than one higher, which shows the gap.
std::vector<BoardEvent> StatusBoard::eventsAfter(std::uint64_t sequence) const {
    std::lock_guard lock(mutex_);
    std::vector<BoardEvent> out;
    for (const BoardEvent& event : events_) {
        if (event.sequence > sequence) out.push_back(event);
    }
    return out;
}

// A change made before the call returns at once, as the version is compared before sleeping. The
// time is real time, not that of clock_. After close it returns immediately each time with the
// version unchanged, so a loop around it must ask closed() or it will spin.
std::uint64_t StatusBoard::waitForChange(std::uint64_t seenVersion, std::int64_t realMs) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(realMs),
                      [&] { return closed_ || snapshot_.version != seenVersion; });
    return snapshot_.version;
}

void StatusBoard::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

bool StatusBoard::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

}  // namespace melotir::watch
