#include "common/clock.h"

namespace melotir {
namespace {

const std::chrono::steady_clock::time_point kProgramStart = std::chrono::steady_clock::now();

}  // namespace

std::int64_t SteadyClock::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 kProgramStart)
        .count();
}

const Clock& programClock() {
    static const SteadyClock clock;
    return clock;
}

}  // namespace melotir
