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

StartResult SendSession::start(SharedJob job, const std::string& portName) {
    if (transport_) return StartResult::AlreadySending;
    job_ = std::move(job);
    portName_ = portName;
    PortHandle port;
    if (heldPort_ && heldPortName_ == portName_) port = std::move(heldPort_);
    releasePort();
    if (!port) port = openPort(portName_);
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
    if (settings_.noticeSink) sink_ = settings_.noticeSink();
    go_.store(false);

    TransportSettings transport;
    transport.port = &port_;
    transport.portName = portName_;
    transport.job = job_;
    transport.go = &go_;
    transport.pauseRequested = &pause_;
    transport.notices = sink_.get();
    transport.restartFolder = settings_.restartFolder;
    transport.clock = settings_.clock ? settings_.clock : &programClock();
    transport.openPort = settings_.openPort;
    if (settings_.transport) {
        transport_ = settings_.transport(std::move(transport));
    } else {
        transport_ = std::make_unique<TThreadTransport>(std::move(transport));
    }
    if (!transport_ || !transport_->Start()) {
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
    port_.reset();
    releasePort();
    job_.reset();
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
    portName_ = request.portName;
    job_ = MakeTransportJob(request.mode, loaded->deviceTones, std::move(loaded->commands), loaded->xyShift);
    if (run(std::move(port)) == StartResult::Started) return ResumeResult::Started;
    // Nothing was sent: the job goes back where it was found.
    const std::string path = restartFilePath(folder);
    replaceFile(path + kRestartBackupSuffix, path);
    return ResumeResult::ThreadFailed;
}

}  // namespace melotir
