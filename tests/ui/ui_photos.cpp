/*
 * Builds picture input for tests in memory and plays mouse input straight into a widget. A drawn
 * portrait becomes a QImage, which can then be encoded as a JPEG with an orientation block spliced
 * in; the pixels themselves are not turned. Drags are sent synchronously, so their effects are
 * visible on return.
 */
#include "ui_photos.h"

#include <QBuffer>
#include <QApplication>
#include <QImageWriter>
#include <QMouseEvent>
#include <QWidget>

#include "support/synthetic_photo.h"

namespace melotir::test {

QImage portraitImage(int width, int height) {
    const std::vector<std::uint8_t> rgb = SyntheticPortrait(width, height);
    QImage image(width, height, QImage::Format_RGB888);
    // Copied row by row because QImage pads rows to four bytes: at width 5 the source row has 15
    // bytes, the image row 16.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), rgb.data() + static_cast<std::size_t>(y) * width * 3,
                    static_cast<std::size_t>(width) * 3);
    return image;
}

QByteArray jpegWithOrientation(const QImage& image, int orientation, int quality) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) return {};
    // An APP1 block right after the start mark: "Exif", then a little-endian
    // TIFF header and one directory with one entry, the orientation (tag
    // 0x0112, a 16-bit number).
    QByteArray tiff("II\x2A\x00\x08\x00\x00\x00", 8);
    tiff += QByteArray("\x01\x00", 2);                      // one entry
    tiff += QByteArray("\x12\x01\x03\x00\x01\x00\x00\x00", 8);  // tag, type SHORT, count 1
    // The value sits in a four-byte field, low byte first, so three zeros follow it.
    tiff += static_cast<char>(orientation);
    tiff += QByteArray("\x00\x00\x00", 3);
    tiff += QByteArray("\x00\x00\x00\x00", 4);  // no next directory
    const QByteArray body = QByteArray("Exif\x00\x00", 6) + tiff;
    // The length counts its own two bytes but not the mark: 26 bytes of TIFF and 6 of "Exif" give
    // 34, stored high byte first as 00 22.
    const int length = body.size() + 2;
    QByteArray app1("\xFF\xE1", 2);
    app1 += static_cast<char>(length >> 8);
    app1 += static_cast<char>(length & 0xFF);
    app1 += body;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

void dragAcross(QWidget* widget, const QRectF& area, QPointF from, QPointF to) {
    auto send = [widget, &area](QEvent::Type type, QPointF fraction) {
        const QPointF at(area.x() + fraction.x() * area.width(), area.y() + fraction.y() * area.height());
        // A release reports the buttons still down afterwards, hence none.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    };
    send(QEvent::MouseButtonPress, from);
    // From 0.2 to 0.6 the moves land on 0.3, 0.4, 0.5 and 0.6, so the last one is already at the
    // release point.
    for (int step = 1; step <= 4; ++step) send(QEvent::MouseMove, from + (to - from) * (step / 4.0));
    send(QEvent::MouseButtonRelease, to);
}

}  // namespace melotir::test
