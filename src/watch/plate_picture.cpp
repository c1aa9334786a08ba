/*
 * Replays a job's engraving commands onto a grid of dots and turns that grid into a PNG held in a
 * string. begin measures the grid from the head's way, draws the whole job as planned tones and
 * clears the engraved ones. png then adds the commands executed since its last call, so done_,
 * drawn_ and head_ have to move on together. Last it shrinks the dots to pixels and hands them to
 * EncodePng, which compresses them with zlib and frames them in chunks.
 */
#include "watch/plate_picture.h"

#include <zlib.h>

#include <algorithm>
#include <span>

namespace melotir::watch {
namespace {

constexpr std::uint8_t kNotYet = 0xFF;  // no tone is this: a dot not engraved yet

// PNG wants the highest byte first, whatever the machine's own order: 800 is 0x00000320 and goes
// out as 00 00 03 20.
void putBig32(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

// The length counts the data alone, but the checksum covers the type letters too, so the two are
// joined before crc32. An empty IEND has length 0 and still takes 12 bytes.
void putChunk(std::string& out, const char* type, const std::string& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type, 4) + data;
    out += typed;
    putBig32(out, static_cast<std::uint32_t>(
                      crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
}

// The gray of a tone on the stone: tone 0 black, tone 15 white.
std::uint8_t grayOf(std::uint8_t tone) { return static_cast<std::uint8_t>(std::min<int>(tone, 15) * 17); }

}  // namespace

// `rgb` must hold width * height * 3 bytes: the rows are copied from it without a check. The
// result is empty when zlib fails.
std::string EncodePng(const std::vector<std::uint8_t>& rgb, std::int32_t width, std::int32_t height) {
    // Each row: filter type 0 (none), then its pixels.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    std::string raw;
    // One byte more per row for the filter type: 800 by 480 makes 2401 * 480 = 1152480 bytes.
    raw.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
    for (std::int32_t y = 0; y < height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(rgb.data()) + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    }
    // packedSize goes in as the room in the buffer and comes back as the length written; without
    // the resize below, the unused tail would end up in IDAT.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK) {
        return {};
    }
    packed.resize(packedSize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBig32(header, static_cast<std::uint32_t>(width));
    putBig32(header, static_cast<std::uint32_t>(height));
    header += '\x08';  // 8 bits per sample
    header += '\x02';  // RGB
    header += std::string(3, '\0');  // deflate, adaptive filtering, no interlace
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", packed);
    putChunk(png, "IEND", {});
    return png;
}

void PlatePicture::begin(const SharedJob& job) {
    job_ = job;
    drawn_ = 0;
    // The head's whole way, one command at a time on a plate of no dots: the
    // grid the job covers and where it starts on it.
    HeadPoint head;
    // Both begin at the head's starting point, so the start lies on the grid even if the head only
    // ever moves away to one side.
    HeadPoint low, high;
    const PlateView nowhere{};
    const std::span<const std::uint8_t> commands(job->commands);
    for (std::size_t at = 0; at + kCommandSize <= commands.size(); at += kCommandSize) {
        DrawCommandsOnPlate(commands.subspan(at, kCommandSize), nowhere, head);
        low = {std::min(low.x, head.x), std::min(low.y, head.y)};
        high = {std::max(high.x, head.x), std::max(high.y, head.y)};
    }
    // Columns are the plain distance, rows one more: y from 0 to 9 makes 10 rows. The lower bound
    // of 1 keeps a job whose head never moves from giving a grid of no dots.
    width_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(high.x - low.x, 1, 65535));
    height_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(high.y - low.y + 1, 1, 65535));
    // Shifts the way so that its least x and y fall on 0: with low.x at -5 the head starts in
    // column 5.
    origin_ = {-low.x, -low.y};
    const std::size_t dots = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    planned_.assign(dots, 0);
    // A head of its own, because drawing moves it, while head_ must still stand at the start for
    // the executed part.
    HeadPoint plannedHead = origin_;
    DrawCommandsOnPlate(commands, PlateView{planned_.data(), width_, height_, width_}, plannedHead);
    done_.assign(dots, kNotYet);
    head_ = origin_;
}

std::string PlatePicture::png(const SharedJob& job, std::int64_t executed) {
    if (!job || job->commands.empty()) {
        // Forgets the job, so whichever comes next is begun anew.
        job_.reset();
        constexpr std::int32_t w = 200, h = 120;
        return EncodePng(std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3), 18), w, h);
    }
    // A smaller count also starts over: dots already drawn into done_ cannot be taken back one
    // command at a time.
    if (job != job_ || executed < drawn_) begin(job);
    const std::int64_t upTo = std::clamp<std::int64_t>(executed, 0, job->commandCount());
    if (upTo > drawn_) {
        const std::span<const std::uint8_t> fresh(job->commands.data() + drawn_ * kCommandSize,
                                                  static_cast<std::size_t>(upTo - drawn_) * kCommandSize);
        // head_ stays where this piece ended, and the next piece goes on from there.
        DrawCommandsOnPlate(fresh, PlateView{done_.data(), width_, height_, width_}, head_);
        drawn_ = upTo;
    }

    // Each pixel of the picture is a square of dots, averaged.
    const std::int32_t scale = std::max<std::int32_t>(1, (std::max(width_, height_) + kMaxSide - 1) / kMaxSide);
    // Rounded up so that the last dots get a pixel too: 2000 dots at scale 3 make 667 pixels, the
    // last one covering only 2 dots.
    const std::int32_t w = (width_ + scale - 1) / scale;
    const std::int32_t h = (height_ + scale - 1) / scale;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (std::int32_t py = 0; py < h; ++py) {
        for (std::int32_t px = 0; px < w; ++px) {
            std::uint32_t r = 0, g = 0, b = 0, n = 0;
            for (std::int32_t y = py * scale; y < std::min(height_, (py + 1) * scale); ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
                for (std::int32_t x = px * scale; x < std::min(width_, (px + 1) * scale); ++x) {
                    const std::uint8_t done = done_[row + static_cast<std::size_t>(x)];
                    if (done != kNotYet) {
                        const std::uint8_t gray = grayOf(done);
                        r += gray;
                        g += gray;
                        b += gray;
                    } else {
                        // Still to come: faint and bluish, apart from the bare
                        // stone, which is the same before and after.
                        const std::uint8_t gray = grayOf(planned_[row + static_cast<std::size_t>(x)]);
                        // A planned tone 15 (gray 255) becomes 69, 69, 103. A dot that no command
                        // touches stays kNotYet with planned tone 0, thus 18, 18, 18 throughout.
                        r += 18u + gray / 5u;
                        g += 18u + gray / 5u;
                        b += 18u + gray / 3u;
                    }
                    ++n;
                }
            }
            const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(w) + px) * 3;
            // n is the number of dots really inside the square, smaller at the right and lower
            // edges, and at least 1 because w and h are rounded up from the grid.
            rgb[at] = static_cast<std::uint8_t>(r / n);
            rgb[at + 1] = static_cast<std::uint8_t>(g / n);
            rgb[at + 2] = static_cast<std::uint8_t>(b / n);
        }
    }
    return EncodePng(rgb, w, h);
}

}  // namespace melotir::watch
