#pragma once
// A clock for tests that stands still until the test moves it. Waits on it
// (the transport's fixed waits, a LoopTaskRunner's timers) end when the test
// has moved it past their deadline or when they are interrupted, so a test
// decides when time passes instead of sleeping. For a clock that runs faster
// than real time, see ScaledClock (common/clock.h).

#include <atomic>
#include <chrono>
#include <cstdint>

#include "common/clock.h"

namespace melotir::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t nowMs = 0) : nowMs_(nowMs) {}
    std::int64_t nowMs() const override { return nowMs_.load(); }
    void setNowMs(std::int64_t ms) { nowMs_.store(ms); }
    void advance(std::int64_t ms) { nowMs_.fetch_add(ms); }

    bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake, std::int64_t deadlineMs,
                   const std::function<bool()>& interrupted) const override {
        // Moving the clock notifies nobody, so the wait looks at it often.
        while (!interrupted()) {
            if (nowMs_.load() >= deadlineMs) return false;
            wake.wait_for(lock, std::chrono::milliseconds(1));
        }
        return true;
    }

private:
    std::atomic<std::int64_t> nowMs_;
};

}  // namespace melotir::test
