#pragma once
// The sixteen reference gray colours and the gray-level bounds that sort any
// other colour into a tone.

#include <array>
#include <cstdint>

namespace melotir {

// grayPalette[i] is the colour of tone i (red in the low byte).
using GrayPalette = std::array<std::uint32_t, 16>;
// Tone i covers the gray levels g with bounds[i] <= g < bounds[i + 1].
using SegToneBounds = std::array<float, 17>;

// 0, then 17.0667 rising by 8.5 up to 136.0667, then 256.
SegToneBounds MakeSegToneBounds();

}  // namespace melotir
