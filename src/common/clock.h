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

}  // namespace melotir
