#pragma once
// Time as a service. Every wait and every time stamp of a job goes through a
// Clock handed down from the program's start: the transport's fixed waits,
// the job controller's timers, the progress and the time left, the command
// line's figures. The program runs on the steady clock; tests hand in a clock
// that runs faster (ScaledClock) or one that moves only when told
// (ManualClock in tests/support), so that they neither sleep nor race.
//
// What stays on the system's own clock is the line itself: the serial port's
// byte timeouts and write budgets (steadyMs below) and the controller's pace
// at the other end, which are real whatever the program's clock says.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace melotir {

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds on this clock; only differences mean anything.
    virtual std::int64_t nowMs() const = 0;
    // Waits on `wake` (with `lock` held) until this clock reaches `deadlineMs`
    // or `interrupted()` holds; whoever makes it hold notifies `wake`. True
    // when interrupted.
    virtual bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           std::int64_t deadlineMs, const std::function<bool()>& interrupted) const = 0;
    // How many real milliseconds `ms` of this clock last: for the timers of
    // an event loop that keeps real time (Qt's). At least 1 for a positive ms.
    virtual std::int64_t realMs(std::int64_t ms) const { return ms; }
};

// A monotonic clock that starts at 0 when the program starts.
class SteadyClock final : public Clock {
public:
    std::int64_t nowMs() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadlineMs,
                   const std::function<bool()>& interrupted) const override;
};

// The steady clock at another pace: with scale 0.02 every wait lasts 2 % of
// its length and a real 20 ms read as a second. Scale 0 makes every wait
// take no time at all (the clock then reads real milliseconds).
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double scale) : scale_(scale < 0 ? 0 : scale) {}
    std::int64_t nowMs() const override;
    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadlineMs,
                   const std::function<bool()>& interrupted) const override;
    std::int64_t realMs(std::int64_t ms) const override;
    double scale() const { return scale_; }

private:
    double scale_;
};

// The clock shared by the whole program.
const Clock& programClock();

// The system's monotonic clock in milliseconds, for the line's own deadlines
// (the serial lines' reads and writes), apart from any program clock.
inline std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace melotir
