#pragma once
// Photos the preparation tests write themselves: the drawn portrait as a
// QImage, and a JPEG carrying an Exif orientation mark.

#include <QByteArray>
#include <QImage>

namespace melotir::test {

// The drawn colour portrait (support/synthetic_photo.h) as an RGB image.
QImage portraitImage(int width, int height);

// `image` as a JPEG whose Exif block holds the orientation mark
// `orientation` (1 upright, 3 upside down, 6 turned a quarter clockwise to
// view, 8 a quarter anticlockwise; 2, 4, 5, 7 mirrored), the way a phone
// stores a picture taken on its side.
QByteArray jpegWithOrientation(const QImage& image, int orientation, int quality = 92);

}  // namespace melotir::test
