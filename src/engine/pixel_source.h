#pragma once
// A picture as the engine reads it: plain pixels, independent of how the file
// was stored. Each pixel is a 32-bit colour with red in the low byte, then
// green, then blue, the same form as the reference gray colours.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace melotir {

struct PixelSource {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint32_t> pixels;  // row by row from the top, each row from the left

    std::uint32_t colorAt(std::int32_t x, std::int32_t y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(x)];
    }
};

}  // namespace melotir
