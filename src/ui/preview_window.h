#pragma once
// "Предпросмотр": the job just converted, shown before it goes anywhere. The
// command stream is played back onto a plate exactly as the machine will cut
// it (tone 0 black, 15 white, as on dark stone), with the job's summary and
// time estimate beside it; from here the operator sends the job or writes it
// for the SD card without converting again.
//
// The summary and the plate are made on a thread of their own while the
// window shows their progress; the plate is the only grid-sized buffer the
// window holds (one byte per dot, drawn into the image's own memory).

#include <QDialog>
#include <QImage>

#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "engine/job_summary.h"
#include "engine/tone_bounds.h"
#include "journal/machine_pace.h"
#include "tones/tone_settings.h"
#include "ui/plate_canvas.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace melotir {

enum class PreviewChoice { Close, Send, SaveSd };

// The map of a stream's travel for a plate of `width` x `height` dots, no
// larger than `maxSide` cells on either side. Stops early, returning what it
// has, when `cancel` is set.
TravelMap MapTravel(std::span<const std::uint8_t> stream, std::int32_t width, std::int32_t height,
                    int maxSide = 2048, const std::atomic<bool>* cancel = nullptr);

// The summary of a job as the preview shows it, a line per value; the
// estimate at the machine's learned pace below the model's, when given.
QString PreviewSummaryText(const JobSummary& summary, const QString& learnedEstimate = {});

class TPreviewForm final : public QDialog {
    Q_OBJECT
public:
    explicit TPreviewForm(QWidget* parent = nullptr);
    ~TPreviewForm() override;

    // Shows the job modally until the operator closes the window or chooses
    // to send it or write it for the SD card. The stream and the tables must
    // stay unchanged while it is shown.
    PreviewChoice showJob(std::span<const std::uint8_t> stream, const JobGrid& grid,
                          const DeviceToneTable& tones, const GrayPalette& grays);

    // The machine's pace its finished jobs measured: the jobs shown from now
    // on are estimated at it as well.
    void setLearnedPace(const MachinePace& pace) { pace_ = pace; }
    // The estimate at that pace, valid with the summary; 0 without one.
    double learnedSeconds() const { return learnedSeconds_; }

    // What the last showing found; the summary is valid once ready.
    bool summaryReady() const { return summaryShown_; }
    const JobSummary& summary() const { return summary_; }
    bool plateReady() const { return plateShown_; }
    const QImage& plate() const { return plate_; }

protected:
    void reject() override;

private:
    void startWork(std::span<const std::uint8_t> stream, const JobGrid& grid, const DeviceToneTable& tones);
    void stopWork();
    void poll();
    void finishWith(PreviewChoice choice);

    JobSummary summary_;
    MachinePace pace_;
    double learnedSeconds_ = 0.0;
    QImage plate_;
    TravelMap travel_;
    std::thread worker_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> summaryDone_{false};
    std::atomic<bool> plateDone_{false};
    std::atomic<int> permille_{0};
    bool summaryShown_ = false;
    bool plateShown_ = false;
    PreviewChoice choice_ = PreviewChoice::Close;

    // Controls, by their names.
    PlateCanvas* Canvas = nullptr;
    QLabel* SummaryText = nullptr;
    QLabel* PlateNote = nullptr;
    QProgressBar* RenderProgress = nullptr;
    QCheckBox* ShowContour = nullptr;
    QCheckBox* ShowTravel = nullptr;
    QPushButton* ZoomIn = nullptr;
    QPushButton* ZoomOut = nullptr;
    QPushButton* ZoomFit = nullptr;
    QPushButton* ZoomActual = nullptr;
    QPushButton* SendButton = nullptr;
    QPushButton* SdButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QTimer* PollTimer = nullptr;
};

}  // namespace melotir
