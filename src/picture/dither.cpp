#include "picture/dither.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Floyd-Steinberg over one row of each of K lanes, the lanes' pixels side
// by side in memory (pixel x of lane b at x * K + b), in two passes.
//
// The first pass walks the row: each pixel's sum is its gray (`curve` gives
// it after the curve, plus the table's bias), what the row above left for it
// (`errors`) and 7/16 of the error of the pixel before it. The pass writes
// the tone and the pixel's error (to `left`), and carries only the 7/16 to
// the next pixel: the one thing that must go pixel by pixel. The K lanes'
// chains are independent, so the processor works on them side by side.
//
// The second pass hands the errors on to the row below, every pixel at
// once: 3/16 behind, 5/16 under, and 1/16 ahead, the last share taking what
// the others rounded away so that the whole error moves on.
#if defined(__GNUC__) && !defined(__clang__)
// The walk's stores stay one per value: gathered into wider ones they cost
// more instructions than they save, in a loop that is short of nothing else.
#define MELOTIR_SEPARATE_STORES __attribute__((optimize("no-tree-slp-vectorize", "no-store-merging")))
#else
#define MELOTIR_SEPARATE_STORES
#endif

template <int K, bool kForward>
MELOTIR_SEPARATE_STORES
void walkFloydSteinberg(const DiffusionTable& table, const std::int32_t* __restrict curve,
                        std::int32_t width, const std::uint16_t* __restrict grays,
                        const std::int32_t* __restrict errors, std::int32_t* __restrict left,
                        std::uint8_t* __restrict tones) {
    constexpr std::ptrdiff_t d = kForward ? K : -K;
    const std::int32_t* __restrict level = table.level.data();
    const std::int32_t* __restrict level7 = table.level7.data();
    const std::uint8_t* __restrict tone = table.tone.data();
    std::int32_t carry[K];
#pragma GCC unroll 4
    for (int b = 0; b < K; ++b) carry[b] = 0;
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(kForward ? 0 : width - 1) * K;
    for (std::int32_t n = 0; n < width; ++n, at += d) {
#pragma GCC unroll 4
        for (int b = 0; b < K; ++b) {
            const std::int32_t v = curve[grays[at + b]] + errors[at + b] + carry[b];
            const std::uint32_t i = DiffusionTable::bucket(v);
            tones[at + b] = tone[i];
            left[at + b] = v - level[i];
            // (7 * error) >> 4, with 7 * level from the table, so the chain
            // from pixel to pixel waits on one look-up and two steps.
            carry[b] = (7 * v - level7[i]) >> 4;
        }
    }
}

// The shares of an error that go to the row below.
struct BelowShares {
    std::int32_t behind, under, after;
};
inline BelowShares belowShares(std::int32_t e) {
    const std::int32_t ahead = (e * 7) >> 4, behind = (e * 3) >> 4, under = (e * 5) >> 4;
    return {behind, under, e - ahead - behind - under};
}

// What the row's errors `left` (with a pixel of zeros on either side) leave
// for each pixel of the row below, when the row went forwards or not.
template <int K>
void handDown(bool forward, const std::int32_t* __restrict left, std::int32_t width,
              std::int32_t* __restrict errors) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    if constexpr (K == 4) {
        struct Shares {
            __m128i behind, under, after;
        };
        const auto sharesOf = [](const std::int32_t* p) {
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i ahead = _mm_srai_epi32(_mm_sub_epi32(_mm_slli_epi32(e, 3), e), 4);
            const __m128i behind = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(e, 1), e), 4);
            const __m128i under = _mm_srai_epi32(_mm_add_epi32(_mm_slli_epi32(e, 2), e), 4);
            const __m128i after = _mm_sub_epi32(_mm_sub_epi32(e, ahead), _mm_add_epi32(behind, under));
            return Shares{behind, under, after};
        };
        Shares before = sharesOf(left - K), here = sharesOf(left);
        for (; x < width; ++x) {
            const Shares next = sharesOf(left + static_cast<std::ptrdiff_t>(x + 1) * K);
            const __m128i sum =
                forward ? _mm_add_epi32(_mm_add_epi32(before.after, here.under), next.behind)
                        : _mm_add_epi32(_mm_add_epi32(next.after, here.under), before.behind);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(errors + static_cast<std::ptrdiff_t>(x) * K), sum);
            before = here;
            here = next;
        }
        return;
    }
#endif
    const std::ptrdiff_t d = forward ? K : -K;
    for (; x < width; ++x) {
        for (int b = 0; b < K; ++b) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(x) * K + b;
            errors[at] = belowShares(left[at - d]).after + belowShares(left[at]).under +
                         belowShares(left[at + d]).behind;
        }
    }
}

// One row of each of K lanes: `errors` (width * K) holds what the rows above
// left for this row and receives what this row leaves for the next; `left`
// is room for the row's own errors, with a pixel of zeros on either side.
template <int K>
void diffuseFloydSteinberg(bool forward, const DiffusionTable& table, const std::int32_t* curve,
                           std::int32_t width, const std::uint16_t* grays, std::int32_t* errors,
                           std::int32_t* left, std::uint8_t* tones) {
    if (forward) walkFloydSteinberg<K, true>(table, curve, width, grays, errors, left, tones);
    else walkFloydSteinberg<K, false>(table, curve, width, grays, errors, left, tones);
    handDown<K>(forward, left, width, errors);
}

// Four rows of n grays side by side: pixel x of row b at x * 4 + b.
void interleave4(const std::uint16_t* const rows[4], std::int32_t n, std::uint16_t* out) {
    std::int32_t x = 0;
#if defined(__SSE2__)
    const auto load = [](const std::uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    const auto store = [](std::uint16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    for (; x + 8 <= n; x += 8) {
        const __m128i r0 = load(rows[0] + x), r1 = load(rows[1] + x), r2 = load(rows[2] + x),
                      r3 = load(rows[3] + x);
        const __m128i lo01 = _mm_unpacklo_epi16(r0, r1), lo23 = _mm_unpacklo_epi16(r2, r3);
        const __m128i hi01 = _mm_unpackhi_epi16(r0, r1), hi23 = _mm_unpackhi_epi16(r2, r3);
        std::uint16_t* to = out + static_cast<std::ptrdiff_t>(x) * 4;
        store(to, _mm_unpacklo_epi32(lo01, lo23));
        store(to + 8, _mm_unpackhi_epi32(lo01, lo23));
        store(to + 16, _mm_unpacklo_epi32(hi01, hi23));
        store(to + 24, _mm_unpackhi_epi32(hi01, hi23));
    }
#endif
    for (; x < n; ++x)
        for (int b = 0; b < 4; ++b) out[static_cast<std::ptrdiff_t>(x) * 4 + b] = rows[b][x];
}

// The other way for bytes: pixel x * 4 + b of `in` to rows[b][x], for the
// rows not null.
void deinterleave4(const std::uint8_t* in, std::int32_t n, std::uint8_t* const rows[4]) {
    for (int b = 0; b < 4; ++b) {
        std::uint8_t* to = rows[b];
        if (!to) continue;
        std::int32_t x = 0;
#if defined(__SSE2__)
        const __m128i low = _mm_set1_epi32(0xFF);
        const auto lane = [&](const std::uint8_t* p) {
            const __m128i v = _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 8 * b);
            return _mm_and_si128(v, low);
        };
        for (; x + 16 <= n; x += 16) {
            const std::uint8_t* from = in + static_cast<std::ptrdiff_t>(x) * 4;
            const __m128i first = _mm_packs_epi32(lane(from), lane(from + 16));
            const __m128i second = _mm_packs_epi32(lane(from + 32), lane(from + 48));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x), _mm_packus_epi16(first, second));
        }
#endif
        for (; x < n; ++x) to[x] = in[static_cast<std::ptrdiff_t>(x) * 4 + b];
    }
}

// The (clamped) curve's grays plus the diffusion table's bias.
std::vector<std::int32_t> biasedCurve(const ToneLevels& levels, const std::vector<std::uint16_t>& curve) {
    const std::vector<std::uint16_t> clamped = clampedCurve(levels, curve);
    std::vector<std::int32_t> biased(clamped.size());
    for (std::size_t i = 0; i < clamped.size(); ++i) biased[i] = clamped[i] + DiffusionTable::kBias;
    return biased;
}

}  // namespace

DiffusionTable::DiffusionTable(const ToneLevels& levels) {
    const auto order = tonesByGray(levels);
    level.resize(kMask + 1);
    level7.resize(kMask + 1);
    tone.resize(kMask + 1);
    std::size_t near = 0;
    for (std::uint32_t bucket = 0; bucket <= kMask; ++bucket) {
        // The middle of the bucket decides; a bucket is 32 of 65536 grays wide.
        const std::int32_t v = static_cast<std::int32_t>(bucket << kShift) + (1 << (kShift - 1)) - kBias;
        while (near + 1 < 16 && std::abs(levels[order[near + 1]] - v) < std::abs(levels[order[near]] - v)) ++near;
        level[bucket] = levels[order[near]] + kBias;
        level7[bucket] = 7 * level[bucket];
        tone[bucket] = order[near];
    }
}

std::vector<std::uint16_t> MakeToneCurve(const PrepareSettings& s, std::uint16_t low, std::uint16_t high) {
    std::vector<std::uint16_t> curve(kGrays);
    const bool stretch = s.autoLevels.has_value() && high > low;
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
        // The automatic levels first: the photo's own darkest and lightest
        // grays become black and white.
        if (stretch) v = std::clamp((i - static_cast<double>(low)) / (high - low), 0.0, 1.0);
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
    // Looked up by the gray before the curve, so a pixel takes one look-up.
    std::vector<std::uint8_t> nearestOfGray(kGrays);
    std::vector<std::uint16_t> betweenOfGray(kGrays);
    for (std::size_t g = 0; g < static_cast<std::size_t>(kGrays); ++g) {
        nearestOfGray[g] = nearestTone_[curve_[g]];
        betweenOfGray[g] = between_[curve_[g]];
    }
    nearestTone_ = std::move(nearestOfGray);
    between_ = std::move(betweenOfGray);
    for (std::size_t k = 0; k < 16; ++k) sortedTone_[k] = order[k];
    sortedTone_[16] = order[15];

    const auto margin = static_cast<std::size_t>(width) + 2 * kMargin;
    const bool wide = dither_ == Dither::Stucki || dither_ == Dither::Jarvis;
    if (dither_ == Dither::FloydSteinberg || dither_ == Dither::Atkinson || wide) {
        error0_.assign(margin, 0);
        error1_.assign(margin, 0);
    }
    if (dither_ == Dither::FloydSteinberg) biasedCurve_ = biasedCurve(levels, curve_);
    if (dither_ == Dither::Atkinson || wide) error2_.assign(margin, 0);
}

void ToneReducer::reduceRow(const std::uint16_t* grays, std::uint8_t* tones) {
    switch (dither_) {
        case Dither::None: nearest(grays, tones); break;
        case Dither::FloydSteinberg: floydSteinberg(grays, tones); break;
        case Dither::Atkinson: atkinson(grays, tones); break;
        case Dither::Ordered: ordered(grays, tones); break;
        case Dither::Stucki: {
            static constexpr int kStucki[12] = {8, 4, 2, 4, 8, 4, 2, 1, 2, 4, 2, 1};
            wideDiffusion(grays, tones, kStucki, 42);
            break;
        }
        case Dither::Jarvis: {
            static constexpr int kJarvis[12] = {7, 5, 3, 5, 7, 5, 3, 1, 3, 5, 3, 1};
            wideDiffusion(grays, tones, kJarvis, 48);
            break;
        }
    }
    ++row_;
}

void ToneReducer::nearest(const std::uint16_t* grays, std::uint8_t* tones) {
    for (std::int32_t x = 0; x < width_; ++x) tones[x] = nearestTone_[grays[x]];
}

void ToneReducer::floydSteinberg(const std::uint16_t* grays, std::uint8_t* tones) {
    diffuseFloydSteinberg<1>(row_ % 2 == 0, table_, biasedCurve_.data(), width_, grays,
                             error0_.data() + kMargin, error1_.data() + kMargin, tones);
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
        const std::uint32_t i = DiffusionTable::bucket(v);
        tones[x] = table_.tone[i];
        // Six neighbours get an eighth each; the rest of the error is let go,
        // which keeps light and dark areas clean.
        const std::int32_t share = (v - table_.level[i]) / 8;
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

void ToneReducer::wideDiffusion(const std::uint16_t* grays, std::uint8_t* tones, const int (&w)[12],
                                int divisor) {
    const bool forward = row_ % 2 == 0;
    const std::int32_t d = forward ? 1 : -1;
    // The rows' errors are kept in divisor-ths: every share is exact.
    std::int32_t* here = error0_.data() + kMargin;
    std::int32_t* below = error1_.data() + kMargin;
    std::int32_t* twoBelow = error2_.data() + kMargin;
    for (std::int32_t n = 0; n < width_; ++n) {
        const std::int32_t x = forward ? n : width_ - 1 - n;
        const std::int32_t carried = here[x] >= 0 ? here[x] / divisor : -((-here[x]) / divisor);
        const std::int32_t v = std::clamp<std::int32_t>(curve_[grays[x]] + DiffusionTable::kBias + carried,
                                                        0, static_cast<std::int32_t>(DiffusionTable::kMask << DiffusionTable::kShift));
        const std::uint32_t i = DiffusionTable::bucket(v);
        tones[x] = table_.tone[i];
        const std::int32_t e = v - table_.level[i];
        here[x + d] += e * w[0];
        here[x + 2 * d] += e * w[1];
        below[x - 2 * d] += e * w[2];
        below[x - d] += e * w[3];
        below[x] += e * w[4];
        below[x + d] += e * w[5];
        below[x + 2 * d] += e * w[6];
        twoBelow[x - 2 * d] += e * w[7];
        twoBelow[x - d] += e * w[8];
        twoBelow[x] += e * w[9];
        twoBelow[x + d] += e * w[10];
        twoBelow[x + 2 * d] += e * w[11];
    }
    std::swap(error0_, error1_);
    std::swap(error1_, error2_);
    std::fill(error2_.begin(), error2_.end(), 0);
}

void ToneReducer::ordered(const std::uint16_t* grays, std::uint8_t* tones) {
    const std::uint8_t* thresholds = kBayer[row_ % 8];
    for (std::int32_t x = 0; x < width_; ++x) {
        const std::uint16_t at = between_[grays[x]];
        const std::int32_t position = at & 0xFF;
        const std::size_t below = at >> 8;
        tones[x] = sortedTone_[position > thresholds[x % 8] * 4 + 2 ? below + 1 : below];
    }
}

BandedFloydSteinberg::BandedFloydSteinberg(const ToneLevels& levels, const std::vector<std::uint16_t>& curve,
                                           std::int32_t width)
    : biasedCurve_(biasedCurve(levels, curve)), table_(levels), width_(width) {
    const auto pixels = static_cast<std::size_t>(width) * kLanes;
    grays_.resize(pixels);
    sides_.resize(pixels);
    errors_.assign(pixels, 0);
    left_.assign(pixels + 2 * kLanes, 0);
    tones_.resize(pixels);
}

void BandedFloydSteinberg::reduceRows(const std::array<std::uint8_t*, kLanes>& tones) {
    static_assert(kLanes == 4);
    const std::uint16_t* rows[kLanes];
    for (int b = 0; b < kLanes; ++b) rows[b] = grays(b);
    interleave4(rows, width_, sides_.data());
    diffuseFloydSteinberg<kLanes>(step_ % 2 == 0, table_, biasedCurve_.data(), width_, sides_.data(),
                                  errors_.data(), left_.data() + kLanes, tones_.data());
    ++step_;
    deinterleave4(tones_.data(), width_, tones.data());
}

std::array<std::uint64_t, 16> CountTones(const std::uint8_t* tones, std::size_t count) {
    // Two pixels at a time, by the pair's 16-bit value (at most 0x0F0F), in
    // four tables taken in turn, so that a pair repeated along a flat area
    // does not wait on its own count.
    constexpr std::size_t kPairs = 0x0F10;
    std::vector<std::uint32_t> pairs(4 * kPairs, 0);
    std::array<std::uint64_t, 16> counts{};
    std::size_t i = 0;
    // Flushed before a pair count could overflow.
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    while (i + 8 <= count) {
        const std::size_t end = i + std::min(kChunk, (count - i) / 8 * 8);
        for (; i < end; i += 8) {
            std::uint16_t p[4];
            std::memcpy(p, tones + i, sizeof p);
            ++pairs[p[0] & 0x0F0Fu];
            ++pairs[kPairs + (p[1] & 0x0F0Fu)];
            ++pairs[2 * kPairs + (p[2] & 0x0F0Fu)];
            ++pairs[3 * kPairs + (p[3] & 0x0F0Fu)];
        }
        for (std::size_t t = 0; t < 4; ++t) {
            for (std::size_t v = 0; v < kPairs; ++v) {
                std::uint32_t& n = pairs[t * kPairs + v];
                if (!n) continue;
                counts[v & 0xFF] += n;
                counts[v >> 8] += n;
                n = 0;
            }
        }
    }
    for (; i < count; ++i) ++counts[tones[i] & 15u];
    return counts;
}

}  // namespace melotir
