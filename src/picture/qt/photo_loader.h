#pragma once
// Opening a photo for preparation: any picture Qt reads (JPEG, PNG, TIFF,
// WebP, bitmaps ...), turned upright by its orientation mark, and its pixels
// handed to the preparation as they lie in memory.

#include <string>

#include <QImage>

#include "picture/prepare.h"

namespace melotir {

// Loads the photo at `path`. False with a short reason for the operator
// (Russian) when it is missing, a folder, empty, not a picture, damaged or
// truncated, or larger than kMaxPicturePixels (refused from its header).
bool LoadPhoto(const std::string& path, QImage& image, std::string& reason);

// The pixels of `image` as the preparation reads them. An image in a form the
// preparation does not read directly (a palette, premultiplied colours) is
// converted in place first; null when there is no memory for that.
SourceImage SourceOfPhoto(QImage& image);

}  // namespace melotir
