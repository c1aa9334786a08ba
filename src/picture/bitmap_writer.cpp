/*
 * Builds an 8-bit bitmap from an indexed image, either as one string or straight into a file. Both
 * ways share bitmapHead for what precedes the pixels and bitmapRows for the pixels, so their bytes
 * agree for the same image and record. bitmapRows passes its output to a callable:
 * EncodeIndexedBitmap appends it to a string, while WriteIndexedBitmap sends it to the file
 * writer. WriteIndexedBitmap checks the image and the record before any output starts;
 * EncodeIndexedBitmap relies on its caller for that.
 */
#include "picture/bitmap_writer.h"

#include <cstdint>

#include "common/file_io.h"

namespace melotir {

namespace {

// 3780 pixels per metre: 96 dots per inch.
constexpr std::uint32_t kPixelsPerMetre = 3780;

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// Lowest byte first, as the format needs on any machine: 3780 is 0x0EC4 and goes out as C4 0E 00
// 00.
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A row's bytes: its pixels, padded to a multiple of four.
std::size_t paddedRowBytes(std::int32_t width) { return (static_cast<std::size_t>(width) + 3u) & ~std::size_t{3}; }

}  // namespace

// Rounds to the nearest: 1000 pixels on 300 mm give 3333, from which DecodePlateRecord gets 300 mm
// again. Sizes that are not positive fall back to the default resolution, which also avoids
// dividing by zero.
std::uint32_t PixelsPerMetre(std::int32_t pixels, std::int32_t mm) {
    if (pixels <= 0 || mm <= 0) return kPixelsPerMetre;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(pixels) * 1000 + static_cast<std::uint64_t>(mm) / 2) /
                                      static_cast<std::uint64_t>(mm));
}

namespace {

// Everything before the rows: the headers, the palette and the plate record.
std::string bitmapHead(const Image& image, const PlateRecord* record) {
    const auto width = static_cast<std::uint32_t>(image.width);
    const auto height = static_cast<std::uint32_t>(image.height);
    const auto colours = static_cast<std::uint32_t>(image.palette.size());
    const auto rowBytes = static_cast<std::uint32_t>(paddedRowBytes(image.width));
    const std::uint32_t recordBytes = record ? 16 : 0;
    // With 256 colours and a record this is 14 + 40 + 1024 + 16 = 1094. It must equal the bytes
    // appended below, since readers find the pixels by it.
    const std::uint32_t pixelOffset = 14 + 40 + 4 * colours + recordBytes;
    const std::uint32_t imageBytes = rowBytes * height;
    std::string out;
    out.reserve(pixelOffset);
    // Fields have no names in the file, just positions, so the order and width of these calls are
    // the format.
    out += "BM";
    put32(out, pixelOffset + imageBytes);
    if (record) out += "MLTR";  // the two reserved fields: the program's signature
    else put32(out, 0);
    put32(out, pixelOffset);
    put32(out, 40);
    put32(out, width);
    put32(out, height);  // positive: rows from the bottom
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // no compression
    put32(out, imageBytes);
    put32(out, record ? PixelsPerMetre(image.width, record->widthMm) : kPixelsPerMetre);
    put32(out, record ? PixelsPerMetre(image.height, record->heightMm) : kPixelsPerMetre);
    // The true count is stored, so a palette shorter than 256 entries is read back with its own
    // length.
    put32(out, colours);
    put32(out, 0);
    for (const std::uint32_t colour : image.palette) {
        out.push_back(static_cast<char>((colour >> 16) & 0xFF));  // blue
        out.push_back(static_cast<char>((colour >> 8) & 0xFF));   // green
        out.push_back(static_cast<char>(colour & 0xFF));          // red
        out.push_back('\0');
    }
    if (record) {
        // Eight characters and two 32-bit numbers make the 16 bytes counted in recordBytes.
        out += "MelotirP";
        put32(out, static_cast<std::uint32_t>(record->widthCorrection));
        put32(out, static_cast<std::uint32_t>(record->heightCorrection));
    }
    return out;
}

// The rows, from the bottom, each padded to four bytes, handed to `put` in
// parts of about `partBytes`.
template <typename Put>
bool bitmapRows(const Image& image, std::size_t partBytes, Put&& put) {
    const auto width = static_cast<std::size_t>(image.width);
    const std::size_t rowBytes = paddedRowBytes(image.width);
    std::string part;
    // A part is handed over as soon as it reaches partBytes, so it can exceed that by less than
    // one row; the extra room avoids growing the buffer.
    part.reserve(partBytes + rowBytes);
    for (std::int32_t y = image.height - 1; y >= 0; --y) {
        part.append(reinterpret_cast<const char*>(image.indices.data() + image.at(0, y)), width);
        part.append(rowBytes - width, '\0');
        // The test for y == 0 sends the last part, which is usually shorter than partBytes.
        if (part.size() >= partBytes || y == 0) {
            if (!put(std::string_view(part))) return false;
            part.clear();
        }
    }
    return true;
}

}  // namespace

std::string EncodeIndexedBitmap(const Image& image, const PlateRecord* record) {
    std::string out = bitmapHead(image, record);
    out.reserve(out.size() + paddedRowBytes(image.width) * static_cast<std::size_t>(image.height));
    // The result can be ignored because this sink returns true every time.
    bitmapRows(image, 1 << 16, [&](std::string_view rows) {
        out += rows;
        return true;
    });
    return out;
}

bool WriteIndexedBitmap(const std::string& path, const Image& image, std::string& reason,
                        const PlateRecord* record) {
    // A negative size counts as 0 here; converted directly it would become a huge unsigned number.
    const std::size_t pixels =
        static_cast<std::size_t>(image.width > 0 ? image.width : 0) *
        static_cast<std::size_t>(image.height > 0 ? image.height : 0);
    // The format keeps sizes and offsets in 32 bits. The limit is tested in 64 bits with the
    // largest palette and a record assumed, so the sums in bitmapHead cannot wrap.
    if (pixels == 0 || !image.indexed() || image.palette.size() > 256 ||
        image.indices.size() != pixels ||
        14 + 40 + 4 * 256 + 16 + std::uint64_t{(static_cast<std::uint32_t>(image.width) + 3u) & ~3u} *
                static_cast<std::uint64_t>(image.height) > 0xFFFFFFFFu) {
        reason = "изображение нельзя записать как 8-битный BMP";
        return false;
    }
    // The whole picture is scanned before the file is touched, so a bad index is reported without
    // starting a write.
    for (const std::uint8_t index : image.indices) {
        if (index >= image.palette.size()) {
            reason = "номер цвета точки вне палитры";
            return false;
        }
    }
    // DecodePlateRecord refuses values that are not positive, so such a record could not be read
    // back.
    if (record && (record->widthMm <= 0 || record->heightMm <= 0 || record->widthCorrection <= 0 ||
                   record->heightCorrection <= 0)) {
        reason = "размер пластины не задан";
        return false;
    }
    // Written as it is encoded, a part at a time: a picture of tens of
    // megapixels is never held twice.
    const bool written = writeFileAtomicallyInParts(path, [&](const FilePartSink& put) {
        // The head goes first, and a sink that returns false stops the rest from being sent.
        return put(bitmapHead(image, record)) && bitmapRows(image, 1 << 18, put);
    });
    if (!written) {
        reason = "не удалось записать файл";
        return false;
    }
    return true;
}

}  // namespace melotir
