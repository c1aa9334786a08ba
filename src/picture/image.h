#pragma once
// A picture in memory as a bitmap file holds it: either palette indices with
// up to 256 colours, or one colour per pixel. Colours are 0x00BBGGRR (red in
// the low byte), the form the engine and the reference grays use.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/pixel_source.h"

namespace melotir {

struct Image {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Not empty: the picture is `indices` into these colours (every index
    // lies inside the palette).
    std::vector<std::uint32_t> palette;
    std::vector<std::uint8_t> indices;   // width * height, row by row from the top
    std::vector<std::uint32_t> colours;  // width * height when there is no palette

    bool indexed() const { return !palette.empty(); }
    std::size_t at(std::int32_t x, std::int32_t y) const {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
    std::uint32_t colourAt(std::int32_t x, std::int32_t y) const {
        return indexed() ? palette[indices[at(x, y)]] : colours[at(x, y)];
    }
};

// The pixels of an image as the engine reads them. A colour image hands its
// pixels over without a copy.
PixelSource PixelsOfImage(Image image);

}  // namespace melotir
