/*
 * Turns the bytes of a bitmap file into an Image, and separately reads the plate record out of a
 * file's head. Decoding goes in one direction: readLayout checks the headers and fills a Layout,
 * allocate sizes the image from it, readPalette fills the colours, and decodeRows or decodeRuns
 * fills the pixels. The later steps lean on limits that readLayout has set, so they must not run
 * on a Layout it refused. ReadBitmapFile parses the head once to learn how much to read, then
 * hands the bytes to DecodeBitmap, which parses them again. A failed step returns false, and the
 * decoding steps also leave a reason.
 */
#include "picture/bitmap_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>

#include "common/platform_files.h"
#include "picture/picture_file.h"

namespace melotir {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
// Header sizes: the OS/2 1.x header, the Windows headers of versions 1 to 5
// and the OS/2 2.x header, whose first 40 bytes are those of version 1.
constexpr std::uint32_t kCoreHeader = 12;
constexpr std::uint32_t kInfoHeader = 40;
constexpr std::uint32_t kV2Header = 52;  // + the three colour masks
constexpr std::uint32_t kV3Header = 56;  // + the alpha mask
constexpr std::uint32_t kOs2Header = 64;
constexpr std::uint32_t kV4Header = 108;
constexpr std::uint32_t kV5Header = 124;
// The largest header and the masks that may follow a version 1 header.
constexpr std::size_t kLongestHead = kFileHeaderSize + kV5Header + 12;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kRle8 = 1;
constexpr std::uint32_t kRle4 = 2;
constexpr std::uint32_t kBitFields = 3;

// kNotPicture answers a missing signature or an empty size, kTruncated data that ends too early,
// and kDamaged header values this reader does not take.
constexpr const char* kNotPicture = "файл не является изображением";
constexpr const char* kTruncated = "файл изображения обрезан";
constexpr const char* kDamaged = "файл изображения повреждён или обрезан";
constexpr const char* kOutsidePalette = "файл изображения повреждён: номер цвета точки вне палитры";
constexpr const char* kNoMemory = "не хватает памяти для изображения";

// Little-endian: the bytes 34 12 (hex) give 0x1234. The casts to unsigned char keep bytes of 0x80
// and above from being sign-extended into the high bits. No bounds are checked here, so the caller
// must know that at + 1 lies inside the data.
std::uint16_t u16(std::string_view b, std::uint64_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}
std::uint32_t u32(std::string_view b, std::uint64_t at) {
    return std::uint32_t{u16(b, at)} | std::uint32_t{u16(b, at + 2)} << 16;
}

// Returns false so that a caller can set the reason and leave in one statement.
bool refuse(std::string& reason, const char* text) {
    reason = text;
    return false;
}

// One colour channel of a 16- or 32-bit pixel. A channel of fewer than
// eight bits becomes the top bits of the eight (five bits: 31 is 248), as
// the program has always read such files; of a wider one the top eight are
// kept.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::uint32_t scale = 1;

    // Mask 0x7C00 gives shift 10, leaves m = 31 and so scale 256 / 32 = 8. Mask 0x3FF00000 first
    // gives shift 20 and m = 0x3FF, then two more shifts drop the low two bits of the channel.
    explicit Channel(std::uint32_t m) : mask(m) {
        // The test for zero ends the loop for an empty mask, which has no lowest set bit to find.
        // Such a channel comes out as 0 for every pixel.
        for (; m != 0 && (m & 1) == 0; m >>= 1) ++shift;
        if (m >= 0x100) {
            for (; m >= 0x100; m >>= 1) ++shift;
        } else {
            scale = 256 / (m + 1);
        }
    }
    std::uint32_t of(std::uint32_t pixel) const {
        return (((pixel & mask) >> shift) * scale) & 0xFF;
    }
};

// What the headers say about the pixels.
struct Layout {
    // Both sizes are kept in 64 bits, so that negating a height of -2^31 and multiplying the two
    // cannot overflow.
    std::int64_t width = 0;
    std::int64_t height = 0;
    bool topDown = false;
    unsigned bits = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};  // red, green, blue
    std::uint64_t paletteAt = 0;
    // Stays 0 above 8 bits per pixel, where pixels hold colours and not indices.
    std::uint32_t paletteCount = 0;
    unsigned paletteEntry = 4;
    std::uint64_t dataAt = 0;

    // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // words, so 16 bytes.
    std::uint64_t rowBytes() const {
        return (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    }
    // The most of the file the picture can take up. An RLE stream spends at
    // most two bytes on a pixel, four on a delta that skips one; bytes past
    // this bound cannot belong to a picture of this size.
    std::uint64_t bytesUsed() const {
        const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
        if (compression == kRle8 || compression == kRle4)
            return dataAt + 4 * pixels + 4 * static_cast<std::uint64_t>(height) + 16;
        // Without run lengths the size is exact, the padding of the last row included.
        return dataAt + rowBytes() * static_cast<std::uint64_t>(height);
    }
};

// Reads the headers from the start of the file (at least its first
// kLongestHead bytes, or the whole file when shorter).
bool readLayout(std::string_view file, Layout& layout, std::string& reason) {
    if (!LooksLikeBitmap(file)) return refuse(reason, kNotPicture);
    // The header's own size field ends at byte 18, so that much must be there before it can be
    // read.
    if (file.size() < kFileHeaderSize + 4) return refuse(reason, kTruncated);
    const std::uint32_t headerSize = u32(file, 14);
    switch (headerSize) {
        case kCoreHeader: case kInfoHeader: case kV2Header: case kV3Header:
        case kOs2Header: case kV4Header: case kV5Header:
            break;
        default:
            return refuse(reason, kDamaged);
    }
    // The switch has limited headerSize to 124, so this sum cannot wrap. Once it passes, the fixed
    // fields read below lie inside the data: the last of them ends at byte 50 for the longer
    // headers and at 26 for the core one.
    if (file.size() < kFileHeaderSize + headerSize) return refuse(reason, kTruncated);

    unsigned planes = 0;
    std::uint32_t colorsUsed = 0;
    // The core header has unsigned 16-bit sizes and three-byte palette entries. It has no
    // compression or colour count field, so the defaults stand: plain rows and a full palette.
    if (headerSize == kCoreHeader) {
        layout.width = u16(file, 18);
        layout.height = u16(file, 20);
        planes = u16(file, 22);
        layout.bits = u16(file, 24);
        layout.paletteEntry = 3;
    } else {
        layout.width = static_cast<std::int32_t>(u32(file, 18));
        layout.height = static_cast<std::int32_t>(u32(file, 22));
        planes = u16(file, 26);
        layout.bits = u16(file, 28);
        layout.compression = u32(file, 30);
        colorsUsed = u32(file, 46);
    }
    // A negative height marks rows stored from the top. From here on the height is positive and
    // topDown alone carries the order.
    if (layout.height < 0) {
        layout.topDown = true;
        layout.height = -layout.height;
    }
    if (layout.width <= 0 || layout.height == 0) return refuse(reason, kNotPicture);
    // Checked before allocate runs, so a small file announcing a huge picture costs no memory.
    if (layout.width * layout.height > kMaxPicturePixels) {
        reason = PictureTooLargeText(layout.width, layout.height);
        return false;
    }

    const unsigned bits = layout.bits;
    const bool knownDepth = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    bool knownCoding = false;
    switch (layout.compression) {
        case kRgb: knownCoding = true; break;
        case kRle8: knownCoding = bits == 8; break;
        case kRle4: knownCoding = bits == 4; break;
        case kBitFields:
            // In the OS/2 2.x header the same number means a fax coding.
            knownCoding = (bits == 16 || bits == 32) && headerSize != kOs2Header;
            break;
        default: break;
    }
    // Each compression is tied to its depths above: RLE8 to 8 bits, RLE4 to 4, bit fields to 16 or
    // 32. The decoders count on these pairs and do not test them again.
    if (planes != 1 || !knownDepth || !knownCoding) return refuse(reason, kDamaged);

    layout.paletteAt = kFileHeaderSize + headerSize;
    if (layout.compression == kBitFields) {
        // Version 1 keeps the masks in the twelve bytes after the header.
        const std::uint64_t masksAt = headerSize == kInfoHeader ? layout.paletteAt : 54;
        // The masks start at byte 54 in either case. With a version 1 header they lie outside it
        // and push whatever follows to byte 66; in the longer headers they are part of the header.
        if (headerSize == kInfoHeader) layout.paletteAt += 12;
        // Needed for version 1, where the earlier size check covered the 54 bytes before the masks
        // but not the masks.
        if (file.size() < masksAt + 12) return refuse(reason, kTruncated);
        for (int i = 0; i < 3; ++i) layout.masks[i] = u32(file, masksAt + 4 * i);
    } else if (bits == 16) {
        // Five bits a channel with the top bit unused, the layout of 16-bit pixels when the file
        // gives no masks.
        layout.masks[0] = 0x7C00;
        layout.masks[1] = 0x03E0;
        layout.masks[2] = 0x001F;
    }
    if (bits <= 8) {
        // A count of 0 stands for the full palette of the depth: 2, 16 or 256 colours. A smaller
        // count is kept as it is, and the decoders then refuse indices beyond it.
        layout.paletteCount = colorsUsed != 0 ? colorsUsed : 1u << bits;
        // With at most 256 entries, an index that passes the palette test fits the image's 8-bit
        // indices.
        if (layout.paletteCount > 256) return refuse(reason, kDamaged);
    }
    // A data offset that points into the headers or the palette is taken as
    // the end of the palette, where the pixels of such files begin.
    const std::uint64_t paletteEnd =
        layout.paletteAt + std::uint64_t{layout.paletteCount} * layout.paletteEntry;
    // With a 40-byte header and 256 colours the palette ends at 54 + 1024 = 1078, so a stored
    // offset of 0 becomes 1078 while 1094 is kept.
    layout.dataAt = std::max<std::uint64_t>(u32(file, 10), paletteEnd);
    return true;
}

// Up to 8 bits the image gets a palette and indices, above that direct colours. decodeRows chooses
// its output by the same test, so the two must change together. The zero fill also matters to
// decodeRuns, which leaves skipped pixels untouched.
bool allocate(const Layout& layout, Image& image, std::string& reason) {
    const auto pixels = static_cast<std::size_t>(layout.width * layout.height);
    try {
        image = Image{};
        image.width = static_cast<std::int32_t>(layout.width);
        image.height = static_cast<std::int32_t>(layout.height);
        if (layout.bits <= 8) {
            image.palette.resize(layout.paletteCount);
            image.indices.assign(pixels, 0);
        } else {
            image.colours.assign(pixels, 0);
        }
    } catch (const std::bad_alloc&) {
        image = Image{};
        return refuse(reason, kNoMemory);
    }
    return true;
}

// Entries are stored blue, green, red and become one number with red in the low byte: 10 20 30
// (hex) gives 0x102030. The fourth byte of a four-byte entry is ignored. Without a palette the
// loop does nothing.
bool readPalette(std::string_view file, const Layout& layout, Image& image, std::string& reason) {
    const std::uint64_t end = layout.paletteAt + std::uint64_t{layout.paletteCount} * layout.paletteEntry;
    if (end > file.size()) return refuse(reason, kTruncated);
    for (std::uint32_t i = 0; i < layout.paletteCount; ++i) {
        const auto* entry =
            reinterpret_cast<const unsigned char*>(file.data() + layout.paletteAt + i * layout.paletteEntry);
        image.palette[i] = std::uint32_t{entry[2]} | std::uint32_t{entry[1]} << 8 |
                           std::uint32_t{entry[0]} << 16;
    }
    return true;
}

// The image row of the file's row `row` (rows stored from the bottom unless
// the header says otherwise).
std::int64_t imageRow(const Layout& layout, std::int64_t row) {
    // With a height of 3, the file's row 0 is image row 2 unless the rows go from the top.
    return layout.topDown ? row : layout.height - 1 - row;
}

bool decodeRows(std::string_view file, const Layout& layout, Image& image, std::string& reason) {
    const std::uint64_t rowBytes = layout.rowBytes();
    // One check for all rows, padding included, so the loops below read without testing bounds.
    if (layout.dataAt + rowBytes * static_cast<std::uint64_t>(layout.height) > file.size())
        return refuse(reason, kTruncated);
    const auto width = static_cast<std::size_t>(layout.width);
    const unsigned bits = layout.bits;
    const Channel red(layout.masks[0]), green(layout.masks[1]), blue(layout.masks[2]);
    for (std::int64_t row = 0; row < layout.height; ++row) {
        // Computed afresh from the row number, which skips the padding whatever the previous row's
        // loop did to its own pointer.
        const auto* in = reinterpret_cast<const unsigned char*>(file.data() + layout.dataAt) +
                         static_cast<std::uint64_t>(row) * rowBytes;
        const std::size_t first = image.at(0, static_cast<std::int32_t>(imageRow(layout, row)));
        if (bits <= 8) {
            std::uint8_t* out = image.indices.data() + first;
            const unsigned perByte = 8 / bits;
            const unsigned valueMask = (1u << bits) - 1;
            for (std::size_t x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits: at 4 bits x = 0 shifts by 4 and x =
                // 1 by 0, at 1 bit x = 0 shifts by 7, and at 8 bits the shift is 0.
                const unsigned shift = 8 - bits * (1 + static_cast<unsigned>(x % perByte));
                const unsigned index = (in[x / perByte] >> shift) & valueMask;
                // The palette may be shorter than the depth allows, so an index that fits its bits
                // can still be out of range.
                if (index >= layout.paletteCount) return refuse(reason, kOutsidePalette);
                out[x] = static_cast<std::uint8_t>(index);
            }
        } else {
            std::uint32_t* out = image.colours.data() + first;
            const unsigned bytes = bits / 8;
            for (std::size_t x = 0; x < width; ++x, in += bytes) {
                // Pixels with masks are put together as one little-endian number first. In 5-5-5,
                // 0x7C00 gives red 31 * 8 = 248 and so the colour 0x0000F8.
                if (bits == 16 || layout.compression == kBitFields) {
                    const std::uint32_t pixel =
                        bits == 16 ? std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8
                                   : std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
                                         std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
                    out[x] = red.of(pixel) | green.of(pixel) << 8 | blue.of(pixel) << 16;
                } else {
                    // Plain 24- and 32-bit pixels are stored blue, green, red; the step of `bytes`
                    // passes over the fourth byte of a 32-bit one.
                    out[x] = std::uint32_t{in[2]} | std::uint32_t{in[1]} << 8 | std::uint32_t{in[0]} << 16;
                }
            }
        }
    }
    return true;
}

// An RLE8 or RLE4 stream: pairs of a count and a value, or of 0 and an
// escape (0 end of row, 1 end of picture, 2 a delta, 3..255 that many
// pixels stored as they are, padded to an even number of bytes).
bool decodeRuns(std::string_view file, const Layout& layout, Image& image, std::string& reason) {
    const bool nibbles = layout.compression == kRle4;
    const std::int64_t width = layout.width;
    const std::int64_t height = layout.height;
    std::uint64_t at = layout.dataAt;
    std::int64_t x = 0;
    std::int64_t row = 0;  // in the file's order
    const auto byteAt = [&](std::uint64_t i) { return static_cast<unsigned char>(file[i]); };
    // Pixels past the right edge are dropped: the stream cannot reach
    // another row but by its end-of-row and delta marks.
    const auto put = [&](unsigned index) {
        // Only pixels that will be seen have their index checked; x still advances past the edge
        // so that endOfData can tell a full row.
        if (x < width) {
            if (index >= layout.paletteCount) return false;
            image.indices[image.at(static_cast<std::int32_t>(x),
                                   static_cast<std::int32_t>(imageRow(layout, row)))] =
                static_cast<std::uint8_t>(index);
        }
        ++x;
        return true;
    };
    // The data may stop without its end mark once the last row is whole.
    const auto endOfData = [&] {
        return row >= height || (row == height - 1 && x >= width) ? true : refuse(reason, kTruncated);
    };

    while (row < height) {
        // Less than a whole pair is left, so the stream is over and endOfData decides whether the
        // picture is complete.
        if (at + 2 > file.size()) return endOfData();
        const unsigned count = byteAt(at);
        const unsigned value = byteAt(at + 1);
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i) {
                // In RLE4 the value holds two indices used in turn, high one first: count 5 with
                // value 0x12 gives 1, 2, 1, 2, 1.
                const unsigned index = nibbles ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value;
                if (!put(index)) return refuse(reason, kOutsidePalette);
            }
            continue;
        }
        switch (value) {
            case 0:
                x = 0;
                ++row;
                break;
            case 1:
                // An early end is accepted, and the pixels not reached keep index 0.
                return true;
            case 2:
                if (at + 2 > file.size()) return refuse(reason, kTruncated);
                // A delta is relative to the current position and does not return x to the row's
                // start. If it carries row to the height or beyond, the loop ends and the picture
                // is accepted.
                x += byteAt(at);
                row += byteAt(at + 1);
                at += 2;
                break;
            default: {
                // Five stored RLE4 pixels take (5 + 1) / 2 = 3 bytes, and the stream then moves on
                // by 4.
                const std::uint64_t bytes = nibbles ? (value + 1) / 2 : value;
                // Covers the pixel bytes but not the padding byte, so a file that ends just before
                // the padding still gets its last pixels decoded.
                if (at + bytes > file.size()) return refuse(reason, kTruncated);
                for (unsigned i = 0; i < value; ++i) {
                    const unsigned stored = byteAt(at + (nibbles ? i / 2 : i));
                    const unsigned index = nibbles ? (i % 2 == 0 ? stored >> 4 : stored & 0x0F) : stored;
                    if (!put(index)) return refuse(reason, kOutsidePalette);
                }
                at += bytes + bytes % 2;
                break;
            }
        }
    }
    return true;
}

}  // namespace

bool LooksLikeBitmap(std::string_view head) {
    return head.size() >= 2 && head[0] == 'B' && head[1] == 'M';
}

bool IsBitmapFile(const std::string& path) {
    std::FILE* file = openStdioFile(path, "rb");
    if (!file) return false;
    char head[2] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    // Passes on the count really read, so an empty or one-byte file comes out as no bitmap.
    return LooksLikeBitmap(std::string_view(head, got));
}

bool DecodeBitmap(std::string_view file, Image& image, std::string& reason) {
    Layout layout;
    if (!readLayout(file, layout, reason)) return false;
    // Decoding goes into a local image that is moved out at the end, so a failure at any step
    // leaves the caller's image as it was.
    Image decoded;
    if (!allocate(layout, decoded, reason)) return false;
    if (!readPalette(file, layout, decoded, reason)) return false;
    const bool rle = layout.compression == kRle8 || layout.compression == kRle4;
    if (!(rle ? decodeRuns(file, layout, decoded, reason) : decodeRows(file, layout, decoded, reason)))
        return false;
    image = std::move(decoded);
    return true;
}

bool ReadBitmapFile(const std::string& path, Image& image, std::string& reason) {
    const FileStatus info = statusOfPath(path);
    if (!info.exists) return refuse(reason, "файл не найден");
    if (!info.regular) return refuse(reason, "это не файл");
    std::FILE* file = openStdioFile(path, "rb");
    if (!file) return refuse(reason, "файл не читается");

    std::string bytes(kLongestHead, '\0');
    // Shrinks the buffer to what was read, so readLayout sees the true length of a short file and
    // not the zeros behind it.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    Layout layout;
    if (!readLayout(bytes, layout, reason)) {
        std::fclose(file);
        return false;
    }
    // For a plain 100 x 100 picture of 8 bits with its data at 1078 this is 11078 bytes, however
    // much follows in the file. The file's size caps it, so a header cannot ask for more memory
    // than the file has bytes.
    const std::uint64_t wanted = std::min<std::uint64_t>(
        layout.bytesUsed(), info.size);
    bool read = true;
    if (wanted > bytes.size()) {
        try {
            const std::size_t have = bytes.size();
            bytes.resize(static_cast<std::size_t>(wanted));
            // The final length is what arrived. If the file gives less than its status said,
            // DecodeBitmap meets the short data and judges it.
            bytes.resize(have + std::fread(bytes.data() + have, 1, bytes.size() - have, file));
        } catch (const std::bad_alloc&) {
            read = false;
        }
    }
    // Must be asked before fclose, after which the stream may not be used.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (!read) return refuse(reason, kNoMemory);
    if (failed) return refuse(reason, "файл не читается");
    return DecodeBitmap(bytes, image, reason);
}

bool DecodePlateRecord(std::string_view head, PlateRecord& record) {
    if (!LooksLikeBitmap(head) || head.size() < kFileHeaderSize + kInfoHeader) return false;
    // The signature lies in the file header's reserved fields. The 40-byte header is required
    // because the offsets below are fixed for it.
    if (head.substr(6, 4) != "MLTR" || u32(head, 14) != kInfoHeader) return false;
    const auto width = static_cast<std::int32_t>(u32(head, 18));
    auto height = static_cast<std::int32_t>(u32(head, 22));
    // INT32_MIN has no positive counterpart in 32 bits; it is left negative and refused below.
    if (height < 0 && height != INT32_MIN) height = -height;
    const std::uint32_t perMetreX = u32(head, 38), perMetreY = u32(head, 42);
    const std::uint32_t colours = u32(head, 46);
    // The resolutions are divisors further down, so zero is refused here. The limit on colours
    // bounds the record's place to at most byte 1078.
    if (width <= 0 || height <= 0 || perMetreX == 0 || perMetreY == 0 || colours > 256) return false;
    const std::uint64_t at = kFileHeaderSize + kInfoHeader + 4ull * colours;
    // The length is tested first, which keeps the reads after it inside the data. The pixels must
    // start behind the 16 bytes, or the block would be part of the picture.
    if (head.size() < at + 16 || u32(head, 10) < at + 16 || head.substr(at, 8) != "MelotirP") return false;
    PlateRecord read;
    read.widthCorrection = static_cast<std::int32_t>(u32(head, at + 8));
    read.heightCorrection = static_cast<std::int32_t>(u32(head, at + 12));
    // Pixels over pixels per metre, in millimetres, rounded.
    read.widthMm = static_cast<std::int32_t>((static_cast<std::uint64_t>(width) * 1000 + perMetreX / 2) / perMetreX);
    read.heightMm = static_cast<std::int32_t>((static_cast<std::uint64_t>(height) * 1000 + perMetreY / 2) / perMetreY);
    // A tiny picture at a high resolution can round to 0 mm, which is no plate. The caller's
    // record is written after this test, so a refusal leaves it unchanged.
    if (read.widthMm <= 0 || read.heightMm <= 0 || read.widthCorrection <= 0 || read.heightCorrection <= 0)
        return false;
    record = read;
    return true;
}

bool ReadPlateRecord(const std::string& path, PlateRecord& record) {
    const FileStatus info = statusOfPath(path);
    if (!info.exists || !info.regular) return false;
    std::FILE* file = openStdioFile(path, "rb");
    if (!file) return false;
    // Room for the longest case, 14 + 40 + 1024 + 16 = 1094 bytes; a shorter file just gives a
    // shorter head.
    std::string bytes(kFileHeaderSize + kInfoHeader + 4 * 256 + 16, '\0');
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
    std::fclose(file);
    return DecodePlateRecord(bytes, record);
}

}  // namespace melotir
