#pragma once
// Opening a picture file: the one loader of the window and of melotir-cli.
// Bitmaps go to the program's own reader (picture/bitmap_reader.h); every
// other format QImage reads goes through QImage. The engine gets plain
// pixels with red in the low byte.

#include <string>

#include <QImage>

#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"
#include "picture/image.h"
#include "picture/picture_file.h"

namespace melotir {

// Loads the file into `image`. False with a short reason (Russian, for the
// operator) when the file is missing, not a picture, truncated or damaged,
// or announces more than kMaxPicturePixels pixels.
bool LoadPictureImage(const std::string& path, QImage& image, std::string& reason);

// The pixels of an image as the engine reads them: 0x00BBGGRR per pixel.
PixelSource PixelSourceOfImage(const QImage& image);

// An image of the picture library as a QImage: 8-bit indexed with its
// palette, or 32-bit colour. Null when there is no memory for it.
QImage QImageOfImage(const Image& image);

// Loads the file's pixels as the engine reads them.
bool LoadPictureFile(const std::string& path, PixelSource& picture, std::string& reason);

}  // namespace melotir
