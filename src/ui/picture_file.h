#pragma once
// Opening a picture file: the one loader of the program and of melotir-cli.
// QImage reads the file whatever its stored depth (1, 4, 8, 24 or 32 bits);
// the engine gets plain pixels with red in the low byte.

#include <string>

#include <QImage>

#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"

namespace melotir {

// Pictures beyond this many pixels are refused before anything is decoded.
inline constexpr long long kMaxPicturePixels = 40LL * 1000 * 1000;

// The message the operator sees when a picture cannot be opened:
// Невозможно открыть файл "<path>"!
std::string PictureOpenErrorText(const std::string& path);

// Loads the file into `image`. False with a short reason (Russian, for the
// operator) when the file is missing, not a picture, a truncated bitmap, or
// announces more than kMaxPicturePixels pixels.
bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason);

// The pixels of an image as the engine reads them: 0x00BBGGRR per pixel.
PixelSource PixelSourceOfImage(const QImage& image);

// LoadPictureImage followed by PixelSourceOfImage.
bool LoadPictureFile(const std::string& path, PixelSource& picture, std::string& reason);

// The sixteen reference gray colours: columns 0 to 15 of row 0 of the
// picture (the program's "Gray16.bmp"), column i for tone i.
bool ReadGrayPalette(const std::string& path, GrayPalette& palette, std::string& reason);

// Файл <path> не найден, Фатальная ошибка.
std::string GrayPaletteErrorText(const std::string& path);

}  // namespace melotir
