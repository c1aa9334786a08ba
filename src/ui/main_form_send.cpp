// The main window's side of sending a job: "Преобразовать и отправить ...",
// starting and stopping it through the send session, pause and continue,
// break, the handlers of the thread's notices, and the two timers that end a
// job and end the program. Everything here runs on the window's thread; the
// thread's notices arrive as queued events through the notice bridge, one
// bridge per job.

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "shell/notice_rules.h"
#include "shell/send_session.h"
#include "shell/send_texts.h"
#include "shell/status_texts.h"
#include "ui/port_mode_dialog.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/transport_notice_bridge.h"

namespace melotir {

void T_FormMain::wireSendSide() {
    SendSessionSettings settings;
    settings.restartFolder = programFolder_;
    settings.noticeSink = [this]() -> std::shared_ptr<TransportNoticeSink> {
        auto* bridge = new TransportNoticeBridge(
            [this](const TransportNotice& notice) { OnTransportNotice(notice); }, this);
        // Released when the job stops. A handler of this bridge may be further
        // up the stack (a box of a notice whose modal loop ran the power
        // countdown), so it is deleted later; what it still has queued is dropped.
        return std::shared_ptr<TransportNoticeSink>(bridge, [](TransportNoticeSink* sink) {
            auto* released = static_cast<TransportNoticeBridge*>(sink);
            released->detach();
            released->deleteLater();
        });
    };
    session_ = std::make_unique<SendSession>(std::move(settings));
    connect(ErTimer, &QTimer::timeout, this, [this] { ErTimerTimer(); });
    connect(TerminateTimer, &QTimer::timeout, this, [this] { TerminateTimerTimer(); });
    connect(ExtPowerTimer, &QTimer::timeout, this, [this] { ExtPowerTimerTimer(); });
    connect(RestrtGravTimer, &QTimer::timeout, this, [this] { RestrtGravTimerTimer(); });
    ResumeWaitTimer = new QTimer(this);
    ResumeWaitTimer->setSingleShot(true);
    connect(ResumeWaitTimer, &QTimer::timeout, this, [this] { ResumeInterruptedJob(); });
    connect(ConvertToCom, &QAction::triggered, this, [this] { ConvertToComExecute(); });
    connect(SendPause, &QAction::triggered, this, [this] { SendPauseExecute(); });
    connect(SendBreak, &QAction::triggered, this, [this] { SendBreakExecute(); });
    connect(ResumeJob, &QAction::triggered, this, [this] { ResumeJobExecute(); });
    connect(ExpPwDlg, &QAction::triggered, this, [this] { ExpPwDlgExecute(); });
    setTimeScale(1.0);
}

void T_FormMain::setTimeScale(double scale) {
    timeScale_ = scale > 0 ? scale : 1.0;
    session_->setWaitScale(timeScale_);
    ErTimer->setInterval(scaledMs(10));
    ExtPowerTimer->setInterval(scaledMs(1000));
    TerminateTimer->setInterval(scaledMs(10000));
    RestrtGravTimer->setInterval(scaledMs(20000));
}

int T_FormMain::scaledMs(int ms) const {
    return std::max(1, static_cast<int>(std::lround(ms * timeScale_)));
}

// ---------------------------------------------------------------------------
// Starting and stopping

void T_FormMain::ConvertToComExecute() {
    if (!windows_.chooseCom || session_->active()) return;
    const PortAndMode choice = windows_.chooseCom->ChoosePortAndMode();
    if (choice.portName.empty()) return;
    // The port first: a long conversion for a port that cannot be had is
    // time lost, and the port is held from now on.
    if (!session_->openPortAhead(choice.portName)) {
        prompts_.error(PortUnavailableText(choice.portName, session_->portError()), kPortUnavailableCaption);
        return;
    }
    if (!ConvertPicture(choice.request[0])) {
        session_->releasePort();
        return;
    }
    SendConvertedJob(choice.portName);
}

void T_FormMain::SendConvertedJob(const std::string& portName, const JobSummary* known) {
    if (state_.commandBuffer.empty()) {
        session_->releasePort();
        state_.commandLength = 0;
        return;
    }
    startingSummary_ = known ? *known : SummarizeJob(state_.commandBuffer, jobGrid_, state_.toneSettings.deviceTones);
    // A job interrupted earlier and not resumed yet stays for later: it is
    // no longer resumed by itself behind this one's back.
    const bool interruptedJobWaits = session_->restartFilePending();
    if (!ConfirmJobEstimate(*startingSummary_) || StartTransport(portName) != StartResult::Started) {
        startingSummary_.reset();
        session_->releasePort();
        ReleaseJob(state_);
        ActionList1Update();
        return;
    }
    state_.sessionState = kSending;
    BeginSendState();
    if (interruptedJobWaits) {
        RestrtGravTimer->stop();
        ResumeWaitTimer->stop();
        restoreResumeCursor();
        showRestartLabel(kRestartWaitsText);
    } else {
        LabelRestart->hide();
    }
    state_.interruptedJobWaits = interruptedJobWaits;
    ActionList1Update();
}

MachineMode T_FormMain::pictureMachineMode() const {
    return bPicType->currentIndex() == kPortraitPicture ? MachineMode::Portrait : MachineMode::Text;
}

StartResult T_FormMain::StartTransport(const std::string& portName) {
    // A new job starts where the head stands; only a resumed job (which
    // starts through the session's resume) hands the machine a shift.
    state_.startXYShift = 0;
    SendJob job;
    job.portName = portName;
    job.mode = pictureMachineMode();
    // The thread reads the tone table for the whole job; the session keeps
    // its own copy in the wire form, which nothing changes until it has ended.
    job.deviceTones = EncodeDeviceTones(state_.toneSettings.deviceTones);
    job.xyShift = state_.startXYShift;
    const std::int32_t length = std::clamp<std::int32_t>(
        state_.commandLength, 0, static_cast<std::int32_t>(state_.commandBuffer.size()));
    state_.commandBuffer.resize(static_cast<std::size_t>(length));
    job.commands = std::move(state_.commandBuffer);
    state_.commandBuffer.clear();
    const StartResult result = session_->start(std::move(job));
    TakeStartResult(result);
    if (result == StartResult::Started) ShowJobStarted(false);
    return result;
}

void T_FormMain::TakeStartResult(StartResult result) {
    switch (result) {
        case StartResult::Started:
            state_.linkState = LinkState::Sending;
            state_.sentBytes = 0;
            state_.machinePowered = false;
            state_.linkDown = false;
            state_.lastJobEnd = {};
            repaintStatusBar();
            state_.sendStartSeconds = static_cast<std::int32_t>(clock_->nowMs() / 1000);
            return;
        case StartResult::AlreadySending:
            prompts_.error(kTransportExistsText);
            return;
        case StartResult::PortUnavailable:
            prompts_.error(PortUnavailableText(session_->job().portName, session_->portError()),
                           kPortUnavailableCaption);
            return;
        case StartResult::ThreadFailed:
            prompts_.error(kThreadFailedText);
            return;
    }
}

void T_FormMain::BeginSendState() {
    state_.sendPhase = SendPhase::ToneTable;
    state_.errorCount = 0;
}

void T_FormMain::StopTransport() {
    if (session_->stop()) LabelRestart->hide();
    ReleaseJob(state_);
}

void T_FormMain::StopSending() {
    if (state_.sessionState == kSending) {
        // What the status bar tells once the job is over: finished, or broken
        // off after how many commands.
        state_.lastJobEnd.known = true;
        state_.lastJobEnd.finished = state_.sendPhase == SendPhase::Finished;
        state_.lastJobEnd.executed = state_.sentBytes / kCommandSize;
        state_.lastJobEnd.total = state_.commandLength / kCommandSize;
    }
    state_.linkDown = false;
    StopTransport();
    state_.linkState = LinkState::Idle;
    // Back to the picture when there is one. A resumed job may have been sent
    // without any picture opened in this run, and a second stop (an end timer
    // still armed after a break) must not take a loaded picture away.
    state_.sessionState = state_.pictureShown ? kPictureLoaded : kNoPicture;
    state_.externalPowerOn = true;
    StatPanel0->setText(QString::fromStdString(PowerStoppedText()));
    state_.sentBytes = 0;
    ShowJobStopped();
    sendPauseImage_ = ImagePause;
    SendPause->setIcon(imageListIcon(ImagePause));
    SendPause->setToolTip(QStringLiteral("Остоновить"));
    SendBreak->setEnabled(true);
    repaintStatusBar();
    ShowWaitingJob();
}

void T_FormMain::SendPauseExecute() {
    if (sendPauseImage_ == ImagePause) {
        session_->setPaused(true);
        sendPauseImage_ = ImageContinue;
        SendPause->setIcon(imageListIcon(ImageContinue));
        SendPause->setToolTip(QStringLiteral("Продолжить"));
        SendBreak->setEnabled(false);
    } else {
        session_->setPaused(false);
        sendPauseImage_ = ImagePause;
        SendPause->setIcon(imageListIcon(ImagePause));
        SendPause->setToolTip(QStringLiteral("Остоновить"));
        SendBreak->setEnabled(true);
    }
}

void T_FormMain::SendBreakExecute() {
    if (ConfirmBreak(false)) StopSending();
}

bool T_FormMain::ConfirmBreak(bool closing) {
    if (!session_->active() || state_.sendPhase == SendPhase::Finished) return true;
    // The box is modal but notices go on being read under it: the job may
    // end meanwhile, and a stop of a job already over does no harm.
    const PromptAnswer answer = prompts_.message(
        BreakJobQuestion(state_.sentBytes / kCommandSize, state_.commandLength / kCommandSize, closing), {},
        PromptIcon::Question, PromptButtons::YesNoDefaultNo);
    return answer == PromptAnswer::Yes;
}

void T_FormMain::ErTimerTimer() {
    ErTimer->stop();
    const bool finished = state_.sendPhase == SendPhase::Finished;
    StopSending();
    if (finished) SwitchOffAfterJob();
}

void T_FormMain::TerminateTimerTimer() {
    TerminateTimer->stop();
    if (programEnd_) {
        programEnd_();
    } else {
        QCoreApplication::quit();
    }
}

// ---------------------------------------------------------------------------
// The thread's notices

void T_FormMain::applyNoticeReaction(const NoticeReaction& reaction) {
    if (reaction.hideRestartLabel) LabelRestart->hide();
    if (!reaction.powerText.empty()) StatPanel0->setText(QString::fromStdString(reaction.powerText));
    if (reaction.startCountdown) ExtPowerTimer->start();
    repaintStatusBar();
    if (!reaction.box.empty()) {
        // Later notices are handled while the box is open; the job ends once
        // it has been closed.
        prompts_.message(reaction.box, {}, reaction.errorIcon ? PromptIcon::Error : PromptIcon::None,
                         PromptButtons::Ok);
    }
    if (reaction.endJob) ErTimer->start();
}

void T_FormMain::OnTransportNotice(const TransportNotice& notice) {
    NoticeReaction reaction = session_->readNotice(notice, state_, bPicType->currentIndex() == kPortraitPicture);
    ShowJobExecuted();
    applyNoticeReaction(reaction);
}

void T_FormMain::OnTransportProgress(std::int32_t first, std::int32_t second) {
    OnTransportNotice({NoticeKind::Progress, first, second});
}

void T_FormMain::OnTransportError(std::int32_t first, std::int32_t second) {
    OnTransportNotice({NoticeKind::Error, first, second});
}

void T_FormMain::OnTransportPower(std::int32_t first, std::int32_t second) {
    OnTransportNotice({NoticeKind::Power, first, second});
}

}  // namespace melotir
