#include "link/transport_thread.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "link/restart_file.h"

namespace melotir {

TThreadTransport::TThreadTransport(PortHandle* portHandle, std::int32_t toneTableLength,
                                   const std::uint8_t* toneTable, std::int32_t commandLength,
                                   std::uint8_t* commandStream, std::int32_t expectedMode,
                                   std::uint8_t tailAllowance, std::uint8_t initialXYShift,
                                   std::atomic<bool>* goFlag, std::string portName,
                                   TransportSetup setup)
    : portHandle_(portHandle),
      toneTableLength_(toneTableLength),
      toneTable_(toneTable),
      commandLength_(commandLength),
      commandStream_(commandStream),
      expectedMode_(expectedMode),
      tailAllowance_(tailAllowance),
      initialXYShift_(initialXYShift),
      goFlag_(goFlag),
      portName_(std::move(portName)),
      setup_(std::move(setup)),
      stop_(setup_.waitScale) {
    // A stream that is not a whole number of commands would make the thread
    // send a torn last command; only whole commands go out.
    if (commandLength_ < 0 || !commandStream_) commandLength_ = 0;
    commandLength_ -= commandLength_ % kCommandSize;
    if (toneTableLength_ < 0 || !toneTable_) toneTableLength_ = 0;
    link_.portHandle = portHandle_;
    link_.portName = portName_;
    link_.stop = &stop_;
    link_.notices = setup_.notices;
    link_.openPort = setup_.openPort;
    wire_.resize(static_cast<std::size_t>(2 * std::max<std::int32_t>(toneTableLength_, kCommandSize)));
}

TThreadTransport::~TThreadTransport() {
    if (thread_.joinable()) {
        Stop();
        thread_.join();
    }
}

bool TThreadTransport::Start() {
    if (thread_.joinable()) return false;
    try {
        thread_ = std::thread([this] { Execute(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TThreadTransport::Stop() { stop_.request(); }

void TThreadTransport::WaitFor() {
    if (thread_.joinable()) thread_.join();
}

void TThreadTransport::post(int message, std::int32_t first, std::int32_t second) {
    if (stop_.requested() || !setup_.notices) return;
    setup_.notices->postNotice({message, first, second});
}

void TThreadTransport::postProgressIfAny() {
    if (nExeCount_ != 0) post(WM_TRANSPORT_PROGRESS, 0, static_cast<std::int32_t>(nExeCount_));
}

bool TThreadTransport::waitWhilePaused() {
    while (setup_.pauseRequested && setup_.pauseRequested->load()) {
        if (!stop_.sleepMs(5)) return false;
    }
    return !stop_.requested();
}

TThreadTransport::Turn TThreadTransport::exchange(const std::uint8_t* data, int n, bool resendLast) {
    if (SerialPort* port = portHandle_->get()) port->purge();
    if (!resendLast) wireLength_ = EncodeFrame(data, n, wire_.data());
    const std::uint8_t* out = wire_.data() + (resendLast ? wireLength_ - 2 * kCommandSize : 0);
    const int outLength = resendLast ? 2 * kCommandSize : wireLength_;
    if (WriteFrame(link_, out, outLength) <= 0) {
        return ReconnectPort(link_) < 0 ? Turn::End : Turn::Again;
    }
    const int read = ReadAnswer(link_, answerWire_, kAnswerWireSize);
    if (read < 0) return ReconnectPort(link_) < 0 ? Turn::End : Turn::Again;
    if (read < kAnswerWireSize) {
        post(WM_TRANSPORT_ERROR, kNoticeShortAnswer, 0);
        stop_.sleepMs(5);
        return Turn::Again;
    }
    if (!CheckFrame(answerWire_, kAnswerWireSize)) {
        post(WM_TRANSPORT_ERROR, kNoticeBadAnswer, 0);
        stop_.sleepMs(5);
        return Turn::Again;
    }
    answer_ = decodeAnswer(answerWire_);
    return Turn::Answered;
}

void TThreadTransport::Execute() {
    nExeCount_ = 0;
    nPwOffOnnExeCount_ = 0;
    nXYShift_ = initialXYShift_;
    status_ = 0;
    positionPending_ = true;
    waitSeen_ = false;
    restartWritten_ = false;
    for (;;) {
        if (!waitForMachine() || !handOver() || !sendToneTable()) break;
        if (!stop_.sleepMs(10)) break;
        sequence_ = 0;
        nSendPos_ = kCommandSize * nExeCount_;
        nSndOldDataFlag_ = false;
        firstDataFrame_ = true;
        DataEnd end = DataEnd::Finished;
        if (!runData(end) || end == DataEnd::Finished) break;
        powerLost();
    }
    finished_.store(true);
}

bool TThreadTransport::waitForMachine() {
    for (;;) {
        if (!waitWhilePaused()) return false;
        const Turn turn = exchange(pollBuffer_, kCommandSize);
        if (turn == Turn::End) return false;
        if (turn == Turn::Again) continue;
        if (answer_.code != kAnswerAccepted) {
            post(WM_TRANSPORT_ERROR, kNoticeBadAnswer, 0);
            stop_.sleepMs(5);
            continue;
        }
        status_ = answer_.status;
        if (statusPowerOff(status_)) {
            postProgressIfAny();
            stop_.sleepMs(100);
            continue;
        }
        if (status_ == 0x80) {
            postProgressIfAny();
            stop_.sleepMs(10);
            continue;
        }
        if (status_ == 0xC0 || status_ == 0x00) {
            postProgressIfAny();
            return stop_.sleepMs(5);
        }
    }
}

bool TThreadTransport::handOver() {
    if (stop_.requested()) return false;
    post(WM_TRANSPORT_POWER, 0, kPowerReady);
    while (!goFlag_->load()) {
        if (!stop_.sleepMs(5)) return false;
    }
    if (restartWritten_) {
        std::remove(restartFilePath(setup_.restartFolder).c_str());
        restartWritten_ = false;
    }
    return !stop_.requested();
}

bool TThreadTransport::sendToneTable() {
    const std::uint8_t expected = expectedMode_ == kModePortrait ? kAnswerPortraitMode : kAnswerTextMode;
    for (;;) {
        if (!waitWhilePaused()) return false;
        const Turn turn = exchange(toneTable_, toneTableLength_);
        if (turn == Turn::End) return false;
        if (turn == Turn::Again) continue;
        if (answer_.code != expected) {
            post(WM_TRANSPORT_PROGRESS, -1, kDeviceToneTableSize);
            return false;
        }
        post(WM_TRANSPORT_PROGRESS, answer_.code, kDeviceToneTableSize);
        return true;
    }
}

bool TThreadTransport::runData(DataEnd& end) {
    const std::int64_t length = commandLength_;
    const std::int64_t commands = length / kCommandSize;
    while (!stop_.requested() && nSendPos_ < length + tailAllowance_) {
        if (!waitWhilePaused()) return false;
        const std::uint8_t* frame = nullptr;
        bool resendLast = false;
        if (positionPending_) {
            positionBuffer_[0] = sequenceByte(sequence_);
            positionBuffer_[4] = nXYShift_;
            frame = positionBuffer_;
        } else if (nSendPos_ < length) {
            if (firstDataFrame_) {
                firstDataFrame_ = false;
                if (!stop_.sleepMs(1000)) return false;
            }
            commandStream_[nSendPos_] = sequenceByte(sequence_);
            frame = commandStream_ + nSendPos_;
        } else if (commands == nExeCount_) {
            pollBuffer_[0] = sequenceByte(sequence_);
            frame = pollBuffer_;
            nSndOldDataFlag_ = false;
        } else {
            nSndOldDataFlag_ = true;
            resendLast = wireLength_ >= 2 * kCommandSize;
            if (!resendLast) frame = commandStream_ + (length - kCommandSize);
        }
        const Turn turn = exchange(frame, kCommandSize, resendLast);
        if (turn == Turn::End) return false;
        if (turn == Turn::Again) continue;
        if (positionPending_) {
            positionPending_ = false;
            stop_.sleepMs(5);
            continue;
        }
        status_ = answer_.status;
        const std::int64_t executed = answer_.executedCount;
        // The controller cannot have executed more commands than it was given;
        // such a count comes from a garbled answer and must not move the job
        // (a restart file cut behind the end, commands skipped).
        const std::int64_t handedOver =
            std::min(nSendPos_ / kCommandSize + (nSndOldDataFlag_ ? 0 : 1), commands);
        if (executed + nPwOffOnnExeCount_ > handedOver) {
            post(WM_TRANSPORT_ERROR, kNoticeBadAnswer, 0);
            stop_.sleepMs(5);
            continue;
        }
        if (statusPowerOff(status_)) {
            end = DataEnd::PowerLost;
            return true;
        }
        if (answer_.code == kAnswerWait) {
            post(WM_TRANSPORT_ERROR, kNoticeWait, 0);
            waitSeen_ = true;
            stop_.sleepMs(30);
            continue;
        }
        if (answer_.code == kAnswerAccepted) {
            if (waitSeen_) {
                waitSeen_ = false;
                post(WM_TRANSPORT_ERROR, kNoticeAcceptedAfterWait, 0);
            }
            if (!nSndOldDataFlag_) {
                nSendPos_ += kCommandSize;
                ++sequence_;
            }
            if (executed + nPwOffOnnExeCount_ != nExeCount_) {
                nExeCount_ = executed + nPwOffOnnExeCount_;
                post(WM_TRANSPORT_PROGRESS, 0, static_cast<std::int32_t>(nExeCount_));
            } else if (commands == nExeCount_) {
                post(WM_TRANSPORT_PROGRESS, 0, static_cast<std::int32_t>(nExeCount_));
            } else {
                stop_.sleepMs(5);
            }
            continue;
        }
        if (answer_.code >= 0x51 && answer_.code <= 0x54) {
            post(WM_TRANSPORT_ERROR, 13 + (answer_.code - 0x51), 0);
        } else {
            post(WM_TRANSPORT_ERROR, kNoticeLinkFailure, 0);
        }
        stop_.sleepMs(5);
    }
    end = DataEnd::Finished;
    return true;
}

void TThreadTransport::powerLost() {
    nPwOffOnnExeCount_ += answer_.executedCount;
    nExeCount_ = nPwOffOnnExeCount_;
    nXYShift_ = answer_.xyShift;
    positionPending_ = true;
    const std::int64_t from = kCommandSize * nPwOffOnnExeCount_;
    std::uint8_t tones[kDeviceToneTableSize] = {};
    std::copy_n(toneTable_, std::min<std::int32_t>(toneTableLength_, kDeviceToneTableSize), tones);
    // A restart file that cannot be written is passed over: the job goes on
    // when the power returns, it only cannot survive a computer switch-off.
    writeRestartFile(setup_.restartFolder, tones, nXYShift_, commandStream_ + from,
                     static_cast<std::size_t>(commandLength_ - from));
    restartWritten_ = true;
    post(WM_TRANSPORT_POWER, 0, kPowerLost);
    stop_.sleepMs(100);
}

}  // namespace melotir
