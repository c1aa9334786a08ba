#include "shell/send_session.h"

#include <cstdio>
#include <new>

#include "common/platform_files.h"
#include "link/port_names.h"
#include "link/restart_file.h"
#include "link/transport_thread.h"

namespace melotir {

SendSession::SendSession(SendSessionSettings settings) : settings_(std::move(settings)) {}

SendSession::~SendSession() { stop(); }

PortHandle SendSession::openPort(const std::string& portName) {
    portError_ = {};
    PortHandle port = settings_.openPort ? settings_.openPort(portName, &portError_)
                                         : CreateCommPort(portName, &portError_);
    if (!port && portError_.device.empty()) portError_.device = devicePathForPort(portName);
    return port;
}

bool SendSession::openPortAhead(const std::string& portName) {
    releasePort();
    if (transport_) return false;
    heldPort_ = openPort(portName);
    if (heldPort_) heldPortName_ = portName;
    return heldPort_ != nullptr;
}

void SendSession::releasePort() {
    heldPort_.reset();
    heldPortName_.clear();
}

StartResult SendSession::start(SendJob job) {
    if (transport_) return StartResult::AlreadySending;
    job_ = std::move(job);
    PortHandle port;
    if (heldPort_ && heldPortName_ == job_.portName) port = std::move(heldPort_);
    releasePort();
    if (!port) port = openPort(job_.portName);
    if (!port) {
        stop();
        return StartResult::PortUnavailable;
    }
    return run(std::move(port));
}

StartResult SendSession::run(PortHandle port) {
    port_ = std::move(port);
    // This job is the folder's last from now on: a restart file of an earlier
    // one is no longer resumed without asking.
    forgetRestartOwner(settings_.restartFolder);
    if (settings_.noticeSink) {
        sink_ = settings_.noticeSink();
    } else {
        ownQueue_ = std::make_shared<NoticeQueue>();
        sink_ = ownQueue_;
    }
    go_.store(false);

    TransportSettings transport;
    transport.port = &port_;
    transport.portName = job_.portName;
    transport.toneTable = job_.deviceTones.data();
    transport.toneTableLength = static_cast<std::int32_t>(job_.deviceTones.size());
    transport.commands = job_.commands.data();
    transport.commandLength = static_cast<std::int32_t>(job_.commands.size());
    transport.mode = job_.mode;
    transport.initialXYShift = job_.xyShift;
    transport.go = &go_;
    transport.pauseRequested = &pause_;
    transport.notices = sink_.get();
    transport.restartFolder = settings_.restartFolder;
    transport.waitScale = settings_.waitScale;
    transport.openPort = settings_.openPort;
    transport_ = std::make_unique<TThreadTransport>(std::move(transport));
    if (!transport_->Start()) {
        transport_.reset();
        stop();
        return StartResult::ThreadFailed;
    }
    return StartResult::Started;
}

bool SendSession::stop() {
    const bool running = transport_ != nullptr;
    pause_.store(false);
    if (transport_) {
        transport_->Stop();
        // Every wait of the thread ends at the stop request, so the join is short.
        transport_->WaitFor();
        transport_.reset();
    }
    sink_.reset();
    ownQueue_.reset();
    port_.reset();
    releasePort();
    job_.commands.clear();
    job_.commands.shrink_to_fit();
    return running;
}

bool SendSession::finished() const { return transport_ && transport_->Finished(); }

bool SendSession::restartFilePending() const {
    return inspectRestartFile(settings_.restartFolder).kind == RestartFileState::Kind::Resumable;
}

RestartFileState SendSession::checkRestartFile() {
    restartState_ = melotir::checkRestartFile(settings_.restartFolder);
    return restartState_;
}

ResumeResult SendSession::resume(const ResumeRequest& request) {
    // A job being sent keeps its commands, tone table and port; the restart
    // file stays for later.
    if (transport_) return ResumeResult::AlreadySending;
    const std::string& folder = settings_.restartFolder;
    switch (checkRestartFile().kind) {
        case RestartFileState::Kind::None:
        case RestartFileState::Kind::Finished:
            return ResumeResult::NothingToResume;
        case RestartFileState::Kind::Damaged:
        case RestartFileState::Kind::BadCommands:
            return ResumeResult::Refused;
        case RestartFileState::Kind::Resumable:
            break;
    }
    switch (request.choose ? request.choose(restartState_) : ResumeChoice::Resume) {
        case ResumeChoice::Resume:
            break;
        case ResumeChoice::SetAside:
            restartState_.asideName = setRestartFileAside(folder);
            return ResumeResult::GivenUp;
        case ResumeChoice::Later:
            return ResumeResult::Declined;
    }
    // The port first: an adapter not plugged in yet must not cost the job.
    PortHandle port = openPort(request.portName);
    if (!port) return ResumeResult::PortUnavailable;
    // Loading copies the file to its backup and deletes it.
    std::optional<RestartJob> loaded;
    try {
        loaded = loadRestartFile(folder);
    } catch (const std::bad_alloc&) {
        return ResumeResult::OutOfMemory;
    }
    if (!loaded || loaded->commands.empty()) {
        // Changed since it was checked: told as the check tells it.
        restartState_ = inspectRestartFile(folder);
        return ResumeResult::Unreadable;
    }
    job_.portName = request.portName;
    job_.mode = request.mode;
    job_.deviceTones = loaded->deviceTones;
    job_.xyShift = loaded->xyShift;
    job_.commands = std::move(loaded->commands);
    if (run(std::move(port)) == StartResult::Started) return ResumeResult::Started;
    // Nothing was sent: the job goes back where it was found.
    const std::string path = restartFilePath(folder);
    replaceFile(path + kRestartBackupSuffix, path);
    return ResumeResult::ThreadFailed;
}

NoticeReaction SendSession::readNotice(const TransportNotice& notice, MainState& state,
                                       bool portraitPicture) {
    NoticeReaction reaction;
    switch (notice.message) {
        case NoticeKind::Progress:
            reaction = ReadProgressNotice(state, notice.first, notice.second, portraitPicture);
            break;
        case NoticeKind::Error:
            reaction = ReadErrorNotice(state, notice.first, notice.second);
            break;
        case NoticeKind::Power:
            reaction = ReadPowerNotice(state, notice.first, notice.second);
            break;
    }
    go_.store(state.machinePowered);
    // A failed port is reopened after every such notice; anything else the
    // thread tells comes over a working line again.
    state.linkDown = notice.message == NoticeKind::Error &&
                     notice.first == noticeValue(TransportError::LinkFailure) && notice.second == 0;
    return reaction;
}

std::optional<TransportNotice> SendSession::waitNotice(std::chrono::milliseconds timeout) {
    if (!ownQueue_) return std::nullopt;
    return ownQueue_->waitNext(timeout);
}

}  // namespace melotir
