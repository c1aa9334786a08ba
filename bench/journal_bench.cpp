// The job journal must not slow the line: one paced job sent through the job
// controller to the controller simulator on a pseudo-terminal (every byte at
// 9600 baud, the machine executing at once, so the line alone sets the
// pace), with the journal off and on, alternately, and the line rate of each
// (commands from the tone table taken to the end of the job, per second).
//
//   journal_bench [COMMANDS] [ROUNDS]    default 1200 commands (about 30 s), 2 rounds
//
// The controller's clock runs at 5 %: the transport's fixed waits shrink as
// in the tests, and the journal's ten seconds between checkpoints last half
// a real second, twenty times as many writes as a real job makes. Prints the
// rates and the ratio on over off; exits 1 when on keeps less than 99 %.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/sim/controller_simulator.h"
#include "common/clock.h"
#include "common/loop_task_runner.h"
#include "journal/job_journal.h"
#include "journal/journal_recorder.h"
#include "shell/job_controller.h"

namespace {

using namespace melotir;

class SilentPrompts final : public OperatorPrompts {
public:
    PromptAnswer message(const std::string& text, const std::string&, PromptIcon, PromptButtons) override {
        std::fprintf(stderr, "box: %s\n", text.c_str());
        return PromptAnswer::Ok;
    }
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override { return std::nullopt; }
};

std::vector<std::uint8_t> shortMoves(int commands) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < commands; ++i) {
        const bool step = i % 50 == 49;
        stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(i % 16),
                                     static_cast<std::uint8_t>(step ? 0x01 : (i % 2 ? 0x44 : 0x4C)), 1, 0});
    }
    return stream;
}

struct Run {
    double commandsPerSecond = 0.0;
    int journalWrites = 0;
};

Run sendOnce(int commands, bool journalOn, const std::string& folder) {
    sim::SimulatorOptions options;
    options.paceBytes = true;
    options.startingPolls = 0;
    options.linkPath = folder + "controller";
    sim::ControllerSimulator machine(options);
    if (!machine.start()) {
        std::fprintf(stderr, "the simulator did not start\n");
        std::exit(2);
    }
    ScaledClock clock(0.05);
    LoopTaskRunner runner(clock);
    SilentPrompts prompts;
    JobControllerSettings settings;
    settings.restartFolder = folder;
    JobController controller(settings, runner, prompts, clock);
    JobJournal journal(folder + "journal.db");
    std::unique_ptr<JournalRecorder> recorder;
    if (journalOn) {
        if (!journal.open()) {
            std::fprintf(stderr, "%s\n", journal.message().c_str());
            std::exit(2);
        }
        recorder = std::make_unique<JournalRecorder>(journal, controller, MachineIdentity{"bench", "bench"});
    }
    std::chrono::steady_clock::time_point dataStart, end;
    bool ended = false;
    controller.observe([&](const JobEvent& event) {
        if (std::holds_alternative<job_event::ToneTableTaken>(event)) dataStart = std::chrono::steady_clock::now();
        if (std::holds_alternative<job_event::Finished>(event) || std::holds_alternative<job_event::Failed>(event) ||
            std::holds_alternative<job_event::BrokenOff>(event)) {
            end = std::chrono::steady_clock::now();
            ended = true;
        }
    });
    DeviceToneTable tones{};
    for (auto& tone : tones) tone.vCode = 100;
    if (controller.start(MakeTransportJob(MachineMode::Portrait, EncodeDeviceTones(tones), shortMoves(commands)),
                         machine.devicePath()) != StartResult::Started) {
        std::fprintf(stderr, "the job did not start\n");
        std::exit(2);
    }
    runner.runUntil([&] { return ended; }, 50);
    Run run;
    run.commandsPerSecond = commands / std::chrono::duration<double>(end - dataStart).count();
    run.journalWrites = recorder ? recorder->writes() : 0;
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int commands = argc > 1 ? std::atoi(argv[1]) : 1200;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    std::vector<double> off, on;
    for (int round = 0; round < rounds; ++round) {
        for (const bool journalOn : {false, true}) {
            const auto folder = std::filesystem::temp_directory_path() /
                                ("journal_bench_" + std::to_string(::getpid()) + "_" + std::to_string(round) +
                                 (journalOn ? "_on" : "_off"));
            std::filesystem::create_directories(folder);
            const Run run = sendOnce(commands, journalOn, folder.string() + "/");
            std::filesystem::remove_all(folder);
            (journalOn ? on : off).push_back(run.commandsPerSecond);
            std::printf("round %d, journal %-3s: %.3f commands/s%s\n", round + 1, journalOn ? "on" : "off",
                        run.commandsPerSecond,
                        journalOn ? (" (" + std::to_string(run.journalWrites) + " journal writes)").c_str() : "");
            std::fflush(stdout);
        }
    }
    const double ratio = median(on) / median(off);
    std::printf("line rate with the journal on: %.2f %% of the rate with it off (medians %.3f / %.3f commands/s)\n",
                100 * ratio, median(on), median(off));
    return ratio >= 0.99 ? 0 : 1;
}
