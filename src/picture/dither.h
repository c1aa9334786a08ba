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
std::vector<std::uint16_t> MakeToneCurve(const PrepareSettings& settings);

// Reduces rows of grays, from the top, to tones, counting them.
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
    const std::array<std::uint64_t, 16>& histogram() const { return histogram_; }

private:
    void nearest(const std::uint16_t* grays, std::uint8_t* tones);
    void floydSteinberg(const std::uint16_t* grays, std::uint8_t* tones);
    void atkinson(const std::uint16_t* grays, std::uint8_t* tones);
    void ordered(const std::uint16_t* grays, std::uint8_t* tones);

    std::array<std::int32_t, 16> levels_{};
    std::vector<std::uint16_t> curve_;       // clamped to the darkest..lightest tone
    std::vector<std::uint8_t> nearestTone_;  // per gray: the tone of the nearest level
    // Per gray: the index in sortedTone_ of the tone just below << 8 | the
    // position 0..255 on the way to the next one up.
    std::vector<std::uint16_t> between_;
    std::array<std::uint8_t, 17> sortedTone_{};  // the tones from dark to light
    Dither dither_;
    std::int32_t width_;
    std::int32_t row_ = 0;
    // Error rows with a margin of two pixels on either side.
    std::vector<std::int32_t> error0_, error1_, error2_;
    std::array<std::uint64_t, 16> histogram_{};
};

}  // namespace melotir
