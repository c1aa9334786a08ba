#pragma once
// The two drawings of the preparation window: the preview of the photo in
// the sixteen tones with the crop drawn over it (and chosen with the mouse),
// and the histogram of the sixteen tones.

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "picture/prepare.h"

namespace melotir {

// Shows the frame (the photo turned and mirrored as chosen) in the sixteen
// tones, from a screen-sized copy, fitted into the widget. The crop is a
// rectangle in the frame's full-size pixels; outside it the picture is
// dimmed. The crop has a handle at each corner: dragging one resizes the
// crop about the opposite corner. Dragging inside the crop moves it,
// dragging outside it marks a new one; with a fixed shape the rectangle
// keeps the proportions width : height. The cursor shows which of the three
// a press would do.
// Once the full-size result is there it is shown inside the crop, pixel for
// pixel as it will be engraved (every n-th pixel when it is larger than the
// screen).
class PreparePreview final : public QWidget {
    Q_OBJECT
public:
    explicit PreparePreview(QWidget* parent = nullptr);

    // The frame's full size and its picture from the copy (any size: it is
    // stretched over the frame). A null picture shows an empty area.
    void setFrame(QSize frameSize, const QImage& picture);
    void setPicture(const QImage& picture);
    // The crop, in frame pixels; none: the whole frame.
    void setCrop(const std::optional<QRect>& crop);
    const std::optional<QRect>& crop() const { return crop_; }
    // Width : height that a crop keeps; none: any.
    void setShape(std::optional<double> widthPerHeight) { shape_ = widthPerHeight; }
    // The full-size result for the crop, or none while it is being made.
    void setResult(std::shared_ptr<const PreparedPicture> result, const QList<QRgb>& colours);

    // Where the frame is drawn inside the widget.
    QRect frameArea() const;
    // The crop's corner handles in the widget: top left, top right, bottom
    // right, bottom left (empty without a crop).
    std::array<QRect, 4> handles() const;
    // The one-line hint that says how the crop is chosen.
    static QString cropHint();

signals:
    void cropMoving(const QRect& crop);  // while the mouse drags
    void cropChosen(const QRect& crop);  // when the mouse lets go

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint toFrame(const QPointF& at) const;
    QRect toWidget(const QRect& frameRect) const;
    QRect shaped(QPoint anchor, QPoint to) const;
    int handleAt(const QPointF& at) const;  // 0..3, or -1
    void updateCursor(const QPointF& at);
    QImage resultPicture(const QSize& size);

    QSize frameSize_;
    QImage picture_;
    std::optional<QRect> crop_;
    std::optional<double> shape_;
    std::shared_ptr<const PreparedPicture> result_;
    QList<QRgb> colours_;
    QImage resultShown_;  // the result at the size it was last drawn
    enum class Drag { None, Mark, Move, Resize } drag_ = Drag::None;
    QPoint anchor_;
    QRect dragStartCrop_;
};

// Sixteen bars, one per tone, each in its gray, as high as the share of the
// picture's pixels in that tone; the tone numbers below them.
class ToneHistogram final : public QWidget {
    Q_OBJECT
public:
    explicit ToneHistogram(QWidget* parent = nullptr);
    void setCounts(const std::array<std::uint64_t, 16>& counts, const QList<QRgb>& colours);
    const std::array<std::uint64_t, 16>& counts() const { return counts_; }
    QSize sizeHint() const override { return {240, 96}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::array<std::uint64_t, 16> counts_{};
    QList<QRgb> colours_;
};

}  // namespace melotir
