// melotir-cli send and resume: a job streamed to the controller through the
// same job controller as the program's window. This file only turns the
// controller's events into lines and its commands into options; the job's
// life (phases, boxes, the end) is the controller's.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "common/overloaded.h"
#include "cli_commands.h"
#include "cli_job.h"
#include "cli_journal.h"
#include "cli_prompts.h"
#include "cli_watch.h"
#include "common/loop_task_runner.h"
#include "common/program_folder.h"
#include "link/restart_file.h"
#include "link/send_journal.h"
#include "shell/job_controller.h"
#include "shell/send_texts.h"

namespace melotir::cli {
namespace {

// The signal that came: 0 none yet.
std::atomic<int> gSignal{0};

void onSignal(int signal) { gSignal.store(signal); }

// Signals end the job cleanly instead of killing the process mid-frame; the
// previous handlers come back afterwards. Ctrl+C (SIGINT) is the operator
// breaking the job off; SIGTERM and SIGHUP (a log-out, a system update) end
// the program under it, and its send journal stays for `resume`.
class InterruptGuard {
public:
    InterruptGuard() {
        gSignal.store(0);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &oldInt_);
        sigaction(SIGTERM, &action, &oldTerm_);
        sigaction(SIGHUP, &action, &oldHup_);
    }
    ~InterruptGuard() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        sigaction(SIGHUP, &oldHup_, nullptr);
    }

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

// The exit status of a job that cannot be resumed exactly.
constexpr int kCannotResumeExactly = 3;

// The command line's order: the job, its port and where its restart file goes.
struct SendRequest {
    std::string portName;
    MachineMode mode = MachineMode::Portrait;
    std::string folder;  // where the restart file goes
};

const char* errorMeaning(TransportError code) {
    switch (code) {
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

// Prints what the controller tells of a job: the lines of a job's progress on
// standard output, trouble on standard error. Its result is the program's
// exit status once the job has ended.
class JobLines {
public:
    JobLines(const JobController& controller, const SendRequest& request)
        : controller_(controller), request_(request) {}

    std::optional<int> result() const { return result_; }

    void show(const JobEvent& event) {
        using namespace job_event;
        std::visit(Overloaded{
                       // A job taken over in its data phase has no tone table: its time runs from here.
                       [this](const Started&) { dataStartedMs_ = controller_.clock().nowMs(); },
                       [this](const ToneTableTaken&) {
                           dataStartedMs_ = controller_.clock().nowMs();
                           std::printf("tone table taken; sending %lld commands\n",
                                       static_cast<long long>(controller_.status().totalCommands()));
                       },
                       [this](const Progress& p) {
                           const std::int64_t percent = p.executed * 100 / std::max<std::int64_t>(p.total, 1);
                           if (percent != lastShownPercent_ || p.executed >= p.total) {
                               std::printf("progress %lld/%lld\n", static_cast<long long>(p.executed),
                                           static_cast<long long>(p.total));
                               lastShownPercent_ = percent;
                           }
                       },
                       [this](const PowerLost&) {
                           std::printf("power: off (restart file written to %s)\n",
                                       restartFilePath(request_.folder).c_str());
                       },
                       [](const PowerBack&) { std::printf("power: on, machine ready\n"); },
                       [this](const Wait&) { showTrouble(TransportError::Wait); },
                       [this](const WaitOver&) { showTrouble(TransportError::AcceptedAfterWait); },
                       [this](const LinkError& e) { showTrouble(e.code); },
                       [this](const Finished& f) {
                           const double seconds =
                               static_cast<double>(controller_.clock().nowMs() - dataStartedMs_) / 1000.0;
                           std::printf("done: %lld commands executed, %.3f s since the tone table (%.2f ms per "
                                       "command), %d errors\n",
                                       static_cast<long long>(f.total), seconds,
                                       f.total > 0 ? 1000.0 * seconds / static_cast<double>(f.total) : 0.0,
                                       controller_.status().errorCount);
                           result_ = 0;
                       },
                       // The box that ended it has been printed already.
                       [this](const Failed&) { result_ = 1; },
                       [this](const BrokenOff&) { result_ = 1; },
                       [this](const PowerGaveOut&) { result_ = 1; },
                       [this](const Interrupted&) { result_ = 1; },
                       [this](const ResumeRefused&) { result_ = kCannotResumeExactly; },
                       [](const JournalLost&) { PrintError(kJournalLostText); },
                       [](const auto&) {},
                   },
                   event);
        std::fflush(stdout);
    }

private:
    const JobController& controller_;
    const SendRequest& request_;
    std::optional<int> result_;
    std::int64_t lastShownPercent_ = -1;
    std::int64_t dataStartedMs_ = 0;

    void showTrouble(TransportError code) {
        std::fprintf(stderr, "link: notice %d (%s), errors %d\n", static_cast<int>(code), errorMeaning(code),
                     controller_.status().errorCount);
    }
};

// Runs the loop of a job the controller has started until it ends: 0 when
// the controller has taken the end of the job, 1 when it failed or was
// interrupted.
int followJob(JobController& controller, LoopTaskRunner& runner, const JobLines& lines) {
    for (;;) {
        // Notices are posted before the transport ends, so once it has ended
        // a turn of the loop has read them all.
        const bool endedBefore = controller.transportEnded();
        runner.runDue();
        if (lines.result()) return *lines.result();
        if (const int signal = gSignal.load(); signal == SIGINT) {
            std::fputs("melotir-cli: interrupted, stopping the transport\n", stderr);
            controller.breakOff(false);
            return 1;
        } else if (signal != 0) {
            std::fputs("melotir-cli: told to end; the job stops here and `melotir-cli resume` goes on with it\n",
                       stderr);
            controller.leave();
            return 1;
        }
        if (endedBefore && controller.status().sending && runner.nextTimerMs() < 0) {
            PrintError("the transport ended before the job was done");
            controller.breakOff(false);
            return 1;
        }
        runner.waitForWork(100);
    }
}

// A controller of the command line: no power countdown (the job waits for
// the power as long as it takes), no switch-off.
JobControllerSettings controllerSettings(const SendRequest& request) {
    JobControllerSettings settings;
    settings.restartFolder = request.folder;
    return settings;
}

// A job of the command line: the controller on the command line's loop and
// whatever follows it (the lines printed, the job journal, the watch). The
// observers are made after the controller and go before it.
struct CliJob {
    CliJob(const SendRequest& request, OperatorPrompts& prompts, const std::optional<std::string>& journalPath)
        : controller(controllerSettings(request), runner, prompts),
          lines(controller, request),
          journal(journalPath, CliJournal::Use::Records) {
        controller.observe([this](const JobEvent& event) { lines.show(event); });
        journal.attach(controller);
    }
    LoopTaskRunner runner;
    JobController controller;
    JobLines lines;
    CliJournal journal;
    CliWatch watch;
};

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
    std::fputs(kWatchUsage, stderr);
    return 2;
}

constexpr const char* kSendUsage =
    "usage: melotir-cli send PICTURE --width MM --height MM --port PORT [--mode classic|segment]\n"
    "                        [--tones FILE] [--contour] [--return] [--correction W,H]\n"
    "                        [--any-colours] [--text] [--folder DIR] [--journal FILE]\n"
    "PORT is a COM name (\"COM3\", \"\\\\.\\COM3\") or a device path (/dev/ttyUSB0).\n";
constexpr const char* kResumeUsage =
    "usage: melotir-cli resume [--port PORT] [--text] [--folder DIR] [--journal FILE]\n"
    "Resumes the job a power loss at the machine left (the restart file), or the one a crash of the\n"
    "program or the computer left (the send journal, on its own port unless --port is given).\n";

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
    if (word == "--port" || word.rfind("--port=", 0) == 0) return value("--port", request.portName);
    if (word == "--folder" || word.rfind("--folder=", 0) == 0) return value("--folder", request.folder);
    if (word == "--text") {
        request.mode = MachineMode::Text;
        return true;
    }
    return false;
}

}  // namespace

int runSend(int argc, char** argv) {
    std::optional<std::string> journalPath;
    if (std::string error; !ExtractJournalOption(argc, argv, journalPath, error)) return usage(error, kSendUsage);
    JobOptions options;
    SendRequest request;
    WatchRequest watchRequest;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (takeLinkOption(argc, argv, i, request, error) || TakeWatchOption(argc, argv, i, watchRequest, error)) {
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
    if (request.portName.empty()) return usage("--port is missing", kSendUsage);
    request.folder = withSlash(request.folder.empty() ? programFolder() : request.folder);
    if (!folderUsable(request.folder)) return usage("--folder: no writable folder " + request.folder, kSendUsage);

    CliPrompts prompts(options.anyColours);
    CliJob job(request, prompts, journalPath);
    JobController& controller = job.controller;
    if (!job.watch.start(watchRequest, controller, programFolder(), error)) return usage(error, kSendUsage);
    // The port first: a port in use or missing is told before the conversion.
    if (!controller.holdPort(request.portName)) return 1;
    PreparedJob prepared;
    if (!PrepareJob(options, programFolder(), prompts, prepared)) {
        if (!prompts.reported()) PrintError("the conversion failed");
        return 1;
    }
    if (prepared.job.commandBuffer.empty() || prepared.job.commandLength <= 0) {
        PrintError("nothing to send: the conversion wrote no command");
        return 1;
    }
    std::vector<std::uint8_t> commands(prepared.job.commandBuffer.begin(),
                                       prepared.job.commandBuffer.begin() + prepared.job.commandLength);
    InterruptGuard guard;
    if (controller.start(MakeTransportJob(request.mode, prepared.deviceTones, std::move(commands)),
                         request.portName, prepared.description) != StartResult::Started) {
        return 1;
    }
    return followJob(controller, job.runner, job.lines);
}

int runResume(int argc, char** argv) {
    std::optional<std::string> journalPath;
    if (std::string error; !ExtractJournalOption(argc, argv, journalPath, error)) return usage(error, kResumeUsage);
    SendRequest request;
    WatchRequest watchRequest;
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (!takeLinkOption(argc, argv, i, request, error) && !TakeWatchOption(argc, argv, i, watchRequest, error))
            return usage(std::string("unknown option ") + argv[i], kResumeUsage);
        if (!error.empty()) return usage(error, kResumeUsage);
    }
    request.folder = withSlash(request.folder.empty() ? programFolder() : request.folder);
    const bool fromRestartFile = inspectRestartFile(request.folder).kind == RestartFileState::Kind::Resumable;
    if (request.portName.empty() && fromRestartFile &&
        inspectSendJournal(request.folder).kind != FoundJournal::Kind::Resumable) {
        return usage("--port is missing: the restart file does not name the port", kResumeUsage);
    }

    InterruptGuard guard;
    CliPrompts prompts(false);
    CliJob job(request, prompts, journalPath);
    JobController& controller = job.controller;
    if (std::string error; !job.watch.start(watchRequest, controller, programFolder(), error)) {
        return usage(error, kResumeUsage);
    }
    // Asked for by name: resumed without a question, whichever job left it.
    switch (controller.resumeNow(request.portName, request.mode)) {
        case ResumeResult::Started:
            break;
        case ResumeResult::NothingToResume:
            PrintError("nothing to resume: no restart file with commands left and no send journal in " +
                       request.folder);
            return 1;
        case ResumeResult::Refused:
        case ResumeResult::Unreadable:
            if (controller.journalState().kind == FoundJournal::Kind::Damaged ||
                controller.journalState().kind == FoundJournal::Kind::Foreign) {
                PrintError(JournalRefusedText(controller.journalState()));
                return kCannotResumeExactly;
            }
            PrintError(RestartRefusedText(controller.restartState()));
            return 1;
        case ResumeResult::PortUnavailable:
            PrintError(PortUnavailableText(request.portName.empty() ? controller.portName() : request.portName,
                                           controller.portError()));
            PrintError(std::string(fromRestartFile ? "the restart file" : "the send journal") + " stays in " +
                       request.folder);
            return 1;
        case ResumeResult::HeldByRunningJob:
            PrintError("the send journal in " + request.folder + " belongs to a job a running program sends");
            return 1;
        case ResumeResult::OutOfMemory:
            PrintError("the restart file is too large to load; it stays in " + request.folder);
            return 1;
        case ResumeResult::AlreadySending:
        case ResumeResult::Declined:
        case ResumeResult::GivenUp:
        case ResumeResult::ThreadFailed:
            PrintError(kThreadFailedText);
            return 1;
    }
    if (!fromRestartFile) {
        std::printf("resuming the job a crash interrupted %s: %lld of %lld commands executed, on %s\n",
                    RestartDateText(controller.journalState().writtenAt).c_str(),
                    static_cast<long long>(controller.status().executedCommands()),
                    static_cast<long long>(controller.job()->commandCount()), controller.portName().c_str());
    } else {
        std::printf("resuming %lld commands of the job interrupted %s, nXYShift %d\n",
                    static_cast<long long>(controller.job()->commandCount()),
                    RestartDateText(controller.restartState().writtenAt).c_str(),
                    static_cast<int>(controller.job()->startXYShift));
    }
    std::fflush(stdout);
    return followJob(controller, job.runner, job.lines);
}

}  // namespace melotir::cli
