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
#include "shell/status_texts.h"
#include "ui/com_choose.h"
#include "ui/icons.h"
#include "ui/main_form.h"
#include "ui/transport_notice_bridge.h"

namespace melotir {
namespace {

constexpr int kLinkIconSending = 8;
constexpr int kLinkIconWaiting = 9;
constexpr int kLinkIconErrorAfterSending = 10;
constexpr int kLinkIconError = 11;

constexpr std::int32_t kAnswerPortrait = 0xA3;
constexpr std::int32_t kAnswerText = 0xA9;
constexpr std::int32_t kModeMismatch = -1;

constexpr const char* kLinkBroken = "Неисправимая ошибка передачи данных в выбранный порт";

}  // namespace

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
        prompts_.error("CreateCommPort() error");
        return -3;
    }
    state_.portHandle = CreateCommPort(portName);
    if (!state_.portHandle) {
        prompts_.error("Передача данных в выбранный порт невозможна", "Ошибка");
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
        prompts_.error("Фатальная ошибка потока передачи данных");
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

void T_FormMain::showModeMismatch() {
    prompts_.error(std::string("Режим работы станка не соответствует режиму ") +
                   (bPicType->currentIndex() == kPortraitPicture ? "ПОРТРЕТ" : "ТЕКСТ") +
                   ". Передача данных остановлена.");
}

void T_FormMain::OnTransportProgress(std::int32_t first, std::int32_t second) {
    switch (state_.sendPhase) {
        case 1: {
            const std::int32_t expected =
                bPicType->currentIndex() == kPortraitPicture ? kAnswerPortrait : kAnswerText;
            if (second != kDeviceToneTableSize) {
                prompts_.message("Send ToneTable Error", {}, PromptIcon::None, PromptButtons::Ok);
                ErTimer->start();
            } else if (first == expected) {
                state_.sendPhase = 2;
            } else {
                showModeMismatch();
                ErTimer->start();
            }
            return;
        }
        case 2:
            if (first == 0) {
                state_.sentBytes = 5 * second;
                if (state_.sentBytes >= state_.commandLength) {
                    LabelRestart->hide();
                    state_.sendPhase = 4;
                } else {
                    state_.linkIcon = kLinkIconSending;
                }
                repaintStatusBar();
            } else if (first == kModeMismatch && second == kDeviceToneTableSize) {
                // After the power came back the machine answered in the other
                // mode and the thread has ended: the job cannot go on, so it
                // ends here instead of showing a job that never moves again.
                showModeMismatch();
                ErTimer->start();
            }
            return;
        case 4:
            state_.sendPhase = 5;
            ErTimer->start();
            return;
        default:
            prompts_.message(" Uknown send mode! ", {}, PromptIcon::None, PromptButtons::Ok);
            ErTimer->start();
            return;
    }
}

void T_FormMain::OnTransportError(std::int32_t first, std::int32_t second) {
    if (second != 0) {
        prompts_.message(kLinkBroken, {}, PromptIcon::None, PromptButtons::Ok);
        ErTimer->start();
        return;
    }
    if (first == 0) {
        prompts_.message("Неизвестная ошибка транспорта.", {}, PromptIcon::None, PromptButtons::Ok);
        ErTimer->start();
        return;
    }
    if (first == 11) {
        state_.linkIcon = kLinkIconSending;
    } else if (first == 12) {
        state_.linkIcon = kLinkIconWaiting;
    } else if (first >= 13 && first <= 18) {
        if (state_.linkIcon != kLinkIconErrorAfterSending && state_.linkIcon != kLinkIconError) {
            state_.linkIcon =
                state_.linkIcon == kLinkIconSending ? kLinkIconErrorAfterSending : kLinkIconError;
        }
        if (state_.machinePowered) ++state_.errorCount;
    } else {
        state_.linkIcon = kLinkIconError;
        ++state_.errorCount;
        repaintStatusBar();
        prompts_.message(std::string(kLinkBroken) + "(?)", {}, PromptIcon::None,
                         PromptButtons::Ok);
        ErTimer->start();
    }
    repaintStatusBar();
}

void T_FormMain::OnTransportPower(std::int32_t /*first*/, std::int32_t second) {
    if (second == kPowerLost) {
        state_.powerLossLeftMs = state_.powerLossLimitMs;
        state_.externalPowerOn = false;
        state_.machinePowered = false;
        StatPanel0->setText(QString::fromStdString(PowerOffText(state_.powerLossLeftMs)));
        ExtPowerTimer->start();
    } else {
        state_.externalPowerOn = true;
        state_.machinePowered = true;
        StatPanel0->setText(QString::fromStdString(PowerOnText()));
    }
    repaintStatusBar();
}

}  // namespace melotir
