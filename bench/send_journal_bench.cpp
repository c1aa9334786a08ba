// The send journal must not slow the line: every frame that may engrave is
// announced, durably, before it goes. One paced job sent through the job
// controller to the controller simulator on a pseudo-terminal (every byte at
// 9600 baud, the machine executing at once, so the line alone sets the pace),
// with the send journal off and on, alternately, and the line rate of each
// (commands from the tone table taken to the end of the job, per second);
// then the cost of one durable announcement, alone.
//
//   send_journal_bench [FOLDER] [COMMANDS] [ROUNDS]
//       FOLDER: where the journal goes, on the disk to be measured (default:
//       the current folder; not a tmpfs, where a sync costs nothing)
//       COMMANDS: default 1200 (about 30 s a job); ROUNDS: default 2
//
// Prints the rates, the ratio on over off and the announcement's cost; exits
// 1 when the rate with the journal is below 97 % of the rate without.

#include <unistd.h>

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
#include "link/send_journal.h"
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

double sendOnce(int commands, bool journalOn, const std::string& folder) {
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
    settings.sendJournal = journalOn;
    JobController controller(settings, runner, prompts, clock);
    std::chrono::steady_clock::time_point dataStart, end;
    bool ended = false;
    controller.observe([&](const JobEvent& event) {
        if (std::holds_alternative<job_event::ToneTableTaken>(event)) dataStart = std::chrono::steady_clock::now();
        if (std::holds_alternative<job_event::JournalLost>(event)) std::fprintf(stderr, "the journal was lost\n");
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
    return commands / std::chrono::duration<double>(end - dataStart).count();
}

// One durable announcement, alone: the write through to the disk.
double announcementMs(const std::string& folder) {
    const SharedJob job = MakeTransportJob(MachineMode::Portrait, {}, shortMoves(1000));
    auto journal = SendJournal::create(folder, *job, {}, "COM1");
    if (!journal) {
        std::fprintf(stderr, "no journal can be written in %s\n", folder.c_str());
        std::exit(2);
    }
    constexpr int kAnnouncements = 2000;
    JournalState state;
    state.phase = JournalPhase::Data;
    state.announced.kind = AnnouncedFrame::Kind::Data;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kAnnouncements; ++i) {
        state.announced.index = static_cast<std::uint32_t>(i % 1000);
        state.announced.bytes[0] = static_cast<std::uint8_t>(0xA0 + i % 16);
        state.executedAnswered = i % 1000;
        journal->record(state);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    journal->remove();
    return ms / kAnnouncements;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string base = argc > 1 ? argv[1] : ".";
    const int commands = argc > 2 ? std::atoi(argv[2]) : 1200;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    std::vector<double> off, on;
    for (int round = 0; round < rounds; ++round) {
        for (const bool journalOn : {false, true}) {
            const auto folder = std::filesystem::absolute(base) /
                                ("send_journal_bench_" + std::to_string(::getpid()) + "_" + std::to_string(round));
            std::filesystem::create_directories(folder);
            const double rate = sendOnce(commands, journalOn, folder.string() + "/");
            std::filesystem::remove_all(folder);
            (journalOn ? on : off).push_back(rate);
            std::printf("round %d, send journal %-3s: %.3f commands/s\n", round + 1, journalOn ? "on" : "off", rate);
            std::fflush(stdout);
        }
    }
    const auto folder = std::filesystem::absolute(base) / ("send_journal_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const double each = announcementMs(folder.string() + "/");
    std::filesystem::remove_all(folder);
    const double ratio = median(on) / median(off);
    std::printf("one durable announcement: %.3f ms\n", each);
    std::printf("line rate with the send journal on: %.2f %% of the rate with it off (medians %.3f / %.3f "
                "commands/s)\n",
                100 * ratio, median(on), median(off));
    return ratio >= 0.97 ? 0 : 1;
}
