// The main window's side of sending a job: "Преобразовать и отправить ...",
// starting and stopping the transport thread, pause and continue, break, the
// handlers of the thread's notices, and the two timers that end a job and
// end the program. Everything here runs on the window's thread; the thread's
// notices arrive as queued events through the notice bridge.

#include <QAction>
#include <QCoreApplication>
#include <QComboBox>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/transport_thread.h"
#include "shell/notice_rules.h"
#include "shell/status_texts.h"
#include "ui/com_choose.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/transport_notice_bridge.h"

namespace melotir {

void T_FormMain::wireSendSide() {
    connect(ErTimer, &QTimer::timeout, this, [this] { ErTimerTimer(); });
    connect(TerminateTimer, &QTimer::timeout, this, [this] { TerminateTimerTimer(); });
    connect(ExtPowerTimer, &QTimer::timeout, this, [this] { ExtPowerTimerTimer(); });
    connect(RestrtGravTimer, &QTimer::timeout, this, [this] { RestrtGravTimerTimer(); });
    ResumeWaitTimer = new QTimer(this);
    ResumeWaitTimer->setSingleShot(true);
    connect(ResumeWaitTimer, &QTimer::timeout, this, [this] { ResumeInterruptedJob(false); });
    connect(ConvertToCom, &QAction::triggered, this, [this] { ConvertToComExecute(); });
    connect(SendPause, &QAction::triggered, this, [this] { SendPauseExecute(); });
    connect(SendBreak, &QAction::triggered, this, [this] { SendBreakExecute(); });
    connect(ExpPwDlg, &QAction::triggered, this, [this] { ExpPwDlgExecute(); });
    setTimeScale(1.0);
}

void T_FormMain::setTimeScale(double scale) {
    timeScale_ = scale > 0 ? scale : 1.0;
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
    if (!windows_.chooseCom || state_.transport) return;
    const PortAndMode choice = windows_.chooseCom->ChoosePortAndMode();
    if (!ConvertPicture(choice.request[0])) return;
    if (state_.commandBuffer.empty()) {
        state_.commandLength = 0;
        return;
    }
    if (StartTransport(choice.portName) < 0) {
        ReleaseJob(state_);
        ActionList1Update();
        return;
    }
    state_.sessionState = kSending;
    BeginSendState();
    ActionList1Update();
}

int T_FormMain::StartTransport(const std::string& portName) {
    if (state_.transport) {
        prompts_.error(kTransportExistsText);
        return -3;
    }
    state_.portHandle = CreateCommPort(portName);
    if (!state_.portHandle) {
        prompts_.error(kPortUnavailableText, kPortUnavailableCaption);
        return -1;
    }
    state_.sendMode = bPicType->currentIndex() == kPortraitPicture ? kModePortrait : kModeText;
    if (LabelRestart->isHidden()) state_.startXYShift = 0;

    // The thread reads the tone table for the whole job; it gets its own copy
    // in the wire form, which nothing changes until the thread has ended.
    sentTones_ = EncodeDeviceTones(state_.toneSettings.deviceTones);
    const std::int32_t length = std::clamp<std::int32_t>(
        state_.commandLength, 0, static_cast<std::int32_t>(state_.commandBuffer.size()));
    noticeBridge_ = new TransportNoticeBridge(
        [this](const TransportNotice& notice) {
            switch (notice.message) {
                case WM_TRANSPORT_PROGRESS: OnTransportProgress(notice.first, notice.second); break;
                case WM_TRANSPORT_ERROR: OnTransportError(notice.first, notice.second); break;
                case WM_TRANSPORT_POWER: OnTransportPower(notice.first, notice.second); break;
                default: break;
            }
        },
        this);
    TransportSetup setup;
    setup.notices = noticeBridge_;
    setup.pauseRequested = &state_.pauseRequested;
    setup.restartFolder = programFolder_;
    setup.waitScale = timeScale_;
    state_.transport = std::make_shared<TThreadTransport>(
        &state_.portHandle, kDeviceToneTableSize, sentTones_.data(), length,
        state_.commandBuffer.data(), state_.sendMode, 1, state_.startXYShift,
        &state_.machinePowered, portName, setup);

    state_.linkIcon = kLinkIconSending;
    state_.sentBytes = 0;
    repaintStatusBar();
    state_.machinePowered = false;
    state_.pauseRequested = false;
    if (!state_.transport->Start()) {
        state_.transport.reset();
        dropNoticeBridge();
        prompts_.error(kThreadFailedText);
        state_.portHandle.reset();
        state_.linkIcon = kLinkIconIdle;
        return -2;
    }
    state_.sendStartSeconds = static_cast<std::int32_t>(programClock().nowMs() / 1000);
    return 1;
}

void T_FormMain::BeginSendState() {
    state_.sendPhase = 1;
    state_.errorCount = 0;
}

void T_FormMain::dropNoticeBridge() {
    if (!noticeBridge_) return;
    // A handler of this bridge may be further up the stack (a box of a notice
    // whose modal loop ran the power countdown): delete it later.
    noticeBridge_->detach();
    noticeBridge_->deleteLater();
    noticeBridge_ = nullptr;
}

void T_FormMain::StopTransport() {
    if (state_.transport) {
        LabelRestart->hide();
        state_.pauseRequested = false;
        state_.transport->Stop();
        // Every wait of the thread ends at the stop request, so the join is
        // short; no fixed pause is needed before it.
        state_.transport->WaitFor();
        state_.transport.reset();
        dropNoticeBridge();
        state_.portHandle.reset();
    }
    ReleaseJob(state_);
}

void T_FormMain::StopSending() {
    StopTransport();
    state_.linkIcon = kLinkIconIdle;
    // Back to the picture when there is one. A resumed job may have been sent
    // without any picture opened in this run, and a second stop (an end timer
    // still armed after a break) must not take a loaded picture away.
    state_.sessionState = state_.pictureShown ? kPictureLoaded : kNoPicture;
    state_.externalPowerOn = true;
    StatPanel0->setText(QString::fromStdString(PowerStoppedText()));
    state_.sentBytes = 0;
    sendPauseImage_ = ImagePause;
    SendPause->setIcon(imageListIcon(ImagePause));
    SendPause->setToolTip(QStringLiteral("Остоновить"));
    SendBreak->setEnabled(true);
    repaintStatusBar();
    ActionList1Update();
}

void T_FormMain::SendPauseExecute() {
    if (sendPauseImage_ == ImagePause) {
        state_.pauseRequested = true;
        sendPauseImage_ = ImageContinue;
        SendPause->setIcon(imageListIcon(ImageContinue));
        SendPause->setToolTip(QStringLiteral("Продолжить"));
        SendBreak->setEnabled(false);
    } else {
        state_.pauseRequested = false;
        sendPauseImage_ = ImagePause;
        SendPause->setIcon(imageListIcon(ImagePause));
        SendPause->setToolTip(QStringLiteral("Остоновить"));
        SendBreak->setEnabled(true);
    }
}

void T_FormMain::SendBreakExecute() { StopSending(); }

void T_FormMain::ErTimerTimer() {
    ErTimer->stop();
    const bool finished = state_.sendPhase == 5;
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

void T_FormMain::OnTransportProgress(std::int32_t first, std::int32_t second) {
    applyNoticeReaction(ReadProgressNotice(state_, first, second,
                                           bPicType->currentIndex() == kPortraitPicture));
}

void T_FormMain::OnTransportError(std::int32_t first, std::int32_t second) {
    applyNoticeReaction(ReadErrorNotice(state_, first, second));
}

void T_FormMain::OnTransportPower(std::int32_t first, std::int32_t second) {
    applyNoticeReaction(ReadPowerNotice(state_, first, second));
}

}  // namespace melotir
