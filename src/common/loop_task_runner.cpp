/*
 * Runs posted tasks and due timers on whichever thread calls runDue or runUntil. One mutex guards
 * the task queue, the timer list and the timers' states, while callbacks run with it released, so
 * they may post tasks or start, stop and destroy timers. Each turn drains the tasks first, then
 * fires one timer and looks at the tasks again.
 */
#include "common/loop_task_runner.h"

#include <algorithm>
#include <limits>

namespace melotir {

// Shared by the timer object and the runner's list; the firing code holds a third reference, so a
// callback may destroy its own timer while it runs.
struct LoopTaskRunner::TimerState {
    std::function<void()> onTimeout;
    bool active = false;
    std::int64_t intervalMs = 0;
    std::int64_t dueMs = 0;
    std::uint64_t order = 0;  // timers due at the same moment fire in the order they were started
};

// Keeps a reference to the runner and locks its mutex even when destroyed, so it must not outlive
// the runner.
class LoopTaskRunner::LoopTimer final : public Timer {
public:
    LoopTimer(LoopTaskRunner& runner, std::shared_ptr<TimerState> state) : runner_(runner), state_(std::move(state)) {}
    ~LoopTimer() override {
        std::lock_guard lock(runner_.mutex_);
        state_->active = false;
        auto& timers = runner_.timers_;
        timers.erase(std::remove(timers.begin(), timers.end(), state_), timers.end());
    }
    // Starting a running timer again replaces its due time and its place among equals. A negative
    // interval counts as 0.
    void start(std::int64_t intervalMs) override {
        {
            std::lock_guard lock(runner_.mutex_);
            state_->active = true;
            state_->intervalMs = std::max<std::int64_t>(0, intervalMs);
            state_->dueMs = runner_.clock_.nowMs() + state_->intervalMs;
            state_->order = runner_.nextOrder_++;
        }
        runner_.wake_.notify_all();
    }
    void stop() override {
        std::lock_guard lock(runner_.mutex_);
        // Does not wait for a callback that is already running on the loop's thread.
        state_->active = false;
    }
    bool active() const override {
        std::lock_guard lock(runner_.mutex_);
        return state_->active;
    }

private:
    LoopTaskRunner& runner_;
    std::shared_ptr<TimerState> state_;
};

LoopTaskRunner::LoopTaskRunner(const Clock& clock) : clock_(clock) {}

LoopTaskRunner::~LoopTaskRunner() = default;

void LoopTaskRunner::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_ = true;
    }
    wake_.notify_all();
}

// The new timer is listed but inactive until start is called.
std::unique_ptr<Timer> LoopTaskRunner::makeTimer(std::function<void()> onTimeout) {
    auto state = std::make_shared<TimerState>();
    state->onTimeout = std::move(onTimeout);
    std::lock_guard lock(mutex_);
    timers_.push_back(state);
    return std::make_unique<LoopTimer>(*this, std::move(state));
}

std::int64_t LoopTaskRunner::nextTimerMs() const {
    std::lock_guard lock(mutex_);
    std::int64_t next = -1;
    for (const auto& t : timers_) {
        if (t->active && (next < 0 || t->dueMs < next)) next = t->dueMs;
    }
    return next;
}

bool LoopTaskRunner::fireOneDueTimer() {
    std::shared_ptr<TimerState> due;
    {
        std::lock_guard lock(mutex_);
        const std::int64_t now = clock_.nowMs();
        for (const auto& t : timers_) {
            if (!t->active || t->dueMs > now) continue;
            // Earliest due time wins, and the lower order breaks a tie.
            if (!due || t->dueMs < due->dueMs || (t->dueMs == due->dueMs && t->order < due->order)) due = t;
        }
        if (!due) return false;
        // The next firing counts from this one, as a window timer's does.
        due->dueMs += std::max<std::int64_t>(due->intervalMs, 1);
        // Missed firings are dropped, not made up: with interval 100, due 1000 and now 1250, the
        // step to 1100 is still past, so the next is 1350. The minimum of 1 ms keeps a zero
        // interval from firing forever while the clock stands still.
        if (due->dueMs <= now) due->dueMs = now + std::max<std::int64_t>(due->intervalMs, 1);
        // A fresh number puts this timer behind others due at the same moment.
        due->order = nextOrder_++;
    }
    // Rescheduled before the call, so a stop or start made inside the callback has the last word.
    due->onTimeout();
    return true;
}

// Returns only when no task is queued and no timer is due, so a task that always posts another
// keeps it running.
int LoopTaskRunner::runDue() {
    int ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            posted_ = false;
            if (!tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (task) {
            task();
            ++ran;
            continue;
        }
        if (!fireOneDueTimer()) return ran;
        ++ran;
    }
}

void LoopTaskRunner::runUntil(const std::function<bool()>& done, std::int64_t sliceMs) {
    for (;;) {
        runDue();
        // Asked only after a turn, so work already due runs even if done() holds from the start.
        if (done()) return;
        waitForWork(sliceMs);
    }
}

void LoopTaskRunner::waitForWork(std::int64_t maxMs) {
    // Read before locking, because nextTimerMs takes the same mutex, which is not recursive.
    const std::int64_t next = nextTimerMs();
    std::unique_lock lock(mutex_);
    if (posted_ || !tasks_.empty()) return;
    std::int64_t deadline = clock_.nowMs() + std::max<std::int64_t>(maxMs, 1);
    // At time 1000 with maxMs 100 and a timer due at 1040, the wait ends at 1040 at the latest by
    // the clock.
    if (next >= 0) deadline = std::min(deadline, next);
    clock_.waitUntil(lock, wake_, deadline, [this] { return posted_ || !tasks_.empty(); });
}

}  // namespace melotir
