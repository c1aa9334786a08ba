#pragma once
// The engraved plate on screen, zoomed and panned: only the part in sight is
// drawn, one screen pixel at a time from the plate's own dots, so a plate of
// 7500 x 7500 dots costs no more to paint than a small one and needs no copy
// of its own. The travel of the head without the tool and the contour of the
// field can be laid over it.

#include <QImage>
#include <QPointF>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace melotir {

// Where the head went without the tool, at a reduced resolution: cell
// (x, y) stands for the dots x * scale .. x * scale + scale - 1 of the same
// rows, so a large grid's map stays small.
struct TravelMap {
    int scale = 1;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> cells;  // 1 where the head travelled
    bool at(std::int64_t x, std::int64_t y) const {
        return cells[static_cast<std::size_t>(y / scale * width + x / scale)] != 0;
    }
};

class PlateCanvas final : public QWidget {
    Q_OBJECT
public:
    explicit PlateCanvas(QWidget* parent = nullptr);

    // The plate (one byte per dot, its colour table the grays) and the map;
    // both must outlive their showing. A null image shows nothing.
    void setPlate(const QImage* plate, const TravelMap* travel);
    void setShowContour(bool on);
    void setShowTravel(bool on);

    // Screen pixels per dot.
    double zoom() const { return zoom_; }
    // The whole plate in sight.
    void fit();
    // One screen pixel per dot, around the middle of the view.
    void actualSize();
    // Zooms by `factor` around `at` (widget coordinates).
    void zoomBy(double factor, QPointF at);
    void zoomBy(double factor) { zoomBy(factor, QPointF(width() / 2.0, height() / 2.0)); }
    // Moves the plate by `delta` screen pixels.
    void panBy(QPointF delta);
    // Where dot (0, 0)'s corner is on the widget.
    QPointF origin() const { return origin_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void keepInSight();

    const QImage* plate_ = nullptr;
    const TravelMap* travel_ = nullptr;
    bool showContour_ = false;
    bool showTravel_ = false;
    bool fitted_ = true;  // follows the widget's size until zoomed or panned
    double zoom_ = 1.0;
    QPointF origin_;
    QPointF dragFrom_;
    bool dragging_ = false;
    QImage screen_;  // the view's own pixels, reused from paint to paint
};

}  // namespace melotir
