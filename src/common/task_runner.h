#pragma once
// Where a front end's work runs: one thread (the window's, or the command
// line's main thread) that takes tasks posted from any thread, in order, and
// runs timers. The job controller lives on such a thread; the transport posts
// its notices to it and never waits for them. The window runs its tasks and
// timers in Qt's event loop (ui/qt_task_runner.h), the command line and the
// tests in a LoopTaskRunner (common/loop_task_runner.h).

#include <cstdint>
#include <functional>
#include <memory>

namespace melotir {

// A repeating timer of a TaskRunner, like the window timers it stands for:
// once started it fires every interval on the runner's thread until stopped.
class Timer {
public:
    virtual ~Timer() = default;
    // (Re)starts it: the first firing comes `intervalMs` of the runner's clock from now.
    virtual void start(std::int64_t intervalMs) = 0;
    virtual void stop() = 0;
    virtual bool active() const = 0;
};

class TaskRunner {
public:
    virtual ~TaskRunner() = default;
    // Runs `task` on the runner's thread after everything posted before it.
    // Safe from any thread; never waits for the task.
    virtual void post(std::function<void()> task) = 0;
    // A stopped timer that calls `onTimeout` on the runner's thread. The
    // timer must not outlive the runner.
    virtual std::unique_ptr<Timer> makeTimer(std::function<void()> onTimeout) = 0;
};

}  // namespace melotir
