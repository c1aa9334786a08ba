#pragma once
// How far a job has got, drawn on the picture while it is being sent: the
// rows whose engraving the machine has executed are tinted, the row the head
// is on is marked. It is a transparent layer over the main window's picture
// view and follows it; it reads the executed count of the progress notices
// through the job's row progress (engine/job_summary.h), so it only ever
// looks at numbers the window already has and never at the transport.
//
// A resumed job has no picture behind it: the restart file holds only what is
// left. The layer then shows the plate those remaining commands will cut,
// from where the head stands, and marks the progress on it.

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <span>
#include <vector>

#include "engine/job_summary.h"
#include "engine/tone_bounds.h"

namespace melotir {

class PictureProgress final : public QWidget {
    Q_OBJECT
public:
    // Lies over `view` (a child of `parent`) and follows its place and size.
    PictureProgress(QWidget* view, QWidget* parent);

    // A job converted from the picture in the view, of a grid `gridHeight`
    // dots high, starts: nothing done yet.
    void startJob(std::span<const std::uint8_t> stream, std::int32_t gridHeight);
    // A job resumed from a restart file starts: `remaining` are its commands.
    void startResumed(std::span<const std::uint8_t> remaining, const GrayPalette& grays);
    // The machine has executed the first `executed` commands of the job.
    void setExecuted(std::int64_t executed);
    // The job has ended: the layer goes.
    void finish();

    bool active() const { return active_; }
    bool resumed() const { return !plate_.isNull(); }
    std::int64_t executed() const { return executed_; }
    // What the layer shows, in the view's lines: how many are tinted as done
    // and the line of the head (-1 when none is marked).
    int doneLines() const { return doneLines_; }
    int headLine() const { return headLine_; }
    // Repaints asked for since the job started: one per change a screen can show.
    int repaints() const { return repaints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void begin(std::span<const std::uint8_t> stream);
    void follow();
    void mapLines();
    bool lineDone(int line) const;
    void refresh();

    QWidget* view_;
    bool active_ = false;
    JobRowProgress rows_;
    std::int32_t gridHeight_ = 0;
    std::int64_t executed_ = 0;
    // Per line of the layer: the executed count that finishes every row the
    // line covers (-1 when they have nothing to engrave), and its last row.
    std::vector<std::int64_t> lineDoneAfter_;
    std::vector<std::int32_t> lineLastRow_;
    int doneLines_ = 0;
    int headLine_ = -1;
    int repaints_ = 0;
    // The remaining job of a resume, drawn small enough for the screen, and
    // where its rows begin on it.
    QImage plate_;
    std::int32_t plateTop_ = 0;
};

}  // namespace melotir
