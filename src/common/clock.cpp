/*
 * Counts milliseconds from the program's start, at real or scaled pace, and waits on a condition
 * variable until such a reading is reached. Both clocks measure from the same start, but a
 * deadline is valid only on the clock whose nowMs() it was computed from.
 */
#include "common/clock.h"

#include <cmath>

namespace melotir {
namespace {

const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

std::int64_t realElapsedUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - kProgramStart)
        .count();
}

}  // namespace

std::int64_t SteadyClock::nowMs() const { return realElapsedUs() / 1000; }

bool SteadyClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::int64_t deadlineMs, const std::function<bool()>& interrupted) const {
    const auto until = kProgramStart + std::chrono::milliseconds(deadlineMs);
    return wake.wait_until(lock, until, interrupted);
}

std::int64_t ScaledClock::nowMs() const {
    const double us = static_cast<double>(realElapsedUs());
    return static_cast<std::int64_t>(scale_ > 0 ? us / 1000.0 / scale_ : us / 1000.0);
}

bool ScaledClock::waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                            std::int64_t deadlineMs, const std::function<bool()>& interrupted) const {
    // A wait scaled to nothing does not give the processor away.
    if (scale_ <= 0) return interrupted();
    // Turns this clock's remaining milliseconds into real microseconds: 1000 ms left at scale 0.02
    // wait 20000 µs.
    const auto leftUs = static_cast<std::int64_t>(static_cast<double>(deadlineMs - nowMs()) * 1000.0 * scale_);
    if (leftUs <= 0) return interrupted();
    return wake.wait_for(lock, std::chrono::microseconds(leftUs), interrupted);
}

std::int64_t ScaledClock::realMs(std::int64_t ms) const {
    if (ms <= 0) return 0;
    // At scale 0.02, 10 ms would round from 0.2 to 0; the floor of 1 keeps a positive time
    // positive.
    return std::max<std::int64_t>(1, std::llround(static_cast<double>(ms) * scale_));
}

const Clock& programClock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace melotir
