/*
 * Draws a test picture as tone indices, packs it into an indexed bitmap, and judges an executed
 * command list by replaying it on an empty plate. A tone travels as a palette index the whole way,
 * so a picture's tones go into the bitmap unchanged. The bitmap reader turns a file back into
 * pixels, and the grid made from them is the reference for the last check. The functions share no
 * state, and findings come back as text with an empty text for success.
 */
#include "plate_check.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "engine/stream_replay.h"
#include "picture/bitmap_reader.h"
#include "picture/bitmap_writer.h"

namespace melotir::test {
GrayPalette referenceGrays() {
    GrayPalette palette{};
    // The multiplication repeats the gray in three colour bytes: i = 2 gives 34, which is 0x22,
    // and so 0x222222.
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = (17 * i) * 0x010101u;
    return palette;
}

// Every tone, runs of different lengths, blank rows and columns (so that the
// segment mode finds bands and segments), a diagonal that breaks the runs.
GrayPicture patternPicture(int width, int height) {
    GrayPicture p{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height), 0)};
    for (int y = 0; y < height; ++y) {
        if (y % 7 == 3) continue;  // a blank row between bands
        for (int x = 0; x < width; ++x) {
            if (x % 9 == 5) continue;  // a blank column between segments
            // At x = 7, y = 4 this is (2 + 2 * 5) % 16 = 12. A tone lasts at most three dots
            // across.
            int tone = ((x / 3) + (y / 2) * 5) % 16;
            if (x == y) tone = 15;
            p.tones[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(tone);
        }
    }
    return p;
}

std::string encodeBmp(const GrayPicture& p) {
    Image image;
    image.width = p.width;
    image.height = p.height;
    // Tones stay below 16, so the entries after the grays are never referred to.
    image.palette.assign(256, 0);
    const GrayPalette grays = referenceGrays();
    std::copy(grays.begin(), grays.end(), image.palette.begin());
    image.indices = p.tones;
    return EncodeIndexedBitmap(image);
}

std::optional<PixelSource> readBmp8(const std::string& path) {
    Image image;
    std::string reason;
    if (!ReadBitmapFile(path, image, reason)) return std::nullopt;
    return PixelsOfImage(std::move(image));
}

std::string plateAgainstGrid(const std::vector<Command>& executed, const TGrawerWork& grid, bool returnToStart) {
    StreamReplay plate = MakeStreamReplay(grid.MaxRealX, grid.MaxRealY);
    for (const auto& c : executed) ReplayCommand(plate, c.data());
    std::ostringstream wrong;
    if (plate.faultCount != 0)
        wrong << plate.faultCount << " commands the machine could not do, the first at command "
              << plate.faults[0].command << "; ";
    std::int64_t badDots = 0;
    for (std::int32_t y = 0; y < grid.MaxRealY; ++y) {
        for (std::int32_t x = 0; x < grid.MaxRealX; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(grid.MaxRealX) +
                                  static_cast<std::size_t>(x);
            const std::uint8_t want = grid.Buf1[i];
            // A second pass is an error even at the right tone, and a blank dot must not be
            // touched at all.
            const bool right = want == 0 ? plate.passes[i] == 0 : plate.passes[i] == 1 && plate.tones[i] == want;
            if (right) continue;
            // Only the first bad dot is described; the rest are just counted, which keeps the
            // message short.
            if (badDots++ == 0)
                wrong << "dot (" << x << ", " << y << ") wants tone " << int(want) << ", has tone "
                      << int(plate.tones[i]) << " engraved " << int(plate.passes[i]) << " times; ";
        }
    }
    if (badDots) wrong << badDots << " dots wrong; ";
    if (returnToStart && plate.head != HeadPoint{0, 0})
        wrong << "the head ends at (" << plate.head.x << ", " << plate.head.y << ") instead of the start; ";
    return wrong.str();
}

}  // namespace melotir::test
