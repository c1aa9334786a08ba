/*
 * Builds the operator's messages for unusable pictures and takes the reference gray colours from
 * the start of row 0. Reading a palette from a path decodes the bitmap first, so the reason for a
 * failure comes from either the bitmap reader or the size check.
 */
#include "picture/picture_file.h"

#include <cstdint>
#include <utility>

#include "picture/bitmap_reader.h"
#include "picture/image.h"

namespace melotir {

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

bool GrayPaletteOf(const PixelSource& picture, GrayPalette& palette, std::string& reason) {
    // Checked before a pixel is read, so a refused picture leaves the palette as it was. Extra
    // columns and rows are ignored.
    if (picture.width < static_cast<std::int32_t>(palette.size()) || picture.height < 1) {
        reason = "в первой строке меньше 16 точек";
        return false;
    }
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = picture.colorAt(static_cast<std::int32_t>(i), 0);
    return true;
}

bool ReadGrayPalette(const std::string& path, GrayPalette& palette, std::string& reason) {
    Image image;
    if (!ReadBitmapFile(path, image, reason)) return false;
    return GrayPaletteOf(PixelsOfImage(std::move(image)), palette, reason);
}

}  // namespace melotir
