#pragma once
// Opening a picture file: the one loader of the window and of melotir-cli.
// QImage reads the file whatever its stored depth (1, 4, 8, 24 or 32 bits);
// the engine gets plain pixels with red in the low byte.

#include <string>

#include <QImage>

#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"
#include "picture/picture_file.h"

namespace melotir {

// Loads the file into `image`. False with a short reason (Russian, for the
// operator) when the file is missing, not a picture, a truncated bitmap, or
// announces more than kMaxPicturePixels pixels.
bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason);

// The pixels of an image as the engine reads them: 0x00BBGGRR per pixel.
PixelSource PixelSourceOfImage(const QImage& image);

// LoadPictureImage followed by PixelSourceOfImage.
bool LoadPictureFile(const std::string& path, PixelSource& picture, std::string& reason);

// The sixteen reference gray colours of the picture file at `path`
// (GrayPaletteOf of its pixels).
bool ReadGrayPalette(const std::string& path, GrayPalette& palette, std::string& reason);

}  // namespace melotir
