#pragma once
// The tone steps of picture preparation: the curve that levels, brightness,
// contrast, gamma and invert make of the grays, and the reduction of the
// result to the sixteen tones, pixel by pixel or by a dither.

#include <array>
#include <cstdint>
#include <vector>

#include "picture/prepare.h"

namespace melotir {

// The gray each gray 0..65535 becomes under the settings' tone steps:
// 65536 entries.
// `low` and `high` (0..65535) are the grays the automatic levels take for
// black and white; used only when the settings ask for them.
std::vector<std::uint16_t> MakeToneCurve(const PrepareSettings& settings, std::uint16_t low = 0,
                                         std::uint16_t high = 65535);

// The error-diffusing dithers quantize through a small table, so that the
// look-up stays in the fastest cache: values carry a bias that keeps them
// positive (an error never exceeds half the largest gap between two tones)
// and are looked up by their top bits.
struct DiffusionTable {
    static constexpr std::int32_t kBias = 33792;
    static constexpr int kShift = 5;
    static constexpr std::uint32_t kMask = 8191;
    explicit DiffusionTable(const ToneLevels& levels);
    static std::uint32_t bucket(std::int32_t v) { return (static_cast<std::uint32_t>(v) >> kShift) & kMask; }
    // Per bucket: the biased gray of the nearest tone, seven times that,
    // and that tone.
    std::vector<std::int32_t> level;
    std::vector<std::int32_t> level7;
    std::vector<std::uint8_t> tone;
};

// Reduces rows of grays, from the top, to tones.
//
// The error-diffusing dithers scan the rows back and forth (serpentine), so
// that the error never drifts to one side. Grays beyond the darkest or the
// lightest tone are taken as that tone first: the difference could never be
// engraved, and diffusing it would smear it over the neighbours.
class ToneReducer {
public:
    ToneReducer(const ToneLevels& levels, std::vector<std::uint16_t> curve, Dither dither,
                std::int32_t width);
    // Writes width tones for the next row of width grays (before the curve).
    void reduceRow(const std::uint16_t* grays, std::uint8_t* tones);

private:
    void nearest(const std::uint16_t* grays, std::uint8_t* tones);
    void floydSteinberg(const std::uint16_t* grays, std::uint8_t* tones);
    void atkinson(const std::uint16_t* grays, std::uint8_t* tones);
    void ordered(const std::uint16_t* grays, std::uint8_t* tones);
    // Stucki and Jarvis-Judice-Ninke: the error spread over twelve
    // neighbours on this row and the two below, in `divisor`ths.
    void wideDiffusion(const std::uint16_t* grays, std::uint8_t* tones, const int (&weights)[12], int divisor);

    std::array<std::int32_t, 16> levels_{};
    std::vector<std::uint16_t> curve_;       // clamped to the darkest..lightest tone
    DiffusionTable table_;
    // Per gray (before the curve): the tone of the nearest level.
    std::vector<std::uint8_t> nearestTone_;
    // Per gray (before the curve): the index in sortedTone_ of the tone just
    // below << 8 | the position 0..255 on the way to the next one up.
    std::vector<std::uint16_t> between_;
    std::array<std::uint8_t, 17> sortedTone_{};  // the tones from dark to light
    Dither dither_;
    std::int32_t width_;
    std::int32_t row_ = 0;
    // Error rows with a margin of two pixels on either side.
    std::vector<std::int32_t> error0_, error1_, error2_;
    std::vector<std::int32_t> biasedCurve_;  // Floyd-Steinberg: curve_ plus the table's bias
};

// Floyd-Steinberg over kLanes bands of a picture at once, one row of each per
// step, all in the same direction, which alternates from step to step. The
// bands' error chains are independent, so the processor works on them side
// by side; each band is serpentine on its own. A band's first rows are a
// run-in over the rows just above it, done only to settle its errors the way
// the picture there would; they are not written.
class BandedFloydSteinberg {
public:
    static constexpr int kLanes = 4;
    BandedFloydSteinberg(const ToneLevels& levels, const std::vector<std::uint16_t>& curve,
                         std::int32_t width);
    // Where lane b's width grays (before the curve) for the next step go.
    std::uint16_t* grays(int lane) {
        return grays_.data() + static_cast<std::size_t>(lane) * static_cast<std::size_t>(width_);
    }
    // One step: lane b's tones go to tones[b], nowhere when null.
    void reduceRows(const std::array<std::uint8_t*, kLanes>& tones);

private:
    // Per gray: the gray after the curve, clamped to the tones, plus the
    // table's bias: where each pixel's sum starts.
    std::vector<std::int32_t> biasedCurve_;
    DiffusionTable table_;
    std::int32_t width_;
    std::int32_t step_ = 0;
    std::vector<std::uint16_t> grays_;  // the lanes' rows one after another
    // The lanes side by side (pixel x of lane b at x * kLanes + b): grays,
    // what the rows above left for each pixel, the errors of the row (with a
    // pixel of zeros on either side), and tones.
    std::vector<std::uint16_t> sides_;
    std::vector<std::int32_t> errors_;
    std::vector<std::int32_t> left_;
    std::vector<std::uint8_t> tones_;
};

// The number of pixels of each tone in `tones` (values 0..15).
std::array<std::uint64_t, 16> CountTones(const std::uint8_t* tones, std::size_t count);

}  // namespace melotir
