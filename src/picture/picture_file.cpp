#include "picture/picture_file.h"

#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace melotir {

namespace {

std::uint32_t u32At(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
std::uint16_t u16At(const unsigned char* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

}  // namespace

std::string PictureOpenErrorText(const std::string& path) {
    return "Невозможно открыть файл \"" + path + "\"!";
}

std::string GrayPaletteErrorText(const std::string& path) {
    return "Файл " + path + " не найден, Фатальная ошибка.";
}

std::string PictureTooLargeText(long long width, long long height) {
    return "изображение слишком велико (" + std::to_string(width) + " x " +
           std::to_string(height) + " точек)";
}

bool CheckBitmapHeader(const std::string& path, std::string& reason) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return true;  // the decoder reports it
    unsigned char h[54] = {};
    const std::size_t got = std::fread(h, 1, sizeof h, file);
    struct stat info {};
    const bool haveSize = ::fstat(::fileno(file), &info) == 0;
    std::fclose(file);
    if (got < 2 || h[0] != 'B' || h[1] != 'M') return true;
    if (got < 26) {
        reason = "файл изображения обрезан";
        return false;
    }
    const std::uint32_t dataOffset = u32At(h + 10);
    const std::uint32_t headerSize = u32At(h + 14);
    long long width = 0, height = 0;
    unsigned bitsPerPixel = 0, compression = 0;
    if (headerSize == 12) {  // the old OS/2 header
        width = u16At(h + 18);
        height = u16At(h + 20);
        bitsPerPixel = u16At(h + 24);
    } else {
        if (got < 34) {
            reason = "файл изображения обрезан";
            return false;
        }
        width = static_cast<std::int32_t>(u32At(h + 18));
        height = static_cast<std::int32_t>(u32At(h + 22));
        bitsPerPixel = u16At(h + 28);
        compression = u32At(h + 30);
    }
    if (height < 0) height = -height;  // rows stored from the top
    if (width <= 0 || height <= 0) {
        reason = "файл не является изображением";
        return false;
    }
    if (width * height > kMaxPicturePixels) {
        reason = PictureTooLargeText(width, height);
        return false;
    }
    // Plain rows (BI_RGB, BI_BITFIELDS): every row is padded to 4 bytes.
    if ((compression == 0 || compression == 3) && bitsPerPixel > 0 && bitsPerPixel <= 32 &&
        haveSize) {
        const long long rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        if (static_cast<long long>(dataOffset) + rowBytes * height >
            static_cast<long long>(info.st_size)) {
            reason = "файл изображения обрезан";
            return false;
        }
    }
    return true;
}

bool GrayPaletteOf(const PixelSource& picture, GrayPalette& palette, std::string& reason) {
    if (picture.width < static_cast<std::int32_t>(palette.size()) || picture.height < 1) {
        reason = "в первой строке меньше 16 точек";
        return false;
    }
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = picture.colorAt(static_cast<std::int32_t>(i), 0);
    return true;
}

}  // namespace melotir
