#include "picture/dither.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace melotir {

namespace {

constexpr std::int32_t kGrays = 65536;
constexpr std::int32_t kMargin = 2;

// The 8 x 8 Bayer matrix: every threshold 0..63 once, spread as evenly as
// possible, so a flat gray becomes a fine regular pattern.
constexpr std::uint8_t kBayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26},
    {12, 44, 4, 36, 14, 46, 6, 38}, {60, 28, 52, 20, 62, 30, 54, 22},
    {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21},
};

inline std::uint16_t clampGray(std::int32_t v) {
    return static_cast<std::uint16_t>(v < 0 ? 0 : v > kGrays - 1 ? kGrays - 1 : v);
}

}  // namespace

std::vector<std::uint16_t> MakeToneCurve(const PrepareSettings& s) {
    std::vector<std::uint16_t> curve(kGrays);
    const double black = s.black / 255.0;
    const double span = (s.white - s.black) / 255.0;
    const double brightness = s.brightness / 100.0;
    const double contrast = s.contrast / 100.0;
    // The contrast turns the curve about the middle gray: flat at -100, the
    // identity at 0, a step from black to white at 100.
    const bool step = contrast >= 1.0;
    const double slope = step ? 0.0 : std::tan((contrast + 1.0) * std::numbers::pi / 4.0);
    const double exponent = 1.0 / s.gamma;
    for (std::int32_t i = 0; i < kGrays; ++i) {
        double v = i / 65535.0;
        v = std::clamp((v - black) / span, 0.0, 1.0);
        // Brightness moves every gray toward black or white by its share of
        // the way, so black and white stay themselves until the ends.
        v = brightness < 0 ? v * (1.0 + brightness) : v + (1.0 - v) * brightness;
        v = step ? (v < 0.5 ? 0.0 : 1.0) : std::clamp((v - 0.5) * slope + 0.5, 0.0, 1.0);
        if (exponent != 1.0) v = std::pow(v, exponent);
        if (s.invert) v = 1.0 - v;
        curve[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::lround(v * 65535.0));
    }
    return curve;
}

ToneReducer::ToneReducer(const ToneLevels& levels, std::vector<std::uint16_t> curve,
                         Dither dither, std::int32_t width)
    : curve_(std::move(curve)), dither_(dither), width_(width) {
    std::array<std::uint8_t, 16> order{};
    for (std::size_t t = 0; t < 16; ++t) {
        levels_[t] = levels[t];
        order[t] = static_cast<std::uint8_t>(t);
    }
    // The tones by their gray, so any reference palette works, even one
    // whose grays are not in tone order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return levels_[a] < levels_[b]; });
    const std::int32_t darkest = levels_[order[0]], lightest = levels_[order[15]];
    for (auto& v : curve_) v = static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, darkest, lightest));

    nearestTone_.resize(kGrays);
    between_.resize(kGrays);
    std::size_t near = 0, below = 0;
    for (std::int32_t v = 0; v < kGrays; ++v) {
        while (near + 1 < 16 &&
               std::abs(levels_[order[near + 1]] - v) < std::abs(levels_[order[near]] - v))
            ++near;
        nearestTone_[static_cast<std::size_t>(v)] = order[near];
        while (below + 1 < 16 && levels_[order[below + 1]] <= v) ++below;
        std::int32_t position = 0;
        if (below + 1 < 16 && levels_[order[below]] <= v) {
            const std::int32_t low = levels_[order[below]], high = levels_[order[below + 1]];
            position = std::min<std::int32_t>(255, (v - low) * 256 / (high - low));
        }
        between_[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(below << 8 | position);
    }
    for (std::size_t k = 0; k < 16; ++k) sortedTone_[k] = order[k];
    sortedTone_[16] = order[15];

    const auto margin = static_cast<std::size_t>(width) + 2 * kMargin;
    if (dither_ == Dither::FloydSteinberg || dither_ == Dither::Atkinson) {
        error0_.assign(margin, 0);
        error1_.assign(margin, 0);
    }
    if (dither_ == Dither::Atkinson) error2_.assign(margin, 0);
}

void ToneReducer::reduceRow(const std::uint16_t* grays, std::uint8_t* tones) {
    switch (dither_) {
        case Dither::None: nearest(grays, tones); break;
        case Dither::FloydSteinberg: floydSteinberg(grays, tones); break;
        case Dither::Atkinson: atkinson(grays, tones); break;
        case Dither::Ordered: ordered(grays, tones); break;
    }
    ++row_;
}

void ToneReducer::nearest(const std::uint16_t* grays, std::uint8_t* tones) {
    for (std::int32_t x = 0; x < width_; ++x) {
        const std::uint8_t tone = nearestTone_[curve_[grays[x]]];
        tones[x] = tone;
        ++histogram_[tone];
    }
}

void ToneReducer::floydSteinberg(const std::uint16_t* grays, std::uint8_t* tones) {
    const bool forward = row_ % 2 == 0;
    const std::int32_t d = forward ? 1 : -1;
    std::int32_t* here = error0_.data() + kMargin;
    std::int32_t* below = error1_.data() + kMargin;
    for (std::int32_t n = 0; n < width_; ++n) {
        const std::int32_t x = forward ? n : width_ - 1 - n;
        const std::int32_t v = curve_[grays[x]] + here[x];
        const std::uint8_t tone = nearestTone_[clampGray(v)];
        tones[x] = tone;
        ++histogram_[tone];
        const std::int32_t e = v - levels_[tone];
        // 7/16 ahead, 3/16, 5/16 and 1/16 below; the last share takes what the
        // divisions rounded away, so the whole error moves on.
        const std::int32_t ahead = e * 7 / 16, behindBelow = e * 3 / 16, justBelow = e * 5 / 16;
        here[x + d] += ahead;
        below[x - d] += behindBelow;
        below[x] += justBelow;
        below[x + d] += e - ahead - behindBelow - justBelow;
    }
    std::swap(error0_, error1_);
    std::fill(error1_.begin(), error1_.end(), 0);
}

void ToneReducer::atkinson(const std::uint16_t* grays, std::uint8_t* tones) {
    const bool forward = row_ % 2 == 0;
    const std::int32_t d = forward ? 1 : -1;
    std::int32_t* here = error0_.data() + kMargin;
    std::int32_t* below = error1_.data() + kMargin;
    std::int32_t* twoBelow = error2_.data() + kMargin;
    for (std::int32_t n = 0; n < width_; ++n) {
        const std::int32_t x = forward ? n : width_ - 1 - n;
        const std::int32_t v = curve_[grays[x]] + here[x];
        const std::uint8_t tone = nearestTone_[clampGray(v)];
        tones[x] = tone;
        ++histogram_[tone];
        // Six neighbours get an eighth each; the rest of the error is let go,
        // which keeps light and dark areas clean.
        const std::int32_t share = (v - levels_[tone]) / 8;
        here[x + d] += share;
        here[x + 2 * d] += share;
        below[x - d] += share;
        below[x] += share;
        below[x + d] += share;
        twoBelow[x] += share;
    }
    std::swap(error0_, error1_);
    std::swap(error1_, error2_);
    std::fill(error2_.begin(), error2_.end(), 0);
}

void ToneReducer::ordered(const std::uint16_t* grays, std::uint8_t* tones) {
    const std::uint8_t* thresholds = kBayer[row_ % 8];
    for (std::int32_t x = 0; x < width_; ++x) {
        const std::uint16_t at = between_[curve_[grays[x]]];
        const std::int32_t position = at & 0xFF;
        const std::size_t below = at >> 8;
        const std::uint8_t tone =
            sortedTone_[position > thresholds[x % 8] * 4 + 2 ? below + 1 : below];
        tones[x] = tone;
        ++histogram_[tone];
    }
}

}  // namespace melotir
