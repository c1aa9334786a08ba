#include "engine/tone_bounds.h"

namespace melotir {

SegToneBounds MakeSegToneBounds() {
    SegToneBounds bounds{};
    bounds[0] = 0.0f;
    // Computed in extended precision and only then stored as float, so the
    // bounds are the same floats on every build.
    for (int i = 1; i <= 15; ++i) {
        const long double level =
            static_cast<long double>(i - 1) * 255.0L * (1.0L / 30.0L) + 256.0L / 15.0L;
        bounds[static_cast<std::size_t>(i)] = static_cast<float>(level);
    }
    bounds[16] = 256.0f;
    return bounds;
}

}  // namespace melotir
