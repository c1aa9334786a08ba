#pragma once
// The watch's own copy of a job's status. It observes the job controller:
// on the controller's thread each event is copied into the snapshot under a
// lock and the observer returns at once, so the job never waits for a
// watcher. The page's server and the MQTT publisher read copies of it on
// their own threads and wait for its changes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "common/clock.h"
#include "shell/job_controller.h"
#include "watch/watch_state.h"

namespace melotir::watch {

// A change the shop is told of by name ("JobStarted", "PowerLost" ...), with
// the status right after it.
struct BoardEvent {
    std::uint64_t sequence = 0;  // from 1, one more for each
    std::string name;
    WatchSnapshot snapshot;
    std::int64_t atMs = 0;  // the controller's clock
};

class StatusBoard {
public:
    // `clock`: the job controller's, for the times of the job.
    StatusBoard(std::string machineName, const Clock& clock);
    ~StatusBoard();
    StatusBoard(const StatusBoard&) = delete;
    StatusBoard& operator=(const StatusBoard&) = delete;

    // Observes `controller` until detach (or the board goes); on its thread.
    void attach(JobController& controller);
    void detach();

    // What the observer does with one event: `status` and `description`
    // are the controller's right after it. On the controller's thread.
    void take(const JobEvent& event, const JobStatus& status, const JobDescription& description);

    void setMachine(std::string name);

    // A copy of the status now.
    WatchSnapshot snapshot() const;
    // The named events after `sequence`, oldest first; the board keeps the
    // last kKeptEvents of them.
    std::vector<BoardEvent> eventsAfter(std::uint64_t sequence) const;
    static constexpr std::size_t kKeptEvents = 256;

    // Waits until the snapshot's version differs from `seenVersion`, the board
    // is closed, or `realMs` milliseconds have passed; the version then.
    std::uint64_t waitForChange(std::uint64_t seenVersion, std::int64_t realMs) const;
    // Ends every wait, now and later.
    void close();
    bool closed() const;

    const Clock& clock() const { return clock_; }

private:
    const Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    WatchSnapshot snapshot_;
    std::deque<BoardEvent> events_;
    std::uint64_t nextSequence_ = 1;
    bool sawPowerLoss_ = false;  // the job lost its power: the next PowerBack is news
    bool closed_ = false;
    JobController* controller_ = nullptr;
    int observerId_ = 0;

    void record(const char* name);
};

}  // namespace melotir::watch
