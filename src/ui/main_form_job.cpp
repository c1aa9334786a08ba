// The main window's side of a job: the commands it gives the job controller
// ("Преобразовать и отправить ...", pause and continue, break, the resume of
// a waiting job, the power limit) and what it shows of the controller's
// events (the status bar, the pause button, the restart label, the busy
// cursor of an announced resume, the progress on the picture). No phase is
// decided here: the controller owns the job's life.

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

#include "common/overloaded.h"
#include "link/port_names.h"
#include "shell/picture_history.h"
#include "shell/send_texts.h"
#include "shell/status_texts.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/port_mode_dialog.h"
#include "ui/power_limit_dialog.h"
#include "ui/qt_task_runner.h"
#include "ui/resume_banner.h"
#include "ui/status_tips.h"
#include "ui/system_shutdown.h"

namespace melotir {
namespace {

// Shared by showInterruptedJob and showJobStarted, so the label keeps the same words from the
// announcement of a resume through its start.
constexpr const char* kResumingText = "Продолжение прерванной гравировки!";

}  // namespace

// Makes the controller and ties it to the window in both directions: menu actions become
// controller calls, controller events come back through showJobEvent. The power limit is copied
// into the settings here, so a later change has to go through setPowerLossLimit. The port, the
// machine mode and the shutdown object are read inside callbacks, at the moment the controller
// asks, so setShutdown may still be called after this.
void T_FormMain::wireJobController() {
    runner_ = std::make_unique<QtTaskRunner>(this, clock_);
    JobControllerSettings settings;
    settings.restartFolder = programFolder_;
    settings.powerLossLimitMs = state_.powerLossLimitMs;
    settings.resumePort = [] { return SavedPortName(); };
    settings.resumeMode = [this] { return pictureMachineMode(); };
    settings.saveSettings = [this] { SaveSettings(); };
    settings.switchOff = [this] {
        if (shutdown_) shutdown_->PowerOff();
    };
    // The runner must exist before this line, which dereferences it. It is also declared before
    // the controller in the class, and members are destroyed in reverse order, so the controller
    // goes first.
    controller_ = std::make_unique<JobController>(std::move(settings), *runner_, prompts_, clock_);
    controller_->observe([this](const JobEvent& event) { showJobEvent(event); });
    // showJobEvent uses the banner without a null check, so the banner has to be in place before
    // the controller reports its first event.
    resumeBanner_ = new ResumeBanner(Panel, LabelRestart);
    resumeBanner_->onStartNow([this] { controller_->resumeAnnouncedNow(); });
    resumeBanner_->onLater([this] { controller_->postponeResume(); });

    connect(ConvertToCom, &QAction::triggered, this, [this] { convertAndSend(); });
    connect(SendPause, &QAction::triggered, this, [this] { togglePause(); });
    connect(SendBreak, &QAction::triggered, this, [this] { breakOffJob(); });
    connect(ResumeJob, &QAction::triggered, this, [this] { resumeWaitingJob(); });
    connect(ExpPwDlg, &QAction::triggered, this, [this] { editPowerLossLimit(); });
    // These two listen to toggled, not triggered: it is emitted whenever the check state changes,
    // also from code, so a setting restored by setChecked reaches the controller too unless
    // signals are blocked.
    connect(AutoGravStart, &QAction::toggled, this, [this](bool on) { controller_->setAutoResume(on); });
    connect(PowerOffOn, &QAction::toggled, this, [this](bool on) { controller_->setSwitchOffAfterJob(on); });
}

MachineMode T_FormMain::pictureMachineMode() const {
    return bPicType->currentIndex() == kPortraitPicture ? MachineMode::Portrait : MachineMode::Text;
}

// ---------------------------------------------------------------------------
// Commands

void T_FormMain::convertAndSend() {
    if (!windows_.chooseCom || controller_->status().sending) return;
    const PortAndMode choice = windows_.chooseCom->ChoosePortAndMode();
    // No port was chosen. Nothing is held yet, so there is nothing to release.
    if (choice.portName.empty()) return;
    // The port first: a long conversion for a port that cannot be had is
    // time lost, and the port is held from now on.
    if (!controller_->holdPort(choice.portName)) return;
    if (!ConvertPicture(choice.request[0])) {
        controller_->releasePort();
        return;
    }
    // From here SendConvertedJob answers for the held port: each of its paths that does not start
    // the job releases it.
    SendConvertedJob(choice.portName);
}

// Expects the port to be held already. It estimates the job, lets the operator decline, then hands
// the commands to the controller. An empty buffer, a refusal and a failed start all release the
// port.
void T_FormMain::SendConvertedJob(const std::string& portName, const JobSummary* known) {
    if (state_.commandBuffer.empty()) {
        controller_->releasePort();
        state_.commandLength = 0;
        return;
    }
    // Kept as a member because describeConvertedJob takes the estimated seconds from it. It is
    // reset when the job does not start, so that no later description carries a stale estimate.
    startingSummary_ =
        known ? *known : SummarizeJob(state_.commandBuffer, jobGrid_, state_.toneSettings.deviceTones);
    if (!ConfirmJobEstimate(*startingSummary_)) {
        startingSummary_.reset();
        controller_->releasePort();
        ReleaseJob(state_);
        updateCommands();
        return;
    }
    // The job becomes one read-only value; the window keeps no copy of it.
    const auto length = static_cast<std::size_t>(
        std::clamp<std::int32_t>(state_.commandLength, 0, static_cast<std::int32_t>(state_.commandBuffer.size())));
    // Cuts the buffer to the commands in use. With 4096 bytes and a commandLength of 4000 it
    // shrinks to 4000; a length of 5000 is clamped to 4096 and a negative one to 0, so the resize
    // never grows the buffer.
    state_.commandBuffer.resize(length);
    // The command buffer is moved into the job, so nothing below may read the commands from
    // state_.
    SharedJob job = MakeTransportJob(pictureMachineMode(), EncodeDeviceTones(state_.toneSettings.deviceTones),
                                     std::move(state_.commandBuffer));
    ReleaseJob(state_);
    // The description is built after ReleaseJob, so that call must leave the picture path, sizes
    // and tones in state_ alone, and startingSummary_ must still be set.
    if (controller_->start(std::move(job), portName, describeConvertedJob()) != StartResult::Started) {
        startingSummary_.reset();
        controller_->releasePort();
    }
    updateCommands();
}

JobDescription T_FormMain::describeConvertedJob() const {
    JobDescription description;
    description.picturePath = state_.picturePath;
    description.pictureName = FileNamePart(state_.picturePath);
    description.widthMm = state_.widthMm;
    description.heightMm = state_.heightMm;
    description.conversionMode = convertedMode_;
    description.toneTableName = FileNamePart(state_.defaultToneFile);
    description.tones = state_.toneSettings.tones;
    if (startingSummary_) description.estimatedSeconds = startingSummary_->seconds;
    return description;
}

// Decides by the controller's status, not by the button's look. The button changes only when the
// Paused or Continued event comes back.
void T_FormMain::togglePause() {
    if (controller_->status().paused) {
        controller_->continueJob();
    } else {
        controller_->pause();
    }
}

void T_FormMain::breakOffJob() { controller_->breakOff(); }

void T_FormMain::resumeWaitingJob() { controller_->resumeFromMenu(); }

void T_FormMain::editPowerLossLimit() {
    if (!windows_.extPowerTime) return;
    state_.powerLossLimitMs = windows_.extPowerTime->EditPowerLossLimit(state_.powerLossLimitMs);
    controller_->setPowerLossLimit(state_.powerLossLimitMs);
    saveSettingsNow();
}

// ---------------------------------------------------------------------------
// What the window shows of a job

void T_FormMain::showJobEvent(const JobEvent& event) {
    using namespace job_event;
    // An event outside these three means the announcement is over, so the busy cursor and the
    // countdown go. This also runs for each Progress event of a running job, where
    // restoreResumeCursor returns at once. ResumeStarting restores the cursor in its own handler
    // below.
    if (!std::holds_alternative<InterruptedJobFound>(event) && !std::holds_alternative<ResumeCountdown>(event) &&
        !std::holds_alternative<ResumeStarting>(event)) {
        restoreResumeCursor();
        resumeBanner_->setCountdown(-1);
    }
    // The generic last handler takes every event without one of its own, so a new event type
    // compiles without showing anything until a handler is added here.
    std::visit(Overloaded{
                   [this](const Started& started) { showJobStarted(started); },
                   [this](const Progress&) { ShowJobExecuted(); },
                   [this](const AllExecuted&) { LabelRestart->hide(); },
                   [this](const PowerLost& lost) {
                       StatPanel0->setText(QString::fromStdString(PowerOffText(lost.countdownMs.value_or(0))));
                   },
                   [this](const PowerCountdown& countdown) {
                       StatPanel0->setText(QString::fromStdString(PowerOffText(countdown.leftMs)));
                   },
                   [this](const PowerBack&) { StatPanel0->setText(QString::fromStdString(PowerOnText())); },
                   [this](const Paused&) { showPauseButton(true); },
                   [this](const Continued&) { showPauseButton(false); },
                   [this](const Finished&) { showJobEnded(); },
                   [this](const BrokenOff&) { showJobEnded(); },
                   [this](const Failed&) { showJobEnded(); },
                   [this](const PowerGaveOut&) { showJobEnded(); },
                   [this](const Interrupted&) { showJobEnded(); },
                   [this](const ResumeRefused&) { showJobEnded(); },
                   [this](const JournalLost&) {
                       statusTips().showNotice(QString::fromUtf8(kJournalLostText), 60000);
                   },
                   [this](const ResumeCountdown& countdown) {
                       resumeBanner_->setCountdown(static_cast<int>(countdown.secondsLeft));
                   },
                   [this](const ResumeStarting&) { restoreResumeCursor(); },
                   [this](const ProgramEnding&) {
                       // The repaint after the visit still runs, so programEnd_ must not destroy
                       // this window before it returns.
                       if (programEnd_) {
                           programEnd_();
                       } else {
                           QCoreApplication::quit();
                       }
                   },
                   [this](const InterruptedJobFound& found) { showInterruptedJob(found); },
                   [this](const InterruptedJobWaits& waiting) { showWaitingJob(waiting.waits); },
                   [](const auto&) {},
               },
               event);
    // The link and progress panels are drawn by the window itself, so setting label texts does not
    // refresh them.
    repaintStatusBar();
}

void T_FormMain::showInterruptedJob(const job_event::InterruptedJobFound& found) {
    // Qt keeps override cursors on a stack. The flag allows one push per restore; a second push
    // would leave the busy cursor behind.
    if (!resumeCursor_) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        resumeCursor_ = true;
    }
    showRestartLabel(kResumingText);
    const JobDescription& d = found.description;
    QString what = d.pictureName.empty() ? QStringLiteral("Задание")
                                         : QStringLiteral("«%1»").arg(QString::fromStdString(d.pictureName));
    // Sizes are added only when both are known, giving for example «a.bmp», 60×40 мм.
    if (d.widthMm > 0 && d.heightMm > 0) what += QStringLiteral(", %1×%2 мм").arg(d.widthMm).arg(d.heightMm);
    const QString when = QString::fromStdString(RestartDateText(found.stoppedAt));
    QString details;
    // The source decides what total means. From the send journal, 300 executed of 1000 are shown
    // as such; otherwise total is shown as the commands still left.
    if (found.source == job_event::InterruptedJobFound::Source::SendJournal) {
        details = QStringLiteral("%1: выполнено %2 из %3 команд; прервано сбоем программы или компьютера %4.")
                      .arg(what)
                      .arg(found.executed)
                      .arg(found.total)
                      .arg(when);
    } else {
        details = QStringLiteral("%1: осталось команд %2; станок потерял питание %3.")
                      .arg(what)
                      .arg(found.total)
                      .arg(when);
    }
    resumeBanner_->setDetails(details);
    showResumedJobLabel(d);
}

void T_FormMain::showResumedJobLabel(const JobDescription& description) {
    // A picture opened in this run keeps its own title and sizes.
    if (state_.pictureShown) return;
    if (!description.pictureName.empty()) {
        // Keeps only the part before the first " (", so names replace each other: "Title
        // (...a.bmp)" becomes "Title (...b.bmp)".
        setWindowTitle(windowTitle().section(QStringLiteral(" ("), 0, 0) +
                       QStringLiteral(" (...%1)").arg(QString::fromStdString(description.pictureName)));
    }
    if (description.widthMm > 0 && description.heightMm > 0) {
        // setText emits textChanged; blocking it until the end of the scope keeps these values
        // from being taken for an edit of the size.
        const QSignalBlocker blockH(HEdit);
        const QSignalBlocker blockW(WEdit);
        HEdit->setText(QString::number(description.heightMm));
        WEdit->setText(QString::number(description.widthMm));
    }
}

void T_FormMain::showJobStarted(const job_event::Started& started) {
    resumeBanner_->setDetails({});
    if (started.resumed) {
        // The loaded job's tone table is the window's from now on.
        state_.toneSettings.deviceTones = DecodeDeviceTones(started.job->deviceTones);
        showRestartLabel(kResumingText);
        showResumedJobLabel(started.description);
    } else if (controller_->status().interruptedJobWaits) {
        showRestartLabel(kRestartWaitsText);
    } else {
        LabelRestart->hide();
    }
    ShowJobStarted(*started.job, started.resumed);
    updateCommands();
}

// The common end of every outcome, including a refused resume, where no job may have started; it
// therefore resets the display without relying on showJobStarted.
void T_FormMain::showJobEnded() {
    LabelRestart->hide();
    resumeBanner_->setDetails({});
    if (!state_.pictureShown) {
        // The resumed job's name and size go with it.
        setWindowTitle(windowTitle().section(QStringLiteral(" ("), 0, 0));
        const QSignalBlocker blockH(HEdit);
        const QSignalBlocker blockW(WEdit);
        HEdit->setText(QStringLiteral("0"));
        WEdit->setText(QStringLiteral("0"));
    }
    StatPanel0->setText(QString::fromStdString(PowerStoppedText()));
    ShowJobStopped();
    // This enables the break command, so updateCommands has to follow and set the commands for the
    // idle window.
    showPauseButton(false);
    updateCommands();
}

void T_FormMain::showPauseButton(bool paused) {
    const int image = paused ? ImageContinue : ImagePause;
    SendPause->setIcon(imageListIcon(image));
    // The caption stays "Остоновить"; the tool bar shows the picture and the hint.
    SendPause->setToolTip(paused ? QStringLiteral("Продолжить") : QStringLiteral("Остоновить"));
    SendBreak->setEnabled(!paused);
}

// When nothing waits any more but a job is being sent, the label stays, since it may be announcing
// that very job as resumed.
void T_FormMain::showWaitingJob(bool waits) {
    if (waits) {
        showRestartLabel(kRestartWaitsText);
    } else if (!controller_->status().sending) {
        LabelRestart->hide();
        resumeBanner_->setDetails({});
    }
    updateCommands();
}

void T_FormMain::showRestartLabel(const char* text) {
    LabelRestart->setText(QString::fromUtf8(text));
    LabelRestart->show();
    resumeBanner_->fit();
}

// Restores only a cursor that showInterruptedJob set. Without the check, a repeated call could
// remove an override cursor set elsewhere.
void T_FormMain::restoreResumeCursor() {
    if (!resumeCursor_) return;
    resumeCursor_ = false;
    QGuiApplication::restoreOverrideCursor();
}

}  // namespace melotir
