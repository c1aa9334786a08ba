#pragma once
// Photos the preparation tests write themselves: the drawn portrait as a
// QImage, and a JPEG carrying an Exif orientation mark; and a hand dragging
// the mouse over a picture, as when marking a crop.

#include <QByteArray>
#include <QImage>
#include <QPointF>
#include <QRectF>

class QWidget;

namespace melotir::test {

// The drawn colour portrait (support/synthetic_photo.h) as an RGB image.
QImage portraitImage(int width, int height);

// `image` as a JPEG whose Exif block holds the orientation mark
// `orientation` (1 upright, 3 upside down, 6 turned a quarter clockwise to
// view, 8 a quarter anticlockwise; 2, 4, 5, 7 mirrored), the way a phone
// stores a picture taken on its side.
QByteArray jpegWithOrientation(const QImage& image, int orientation, int quality = 92);

// Presses the left button on `widget`, moves in a few steps and lets go,
// between two points given as fractions of `area` (in the widget's pixels).
void dragAcross(QWidget* widget, const QRectF& area, QPointF from, QPointF to);

}  // namespace melotir::test
