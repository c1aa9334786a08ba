#include "plate_check.h"

#include <sstream>

#include "common/file_io.h"
#include "engine/stream_replay.h"

namespace melotir::test {
namespace {

void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

}  // namespace

GrayPalette referenceGrays() {
    GrayPalette palette{};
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
            int tone = ((x / 3) + (y / 2) * 5) % 16;
            if (x == y) tone = 15;
            p.tones[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(tone);
        }
    }
    return p;
}

// An 8-bit bitmap with the sixteen grays in its palette, rows bottom-up.
std::string encodeBmp(const GrayPicture& p) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(p.width) + 3u) & ~3u;
    const std::uint32_t offset = 14 + 40 + 256 * 4;
    const std::uint32_t image = rowBytes * static_cast<std::uint32_t>(p.height);
    std::string out = "BM";
    put32(out, offset + image);
    put32(out, 0);
    put32(out, offset);
    put32(out, 40);
    put32(out, static_cast<std::uint32_t>(p.width));
    put32(out, static_cast<std::uint32_t>(p.height));
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);
    put32(out, image);
    put32(out, 3780);
    put32(out, 3780);
    put32(out, 256);
    put32(out, 0);
    for (int i = 0; i < 256; ++i) {
        const char g = static_cast<char>(i < 16 ? 17 * i : 0);
        out += {g, g, g, '\0'};
    }
    for (int y = p.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(&p.tones[static_cast<std::size_t>(y * p.width)]),
                   static_cast<std::size_t>(p.width));
        out.append(rowBytes - static_cast<std::uint32_t>(p.width), '\0');
    }
    return out;
}

// The pixels of an uncompressed 8-bit bitmap such as the run tree's samples
// (the Qt-free tests have no QImage; the CLI rows check that QImage reads
// the same conversion out of the same file).
std::optional<PixelSource> readBmp8(const std::string& path) {
    const auto file = readWholeFile(path);
    if (!file || file->size() < 54 || file->compare(0, 2, "BM") != 0) return std::nullopt;
    const std::string& b = *file;
    const std::uint32_t offset = le32(b, 10);
    const std::uint32_t headerSize = le32(b, 14);
    const auto width = static_cast<std::int32_t>(le32(b, 18));
    const auto height = static_cast<std::int32_t>(le32(b, 22));
    const int bits = static_cast<std::uint8_t>(b[28]) | static_cast<std::uint8_t>(b[29]) << 8;
    if (bits != 8 || le32(b, 30) != 0 || width <= 0 || height == 0) return std::nullopt;
    const bool bottomUp = height > 0;
    const std::int32_t rows = bottomUp ? height : -height;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) + 3u) & ~std::size_t{3};
    if (offset + rowBytes * static_cast<std::size_t>(rows) > b.size()) return std::nullopt;
    PixelSource picture;
    picture.width = width;
    picture.height = rows;
    picture.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(rows));
    const std::size_t palette = 14 + headerSize;
    for (std::int32_t y = 0; y < rows; ++y) {
        const std::size_t row = offset + rowBytes * static_cast<std::size_t>(bottomUp ? rows - 1 - y : y);
        for (std::int32_t x = 0; x < width; ++x) {
            const std::size_t entry = palette + 4u * static_cast<std::uint8_t>(b[row + static_cast<std::size_t>(x)]);
            const std::uint32_t blue = static_cast<std::uint8_t>(b[entry]);
            const std::uint32_t green = static_cast<std::uint8_t>(b[entry + 1]);
            const std::uint32_t red = static_cast<std::uint8_t>(b[entry + 2]);
            picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)] = red | green << 8 | blue << 16;
        }
    }
    return picture;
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
            const bool right = want == 0 ? plate.passes[i] == 0 : plate.passes[i] == 1 && plate.tones[i] == want;
            if (right) continue;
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
