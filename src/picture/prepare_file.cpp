#include "picture/prepare_file.h"

#include <cstdint>
#include <new>

#include "common/file_io.h"

namespace melotir {

namespace {

void put16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

bool WritePreparedPicture(const std::string& path, const PreparedPicture& picture,
                          const GrayPalette& palette, std::string& reason) {
    const auto width = static_cast<std::uint32_t>(picture.width);
    const auto height = static_cast<std::uint32_t>(picture.height);
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.tones.size() != static_cast<std::size_t>(width) * height) {
        reason = "нет изображения для записи";
        return false;
    }
    const std::uint32_t rowBytes = (width + 3u) & ~3u;
    const std::uint32_t pixelOffset = 14 + 40 + 4 * 16;
    const std::uint64_t imageBytes = std::uint64_t{rowBytes} * height;
    std::string out;
    try {
        out.reserve(pixelOffset + imageBytes);
    } catch (const std::bad_alloc&) {
        reason = "не хватает памяти для записи изображения";
        return false;
    }
    out += "BM";
    put32(out, static_cast<std::uint32_t>(pixelOffset + imageBytes));
    put32(out, 0);
    put32(out, pixelOffset);
    put32(out, 40);
    put32(out, width);
    put32(out, height);  // positive: rows from the bottom
    put16(out, 1);
    put16(out, 8);
    put32(out, 0);  // no compression
    put32(out, static_cast<std::uint32_t>(imageBytes));
    put32(out, 3780);  // 96 dots per inch
    put32(out, 3780);
    put32(out, 16);
    put32(out, 0);
    for (const std::uint32_t colour : palette) {
        out.push_back(static_cast<char>((colour >> 16) & 0xFF));  // blue
        out.push_back(static_cast<char>((colour >> 8) & 0xFF));   // green
        out.push_back(static_cast<char>(colour & 0xFF));          // red
        out.push_back('\0');
    }
    for (std::int32_t y = picture.height - 1; y >= 0; --y) {
        out.append(reinterpret_cast<const char*>(picture.tones.data()) + std::size_t{width} * static_cast<std::uint32_t>(y), width);
        out.append(rowBytes - width, '\0');
    }
    if (!writeFileAtomically(path, out)) {
        reason = "не удалось записать файл";
        return false;
    }
    return true;
}

}  // namespace melotir
