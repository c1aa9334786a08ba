// A bitmap file of any bytes through the program's own reader, and what it
// reads through the picture intake and both conversions. Three bytes in front
// choose the engraving size in mm, the mode and its options.
//   - A file reads the same every time, with every pixel inside the palette
//     and no alpha left in a colour; the program's own writer writes a
//     palette picture that reads back pixel for pixel.
//   - The grid holds only tones that the picture's pixels have (or the
//     background), and the job, played back as the machine runs it, stays
//     on the grid and engraves every dot of the grid exactly once at its
//     tone and nothing else.

#include <algorithm>
#include <cstdlib>
#include <set>

#include "engine/first_pass.h"
#include "engine/stream_replay.h"
#include "fuzz_support.h"
#include "picture/bitmap_reader.h"
#include "picture/bitmap_writer.h"
#include "picture/picture_file.h"
#include "shell/conversion_driver.h"

using namespace melotir;

namespace {

GrayPalette referenceGrays() {
    GrayPalette palette{};
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = (17 * i) * 0x010101u;
    return palette;
}

bool identical(const Image& a, const Image& b) {
    return a.width == b.width && a.height == b.height && a.palette == b.palette && a.indices == b.indices &&
           a.colours == b.colours;
}

bool sameImage(const Image& a, const Image& b) {
    if (a.width != b.width || a.height != b.height) return false;
    for (std::int32_t y = 0; y < a.height; ++y)
        for (std::int32_t x = 0; x < a.width; ++x)
            if (a.colourAt(x, y) != b.colourAt(x, y)) return false;
    return true;
}

void checkImage(const Image& image) {
    fuzz::require(image.width > 0 && image.height > 0, "a picture without pixels was read");
    const std::size_t pixels = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    fuzz::require(pixels <= static_cast<std::size_t>(kMaxPicturePixels), "a picture above the pixel limit was read");
    if (image.indexed()) {
        fuzz::require(image.palette.size() <= 256 && image.indices.size() == pixels, "a bent palette picture");
        const std::uint8_t highest = *std::max_element(image.indices.begin(), image.indices.end());
        fuzz::require(highest < image.palette.size(), "a pixel outside the palette");
    } else {
        fuzz::require(image.colours.size() == pixels, "a colour picture of the wrong size");
    }
    const auto& colours = image.indexed() ? image.palette : image.colours;
    for (const std::uint32_t colour : colours) fuzz::require((colour >> 24) == 0, "a colour keeps bits above blue");
}

void checkConversion(const Image& image, fuzz::Input& choices) {
    const PixelSource picture = PixelsOfImage(image);
    const GrayPalette grays = referenceGrays();
    const SegToneBounds bounds = MakeSegToneBounds();
    std::set<std::uint8_t> pictureTones{0};
    for (const std::uint32_t colour : picture.pixels) {
        const auto gray = std::find(grays.begin(), grays.end(), colour);
        pictureTones.insert(gray != grays.end() ? static_cast<std::uint8_t>(gray - grays.begin())
                                                : ToneOfColor(colour, bounds));
    }

    ConversionInputs inputs;
    inputs.picture = &picture;
    inputs.segToneBounds = bounds;
    inputs.grayPalette = grays;
    inputs.widthMm = choices.number(1, 24);
    inputs.heightMm = choices.number(1, 24);
    const std::uint8_t options = choices.byte();
    const std::uint8_t mode = (options & 1) ? kModeSegment : kModeClassic;
    inputs.checkContur = (options & 2) != 0;
    inputs.returnToStart = (options & 4) != 0;
    inputs.widthCorrection = (options & 8) ? 900 : 1000;
    inputs.heightCorrection = (options & 16) ? 1100 : 1000;
    inputs.picturePath = "/p.bmp";
    inputs.programFolder = fuzz::Scratch::get().path();
    inputs.now = [] { return LogTime{}; };

    TGrawerWork grid;
    fuzz::YesPrompts gridPrompts;
    if (!FirstPass(grid, picture, bounds, grays, inputs.widthMm, inputs.heightMm, inputs.widthCorrection,
                   inputs.heightCorrection, gridPrompts))
        return;
    fuzz::require(grid.Buf1.size() == static_cast<std::size_t>(grid.MaxRealX) * static_cast<std::size_t>(grid.MaxRealY),
                  "a grid of the wrong size");
    for (const std::uint8_t tone : grid.Buf1)
        fuzz::require(pictureTones.count(tone) != 0, "the grid holds tone " + std::to_string(tone) +
                                                         ", which no pixel of the picture has");
    const bool anyDot = std::any_of(grid.Buf1.begin(), grid.Buf1.end(), [](std::uint8_t t) { return t != 0; });

    ConvertedJob job;
    fuzz::YesPrompts prompts;
    const bool converted = ConvertPicture(mode, inputs, job, prompts);
    if (!converted) {
        fuzz::require(!anyDot, "a conversion failed: " +
                                                           (prompts.texts.empty() ? "" : prompts.texts.back()));
        return;
    }
    fuzz::require(job.grid.width == grid.MaxRealX && job.grid.height == grid.MaxRealY,
                  "the job is made for another grid");
    const ByteBuffer stream(job.commandBuffer.begin(), job.commandBuffer.begin() + job.commandLength);
    const StreamReplay replay = ReplayStream(stream, grid.MaxRealX, grid.MaxRealY);
    fuzz::require(replay.faultCount == 0, "the job leaves the grid or holds a command never written");
    fuzz::require(replay.tones == grid.Buf1, "the job does not engrave the grid");
    for (std::size_t i = 0; i < grid.Buf1.size(); ++i)
        fuzz::require(replay.passes[i] == (grid.Buf1[i] != 0 ? 1 : 0), "a dot engraved more than once or not at all");
    if (inputs.returnToStart && anyDot)
        fuzz::require(replay.head == (HeadPoint{0, 0}), "the head does not come back to the start");
}

// The pixels the header announces, read as the Windows headers place them;
// 0 when the file is too short to tell.
long long announcedPixels(std::string_view file) {
    if (file.size() < 30) return 0;
    auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(file[i]); };
    const std::uint32_t header = at(14) | at(15) << 8 | at(16) << 16 | static_cast<std::uint32_t>(at(17)) << 24;
    if (header == 12) return static_cast<long long>(at(18) | at(19) << 8) * (at(20) | at(21) << 8);
    const auto i32 = [&](std::size_t i) {
        return static_cast<std::int32_t>(at(i) | at(i + 1) << 8 | at(i + 2) << 16 |
                                         static_cast<std::uint32_t>(at(i + 3)) << 24);
    };
    return std::llabs(static_cast<long long>(i32(18))) * std::llabs(static_cast<long long>(i32(22)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input choices(data, std::min<std::size_t>(size, 3));
    const std::string_view file(reinterpret_cast<const char*>(data) + std::min<std::size_t>(size, 3),
                                size - std::min<std::size_t>(size, 3));
    // A few bytes of RLE can announce forty million pixels: reading them
    // takes longer than a thousand small files. The pixel limit has tests of
    // its own; here the search stays among pictures of a few million pixels.
    if (announcedPixels(file) > (1LL << 22)) return 0;
    Image image;
    std::string reason;
    const bool read = DecodeBitmap(file, image, reason);
    Image again;
    std::string reasonAgain;
    fuzz::require(DecodeBitmap(file, again, reasonAgain) == read && reasonAgain == reason,
                  "the same file reads differently");
    if (!read) {
        fuzz::require(!reason.empty(), "a file refused without a reason");
        return 0;
    }
    fuzz::require(identical(image, again), "the same file gives another picture");
    checkImage(image);

    // Pictures of millions of pixels (a few bytes of RLE can announce them)
    // are read and checked above; writing and converting them would only
    // slow the search.
    const long long pixels = static_cast<long long>(image.width) * image.height;
    if (image.indexed() && pixels <= 1 << 20) {
        Image written;
        std::string writtenReason;
        fuzz::require(DecodeBitmap(EncodeIndexedBitmap(image), written, writtenReason),
                      "a written picture cannot be read: " + writtenReason);
        fuzz::require(sameImage(image, written), "a written picture reads back otherwise");
    }

    if (pixels <= 1 << 16) {
        fuzz::Scratch::get().clear();
        checkConversion(image, choices);
    }
    return 0;
}
