#include "picture/image.h"

#include <algorithm>
#include <array>
#include <utility>

namespace melotir {

PixelSource PixelsOfImage(Image image) {
    PixelSource pixels;
    pixels.width = image.width;
    pixels.height = image.height;
    if (!image.indexed()) {
        pixels.pixels = std::move(image.colours);
        return pixels;
    }
    // A full table: an index past a short palette reads black, never past
    // the palette's end.
    std::array<std::uint32_t, 256> table{};
    std::copy_n(image.palette.begin(), std::min<std::size_t>(image.palette.size(), table.size()),
                table.begin());
    pixels.pixels.resize(image.indices.size());
    for (std::size_t i = 0; i < image.indices.size(); ++i) pixels.pixels[i] = table[image.indices[i]];
    return pixels;
}

}  // namespace melotir
