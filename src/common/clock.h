#pragma once
// The program's clock: milliseconds since the program started. Waits and
// estimates read it through this interface so that tests can scale time.

#include <chrono>
#include <cstdint>

namespace melotir {

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t nowMs() const = 0;
};

// A monotonic clock that starts at 0 when the program starts.
class SteadyClock final : public Clock {
public:
    std::int64_t nowMs() const override;
};

// The clock shared by the whole program.
const Clock& programClock();

// The system's monotonic clock in milliseconds, for deadlines within one call
// (the serial lines' reads and writes), apart from any scaled test clock.
inline std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace melotir
