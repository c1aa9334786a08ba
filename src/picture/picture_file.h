#pragma once
// The picture intake's limits and messages, and the sixteen reference gray
// colours read from a picture. Shared by the window and melotir-cli.

#include <string>

#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"

namespace melotir {

// Pictures beyond this many pixels are refused before anything is decoded.
inline constexpr long long kMaxPicturePixels = 40LL * 1000 * 1000;

// Photos for preparation may be larger: a JPEG is decoded in gray and scaled
// down in its decoder (picture/jpeg/), so a photo of up to this many pixels
// is taken with bounded memory. Other formats keep kMaxPicturePixels.
inline constexpr long long kMaxPhotoPixels = 200LL * 1000 * 1000;

// The message the operator sees when a picture cannot be opened:
// Невозможно открыть файл "<path>"!
std::string PictureOpenErrorText(const std::string& path);

// Файл <path> не найден, Фатальная ошибка.
std::string GrayPaletteErrorText(const std::string& path);

// The reason given for a picture of width x height pixels above kMaxPicturePixels.
std::string PictureTooLargeText(long long width, long long height);

// The sixteen reference gray colours of a picture (the program's
// "Gray16.bmp"): columns 0 to 15 of row 0, column i for tone i.
bool GrayPaletteOf(const PixelSource& picture, GrayPalette& palette, std::string& reason);

// GrayPaletteOf the bitmap file at `path`.
bool ReadGrayPalette(const std::string& path, GrayPalette& palette, std::string& reason);

}  // namespace melotir
