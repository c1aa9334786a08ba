// The main window before and while a job runs, beyond sending itself:
// "Предпросмотр..." (the job converted as sending and the SD export convert
// it, shown as it will be cut, then sent or written without converting
// again), the estimated time of a job about to start with a question for one
// longer than a day, and the job's progress drawn on the picture.

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>

#include <algorithm>

#include "engine/command_stream.h"
#include "ui/main_form.h"
#include "ui/picture_progress.h"
#include "ui/port_mode_dialog.h"
#include "ui/preview_window.h"
#include "ui/sd_mode_dialog.h"

namespace melotir {
namespace {

// A job longer than this is asked about before it starts.
constexpr double kLongJobSeconds = 24 * 3600.0;

// A magnifying glass over a plate, in the tool bar's style.
QIcon previewIcon() {
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 16.0, size / 16.0);
        p.fillRect(QRectF(1, 1, 10, 10), QColor(40, 40, 40));
        p.setPen(QPen(QColor(230, 230, 230), 1));
        for (int y = 3; y < 10; y += 2) p.drawLine(QPointF(2.5, y + 0.5), QPointF(9.5, y + 0.5));
        p.setPen(QPen(QColor(20, 60, 160), 1.6));
        p.setBrush(QColor(180, 210, 255, 120));
        p.drawEllipse(QPointF(9.5, 8.5), 3.6, 3.6);
        p.setPen(QPen(QColor(120, 70, 20), 2.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(12.2, 11.2), QPointF(14.8, 13.8));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

void T_FormMain::wireJobViews() {
    Preview->setIcon(previewIcon());
    connect(Preview, &QAction::triggered, this, [this] { previewJob(); });
    pictureProgress_ = new PictureProgress(ImgView, Panel);
    StatPanelEstimate = new QLabel(statusBar());
    StatPanelEstimate->setObjectName(QStringLiteral("StatPanelEstimate"));
    StatPanelEstimate->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(StatPanelEstimate);
}

void T_FormMain::previewJob() {
    if (!windows_.grawModeForm || controller_->status().sending) return;
    ReleaseJob(state_);
    const JobRequest request = windows_.grawModeForm->ChooseGrawMode();
    if (!ConvertPicture(request[0]) || state_.commandBuffer.empty()) {
        ReleaseJob(state_);
        return;
    }
    if (!previewForm_) previewForm_ = new TPreviewForm(this);
    previewForm_->setLearnedPace(learnedPace());
    const std::size_t length =
        std::min(state_.commandBuffer.size(), static_cast<std::size_t>(std::max(state_.commandLength, 0)));
    const PreviewChoice choice = previewForm_->showJob({state_.commandBuffer.data(), length}, jobGrid_,
                                                       state_.toneSettings.deviceTones, state_.grayPalette);
    if (choice == PreviewChoice::Send && windows_.chooseCom && previewForm_->summaryReady()) {
        const JobSummary summary = previewForm_->summary();
        std::string estimate = EstimateText(summary.seconds);
        if (const std::string learned = LearnedEstimateText(learnedPace(), previewForm_->learnedSeconds());
            !learned.empty())
            estimate += "\n" + learned;
        const std::string port = windows_.chooseCom->ChoosePortForJob(QString::fromStdString(estimate));
        if (!port.empty()) {
            SendConvertedJob(port, &summary);
            return;
        }
    } else if (choice == PreviewChoice::SaveSd) {
        SaveConvertedJobToSd();
    }
    ReleaseJob(state_);
}

bool T_FormMain::ConfirmJobEstimate(const JobSummary& summary) {
    if (summary.seconds <= kLongJobSeconds) return true;
    return prompts_.askYesNo(EstimateText(summary.seconds) +
                             ".\nГравировка займёт больше суток. Начать гравировку?");
}

void T_FormMain::ShowJobStarted(const TransportJob& job, bool resumed) {
    const std::span<const std::uint8_t> stream(job.commands.data(), job.commands.size());
    const std::size_t commands = stream.size() / kCommandSize;
    // The summary asked about before the start, when it is of this job.
    JobSummary summary;
    if (startingSummary_ && static_cast<std::size_t>(startingSummary_->commands) == commands && !resumed) {
        summary = *startingSummary_;
    } else {
        summary = SummarizeJob(stream, jobGrid_, DecodeDeviceTones(job.deviceTones));
    }
    startingSummary_.reset();
    std::string estimate = EstimateText(summary.seconds);
    // At the machine's own pace too, once its finished jobs have measured it.
    if (const MachinePace pace = learnedPace(); pace.jobs > 0) {
        const double learned =
            SummarizeJob(stream, jobGrid_, DecodeDeviceTones(job.deviceTones), LearnedTiming(pace)).seconds;
        estimate += "; " + LearnedEstimateText(pace, learned);
    }
    StatPanelEstimate->setText(QString::fromStdString(estimate));
    if (resumed) {
        pictureProgress_->startResumed(stream, state_.grayPalette);
    } else {
        pictureProgress_->startJob(stream, jobGrid_.height);
    }
}

void T_FormMain::ShowJobExecuted() {
    const JobStatus& job = controller_->status();
    if (job.sending) pictureProgress_->setExecuted(job.executedCommands());
}

void T_FormMain::ShowJobStopped() {
    pictureProgress_->finish();
    StatPanelEstimate->clear();
}

}  // namespace melotir
