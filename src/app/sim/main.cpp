// melotir-sim: a simulated engraving machine controller on a pseudo-terminal.
// It prints the device path to open, answers until interrupted (or until the
// job has ended, with --exit-after-job), then writes what it executed.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/sim/controller_simulator.h"
#include "link/port_lock.h"

namespace {

// The handlers only set these flags, because locking the simulator's mutex or printing is not
// allowed inside a signal handler. The loop in main looks at them every 50 ms and does the work
// there, so several equal signals arriving within one round count as one.
volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gPowerLossAsked = 0;
volatile std::sig_atomic_t gPowerBackAsked = 0;
void onSignal(int) { gInterrupted = 1; }
// An operator trying the program pulls the machine's plug by a signal.
void onPowerLoss(int) { gPowerLossAsked = 1; }
void onPowerBack(int) { gPowerBackAsked = 1; }

void printUsage(std::FILE* to) {
    std::fputs(
        "usage: melotir-sim [--link PATH] [--mode portrait|text] [--pace] [--exec-ms N]\n"
        "                   [--machine-pace] [--speed-up F]\n"
        "                   [--buffer N] [--starting-polls N] [--power-off-ms N] [--vanish-ms N]\n"
        "                   [--fault NAME[:COUNT][@AFTER]]... [--picture FILE.pgm]\n"
        "                   [--record FILE] [--exit-after-job] [--end-sender-at KIND:N]\n"
        "faults (on data frames once AFTER commands have been executed):\n"
        "  lose short corrupt garbage flood error51 error52 error53 error54 wait\n"
        "  power-loss vanish wild-count wild-count-power-off late\n"
        "--machine-pace executes each command in the time the machine needs for it by the\n"
        "tone table received (n dots at tone t: n * vCode(t) / 172796.875 s, travel and Y\n"
        "steps at tone 0's code); --speed-up F makes the machine F times faster, the line not.\n"
        "--link keeps PATH pointing at the current device; a vanished device comes back\n"
        "there (without --link it comes back under a new name nobody knows).\n"
        "--power-off-ms -1 keeps the power off until the simulator ends or gets SIGUSR2.\n"
        "--end-sender-at KIND:N (with --link) kills (SIGKILL) the program that has the device\n"
        "open when the N-th frame of KIND (poll, tone-table, position, data, end) has been\n"
        "dealt with, before its answer goes: a sender that dies under its job at that frame.\n"
        "The simulator keeps its state and executes what it holds; the next sender finds it so.\n"
        "SIGUSR1: the external power goes at the next data frame; SIGUSR2: it comes back.\n",
        to);
}

// Takes NAME[:COUNT][@AFTER] apart from the right and hands the result to inject(), whose default
// target is data frames. "lose:3@120" gives after = 120 and leaves "lose:3", then count = 3 and
// the name "lose". False means an unknown name, a count below 1 or a negative AFTER; since atoi
// yields 0 without digits, "lose:" is refused too.
bool parseFault(const std::string& text, melotir::sim::ControllerSimulator& sim) {
    using melotir::sim::Fault;
    std::string name = text;
    int count = 1;
    long long after = 0;
    // The '@' part is cut off before the colon is looked for, so that name ends up holding nothing
    // but the fault's name for the comparison below.
    if (const auto at = name.find('@'); at != std::string::npos) {
        after = std::atoll(name.c_str() + at + 1);
        name.resize(at);
    }
    if (const auto colon = name.find(':'); colon != std::string::npos) {
        count = std::atoi(name.c_str() + colon + 1);
        name.resize(colon);
    }
    static const struct {
        const char* name;
        Fault fault;
    } kFaults[] = {
        {"lose", Fault::LoseAnswer},       {"short", Fault::ShortAnswer},
        {"corrupt", Fault::CorruptAnswer}, {"garbage", Fault::GarbageAnswer},
        {"flood", Fault::FloodAnswer},     {"error51", Fault::Error51},
        {"error52", Fault::Error52},       {"error53", Fault::Error53},
        {"error54", Fault::Error54},       {"wait", Fault::WaitAnswer},
        {"power-loss", Fault::PowerLoss},  {"vanish", Fault::Vanish},
        {"wild-count", Fault::WildCount},  {"wild-count-power-off", Fault::WildCountPowerOff},
        {"late", Fault::LateAnswer},
    };
    for (const auto& f : kFaults) {
        if (name == f.name && count > 0 && after >= 0) {
            sim.inject(f.fault, count, after);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    melotir::sim::SimulatorOptions options;
    std::string picture, record, endSenderAt;
    bool exitAfterJob = false;
    std::vector<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps i past the value it returns, so the loop does not read that value as the next
        // option. It gives null when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--pace") {
            options.paceBytes = true;
        } else if (arg == "--machine-pace") {
            options.machinePace = true;
        } else if (arg == "--exit-after-job") {
            exitAfterJob = true;
        } else if (arg == "--help" || arg == "-h") {
            printUsage(stdout);
            // Options without a value have to be tested above this branch: from here on the next
            // argument is consumed before the option's name is known. A last argument that is
            // unknown also ends here, with the same exit status 2.
            return 0;
        } else if (!(v = value())) {
            printUsage(stderr);
            return 2;
        } else if (arg == "--link") {
            options.linkPath = v;
        } else if (arg == "--mode") {
            if (std::strcmp(v, "portrait") == 0) options.modeAnswer = melotir::kAnswerPortraitMode;
            else if (std::strcmp(v, "text") == 0) options.modeAnswer = melotir::kAnswerTextMode;
            else { printUsage(stderr); return 2; }
        } else if (arg == "--exec-ms") {
            options.executeMs = std::atoi(v);
        } else if (arg == "--speed-up") {
            char* end = nullptr;
            options.machineSpeedUp = std::strtod(v, &end);
            // Refuses text without a number (end stays at v), trailing characters as in "2x", and
            // zero or negative factors. Writing the test as !(x > 0) also catches NaN, for which x
            // <= 0 would be false.
            if (end == v || *end != '\0' || !(options.machineSpeedUp > 0.0)) {
                printUsage(stderr);
                return 2;
            }
        } else if (arg == "--buffer") {
            // Text that is not a number becomes 0 in atoi and is then raised to 1, so at least one
            // command can be held.
            options.bufferCommands = std::max(1, std::atoi(v));
        } else if (arg == "--starting-polls") {
            options.startingPolls = std::max(0, std::atoi(v));
        } else if (arg == "--power-off-ms") {
            // Not clamped like its neighbours: a negative value has a meaning of its own, keeping
            // the power off until restorePower().
            options.powerOffMs = std::atoi(v);
        } else if (arg == "--vanish-ms") {
            options.vanishMs = std::max(0, std::atoi(v));
        } else if (arg == "--fault") {
            // Kept as text until the simulator exists, which needs the finished options first.
            faults.push_back(v);
        } else if (arg == "--picture") {
            picture = v;
        } else if (arg == "--record") {
            record = v;
        } else if (arg == "--end-sender-at") {
            endSenderAt = v;
        } else {
            printUsage(stderr);
            return 2;
        }
    }
    // Done after the loop because the callback copies the link path, and --link may come after
    // --end-sender-at on the command line.
    if (!endSenderAt.empty()) {
        using Kind = melotir::sim::ReceivedFrame::Kind;
        const std::pair<const char*, Kind> kinds[] = {{"poll", Kind::Poll},       {"tone-table", Kind::ToneTable},
                                                      {"position", Kind::Position}, {"data", Kind::Data},
                                                      {"end", Kind::EndOfJob}};
        const auto colon = endSenderAt.find(':');
        const std::string name = endSenderAt.substr(0, colon);
        // Without a colon the first frame of the kind is meant, and substr(0, npos) has then taken
        // the whole text as the name. "data:25" means the 25th data frame; "data:" gives 0 and is
        // refused below.
        const int n = colon == std::string::npos ? 1 : std::atoi(endSenderAt.c_str() + colon + 1);
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const auto& k) { return name == k.first; });
        if (kind == std::end(kinds) || n < 1) {
            printUsage(stderr);
            return 2;
        }
        // The count lives behind a shared pointer because a std::function copies its callable
        // along with the options; all copies go on counting in the same place. It also lets the
        // lambda count although its own captures are const.
        auto seen = std::make_shared<int>(0);
        const std::string link = options.linkPath;
        options.onFrame = [kind = kind->second, n, seen, link](const melotir::sim::ReceivedFrame& frame, std::size_t) {
            // The kind is compared first, so other frames do not advance the count. Comparing with
            // != makes the action happen once, at exactly the n-th frame; frame.repeat is not
            // looked at, so a repeated frame counts as well.
            if (frame.kind != kind || ++*seen != n || link.empty()) return;
            std::error_code ignored;
            // The link is resolved at this moment and not at the start, since a device that
            // vanished may have come back under another name. With the error_code the call returns
            // an empty path on failure instead of throwing in the callback.
            const std::string device = std::filesystem::canonical(link, ignored).string();
            for (const auto& holder : melotir::findDeviceHolders(device)) {
                ::kill(holder.pid, SIGKILL);
                std::fprintf(stderr, "melotir-sim: ended %s (process %d) at that frame\n", holder.program.c_str(),
                             holder.pid);
            }
        };
    }
    melotir::sim::ControllerSimulator sim(options);
    // Faults are planned before start(), so they are in place when the first frame arrives.
    for (const auto& f : faults) {
        if (!parseFault(f, sim)) {
            std::fprintf(stderr, "melotir-sim: unknown fault \"%s\"\n", f.c_str());
            return 2;
        }
    }
    if (!sim.start()) {
        std::perror("melotir-sim: no pseudo-terminal");
        return 1;
    }
    // The handlers are installed before the path is printed: whoever reads the path may signal at
    // once, and the default action of SIGUSR1 and SIGUSR2 would end the process.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onPowerLoss);
    std::signal(SIGUSR2, onPowerBack);
    std::printf("%s\n", sim.devicePath().c_str());
    // Into a pipe stdout is fully buffered, and a script waiting for the path would otherwise see
    // nothing while the loop runs.
    std::fflush(stdout);
    while (!gInterrupted && !(exitAfterJob && sim.jobEnded())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (gPowerLossAsked) {
            // Cleared before acting, so that a signal arriving during the work is seen in the next
            // round and not wiped out.
            gPowerLossAsked = 0;
            sim.inject(melotir::sim::Fault::PowerLoss, 1, 0);
            std::fputs("melotir-sim: external power lost at the next data frame\n", stderr);
        }
        if (gPowerBackAsked) {
            gPowerBackAsked = 0;
            sim.restorePower();
            std::fputs("melotir-sim: external power back\n", stderr);
        }
    }
    if (exitAfterJob && sim.jobEnded()) {
        // The answer to the end-of-job frame may still wait unread in the
        // device, and closing it would throw it away: the transport would
        // then ask again for ever. Ending waits until the other side has
        // closed the port (it still answers a repeated frame meanwhile), or
        // for kAnswerReadLimitMs at most.
        constexpr int kAnswerReadLimitMs = 10000;
        // Up to 200 waits of 50 ms instead of a single one of 10 s, so that an interrupt still
        // ends the program promptly.
        for (int waited = 0; !gInterrupted && waited < kAnswerReadLimitMs; waited += 50) {
            if (sim.waitForHangUp(50)) break;
        }
    }
    sim.stop();
    // One copy, taken after stop(), serves the count, the record and the picture, so the three
    // agree.
    const auto executed = sim.executed();
    std::fprintf(stderr, "melotir-sim: %zu commands executed, %d power losses, job %s\n", executed.size(),
                 sim.powerLosses(), sim.jobEnded() ? "ended" : "not ended");
    // jobSeconds() is -1 when no job has ended, and the line is then left out.
    if (const double seconds = sim.jobSeconds(); seconds >= 0.0) {
        std::fprintf(stderr,
                     "melotir-sim: job time %.3f s from the first poll to the end-of-job answer "
                     "(the simulator was held up %.3f s besides)\n",
                     seconds, sim.jobHeldUpSeconds());
    }
    if (!record.empty()) {
        if (std::FILE* f = std::fopen(record.c_str(), "wb")) {
            // Five raw bytes per command with no header or separator: command k, counted from 0,
            // starts at offset 5 * k.
            for (const auto& c : executed) std::fwrite(c.data(), 1, c.size(), f);
            std::fclose(f);
        } else {
            std::perror(record.c_str());
        }
    }
    if (!picture.empty()) {
        const auto plate = melotir::sim::replayPlate(executed);
        if (!melotir::sim::writePlatePgm(plate, picture)) {
            std::perror(picture.c_str());
            return 1;
        }
    }
    return 0;
}
