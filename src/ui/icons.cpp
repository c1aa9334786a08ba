/*
 * Draws the command images, the link-state plugs and the application picture with QPainter calls
 * instead of loading files. The list images are laid out on a 16 by 16 grid and the application
 * picture on a 72 by 72 one; the callers scale the painter, so one set of coordinates serves any
 * size. An index passes through imageListPixmap to drawImage, which picks the drawing function.
 * The drawing functions change the painter's pen and brush without restoring them, so a later
 * shape must set what it needs.
 */
#include "ui/icons.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace melotir {
namespace {

const QColor kOutline(60, 60, 60);
const QColor kFolder(240, 200, 80);
const QColor kFolderDark(200, 150, 40);

// The darker back is painted first and the lighter front over it. The folder also serves as the
// base of two other images, which add their marks on top.
void drawFolder(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(kFolderDark);
    p.drawPolygon(QPolygonF({{1, 3}, {6, 3}, {7.5, 4.5}, {14, 4.5}, {14, 13}, {1, 13}}));
    p.setBrush(kFolder);
    p.drawPolygon(QPolygonF({{1, 13}, {3, 7}, {15.5, 7}, {14, 13}}));
}

void drawOpen(QPainter& p) {
    drawFolder(p);
    // A green arrow out of the folder: "open".
    p.setPen(QPen(QColor(20, 130, 20), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{9, 6}, {11, 1.5}, {13.5, 3.5}}));
}

void drawToneControl(QPainter& p) {
    // Sixteen grays are the subject of the tone table: a strip of grays with two sliders.
    for (int i = 0; i < 4; ++i) {
        // Gives the grays 40, 100, 160 and 220; the four cells of 3.5 span x from 1 to 15, the
        // width of the frame drawn over them afterwards.
        const int g = 40 + i * 60;
        p.fillRect(QRectF(1 + i * 3.5, 1, 3.5, 6), QColor(g, g, g));
    }
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(1, 1, 14, 6));
    p.setPen(QPen(kOutline, 1.2));
    p.drawLine(QPointF(2, 10), QPointF(14, 10));
    p.drawLine(QPointF(2, 14), QPointF(14, 14));
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(70, 110, 200));
    p.drawRect(QRectF(4, 8.5, 3, 3));
    p.drawRect(QRectF(10, 12.5, 3, 3));
}

void drawToneFromFile(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({{3, 0.5}, {10, 0.5}, {13.5, 4}, {13.5, 15.5}, {3, 15.5}}));
    p.drawPolyline(QPolygonF({{10, 0.5}, {10, 4}, {13.5, 4}}));
    for (int i = 0; i < 4; ++i) {
        const int g = 30 + i * 65;
        p.fillRect(QRectF(5, 6 + i * 2.2, 6.5, 1.6), QColor(g, g, g));
    }
}

void drawPrinter(QPainter& p) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1, 8, 5));
    p.setBrush(QColor(170, 170, 170));
    p.drawRoundedRect(QRectF(1, 5.5, 14, 6.5), 1.2, 1.2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 10, 8, 5));
    p.setPen(QPen(QColor(90, 90, 90), 0.7));
    p.drawLine(QPointF(5.5, 12), QPointF(10.5, 12));
    p.drawLine(QPointF(5.5, 13.5), QPointF(9, 13.5));
    p.fillRect(QRectF(12, 7, 1.5, 1.2), QColor(30, 180, 30));
}

void drawContinue(QPainter& p) {
    p.setPen(QPen(QColor(20, 100, 20), 0.8));
    p.setBrush(QColor(40, 170, 40));
    p.drawPolygon(QPolygonF({{4, 2}, {13.5, 8}, {4, 14}}));
}

void drawPause(QPainter& p) {
    p.setPen(QPen(QColor(20, 60, 130), 0.8));
    p.setBrush(QColor(60, 110, 210));
    p.drawRect(QRectF(3.5, 2.5, 3.5, 11));
    p.drawRect(QRectF(9, 2.5, 3.5, 11));
}

void drawBreak(QPainter& p) {
    p.setPen(QPen(QColor(130, 0, 0), 0.8));
    p.setBrush(QColor(220, 30, 30));
    p.drawEllipse(QRectF(0.8, 0.8, 14.4, 14.4));
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 5), QPointF(11, 11));
    p.drawLine(QPointF(11, 5), QPointF(5, 11));
}

// A cable plug seen from the side: the link. The corner marks and the red
// frame tell the link states apart at a glance.
void drawPlug(QPainter& p, const QColor* corner, bool redFrame) {
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(150, 150, 150));
    p.drawRoundedRect(QRectF(2, 5, 8, 6), 1, 1);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(10, 6, 3, 1.5));
    p.drawRect(QRectF(10, 8.5, 3, 1.5));
    p.setPen(QPen(QColor(90, 90, 90), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2, 8), QPointF(0.5, 8));
    if (corner) {
        p.setPen(Qt::NoPen);
        p.setBrush(*corner);
        p.drawPolygon(QPolygonF({{9, 16}, {16, 16}, {16, 9}}));
    }
    if (redFrame) {
        p.setPen(QPen(QColor(220, 0, 0), 1.2));
        p.setBrush(Qt::NoBrush);
        // Inset by half the 1.2 pen width, so the stroke runs from 0 to 16 and is not cut at the
        // image's edge.
        p.drawRect(QRectF(0.6, 0.6, 14.8, 14.8));
    }
}

void drawSdFolder(QPainter& p) {
    drawFolder(p);
    QFont font;
    font.setFamily(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    // The size is in painter units, so the letters grow with the drawing: 7 becomes 14 on a
    // 32-pixel image.
    font.setPixelSize(7);
    p.setFont(font);
    p.setPen(QColor(20, 40, 140));
    p.drawText(QRectF(3, 7, 12, 6.5), Qt::AlignCenter, QStringLiteral("SD"));
}

void drawImage(QPainter& p, int index) {
    static const QColor green(0, 200, 0);
    static const QColor red(230, 0, 0);
    switch (index) {
        case ImageOpen: drawOpen(p); break;
        case ImageToneControl: drawToneControl(p); break;
        case ImageToneFromFile: drawToneFromFile(p); break;
        case ImageConvert: drawPrinter(p); break;
        case ImageContinue: drawContinue(p); break;
        case ImagePause: drawPause(p); break;
        case ImageBreak: drawBreak(p); break;
        case ImageLinkIdle: drawPlug(p, nullptr, false); break;
        case ImageLinkSending: drawPlug(p, &green, false); break;
        case ImageLinkWait: drawPlug(p, &red, false); break;
        case ImageLinkErrorAfterSend: drawPlug(p, &green, true); break;
        case ImageLinkError: drawPlug(p, &red, true); break;
        case ImageSdFolder: drawSdFolder(p); break;
        // An index outside the list, ImageCount included, draws nothing and leaves the pixmap
        // transparent.
        default: break;
    }
}

}  // namespace

ImageIndex linkImage(LinkState state) {
    switch (state) {
        case LinkState::Idle: return ImageLinkIdle;
        case LinkState::Sending: return ImageLinkSending;
        case LinkState::Waiting: return ImageLinkWait;
        case LinkState::ErrorAfterSending: return ImageLinkErrorAfterSend;
        case LinkState::Error: return ImageLinkError;
    }
    // Reached only by a value that matches no case; it shows the idle plug.
    return ImageLinkIdle;
}

QPixmap imageListPixmap(int index, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap holds undefined pixels, so it must be cleared before antialiased shapes are
    // blended in.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // The divisor is floating-point so that a size of 24 gives a factor of 1.5, not 1.
    painter.scale(size / 16.0, size / 16.0);
    drawImage(painter, index);
    return pixmap;
}

QIcon imageListIcon(int index) {
    QIcon icon;
    icon.addPixmap(imageListPixmap(index, 16));
    // Drawn anew at 32 pixels rather than enlarged from 16, so the edges stay sharp.
    icon.addPixmap(imageListPixmap(index, 32));
    return icon;
}

void drawApplicationPicture(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 1.5));
    p.setBrush(QColor(34, 34, 34));
    p.drawRoundedRect(QRectF(2, 2, 68, 68), 6, 6);
    // Larger, lighter discs come first and smaller, darker ones cover their middle; counting
    // upwards would leave just the white disc visible. Tone 15 gives gray 255 and radius 32.5
    // around (36, 36), tone 1 gives gray 17 and radius 5.9 around (44.4, 27.6). The centre moves
    // about 0.85 per tone while the radius shrinks by 1.9, so each disc lies inside the one
    // before.
    for (int tone = 15; tone >= 1; --tone) {
        const int gray = tone * 17;
        const double r = 4 + tone * 1.9;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(gray, gray, gray));
        p.drawEllipse(QPointF(36 + (15 - tone) * 0.6, 36 - (15 - tone) * 0.6), r, r);
    }
}

QImage applicationImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 72.0, size / 72.0);
    drawApplicationPicture(painter);
    return image;
}

QIcon applicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(applicationImage(size)));
    return icon;
}

}  // namespace melotir
