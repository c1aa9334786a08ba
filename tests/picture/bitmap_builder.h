#pragma once
// Bitmap files built by hand, byte by byte, for the reader's tests: every
// header the reader knows, every depth, RLE streams, bit fields, and the
// well-formed kinds in a table shared with the comparison against QImage.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace melotir::test {

inline void put16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
inline void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

struct BitmapSpec {
    std::uint32_t headerSize = 40;  // 12, 40, 52, 56, 64, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0;  // as stored: negative for rows from the top
    std::uint16_t planes = 1;
    std::uint16_t bits = 8;
    std::uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
    std::vector<std::uint32_t> palette;  // 0x00BBGGRR, stored as B, G, R (, 0)
    std::optional<std::uint32_t> colorsUsed;  // default: the palette's size
    // Red, green, blue, alpha: in the header from version 2 on, and after a
    // version 1 header when the compression is bit fields.
    std::array<std::uint32_t, 4> masks{};
    std::string data;  // the pixel data as stored
    std::optional<std::uint32_t> dataOffset;  // default: right after the palette
};

// The fields most specs set: the size as stored (a negative height for rows
// from the top), the depth, the coding, the palette and the header.
inline BitmapSpec specOf(std::int32_t width, std::int32_t height, std::uint16_t bits,
                         std::uint32_t compression = 0, std::vector<std::uint32_t> palette = {},
                         std::uint32_t headerSize = 40) {
    BitmapSpec spec;
    spec.headerSize = headerSize;
    spec.width = width;
    spec.height = height;
    spec.bits = bits;
    spec.compression = compression;
    spec.palette = std::move(palette);
    return spec;
}

inline std::string buildBitmap(const BitmapSpec& spec) {
    std::string header;
    put32(header, spec.headerSize);
    if (spec.headerSize == 12) {
        put16(header, static_cast<std::uint32_t>(spec.width));
        put16(header, static_cast<std::uint32_t>(spec.height));
        put16(header, spec.planes);
        put16(header, spec.bits);
    } else {
        put32(header, static_cast<std::uint32_t>(spec.width));
        put32(header, static_cast<std::uint32_t>(spec.height));
        put16(header, spec.planes);
        put16(header, spec.bits);
        put32(header, spec.compression);
        put32(header, static_cast<std::uint32_t>(spec.data.size()));
        put32(header, 3780);
        put32(header, 3780);
        put32(header, spec.colorsUsed.value_or(static_cast<std::uint32_t>(spec.palette.size())));
        put32(header, 0);
        if (spec.headerSize >= 52 && spec.headerSize != 64)
            for (int i = 0; i < 3; ++i) put32(header, spec.masks[static_cast<std::size_t>(i)]);
        if (spec.headerSize >= 56 && spec.headerSize != 64) put32(header, spec.masks[3]);
        if (spec.headerSize >= 108) put32(header, 0x73524742);  // colour space "sRGB"
        header.resize(spec.headerSize, '\0');  // end points, gammas, intent, profile
    }
    if (spec.headerSize == 40 && spec.compression == 3)
        for (int i = 0; i < 3; ++i) put32(header, spec.masks[static_cast<std::size_t>(i)]);
    for (const std::uint32_t colour : spec.palette) {
        header.push_back(static_cast<char>((colour >> 16) & 0xFF));
        header.push_back(static_cast<char>((colour >> 8) & 0xFF));
        header.push_back(static_cast<char>(colour & 0xFF));
        if (spec.headerSize != 12) header.push_back('\0');
    }
    const auto offset = static_cast<std::uint32_t>(14 + header.size());
    std::string file = "BM";
    put32(file, static_cast<std::uint32_t>(offset + spec.data.size()));
    put32(file, 0);
    put32(file, spec.dataOffset.value_or(offset));
    return file + header + spec.data;
}

// Uncompressed rows as a file stores them: each padded to four bytes, from
// the bottom unless `topDown`. `stored(x, y)` gives the palette index (1, 4
// and 8 bits) or the stored little-endian pixel value (16, 24, 32 bits) of
// the pixel at column x of picture row y (row 0 at the top).
inline std::string storedRows(int width, int height, int bits,
                              const std::function<std::uint32_t(int, int)>& stored,
                              bool topDown = false) {
    const int rowBytes = (width * bits + 31) / 32 * 4;
    std::string out;
    for (int step = 0; step < height; ++step) {
        const int y = topDown ? step : height - 1 - step;
        std::string row(static_cast<std::size_t>(rowBytes), '\0');
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = stored(x, y);
            if (bits >= 16) {
                for (int b = 0; b < bits / 8; ++b)
                    row[static_cast<std::size_t>(x * bits / 8 + b)] = static_cast<char>((v >> (8 * b)) & 0xFF);
            } else {
                const int bit = x * bits;
                const int shift = 8 - bits - bit % 8;
                auto& byte = row[static_cast<std::size_t>(bit / 8)];
                byte = static_cast<char>(static_cast<unsigned char>(byte) | (v << shift));
            }
        }
        out += row;
    }
    return out;
}

// Bytes written as numbers, for RLE streams: bytes({0, 1}) is an end mark.
inline std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (const int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// The sixteen reference grays, tone t being the gray 17 * t.
inline std::uint32_t grayOf(int tone) {
    return static_cast<std::uint32_t>(tone * 17) * 0x010101u;
}
inline std::vector<std::uint32_t> sixteenGrays() {
    std::vector<std::uint32_t> palette;
    for (int t = 0; t < 16; ++t) palette.push_back(grayOf(t));
    return palette;
}

// A well-formed bitmap of one kind and the colours (0x00BBGGRR, row by row
// from the top) any correct reader gives for it.
struct BitmapCase {
    std::string name;
    std::string file;
    std::vector<std::uint32_t> colours;
    bool indexed = true;
    // QImage reads it the same (it knows no version 2 or 3 header and turns
    // channels wider than eight bits black).
    bool sameInQImage = true;
};

// The well-formed kinds: every header, every depth, both row orders, RLE,
// bit fields. Pictures are 5 x 3 pixels (odd widths exercise the padding of
// rows and of RLE runs) in the sixteen grays and a few colours.
inline std::vector<BitmapCase> wellFormedBitmaps() {
    constexpr int w = 5, h = 3;
    // Tones row by row from the top.
    const int tones[h][w] = {{0, 3, 15, 7, 1}, {9, 9, 2, 0, 14}, {5, 12, 12, 12, 6}};
    const auto tone = [&](int x, int y) { return static_cast<std::uint32_t>(tones[y][x]); };
    std::vector<std::uint32_t> grayColours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) grayColours.push_back(grayOf(tones[y][x]));
    const std::vector<std::uint32_t> grays = sixteenGrays();

    std::vector<BitmapCase> cases;
    const auto indexed = [&](std::string name, std::uint32_t headerSize, std::uint16_t bits,
                             bool topDown = false) {
        BitmapSpec spec = specOf(w, topDown ? -h : h, bits, 0, grays, headerSize);
        // The OS/2 header names no palette size: it is always 2^bits colours.
        if (headerSize == 12) spec.palette.resize(std::size_t{1} << bits, 0x654321);
        spec.data = storedRows(w, h, bits, tone, topDown);
        cases.push_back({std::move(name), buildBitmap(spec), grayColours});
    };
    indexed("OS/2 header, 4 bits", 12, 4);
    indexed("OS/2 header, 8 bits", 12, 8);
    indexed("version 1, 4 bits", 40, 4);
    indexed("version 1, 8 bits", 40, 8);
    indexed("version 1, 8 bits, rows from the top", 40, 8, true);
    indexed("OS/2 2.x header, 8 bits", 64, 8);
    indexed("version 4, 8 bits", 108, 8);
    indexed("version 5, 4 bits", 124, 4);
    indexed("version 2, 8 bits", 52, 8);
    cases.back().sameInQImage = false;
    indexed("version 3, 8 bits", 56, 8);
    cases.back().sameInQImage = false;

    {  // One bit: black and one gray, both header kinds.
        const auto bit = [&](int x, int y) { return tones[y][x] > 6 ? 1u : 0u; };
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) colours.push_back(bit(x, y) ? grayOf(7) : grayOf(0));
        for (const std::uint32_t headerSize : {12u, 40u}) {
            BitmapSpec spec = specOf(w, h, 1, 0, {grayOf(0), grayOf(7)}, headerSize);
            spec.data = storedRows(w, h, 1, bit);
            cases.push_back({headerSize == 12 ? "OS/2 header, 1 bit" : "version 1, 1 bit",
                             buildBitmap(spec), colours});
        }
        // White first: the reader must not take index 0 for black.
        BitmapSpec spec = specOf(w, h, 1, 0, {grayOf(15), grayOf(0)});
        spec.data = storedRows(w, h, 1, bit);
        std::vector<std::uint32_t> inverted;
        for (const std::uint32_t c : colours) inverted.push_back(c == grayOf(7) ? grayOf(0) : grayOf(15));
        cases.push_back({"version 1, 1 bit, white first", buildBitmap(spec), inverted});
    }
    {  // A short palette (16 colours named in the header) for 8 bits.
        BitmapSpec spec = specOf(w, h, 8, 0, grays);
        spec.colorsUsed = 16;
        spec.data = storedRows(w, h, 8, tone);
        cases.push_back({"version 1, 8 bits, 16 colours", buildBitmap(spec), grayColours});
        // A palette of 0 colours means all 256.
        spec.palette.resize(256, 0x123456);
        spec.colorsUsed = 0;
        cases.push_back({"version 1, 8 bits, palette size 0", buildBitmap(spec), grayColours});
    }

    // Direct colours: each case stores the same picture of a few colours.
    const std::uint32_t rgb[h][w] = {{0x000000, 0xFFFFFF, 0x112233, 0x808080, 0xFF0000},
                                     {0x00FF00, 0x0000FF, 0x445566, 0xA0B0C0, 0x777777},
                                     {0x010203, 0xFEFDFC, 0x102030, 0x333333, 0xCCCCCC}};
    // As the engine reads colours: red in the low byte.
    const auto engine = [](std::uint32_t rrggbb) {
        return (rrggbb >> 16 & 0xFF) | (rrggbb & 0xFF00) | (rrggbb & 0xFF) << 16;
    };
    std::vector<std::uint32_t> rgbColours;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) rgbColours.push_back(engine(rgb[y][x]));
    const auto direct = [&](std::string name, std::uint32_t headerSize, std::uint16_t bits,
                            std::uint32_t compression, std::array<std::uint32_t, 4> masks,
                            const std::function<std::uint32_t(std::uint32_t)>& store,
                            const std::function<std::uint32_t(std::uint32_t)>& expect,
                            bool sameInQImage = true, bool topDown = false) {
        BitmapSpec spec = specOf(w, topDown ? -h : h, bits, compression, {}, headerSize);
        spec.masks = masks;
        spec.data = storedRows(w, h, bits, [&](int x, int y) { return store(rgb[y][x]); }, topDown);
        std::vector<std::uint32_t> colours;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) colours.push_back(engine(expect(rgb[y][x])));
        cases.push_back({std::move(name), buildBitmap(spec), colours, false, sameInQImage});
    };
    const auto same = [](std::uint32_t c) { return c; };
    // Five bits are the top five of eight: 31 is 248.
    const auto widen5 = [](std::uint32_t v) { return v << 3; };
    const auto widen6 = [](std::uint32_t v) { return v << 2; };
    const auto r5 = [](std::uint32_t c) { return (c >> 16 & 0xFF) >> 3; };
    const auto g5 = [](std::uint32_t c) { return (c >> 8 & 0xFF) >> 3; };
    const auto g6 = [](std::uint32_t c) { return (c >> 8 & 0xFF) >> 2; };
    const auto b5 = [](std::uint32_t c) { return (c & 0xFF) >> 3; };
    const auto store555 = [&](std::uint32_t c) { return r5(c) << 10 | g5(c) << 5 | b5(c); };
    const auto expect555 = [&](std::uint32_t c) {
        return widen5(r5(c)) << 16 | widen5(g5(c)) << 8 | widen5(b5(c));
    };
    const auto store565 = [&](std::uint32_t c) { return r5(c) << 11 | g6(c) << 5 | b5(c); };
    const auto expect565 = [&](std::uint32_t c) {
        return widen5(r5(c)) << 16 | widen6(g6(c)) << 8 | widen5(b5(c));
    };
    const std::array<std::uint32_t, 4> none{};
    const std::array<std::uint32_t, 4> m565{0xF800, 0x07E0, 0x001F, 0};
    const std::array<std::uint32_t, 4> m888{0xFF0000, 0x00FF00, 0x0000FF, 0};
    const std::array<std::uint32_t, 4> m8888{0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000};
    const std::array<std::uint32_t, 4> bgrx{0x0000FF00, 0x00FF0000, 0xFF000000, 0};
    // Alpha bytes that vary: the picture's colours must not depend on them.
    const auto withAlpha = [](std::uint32_t c) { return c | ((c * 7) & 0xFF) << 24; };
    const auto swapped = [](std::uint32_t c) {  // stored as B G R X from the high byte
        return (c & 0xFF) << 24 | (c >> 8 & 0xFF) << 16 | (c >> 16 & 0xFF) << 8;
    };

    direct("OS/2 header, 24 bits", 12, 24, 0, none, same, same);
    direct("version 1, 24 bits", 40, 24, 0, none, same, same);
    direct("version 1, 24 bits, rows from the top", 40, 24, 0, none, same, same, true, true);
    direct("version 1, 32 bits", 40, 32, 0, none, same, same);
    direct("version 1, 16 bits (5-5-5)", 40, 16, 0, none, store555, expect555);
    direct("version 1, 16 bits, bit fields 5-6-5", 40, 16, 3, m565, store565, expect565);
    direct("version 1, 32 bits, bit fields", 40, 32, 3, m888, same, same);
    direct("version 1, 32 bits, bit fields B-G-R-X", 40, 32, 3, bgrx, swapped, same);
    direct("version 4, 32 bits", 108, 32, 0, none, same, same);
    direct("version 4, 16 bits, bit fields 5-6-5", 108, 16, 3, m565, store565, expect565);
    direct("version 5, 32 bits, bit fields with alpha", 124, 32, 3, m8888, withAlpha, same);
    direct("version 5, 24 bits", 124, 24, 0, none, same, same);
    direct("version 2, 16 bits, bit fields 5-6-5", 52, 16, 3, m565, store565, expect565, false);
    direct("version 3, 32 bits, bit fields with alpha", 56, 32, 3, m8888, withAlpha, same, false);
    // Ten bits a channel: the top eight are kept.
    const std::array<std::uint32_t, 4> m101010{0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    const auto store101010 = [](std::uint32_t c) {
        const auto ten = [](std::uint32_t v) { return v << 2 | v >> 6; };
        return ten(c >> 16 & 0xFF) << 20 | ten(c >> 8 & 0xFF) << 10 | ten(c & 0xFF);
    };
    direct("version 5, 32 bits, bit fields of 10 bits", 124, 32, 3, m101010, store101010, same, false);

    {  // RLE8: encoded runs, an absolute run of odd length with its pad byte.
        BitmapSpec spec = specOf(w, h, 8, 1, grays);
        spec.data = bytes({1, 5, 3, 12, 1, 6, 0, 0,          // bottom row: 5 12 12 12 6
                           2, 9, 0, 3, 2, 0, 14, 0, 0, 0,     // 9 9, then 2 0 14 stored
                           0, 5, 0, 3, 15, 7, 1, 0, 0, 0,     // top row stored whole
                           0, 1});
        cases.push_back({"version 1, RLE8", buildBitmap(spec), grayColours});
    }
    {  // RLE4: two tones alternating in a run, an absolute run of odd length.
        BitmapSpec spec = specOf(w, h, 4, 2, grays);
        spec.data = bytes({1, 0x50, 3, 0xCC, 1, 0x60, 0, 0,           // 5 12 12 12 6
                           2, 0x99, 0, 3, 0x20, 0xE0, 0, 0,           // 9 9, then 2 0 14
                           0, 5, 0x03, 0xF7, 0x10, 0, 0, 0,           // 0 3 15 7 1 stored
                           0, 1});
        cases.push_back({"version 1, RLE4", buildBitmap(spec), grayColours});
        // The same run written as one alternating run.
        spec.width = 4;
        spec.height = 1;
        spec.data = bytes({4, 0x3A, 0, 1});
        cases.push_back({"version 1, RLE4, alternating run", buildBitmap(spec),
                         {grayOf(3), grayOf(10), grayOf(3), grayOf(10)}});
    }
    {  // Pixel data that does not follow the palette at once.
        BitmapSpec spec = specOf(w, h, 8, 0, grays);
        spec.data = std::string(6, '\x55') + storedRows(w, h, 8, tone);
        spec.dataOffset = static_cast<std::uint32_t>(14 + 40 + 4 * 16 + 6);
        cases.push_back({"version 1, 8 bits, a gap before the pixels", buildBitmap(spec), grayColours});
    }
    return cases;
}

}  // namespace melotir::test
