/*
 * Draws the photo with its crop and the histogram of the sixteen tones, and turns mouse drags into
 * crops. Two coordinate systems meet here: the crop is kept in the frame's full-size pixels, while
 * painting and the mouse work in widget pixels, with frameArea, toFrame and toWidget converting
 * between them. A press chooses the kind of drag and stores the anchor and the crop there was,
 * moves replace the crop and report it, and the release either accepts the new crop or puts the
 * old one back. The full-size result is scaled once per drawn size and kept until the result or
 * the size changes.
 */
#include "ui/prepare_views.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace melotir {

namespace {

// Equals half a corner handle (9 / 2 = 4), so handles on a crop that reaches the frame's edge
// still fit inside the widget.
constexpr int kMargin = 4;
// Outside the crop the picture is veiled in a blue no tone has, so the
// sixteen grays inside stay as they are and the border is plain.
const QColor kVeil(24, 34, 70, 170);
const QColor kCropLine(255, 210, 40);

// QRect's own normalising and clipping; a rectangle wholly outside the bounds comes back empty,
// which mouseMoveEvent then ignores.
QRect normalisedInside(QRect r, const QSize& bounds) {
    r = r.normalized().intersected(QRect(QPoint(0, 0), bounds));
    return r;
}

}  // namespace

// Odd, so that the box has a middle pixel: 4 pixels on each side of the corner it marks.
constexpr int kHandle = 9;  // a corner handle's side on the screen

PreparePreview::PreparePreview(QWidget* parent) : QWidget(parent) {
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::CrossCursor);
    // Without tracking Qt sends move events only while a button is down, and the cursor could not
    // show beforehand what a press would do.
    setMouseTracking(true);
}

QString PreparePreview::cropHint() {
    return QStringLiteral("Рамка: тяните за угол — размер, внутри — сдвиг, снаружи — новая рамка.");
}

// The order of the corners is a contract: updateCursor picks the cursor and mousePressEvent the
// opposite corner by the same index.
std::array<QRect, 4> PreparePreview::handles() const {
    if (!crop_ || frameSize_.isEmpty()) return {};
    const QRect r = toWidget(*crop_);
    const auto box = [](QPoint centre) { return QRect(centre - QPoint(kHandle / 2, kHandle / 2), QSize(kHandle, kHandle)); };
    return {box(r.topLeft()), box(r.topRight()), box(r.bottomRight()), box(r.bottomLeft())};
}

// The area that takes the mouse is 3 pixels wider on each side than the drawn box, 15 by 15 in
// all. Where the areas of a small crop overlap, the lower index wins.
int PreparePreview::handleAt(const QPointF& at) const {
    const auto all = handles();
    for (int i = 0; i < 4; ++i)
        if (all[static_cast<std::size_t>(i)].adjusted(-3, -3, 3, 3).contains(at.toPoint())) return i;
    return -1;
}

void PreparePreview::updateCursor(const QPointF& at) {
    const int handle = handleAt(at);
    if (handle == 0 || handle == 2) setCursor(Qt::SizeFDiagCursor);
    else if (handle == 1 || handle == 3) setCursor(Qt::SizeBDiagCursor);
    else if (crop_ && crop_->contains(toFrame(at))) setCursor(Qt::SizeAllCursor);
    else setCursor(Qt::CrossCursor);
}

// Leaves the crop and the result alone; after a change of frame size the caller has to set a crop
// that belongs to the new frame.
void PreparePreview::setFrame(QSize frameSize, const QImage& picture) {
    frameSize_ = frameSize;
    picture_ = picture;
    update();
}

void PreparePreview::setPicture(const QImage& picture) {
    picture_ = picture;
    update();
}

void PreparePreview::setCrop(const std::optional<QRect>& crop) {
    crop_ = crop;
    update();
}

void PreparePreview::setResult(std::shared_ptr<const PreparedPicture> result, const QList<QRgb>& colours) {
    result_ = std::move(result);
    colours_ = colours;
    // resultPicture recognises its stored picture by size alone, so without this a new result of
    // the same size would be shown as the old one.
    resultShown_ = QImage();
    update();
}

// Worked out afresh from the widget's size at each call. A 4000 x 3000 frame in a widget of 808 x
// 608 has 800 x 600 of room and is drawn at (4, 4) with a scale of 5. A very long, thin frame
// could round to a side of zero, hence the minimum of 1.
QRect PreparePreview::frameArea() const {
    const QRect room = rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (frameSize_.isEmpty() || room.isEmpty()) return {};
    const QSize fitted = frameSize_.scaled(room.size(), Qt::KeepAspectRatio);
    return QRect(room.x() + (room.width() - fitted.width()) / 2,
                 room.y() + (room.height() - fitted.height()) / 2, std::max(1, fitted.width()),
                 std::max(1, fitted.height()));
}

// Gives an edge between pixels, not a pixel index: the range runs from 0 to the full width
// inclusive, so a drag can take in the last column. With the scale of 5 above, widget x 804 gives
// 4000. A mouse outside the frame is held at its border.
QPoint PreparePreview::toFrame(const QPointF& at) const {
    const QRect area = frameArea();
    if (area.isEmpty()) return {};
    const double sx = static_cast<double>(frameSize_.width()) / area.width();
    const double sy = static_cast<double>(frameSize_.height()) / area.height();
    const int x = static_cast<int>(std::lround((at.x() - area.x()) * sx));
    const int y = static_cast<int>(std::lround((at.y() - area.y()) * sy));
    return {std::clamp(x, 0, frameSize_.width()), std::clamp(y, 0, frameSize_.height())};
}

// Rounds the two edges, not the size, so the crop's border agrees with toFrame. Crop x 1000, width
// 2000 at a scale of 5 gives edges 204 and 604; QRect's right side is inclusive, so it becomes
// 603. The frame must not be empty, as its size is the divisor.
QRect PreparePreview::toWidget(const QRect& r) const {
    const QRect area = frameArea();
    const double sx = static_cast<double>(area.width()) / frameSize_.width();
    const double sy = static_cast<double>(area.height()) / frameSize_.height();
    const int left = area.x() + static_cast<int>(std::lround(r.x() * sx));
    const int top = area.y() + static_cast<int>(std::lround(r.y() * sy));
    const int right = area.x() + static_cast<int>(std::lround((r.x() + r.width()) * sx));
    const int bottom = area.y() + static_cast<int>(std::lround((r.y() + r.height()) * sy));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// Builds the rectangle from a fixed corner toward the mouse. With a shape of 1.5, anchor (100,
// 100) and mouse (400, 200), the spans are 300 and 100; 300 is more than 150, so the height
// becomes 200. In a frame only 250 high there is room for 150, fit is 0.75, and the result is 225
// x 150.
QRect PreparePreview::shaped(QPoint anchor, QPoint to) const {
    int w = std::abs(to.x() - anchor.x()), h = std::abs(to.y() - anchor.y());
    if (shape_ && *shape_ > 0) {
        // The larger of the two spans the mouse made decides; the rectangle
        // then grows from the anchor toward the mouse and stops at the edge.
        if (w > h * *shape_) h = static_cast<int>(std::lround(w / *shape_));
        else w = static_cast<int>(std::lround(h * *shape_));
        const int roomX = to.x() >= anchor.x() ? frameSize_.width() - anchor.x() : anchor.x();
        const int roomY = to.y() >= anchor.y() ? frameSize_.height() - anchor.y() : anchor.y();
        const double fit = std::min({1.0, w > 0 ? static_cast<double>(roomX) / w : 1.0,
                                     h > 0 ? static_cast<double>(roomY) / h : 1.0});
        // Cut down, not rounded, so the width stays within the room; the height follows from it,
        // and its rounding is held to the room as well.
        w = static_cast<int>(w * fit);
        h = static_cast<int>(std::lround(w / *shape_));
        h = std::min(h, roomY);
    }
    const int x = to.x() >= anchor.x() ? anchor.x() : anchor.x() - w;
    const int y = to.y() >= anchor.y() ? anchor.y() : anchor.y() - h;
    return normalisedInside(QRect(x, y, w, h), frameSize_);
}

// What anchor_ means depends on the drag: the fixed corner for a resize, the grabbed point for a
// move, the first corner for a new crop.
void PreparePreview::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || frameSize_.isEmpty()) return;
    anchor_ = toFrame(event->position());
    if (const int handle = handleAt(event->position()); handle >= 0) {
        // A corner: the crop is resized about the opposite one.
        drag_ = Drag::Resize;
        dragStartCrop_ = *crop_;
        const QRect& c = *crop_;
        // In the order of handles(). These are outer edges, x plus width; right() is one less and
        // would cost the crop a pixel at every resize.
        const QPoint opposite[4] = {QPoint(c.x() + c.width(), c.y() + c.height()), QPoint(c.x(), c.y() + c.height()),
                                    QPoint(c.x(), c.y()), QPoint(c.x() + c.width(), c.y())};
        anchor_ = opposite[handle];
    } else if (crop_ && crop_->contains(anchor_) && crop_->size() != frameSize_) {
        // A crop that covers the whole frame has nowhere to move to, so a press inside it falls
        // through and marks a new one.
        drag_ = Drag::Move;
        dragStartCrop_ = *crop_;
    } else {
        drag_ = Drag::Mark;
        // An empty rectangle stands for no crop; mouseReleaseEvent tells it by isValid.
        dragStartCrop_ = crop_.value_or(QRect());
    }
}

void PreparePreview::mouseMoveEvent(QMouseEvent* event) {
    if (drag_ == Drag::None) {
        updateCursor(event->position());
        return;
    }
    const QPoint at = toFrame(event->position());
    QRect next;
    if (drag_ == Drag::Move) {
        // The shift is measured from the crop at the press, not from the last move, so rounding
        // does not add up and a crop pushed against an edge comes back with the mouse.
        next = dragStartCrop_.translated(at - anchor_);
        // In a frame 1000 wide a crop of 400 may start from 0 to 600. The size is kept; the crop
        // must not be larger than the frame.
        next.moveLeft(std::clamp(next.left(), 0, frameSize_.width() - next.width()));
        next.moveTop(std::clamp(next.top(), 0, frameSize_.height() - next.height()));
    } else {
        next = shaped(anchor_, at);
        // A rectangle without area is passed over, and the last one that had some stays.
        if (next.width() < 1 || next.height() < 1) return;
    }
    crop_ = next;
    update();
    emit cropMoving(next);
}

void PreparePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || drag_ == Drag::None) return;
    const Drag was = drag_;
    // Reset before the repaint, because paintEvent shows the full-size result and all the handles
    // again only when no drag is on.
    drag_ = Drag::None;
    update();
    if (was == Drag::Mark || was == Drag::Resize) {
        // A click, or a rectangle too small to see, keeps the crop there was.
        const QRect onScreen = crop_ ? toWidget(*crop_) : QRect();
        if (!crop_ || *crop_ == dragStartCrop_ || onScreen.width() < 4 || onScreen.height() < 4) {
            // The moves have already replaced crop_ with the tiny rectangle, so the crop from the
            // press has to be restored.
            crop_ = dragStartCrop_.isValid() ? std::optional<QRect>(dragStartCrop_) : std::nullopt;
            update();
            return;
        }
    } else if (!crop_ || *crop_ == dragStartCrop_) {
        return;
    }
    emit cropChosen(*crop_);
}

void PreparePreview::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    resultShown_ = QImage();
}

// Each screen pixel takes the result pixel under its centre. For 1000 columns shown in 400, x = 0
// takes column 1 and x = 399 column 998, so the index stays inside the row. The products are
// 64-bit because large plates would overflow 32 bits. The result's rows lie one after another
// without padding, unlike the image's, which are reached through scanLine.
QImage PreparePreview::resultPicture(const QSize& size) {
    if (!result_ || size.isEmpty()) return {};
    if (resultShown_.size() == size) return resultShown_;
    // Pixels are taken, never blended: what is shown are the tones as they
    // will be engraved.
    QImage shown(size, QImage::Format_Indexed8);
    if (shown.isNull()) return {};
    shown.setColorTable(colours_);
    const PreparedPicture& r = *result_;
    std::vector<std::int32_t> columns(static_cast<std::size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x)
        columns[static_cast<std::size_t>(x)] =
            static_cast<std::int32_t>((static_cast<std::int64_t>(x) * r.width + r.width / 2) / size.width());
    for (int y = 0; y < size.height(); ++y) {
        const auto row = static_cast<std::size_t>((static_cast<std::int64_t>(y) * r.height + r.height / 2) / size.height());
        const std::uint8_t* from = r.tones.data() + row * static_cast<std::size_t>(r.width);
        uchar* to = shown.scanLine(y);
        for (int x = 0; x < size.width(); ++x) to[x] = from[columns[static_cast<std::size_t>(x)]];
    }
    resultShown_ = shown;
    return resultShown_;
}

void PreparePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const QRect area = frameArea();
    if (area.isEmpty() || picture_.isNull()) return;
    painter.drawImage(area, picture_);
    // While the mouse drags the crop, the full-size result (made for the
    // crop there was) gives way to the preview beneath it.
    const bool showResult = result_ && drag_ == Drag::None;
    // No crop means that the result was made from the whole frame, so it fills the whole area and
    // no veil is needed.
    if (!crop_) {
        if (showResult) painter.drawImage(area, resultPicture(area.size()));
        return;
    }
    const QRect inner = toWidget(*crop_);
    if (showResult) painter.drawImage(inner, resultPicture(inner.size()));
    // The veil: four bands around the crop.
    painter.fillRect(QRect(area.left(), area.top(), area.width(), inner.top() - area.top()), kVeil);
    painter.fillRect(QRect(area.left(), inner.bottom() + 1, area.width(), area.bottom() - inner.bottom()), kVeil);
    // The side bands are only as high as the crop: the veil is translucent and would be darker
    // where two bands overlapped.
    painter.fillRect(QRect(area.left(), inner.top(), inner.left() - area.left(), inner.height()), kVeil);
    painter.fillRect(QRect(inner.right() + 1, inner.top(), area.right() - inner.right(), inner.height()), kVeil);
    painter.setPen(QPen(kCropLine, 1, Qt::DashLine));
    painter.setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's size, so it is
    // drawn one smaller to stay on the crop.
    painter.drawRect(inner.adjusted(0, 0, -1, -1));
    if (drag_ == Drag::None || drag_ == Drag::Resize) {
        painter.setPen(QPen(QColor(40, 40, 40), 1));
        painter.setBrush(kCropLine);
        for (const QRect& handle : handles()) painter.drawRect(handle.adjusted(0, 0, -1, -1));
    }
}

ToneHistogram::ToneHistogram(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 90);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The tooltip gives shares of all pixels: 50 of 200 reads 25.0%. With no pixels every share is 0,
// without a division by zero.
void ToneHistogram::setCounts(const std::array<std::uint64_t, 16>& counts, const QList<QRgb>& colours) {
    counts_ = counts;
    colours_ = colours;
    std::uint64_t total = 0;
    for (auto c : counts) total += c;
    QString tip;
    for (int i = 0; i < 16; ++i) {
        const double share = total ? 100.0 * counts[static_cast<std::size_t>(i)] / total : 0.0;
        tip += QStringLiteral("Тон %1: %2%").arg(i).arg(share, 0, 'f', 1);
        if (i < 15) tip += '\n';
    }
    setToolTip(tip);
    update();
}

// Bars are measured against the fullest tone, not the total: with 2000 pixels in the fullest tone
// and 60 pixels of height, a tone with 500 is 15 high.
void ToneHistogram::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect all = rect();
    painter.fillRect(all, QColor(138, 150, 170));
    const int labels = fontMetrics().height() + 2;
    const QRect bars = all.adjusted(4, 4, -4, -labels);
    const std::uint64_t most = *std::max_element(counts_.begin(), counts_.end());
    const double step = bars.width() / 16.0;
    for (int i = 0; i < 16; ++i) {
        // Each edge is rounded from its own multiple of the step, so the error does not grow along
        // the row; taking 2 from the inclusive right side leaves one empty column between bars.
        const int left = bars.left() + static_cast<int>(std::lround(i * step));
        const int right = bars.left() + static_cast<int>(std::lround((i + 1) * step)) - 2;
        const auto count = counts_[static_cast<std::size_t>(i)];
        const int height = most ? static_cast<int>(std::lround(bars.height() * static_cast<double>(count) / most)) : 0;
        const QRect bar(QPoint(left, bars.bottom() - height + 1), QPoint(right, bars.bottom()));
        // Until colours are set the tones are spread evenly from black to white: 15 * 17 = 255.
        const QColor colour = i < colours_.size() ? QColor(colours_[i]) : QColor(i * 17, i * 17, i * 17);
        if (height > 0) {
            painter.fillRect(bar, colour);
            painter.setPen(QColor(60, 66, 80));
            painter.drawRect(bar.adjusted(0, 0, -1, -1));
        }
        painter.setPen(Qt::black);
        painter.drawText(QRect(left - 2, bars.bottom() + 1, right - left + 4, labels), Qt::AlignCenter,
                         QString::number(i));
    }
}

}  // namespace melotir
