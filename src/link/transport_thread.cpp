#include "link/transport_thread.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/platform_files.h"
#include "link/restart_file.h"

namespace melotir {

TThreadTransport::TThreadTransport(TransportSettings settings)
    : settings_(std::move(settings)), stop_(settings_.clock ? *settings_.clock : programClock()) {
    if (!settings_.job) settings_.job = MakeTransportJob(MachineMode::Portrait, {}, {});
    // Only whole commands go out, as many as the 32-bit length of the
    // protocol's counts can hold.
    const std::size_t commands =
        std::min<std::size_t>(settings_.job->commands.size(), 0x7FFFFFFF) / kCommandSize;
    commandLength_ = static_cast<std::int64_t>(commands * kCommandSize);
    sequenceBytes_.resize(commands);
    for (std::size_t i = 0; i < commands; ++i) sequenceBytes_[i] = settings_.job->commands[i * kCommandSize];
    link_.portHandle = settings_.port;
    link_.portName = settings_.portName;
    link_.stop = &stop_;
    link_.notices = settings_.notices;
    link_.openPort = settings_.openPort;
    wire_.resize(2 * std::max<std::size_t>(kDeviceToneTableBytes, kCommandSize));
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

void TThreadTransport::post(const TransportNotice& notice) {
    if (stop_.requested() || !settings_.notices) return;
    settings_.notices->postNotice(notice);
}

void TThreadTransport::postError(TransportError code) { post(notice::Trouble{code}); }

void TThreadTransport::postProgressIfAny() {
    if (nExeCount_ != 0) post(notice::Executed{nExeCount_});
}

bool TThreadTransport::waitWhilePaused() {
    while (settings_.pauseRequested && settings_.pauseRequested->load()) {
        if (!stop_.sleepMs(5)) return false;
    }
    return !stop_.requested();
}

TThreadTransport::Turn TThreadTransport::exchange(const std::uint8_t* data, int n, bool resendLast) {
    if (SerialPort* port = settings_.port->get()) port->purge();
    if (!resendLast) wireLength_ = EncodeFrame(data, n, wire_.data());
    const std::uint8_t* out = wire_.data() + (resendLast ? wireLength_ - 2 * kCommandSize : 0);
    const int outLength = resendLast ? 2 * kCommandSize : wireLength_;
    if (WriteFrame(link_, out, outLength) <= 0) {
        return ReconnectPort(link_) < 0 ? Turn::End : Turn::Again;
    }
    const int read = ReadAnswer(link_, answerWire_, kAnswerWireSize);
    if (read < 0) return ReconnectPort(link_) < 0 ? Turn::End : Turn::Again;
    if (read < kAnswerWireSize) {
        postError(TransportError::ShortAnswer);
        // Answers carry no sequence number: an answer still on its way would
        // be read as the answer to the next frame, and the purge before that
        // exchange could throw away the start of the true one. Only a quiet
        // line lets the frame go again.
        if (DrainLine(link_) < 0) return ReconnectPort(link_) < 0 ? Turn::End : Turn::Again;
        stop_.sleepMs(5);
        return Turn::Again;
    }
    if (!CheckFrame(answerWire_, kAnswerWireSize)) {
        postError(TransportError::BadAnswer);
        stop_.sleepMs(5);
        return Turn::Again;
    }
    answer_ = decodeAnswer(answerWire_);
    return Turn::Answered;
}

void TThreadTransport::Execute() {
    nExeCount_ = 0;
    nPwOffOnnExeCount_ = 0;
    nXYShift_ = settings_.job->startXYShift;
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
        const Turn turn = exchange(pollBuffer_.data(), kCommandSize);
        if (turn == Turn::End) return false;
        if (turn == Turn::Again) continue;
        if (answer_.code != kAnswerAccepted) {
            postError(TransportError::BadAnswer);
            stop_.sleepMs(5);
            continue;
        }
        status_ = answer_.status;
        if (statusPowerOff(status_)) {
            postProgressIfAny();
            stop_.sleepMs(100);
            continue;
        }
        if (statusStarting(status_)) {
            postProgressIfAny();
            stop_.sleepMs(10);
            continue;
        }
        if (statusReady(status_)) {
            postProgressIfAny();
            return stop_.sleepMs(5);
        }
    }
}

bool TThreadTransport::handOver() {
    if (stop_.requested()) return false;
    post(notice::MachineReady{});
    while (!settings_.go || !settings_.go->load()) {
        if (!stop_.sleepMs(5)) return false;
    }
    if (restartWritten_) {
        removeFile(restartFilePath(settings_.restartFolder));
        restartWritten_ = false;
    }
    return !stop_.requested();
}

bool TThreadTransport::sendToneTable() {
    const std::uint8_t expected = modeAnswer(settings_.job->mode);
    const DeviceToneBytes& table = settings_.job->deviceTones;
    for (;;) {
        if (!waitWhilePaused()) return false;
        const Turn turn = exchange(table.data(), static_cast<int>(table.size()));
        if (turn == Turn::End) return false;
        if (turn == Turn::Again) continue;
        if (answer_.code != expected) {
            post(notice::ModeMismatch{});
            return false;
        }
        post(notice::ToneTableTaken{answer_.code});
        return true;
    }
}

bool TThreadTransport::runData(DataEnd& end) {
    const std::int64_t length = commandLength_;
    const std::uint8_t* const commandStream = settings_.job->commands.data();
    const std::int64_t commands = length / kCommandSize;
    while (!stop_.requested() && nSendPos_ < length + settings_.tailAllowance) {
        if (!waitWhilePaused()) return false;
        const std::uint8_t* frame = nullptr;
        bool resendLast = false;
        bool endOfJob = false;
        if (positionPending_) {
            positionBuffer_[0] = sequenceByte(sequence_);
            positionBuffer_[4] = nXYShift_;
            frame = positionBuffer_.data();
        } else if (nSendPos_ < length) {
            if (firstDataFrame_) {
                firstDataFrame_ = false;
                if (!stop_.sleepMs(1000)) return false;
            }
            const auto index = static_cast<std::size_t>(nSendPos_ / kCommandSize);
            sequenceBytes_[index] = sequenceByte(sequence_);
            dataFrame_[0] = sequenceBytes_[index];
            std::copy_n(commandStream + nSendPos_ + 1, kCommandSize - 1, dataFrame_.begin() + 1);
            frame = dataFrame_.data();
        } else if (commands == nExeCount_) {
            pollBuffer_[0] = sequenceByte(sequence_);
            frame = pollBuffer_.data();
            nSndOldDataFlag_ = false;
            endOfJob = true;
        } else {
            nSndOldDataFlag_ = true;
            resendLast = wireLength_ >= 2 * kCommandSize;
            if (!resendLast) {
                dataFrame_[0] = sequenceBytes_.back();
                std::copy_n(commandStream + (length - kCommandSize) + 1, kCommandSize - 1, dataFrame_.begin() + 1);
                frame = dataFrame_.data();
            }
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
            postError(TransportError::BadAnswer);
            stop_.sleepMs(5);
            continue;
        }
        if (statusPowerOff(status_)) {
            end = DataEnd::PowerLost;
            return true;
        }
        if (answer_.code == kAnswerWait) {
            postError(TransportError::Wait);
            waitSeen_ = true;
            stop_.sleepMs(30);
            continue;
        }
        if (answer_.code == kAnswerAccepted) {
            if (waitSeen_) {
                waitSeen_ = false;
                postError(TransportError::AcceptedAfterWait);
            }
            // The end of the job is over only when the controller that took
            // it counts every command executed. A smaller count (an earlier
            // count that passed its check garbled, or a controller that lost
            // one) must not end the job as a success: the count is followed,
            // and the end-of-job frame goes again as a poll until it is full.
            const bool endTaken = !endOfJob || executed + nPwOffOnnExeCount_ == commands;
            if (!nSndOldDataFlag_ && endTaken) {
                nSendPos_ += kCommandSize;
                ++sequence_;
            }
            if (executed + nPwOffOnnExeCount_ != nExeCount_) {
                nExeCount_ = executed + nPwOffOnnExeCount_;
                post(notice::Executed{nExeCount_});
            } else if (commands == nExeCount_) {
                post(notice::Executed{nExeCount_});
            } else {
                stop_.sleepMs(5);
            }
            continue;
        }
        postError(isControllerError(answer_.code) ? controllerErrorNotice(answer_.code)
                                                  : TransportError::LinkFailure);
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
    // What is left of the job as it went out: byte 0 of every command is the
    // sequence byte it was last sent with (FF for one never sent).
    std::vector<std::uint8_t> remaining(settings_.job->commands.begin() + from,
                                        settings_.job->commands.begin() + commandLength_);
    for (std::size_t i = 0; i < remaining.size(); i += kCommandSize) {
        remaining[i] = sequenceBytes_[static_cast<std::size_t>(from / kCommandSize) + i / kCommandSize];
    }
    // A restart file that cannot be written is passed over: the job goes on
    // when the power returns, it only cannot survive a computer switch-off.
    writeRestartFile(settings_.restartFolder, settings_.job->deviceTones.data(), nXYShift_, remaining.data(),
                     remaining.size());
    restartWritten_ = true;
    post(notice::PowerLost{});
    stop_.sleepMs(100);
}

}  // namespace melotir
