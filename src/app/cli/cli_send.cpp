// melotir-cli send and resume: a job streamed to the controller through the
// same send session as the program's window, with the window's reading of
// the thread's notices, and a clean stop on an interrupt.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli_commands.h"
#include "cli_job.h"
#include "cli_prompts.h"
#include "common/program_folder.h"
#include "link/port_names.h"
#include "link/restart_file.h"
#include "link/transport_notices.h"
#include "shell/main_state.h"
#include "shell/notice_rules.h"
#include "shell/send_session.h"

namespace melotir::cli {
namespace {

std::atomic<bool> gInterrupted{false};

void onInterrupt(int) { gInterrupted.store(true); }

// SIGINT and SIGTERM end the job cleanly instead of killing the process
// mid-frame; the previous handlers come back afterwards.
class InterruptGuard {
public:
    InterruptGuard() {
        gInterrupted.store(false);
        struct sigaction action {};
        action.sa_handler = onInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

// The command line's order: the job and where its restart file goes.
struct SendRequest {
    SendJob job;
    std::string folder;  // where the restart file goes
};

const char* errorMeaning(std::int32_t code) {
    switch (static_cast<TransportError>(code)) {
        case TransportError::AcceptedAfterWait: return "the machine takes frames again";
        case TransportError::Wait: return "the machine asks to wait";
        case TransportError::Controller51: return "controller error 51";
        case TransportError::Controller52: return "controller error 52";
        case TransportError::Controller53: return "controller error 53";
        case TransportError::BadAnswer: return "a bad answer";
        case TransportError::ShortAnswer: return "an answer cut short or missing";
        case TransportError::LinkFailure: return "the port failed; reopening it";
        case TransportError::Unknown: break;
    }
    return "unknown";
}

// Follows the notices with the main window's own rules (shell/notice_rules.h)
// and ends when the controller has taken the end of the job (0), or the job
// failed or was interrupted (1).
int followJob(SendSession& session, MainState& state, const SendRequest& request) {
    const bool portrait = session.job().mode == MachineMode::Portrait;
    const std::int64_t total = state.commandLength / kCommandSize;
    std::int64_t lastShownPercent = -1;
    auto dataStarted = std::chrono::steady_clock::now();
    for (;;) {
        if (gInterrupted.load()) {
            std::fputs("melotir-cli: interrupted, stopping the transport\n", stderr);
            return 1;
        }
        // Notices are posted before the thread ends, so once it has ended an
        // empty queue stays empty.
        const bool endedBefore = session.finished();
        const auto notice = session.waitNotice(std::chrono::milliseconds(100));
        if (!notice) {
            if (endedBefore) {
                PrintError("the transport ended before the job was done");
                return 1;
            }
            continue;
        }
        const SendPhase phaseBefore = state.sendPhase;
        const NoticeReaction reaction = session.readNotice(*notice, state, portrait);
        if (notice->message == NoticeKind::Power) {
            if (reaction.startCountdown) {
                std::printf("power: off (restart file written to %s)\n",
                            restartFilePath(request.folder).c_str());
            } else {
                std::printf("power: on, machine ready\n");
            }
        } else if (notice->message == NoticeKind::Error) {
            if (!reaction.endJob) {
                std::fprintf(stderr, "link: notice %d (%s), errors %d\n", notice->first,
                             errorMeaning(notice->first), state.errorCount);
            }
        } else if (notice->message == NoticeKind::Progress) {
            if (phaseBefore == SendPhase::ToneTable && state.sendPhase == SendPhase::Data) {
                dataStarted = std::chrono::steady_clock::now();
                std::printf("tone table taken; sending %lld commands\n", static_cast<long long>(total));
            } else if (phaseBefore == SendPhase::Data && notice->first == kProgressExecuted) {
                const std::int64_t executed = notice->second;
                const std::int64_t percent = executed * 100 / std::max<std::int64_t>(total, 1);
                if (percent != lastShownPercent || executed >= total) {
                    std::printf("progress %lld/%lld\n", static_cast<long long>(executed),
                                static_cast<long long>(total));
                    lastShownPercent = percent;
                }
            }
        } else {
            continue;
        }
        std::fflush(stdout);
        if (!reaction.box.empty()) {
            PrintError(reaction.box);
            return 1;
        }
        if (reaction.endJob) {
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - dataStarted).count();
            std::printf("done: %lld commands executed, %.3f s since the tone table (%.2f ms per command), "
                        "%d errors\n",
                        static_cast<long long>(total), seconds,
                        total > 0 ? 1000.0 * seconds / static_cast<double>(total) : 0.0, state.errorCount);
            std::fflush(stdout);
            return 0;
        }
    }
}

// Follows a job the session has started until it ends, then stops it.
int streamJob(SendSession& session, const SendRequest& request) {
    MainState state;
    state.commandLength = static_cast<std::int32_t>(session.job().commands.size());
    state.sendPhase = SendPhase::ToneTable;
    const int result = followJob(session, state, request);
    session.stop();
    return result;
}

SendSessionSettings sessionSettings(const SendRequest& request) {
    SendSessionSettings settings;
    settings.restartFolder = request.folder;
    return settings;
}

std::string withSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The restart file must be writable there, or a power loss would lose the job.
bool folderUsable(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK) == 0;
}

int usage(const std::string& problem, const char* text) {
    PrintError(problem);
    std::fputs(text, stderr);
    return 2;
}

constexpr const char* kSendUsage =
    "usage: melotir-cli send PICTURE --width MM --height MM --port PORT [--mode classic|segment]\n"
    "                        [--tones FILE] [--contour] [--return] [--correction W,H]\n"
    "                        [--any-colours] [--text] [--folder DIR]\n"
    "PORT is a COM name (\"COM3\", \"\\\\.\\COM3\") or a device path (/dev/ttyUSB0).\n";
constexpr const char* kResumeUsage = "usage: melotir-cli resume --port PORT [--text] [--folder DIR]\n";

// --port, --folder and --text, shared by both commands; false when argv[i] is none of them.
bool takeLinkOption(int argc, char** argv, int& i, SendRequest& request, std::string& error) {
    const std::string word = argv[i];
    auto value = [&](const std::string& name, std::string& target) {
        if (word.rfind(name + "=", 0) == 0) {
            target = word.substr(name.size() + 1);
        } else if (i + 1 < argc) {
            target = argv[++i];
        } else {
            error = name + " needs a value";
        }
        if (target.empty() && error.empty()) error = name + " needs a value";
        return true;
    };
    if (word == "--port" || word.rfind("--port=", 0) == 0) return value("--port", request.job.portName);
    if (word == "--folder" || word.rfind("--folder=", 0) == 0) return value("--folder", request.folder);
    if (word == "--text") {
        request.job.mode = MachineMode::Text;
        return true;
    }
    return false;
}

}  // namespace

int runSend(int argc, char** argv) {
    JobOptions options;
    SendRequest request;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (takeLinkOption(argc, argv, i, request, error)) {
            if (!error.empty()) return usage(error, kSendUsage);
            continue;
        }
        switch (TakeJobOption(argc, argv, i, options, error)) {
            case OptionResult::Taken:
                continue;
            case OptionResult::Bad:
                return usage(error, kSendUsage);
            case OptionResult::NotMine:
                return usage(std::string("unknown option ") + argv[i], kSendUsage);
        }
    }
    std::string error;
    if (!CheckJobOptions(options, error)) return usage(error, kSendUsage);
    if (request.job.portName.empty()) return usage("--port is missing", kSendUsage);
    request.folder = withSlash(request.folder.empty() ? programFolder() : request.folder);
    if (!folderUsable(request.folder)) return usage("--folder: no writable folder " + request.folder, kSendUsage);

    CliPrompts prompts(options.anyColours);
    PreparedJob prepared;
    if (!PrepareJob(options, programFolder(), prompts, prepared)) {
        if (!prompts.reported()) PrintError("the conversion failed");
        return 1;
    }
    if (prepared.job.commandBuffer.empty() || prepared.job.commandLength <= 0) {
        PrintError("nothing to send: the conversion wrote no command");
        return 1;
    }
    request.job.deviceTones = prepared.deviceTones;
    request.job.commands.assign(prepared.job.commandBuffer.begin(),
                                prepared.job.commandBuffer.begin() + prepared.job.commandLength);
    InterruptGuard guard;
    SendSession session(sessionSettings(request));
    switch (session.start(std::move(request.job))) {
        case StartResult::Started:
            return streamJob(session, request);
        case StartResult::PortUnavailable:
            PrintError(WithPortMappingProblem(kPortUnavailableText, session.job().portName));
            return 1;
        case StartResult::AlreadySending:
        case StartResult::ThreadFailed:
            break;
    }
    PrintError(kThreadFailedText);
    return 1;
}

int runResume(int argc, char** argv) {
    SendRequest request;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!takeLinkOption(argc, argv, i, request, error))
            return usage(std::string("unknown option ") + argv[i], kResumeUsage);
        if (!error.empty()) return usage(error, kResumeUsage);
    }
    if (request.job.portName.empty()) return usage("--port is missing", kResumeUsage);
    request.folder = withSlash(request.folder.empty() ? programFolder() : request.folder);

    InterruptGuard guard;
    SendSession session(sessionSettings(request));
    ResumeRequest resume;
    resume.portName = request.job.portName;
    resume.mode = request.job.mode;
    // The port first: a port that cannot be opened must not cost the job,
    // which leaves the restart file once it is loaded.
    resume.openPortFirst = true;
    switch (session.resume(resume)) {
        case ResumeResult::Started:
            break;
        case ResumeResult::NothingToResume:
            PrintError("nothing to resume: no valid restart file in " + request.folder);
            return 1;
        case ResumeResult::PortUnavailable:
            PrintError(WithPortMappingProblem(kPortUnavailableText, resume.portName));
            PrintError(kResumeKeptText);
            return 1;
        case ResumeResult::AlreadySending:
        case ResumeResult::ThreadFailed:
            PrintError(kThreadFailedText);
            PrintError(kResumeFailedText);
            return 1;
        case ResumeResult::GivenUp:
        case ResumeResult::Unreadable:
        case ResumeResult::OutOfMemory:
            PrintError("nothing to resume: the restart file could not be read");
            return 1;
    }
    std::printf("resuming %zu commands, nXYShift %d\n", session.job().commands.size() / kCommandSize,
                static_cast<int>(session.job().xyShift));
    return streamJob(session, request);
}

}  // namespace melotir::cli
