#pragma once
// A TaskRunner without a window: the command line's main loop and the tests'.
// Whoever owns it calls runUntil (or runDue) on the thread that is to run the
// tasks; posting works from any thread. Timers keep the time of the clock it
// is given, so a test on a clock that moves only when told runs every timer
// at once, in order, without sleeping.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/clock.h"
#include "common/task_runner.h"

namespace melotir {

class LoopTaskRunner final : public TaskRunner {
public:
    explicit LoopTaskRunner(const Clock& clock = programClock());
    ~LoopTaskRunner() override;
    LoopTaskRunner(const LoopTaskRunner&) = delete;
    LoopTaskRunner& operator=(const LoopTaskRunner&) = delete;

    void post(std::function<void()> task) override;
    std::unique_ptr<Timer> makeTimer(std::function<void()> onTimeout) override;

    // Runs the posted tasks and the timers that are due by the clock now,
    // without waiting; the number of tasks and timer firings run.
    int runDue();
    // Runs tasks and timers until `done()` holds after a turn; between turns
    // it waits for a post or the next timer, but at most `sliceMs` of the
    // clock, so that a flag set by a signal handler is seen.
    void runUntil(const std::function<bool()>& done, std::int64_t sliceMs = 100);
    // Waits until a task is posted or a timer is due, but at most `maxMs` of the clock.
    void waitForWork(std::int64_t maxMs);
    // The clock's time of the next timer firing; -1 when none is running.
    std::int64_t nextTimerMs() const;

    const Clock& clock() const { return clock_; }

private:
    struct TimerState;
    class LoopTimer;

    const Clock& clock_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::shared_ptr<TimerState>> timers_;  // under mutex_
    std::uint64_t nextOrder_ = 0;
    bool posted_ = false;  // a task came since the loop last looked

    bool fireOneDueTimer();
};

}  // namespace melotir
