#pragma once
// Picture intake: classifies every pixel into a tone and scales the picture
// onto the engraving grid, leaving MaxRealX x MaxRealY tone bytes in Buf1.

#include <cstdint>
#include <vector>

#include "common/operator_prompts.h"
#include "engine/command_stream.h"
#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"

namespace melotir {

// The tone of a colour outside the palette, by its mean gray level: 0 to 15,
// or 16 when no bound matches (a degenerate bound table).
std::uint8_t ToneOfColor(std::uint32_t colour, const SegToneBounds& segToneBounds);

// Dots along one axis for a size in millimetres and a motion correction in
// thousandths (1000 = none): 5 dots per millimetre divided by the correction
// factor, truncated. The correction must be above 0.
std::int64_t GridDots(std::int32_t sizeMm, std::int32_t correction);

// For every one of `targetDots` dots of an axis, the index on the five-times
// enlarged picture axis (`sourceDots` long) that it samples, or -1 for a dot
// no source reaches (it keeps tone 0). Nearest-neighbour selection driven by
// single-precision running sums, so that grids come out dot for dot the same
// on every build.
std::vector<std::int32_t> ResampleAxis(std::int32_t sourceDots, std::int32_t targetDots);

// Fills nPicWidth, nPicHeight, nPicWidth5, nPicHeight5, MaxRealX, MaxRealY and
// Buf1. Returns false after a message, or silently when the operator declines
// to convert a picture drawn outside the gray palette.
bool FirstPass(TGrawerWork& work, const PixelSource& picture, const SegToneBounds& segToneBounds,
               const GrayPalette& grayPalette, std::int32_t widthMm, std::int32_t heightMm,
               std::int32_t widthCorrection, std::int32_t heightCorrection,
               OperatorPrompts& prompts);

}  // namespace melotir
