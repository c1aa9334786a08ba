/*
 * Shows a plate image that can be zoomed, dragged and fitted to the widget. zoom_ (screen pixels
 * per dot) and origin_ (the plate's top left corner on screen) define the whole view: a screen
 * point p lies on dot (p - origin_) / zoom_. Mouse and wheel events change these two through
 * panBy() and zoomBy(), and paintEvent() samples the plate through them. fitted_ records whether
 * the view still follows the widget's size; panning or zooming clears it and fit() sets it again.
 */
#include "ui/plate_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace melotir {
namespace {

constexpr double kMaxZoom = 32.0;
// The travel shows as a red wash that leaves the engraving readable.
constexpr QRgb kTravel = qRgb(255, 40, 40);
const QColor kContour(255, 200, 0);
const QColor kOutside(70, 70, 70);

// Averages each channel: white under the travel colour gives (255, 147, 147), black gives (127,
// 20, 20).
QRgb blend(QRgb under, QRgb over) {
    return qRgb((qRed(under) + qRed(over)) / 2, (qGreen(under) + qGreen(over)) / 2,
                (qBlue(under) + qBlue(over)) / 2);
}

}  // namespace

PlateCanvas::PlateCanvas(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("PlateCanvas"));
    // Qt does not clear the background with this attribute, so paintEvent() has to fill every
    // pixel itself, including those outside the plate.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(200, 200);
    setCursor(Qt::OpenHandCursor);
}

// Only the pointers are kept, so both objects must outlive their use here. A null plate paints as
// plain background.
void PlateCanvas::setPlate(const QImage* plate, const TravelMap* travel) {
    plate_ = plate;
    travel_ = travel;
    fit();
}

void PlateCanvas::setShowContour(bool on) {
    showContour_ = on;
    update();
}

void PlateCanvas::setShowTravel(bool on) {
    showTravel_ = on;
    update();
}

void PlateCanvas::fit() {
    // Set before the early return, so a plate given while the widget has no size is fitted at the
    // next resize.
    fitted_ = true;
    if (!plate_ || plate_->isNull() || width() <= 0 || height() <= 0) {
        update();
        return;
    }
    // The tighter side decides: a 1000 x 500 plate in a 400 x 400 widget gets zoom 0.4 and origin
    // (0, 100).
    zoom_ = std::min(static_cast<double>(width()) / plate_->width(),
                     static_cast<double>(height()) / plate_->height());
    origin_ = QPointF((width() - plate_->width() * zoom_) / 2.0, (height() - plate_->height() * zoom_) / 2.0);
    update();
}

void PlateCanvas::actualSize() {
    zoomBy(1.0 / zoom_);
}

void PlateCanvas::zoomBy(double factor, QPointF at) {
    if (!plate_ || plate_->isNull()) return;
    // No closer than kMaxZoom, no further than half the fitted size.
    const double fitZoom = std::min(static_cast<double>(width()) / plate_->width(),
                                    static_cast<double>(height()) / plate_->height());
    // The inner min keeps zoom 1 reachable for actualSize(): a fitted zoom of 0.4 allows down to
    // 0.2, but one of 10 allows down to 1, not 5.
    const double next = std::clamp(zoom_ * factor, std::min(fitZoom / 2.0, 1.0), kMaxZoom);
    // The dot under `at` stays under it.
    const QPointF dot = (at - origin_) / zoom_;
    // The dot had to be found with the old zoom. With at 100, origin 20 and zoom 2 it is dot 40;
    // at zoom 4 the origin becomes -60.
    zoom_ = next;
    origin_ = at - dot * zoom_;
    fitted_ = false;
    keepInSight();
    update();
}

void PlateCanvas::panBy(QPointF delta) {
    origin_ += delta;
    fitted_ = false;
    keepInSight();
    update();
}

// Some of the plate stays in sight however far it is dragged.
void PlateCanvas::keepInSight() {
    if (!plate_ || plate_->isNull()) return;
    const double w = plate_->width() * zoom_;
    const double h = plate_->height() * zoom_;
    const double marginX = std::min(w, width() / 2.0);
    const double marginY = std::min(h, height() / 2.0);
    // A 1000-pixel plate in a 400-pixel widget may start from -800 to 200, so 200 pixels remain
    // visible; a 100-pixel one may start from 0 to 300 and stays whole.
    origin_.setX(std::clamp(origin_.x(), marginX - w, width() - marginX));
    origin_.setY(std::clamp(origin_.y(), marginY - h, height() - marginY));
}

void PlateCanvas::resizeEvent(QResizeEvent*) {
    if (fitted_) {
        fit();
    } else {
        keepInSight();
    }
}

void PlateCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!plate_ || plate_->isNull()) {
        painter.fillRect(rect(), kOutside);
        return;
    }
    if (screen_.size() != size()) screen_ = QImage(size(), QImage::Format_RGB32);
    const int w = width();
    const int h = height();
    const int plateW = plate_->width();
    const int plateH = plate_->height();
    const QList<QRgb> colours = plate_->colorTable();
    const bool travel = showTravel_ && travel_ && !travel_->cells.empty();
    // The dot column of every screen column, once per paint.
    std::vector<int> column(static_cast<std::size_t>(w));
    for (int sx = 0; sx < w; ++sx) {
        // Samples at the pixel's centre. floor() matters left of the plate: -0.125 becomes -1 and
        // counts as outside, where a plain cast would give column 0.
        const double x = std::floor((sx + 0.5 - origin_.x()) / zoom_);
        column[static_cast<std::size_t>(sx)] = x >= 0 && x < plateW ? static_cast<int>(x) : -1;
    }
    for (int sy = 0; sy < h; ++sy) {
        auto* out = reinterpret_cast<QRgb*>(screen_.scanLine(sy));
        const double yd = std::floor((sy + 0.5 - origin_.y()) / zoom_);
        if (yd < 0 || yd >= plateH) {
            std::fill(out, out + w, kOutside.rgb());
            continue;
        }
        const int y = static_cast<int>(yd);
        const uchar* dots = plate_->constScanLine(y);
        for (int sx = 0; sx < w; ++sx) {
            const int x = column[static_cast<std::size_t>(sx)];
            if (x < 0) {
                out[sx] = kOutside.rgb();
                continue;
            }
            // Each byte is read as a colour table index, so the plate must have one byte per dot.
            // An index past the table shows as magenta.
            const uchar tone = dots[x];
            QRgb c = tone < colours.size() ? colours[tone] : qRgb(255, 0, 255);
            if (travel && travel_->at(x, y)) c = blend(c, kTravel);
            out[sx] = c;
        }
    }
    painter.drawImage(0, 0, screen_);
    if (showContour_) {
        painter.setPen(QPen(kContour, 0));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is drawn one pixel short so that its right and bottom lines fall on the
        // plate's edge, not beyond it.
        painter.drawRect(QRectF(origin_, QSizeF(plateW * zoom_, plateH * zoom_)).adjusted(0, 0, -1, -1));
    }
}

void PlateCanvas::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    // One wheel notch is 120 units: forward multiplies the zoom by 1.25, back by 0.8. Zero steps
    // are skipped because zoomBy() would clear fitted_ even without a change.
    if (steps != 0) zoomBy(std::pow(1.25, steps), event->position());
    event->accept();
}

void PlateCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
}

void PlateCanvas::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    panBy(event->position() - dragFrom_);
    // Moves the start along, since panBy() takes the step since the last event, not the whole
    // drag.
    dragFrom_ = event->position();
}

void PlateCanvas::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    setCursor(Qt::OpenHandCursor);
}

// Qt sends a double click's second press here instead of to mousePressEvent(), so it starts no
// drag.
void PlateCanvas::mouseDoubleClickEvent(QMouseEvent*) { fit(); }

}  // namespace melotir
