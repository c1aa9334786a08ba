#include "ui/picture_progress.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <new>

#include "engine/command_stream.h"
#include "engine/stream_replay.h"

namespace melotir {
namespace {

// Rows done: a green wash that leaves the picture readable; the head's row: a
// firm red line two pixels high.
const QColor kDoneTint(0, 190, 60, 90);
const QColor kHeadMark(230, 30, 30);
// A resumed job's plate is kept no larger than this on its longer side.
constexpr int kResumedPlateSide = 1200;

// Where a stream takes the head, relative to where it starts.
struct PathBox {
    std::int64_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

PathBox pathBoxOf(std::span<const std::uint8_t> stream) {
    PathBox box;
    std::int64_t x = 0;
    std::int64_t y = 0;
    for (std::size_t at = 0; at + kCommandSize <= stream.size(); at += kCommandSize) {
        const std::uint8_t code = stream[at + 2];
        const std::int64_t length = stream[at + 3] | (stream[at + 4] << 8);
        if (code & kCodeMoveX) {
            x += (code & kCodeMoveXLeft) ? -length : length;
        } else if (code & kCodeStepY) {
            y += (code & kCodeStepYUp) ? -1 : 1;
        }
        box.minX = std::min(box.minX, x);
        box.maxX = std::max(box.maxX, x);
        box.minY = std::min(box.minY, y);
        box.maxY = std::max(box.maxY, y);
    }
    return box;
}

}  // namespace

PictureProgress::PictureProgress(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
    setObjectName(QStringLiteral("PictureProgress"));
    // The picture's own mouse handling stays as it is.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    view_->installEventFilter(this);
    parent->installEventFilter(this);
    hide();
}

void PictureProgress::startJob(std::span<const std::uint8_t> stream, std::int32_t gridHeight) {
    plate_ = QImage();
    plateTop_ = 0;
    // A job of unknown grid reaches down as far as its stream goes.
    gridHeight_ = gridHeight > 0 ? gridHeight : static_cast<std::int32_t>(pathBoxOf(stream).maxY + 1);
    begin(stream);
}

void PictureProgress::startResumed(std::span<const std::uint8_t> remaining, const GrayPalette& grays) {
    const PathBox box = pathBoxOf(remaining);
    const std::int64_t width = std::max<std::int64_t>(box.maxX - box.minX, 1);
    const std::int64_t height = box.maxY - box.minY + 1;
    plate_ = QImage();
    // Drawn at full size once, then kept at a size the screen can use; a
    // plate too large for the memory leaves the marks alone on the view.
    if (width <= kMaxMoveLength && height <= kMaxMoveLength) {
        try {
            std::vector<std::uint8_t> dots(static_cast<std::size_t>(width * height), 0);
            HeadPoint head{-box.minX, -box.minY};
            DrawCommandsOnPlate(remaining, {dots.data(), static_cast<std::int32_t>(width),
                                            static_cast<std::int32_t>(height), static_cast<std::ptrdiff_t>(width)},
                                head);
            const double scale =
                std::min(1.0, static_cast<double>(kResumedPlateSide) / static_cast<double>(std::max(width, height)));
            const int w = std::max(1, static_cast<int>(static_cast<double>(width) * scale));
            const int h = std::max(1, static_cast<int>(static_cast<double>(height) * scale));
            QImage small(w, h, QImage::Format_RGB32);
            for (int y = 0; y < h; ++y) {
                const std::int64_t dy = std::min<std::int64_t>(static_cast<std::int64_t>(y / scale), height - 1);
                auto* line = reinterpret_cast<QRgb*>(small.scanLine(y));
                for (int x = 0; x < w; ++x) {
                    const std::int64_t dx = std::min<std::int64_t>(static_cast<std::int64_t>(x / scale), width - 1);
                    // The palette keeps red in the low byte.
                    const std::uint32_t c = grays[dots[static_cast<std::size_t>(dy * width + dx)] & 0x0F];
                    line[x] = qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
                }
            }
            plate_ = small;
        } catch (const std::bad_alloc&) {
            plate_ = QImage();
        }
    }
    plateTop_ = static_cast<std::int32_t>(box.minY);
    gridHeight_ = static_cast<std::int32_t>(box.maxY + 1);
    begin(remaining);
}

void PictureProgress::begin(std::span<const std::uint8_t> stream) {
    rows_ = JobRowProgress(stream, gridHeight_);
    executed_ = 0;
    repaints_ = 0;
    active_ = true;
    follow();
    show();
    raise();
}

void PictureProgress::setExecuted(std::int64_t executed) {
    if (!active_) return;
    executed_ = std::max<std::int64_t>(executed, 0);
    refresh();
}

void PictureProgress::finish() {
    active_ = false;
    plate_ = QImage();
    rows_ = JobRowProgress();
    lineDoneAfter_.clear();
    lineLastRow_.clear();
    doneLines_ = 0;
    headLine_ = -1;
    hide();
}

bool PictureProgress::eventFilter(QObject* watched, QEvent* event) {
    if (active_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        if (watched == view_ || (watched == parentWidget() && resumed())) follow();
    }
    return QWidget::eventFilter(watched, event);
}

void PictureProgress::follow() {
    QRect area = view_->geometry();
    if (resumed()) {
        // The remaining plate, as large as the picture area holds it.
        const QSize room = parentWidget()->size() - QSize(2, 2);
        const QSize fitted = plate_.size().scaled(room, Qt::KeepAspectRatio);
        area = QRect(QPoint(1, 1), fitted);
    }
    if (area != geometry()) setGeometry(area);
    mapLines();
    refresh();
    update();
}

// Every line of the layer stands for a band of rows; it is done when every
// row of the band that has engraving is. A band without engraving goes with
// the next band below that has some, so the tint grows down the picture
// without gaps.
void PictureProgress::mapLines() {
    const int lines = std::max(height(), 0);
    const std::int64_t firstRow = resumed() ? plateTop_ : 0;
    const std::int64_t rowCount = std::max<std::int64_t>(gridHeight_ - firstRow, 1);
    lineDoneAfter_.assign(static_cast<std::size_t>(lines), -1);
    lineLastRow_.assign(static_cast<std::size_t>(lines), 0);
    std::int64_t last = -1;
    for (int l = 0; l < lines; ++l) {
        const std::int64_t from = firstRow + l * rowCount / lines;
        const std::int64_t to = std::max(from + 1, firstRow + (l + 1) * rowCount / lines);
        std::int64_t after = -1;
        for (std::int64_t r = from; r < to; ++r) after = std::max(after, rows_.rowDoneAfter(static_cast<std::int32_t>(r)));
        lineDoneAfter_[static_cast<std::size_t>(l)] = after;
        lineLastRow_[static_cast<std::size_t>(l)] = static_cast<std::int32_t>(to - 1);
        last = std::max(last, after);
    }
    // Bands without engraving take the value of the next band below with
    // some; the bottom ones the job's last engraving.
    std::int64_t below = last;
    for (int l = lines - 1; l >= 0; --l) {
        auto& after = lineDoneAfter_[static_cast<std::size_t>(l)];
        if (after < 0) {
            after = below;
        } else {
            below = after;
        }
    }
}

bool PictureProgress::lineDone(int line) const {
    const std::int64_t after = lineDoneAfter_[static_cast<std::size_t>(line)];
    return after >= 0 && executed_ >= after;
}

void PictureProgress::refresh() {
    int done = 0;
    for (int l = 0; l < static_cast<int>(lineDoneAfter_.size()); ++l) done += lineDone(l) ? 1 : 0;
    int head = -1;
    const int lines = static_cast<int>(lineLastRow_.size());
    if (lines > 0) {
        const std::int32_t row = rows_.headRowAfter(executed_);
        const auto it = std::lower_bound(lineLastRow_.begin(), lineLastRow_.end(), row);
        const std::int32_t firstRow = resumed() ? plateTop_ : 0;
        if (row >= firstRow && it != lineLastRow_.end()) head = static_cast<int>(it - lineLastRow_.begin());
    }
    // A notice that changes nothing a screen line shows costs no painting.
    if (done == doneLines_ && head == headLine_) return;
    doneLines_ = done;
    headLine_ = head;
    ++repaints_;
    update();
}

void PictureProgress::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (resumed()) painter.drawImage(rect(), plate_);
    const int lines = static_cast<int>(lineDoneAfter_.size());
    int l = 0;
    while (l < lines) {
        if (!lineDone(l)) {
            ++l;
            continue;
        }
        const int from = l;
        while (l < lines && lineDone(l)) ++l;
        painter.fillRect(QRect(0, from, width(), l - from), kDoneTint);
    }
    if (headLine_ >= 0) painter.fillRect(QRect(0, std::max(headLine_ - 1, 0), width(), 2), kHeadMark);
}

}  // namespace melotir
