#pragma once
// Clocks for tests: one that stands still until a test moves it, and one that
// runs faster than the program's clock to go with a window's time scale.

#include <cstdint>

#include "common/clock.h"

namespace melotir::test {

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t nowMs = 0) : nowMs_(nowMs) {}
    std::int64_t nowMs() const override { return nowMs_; }
    void setNowMs(std::int64_t ms) { nowMs_ = ms; }

private:
    std::int64_t nowMs_;
};

// The program's clock at the pace of `timeScale`: with 0.02 (every timer and
// wait at 2 % of its real length) a real 20 ms reads as a second.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double timeScale) : timeScale_(timeScale) {}
    std::int64_t nowMs() const override {
        return static_cast<std::int64_t>(static_cast<double>(programClock().nowMs()) / timeScale_);
    }

private:
    double timeScale_;
};

}  // namespace melotir::test
