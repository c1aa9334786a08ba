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

// The tones from dark to light (a stable order for equal grays).
std::array<std::uint8_t, 16> tonesByGray(const ToneLevels& levels) {
    std::array<std::uint8_t, 16> order{};
    for (std::size_t t = 0; t < 16; ++t) order[t] = static_cast<std::uint8_t>(t);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return levels[a] < levels[b]; });
    return order;
}

// Grays beyond the darkest or the lightest tone are taken as that tone: the
// difference could never be engraved, and diffusing it would smear it over
// the neighbours.
std::vector<std::uint16_t> clampedCurve(const ToneLevels& levels, std::vector<std::uint16_t> curve) {
    const auto order = tonesByGray(levels);
    const std::int32_t darkest = levels[order[0]], lightest = levels[order[15]];
    for (auto& v : curve) v = static_cast<std::uint16_t>(std::clamp<std::int32_t>(v, darkest, lightest));
    return curve;
}

// Floyd-Steinberg over one row of each of K lanes. `here` holds the errors
// the rows above left for this row, `below` receives those for the next
// row (every pixel written once). The error to the right travels in a
// register, and the three shares for the next row are summed in registers
// and stored once, so that each lane's chain from pixel to pixel is short
// and the K chains can run side by side.
// Floyd-Steinberg over one row of each of K lanes, the lanes' pixels side
// by side in memory (pixel x of lane b at x * K + b): grays, errors and
// tones. `errors` holds what the rows above left for this row and, written
// in place behind the pixel being worked on (every pixel once), what this
// row leaves for the next; it has one pixel of margin on either side. The
// error to the right travels in a register, and the three shares for the
// next row are summed in registers and stored once, so each lane's chain
// from pixel to pixel is short and the K chains, unrolled side by side,
// keep the processor busy.
template <int K, bool kForward>
void diffuseFloydSteinberg(const DiffusionTable& table, const std::uint16_t* __restrict curve,
                           std::int32_t width, const std::uint16_t* __restrict grays,
                           std::int32_t* __restrict errors, std::uint8_t* __restrict tones) {
    constexpr std::int32_t d = kForward ? 1 : -1;
    const std::int32_t* __restrict entry = table.entry.data();
    std::int32_t carry[K], next[K], after[K];
#pragma GCC unroll 4
    for (int b = 0; b < K; ++b) carry[b] = next[b] = after[b] = 0;
    for (std::int32_t n = 0; n < width; ++n) {
        const std::int32_t x = kForward ? n : width - 1 - n;
        const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * K;
#pragma GCC unroll 4
        for (int b = 0; b < K; ++b) {
            const std::int32_t v = curve[grays[at + b]] + DiffusionTable::kBias + errors[at + b] + carry[b];
            // The mask only guards the table's bounds: errors never carry a
            // value that far.
            const std::int32_t found =
                entry[(static_cast<std::uint32_t>(v) >> DiffusionTable::kShift) & DiffusionTable::kMask];
            tones[at + b] = static_cast<std::uint8_t>(found & 15);
            const std::int32_t e = v - (found >> 4);
            // 7/16 ahead, 3/16 behind below, 5/16 below, 1/16 ahead below;
            // the last share takes what the others rounded away, so the
            // whole error moves on.
            const std::int32_t ahead = (e * 7) >> 4, behind = (e * 3) >> 4, under = (e * 5) >> 4;
            carry[b] = ahead;
            errors[at - d * K + b] = next[b] + behind;
            next[b] = after[b] + under;
            after[b] = e - ahead - behind - under;
        }
    }
    const std::ptrdiff_t lastAt = static_cast<std::ptrdiff_t>(kForward ? width - 1 : 0) * K;
#pragma GCC unroll 4
    for (int b = 0; b < K; ++b) errors[lastAt + b] = next[b];
}

template <int K>
void diffuseFloydSteinberg(bool forward, const DiffusionTable& table, const std::uint16_t* curve,
                           std::int32_t width, const std::uint16_t* grays, std::int32_t* errors,
                           std::uint8_t* tones) {
    if (forward) diffuseFloydSteinberg<K, true>(table, curve, width, grays, errors, tones);
    else diffuseFloydSteinberg<K, false>(table, curve, width, grays, errors, tones);
}

}  // namespace

DiffusionTable::DiffusionTable(const ToneLevels& levels) {
    const auto order = tonesByGray(levels);
    entry.resize(kMask + 1);
    std::size_t near = 0;
    for (std::uint32_t bucket = 0; bucket <= kMask; ++bucket) {
        // The middle of the bucket decides; a bucket is 32 of 65536 grays wide.
        const std::int32_t v = static_cast<std::int32_t>(bucket << kShift) + (1 << (kShift - 1)) - kBias;
        while (near + 1 < 16 && std::abs(levels[order[near + 1]] - v) < std::abs(levels[order[near]] - v)) ++near;
        entry[bucket] = (levels[order[near]] + kBias) << 4 | order[near];
    }
}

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
    : curve_(clampedCurve(levels, std::move(curve))), table_(levels), dither_(dither), width_(width) {
    for (std::size_t t = 0; t < 16; ++t) levels_[t] = levels[t];
    // The tones by their gray, so any reference palette works, even one
    // whose grays are not in tone order.
    const auto order = tonesByGray(levels);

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
    diffuseFloydSteinberg<1>(row_ % 2 == 0, table_, curve_.data(), width_, grays, error0_.data() + kMargin,
                             tones);
    for (std::int32_t x = 0; x < width_; ++x) ++histogram_[tones[x]];
}

void ToneReducer::atkinson(const std::uint16_t* grays, std::uint8_t* tones) {
    const bool forward = row_ % 2 == 0;
    const std::int32_t d = forward ? 1 : -1;
    std::int32_t* here = error0_.data() + kMargin;
    std::int32_t* below = error1_.data() + kMargin;
    std::int32_t* twoBelow = error2_.data() + kMargin;
    for (std::int32_t n = 0; n < width_; ++n) {
        const std::int32_t x = forward ? n : width_ - 1 - n;
        const std::int32_t v = curve_[grays[x]] + DiffusionTable::kBias + here[x];
        const std::int32_t found =
            table_.entry[(static_cast<std::uint32_t>(v) >> DiffusionTable::kShift) & DiffusionTable::kMask];
        const auto tone = static_cast<std::uint8_t>(found & 15);
        tones[x] = tone;
        ++histogram_[tone];
        // Six neighbours get an eighth each; the rest of the error is let go,
        // which keeps light and dark areas clean.
        const std::int32_t share = (v - (found >> 4)) / 8;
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

BandedFloydSteinberg::BandedFloydSteinberg(const ToneLevels& levels, const std::vector<std::uint16_t>& curve,
                                           std::int32_t width)
    : curve_(clampedCurve(levels, curve)), table_(levels), width_(width) {
    grays_.assign(static_cast<std::size_t>(width) * kLanes, 0);
    errors_.assign((static_cast<std::size_t>(width) + 2) * kLanes, 0);
    tones_.assign(static_cast<std::size_t>(width) * kLanes, 0);
}

void BandedFloydSteinberg::reduceRows(const std::array<std::uint8_t*, kLanes>& tones,
                                      const std::array<bool, kLanes>& counted) {
    diffuseFloydSteinberg<kLanes>(step_ % 2 == 0, table_, curve_.data(), width_, grays_.data(),
                                  errors_.data() + kLanes, tones_.data());
    ++step_;
    // The lanes' tones to their rows, counted on the way; a lane without a
    // row writes to a row of its own that nobody reads.
    std::array<std::uint8_t*, kLanes> to{};
    std::array<std::array<std::uint64_t, 16>, kLanes> counts{};
    for (std::size_t b = 0; b < kLanes; ++b) {
        if (!tones[b]) spare_.resize(static_cast<std::size_t>(width_) * kLanes);
        to[b] = tones[b] ? tones[b] : spare_.data() + b * static_cast<std::size_t>(width_);
    }
    const std::uint8_t* from = tones_.data();
    for (std::int32_t x = 0; x < width_; ++x, from += kLanes) {
#pragma GCC unroll 4
        for (std::size_t b = 0; b < kLanes; ++b) {
            to[b][x] = from[b];
            ++counts[b][from[b]];
        }
    }
    for (std::size_t b = 0; b < kLanes; ++b)
        if (counted[b])
            for (std::size_t t = 0; t < 16; ++t) histogram_[t] += counts[b][t];
}

}  // namespace melotir
