// The simulator's own duties beyond answering frames: the plate picture, and
// the transport's appetite for CPU while it waits on the machine.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

TEST(SimulatorPlate, ExecutedCommandsBecomeAPictureOfTheTones) {
    const std::vector<Command> executed = {
        {0xA0, 5, 0x44, 3, 0},  // engrave three dots in tone 5 to the right
        {0xA1, 0, 0x01, 1, 0},  // next row
        {0xA2, 9, 0x4C, 2, 0},  // engrave two dots in tone 9 to the left
        {0xA3, 0, 0x0C, 1, 0},  // travel left without engraving
    };
    const auto plate = sim::replayPlate(executed);
    ASSERT_EQ(plate.width, 3);
    ASSERT_EQ(plate.height, 2);
    EXPECT_EQ(plate.tones, (std::vector<std::uint8_t>{5, 5, 5, 0, 9, 9}));

    TempDir folder;
    ASSERT_TRUE(sim::writePlatePgm(plate, folder.file("plate.pgm")));
    const std::string header = "P5\n3 2\n255\n";
    EXPECT_EQ(folder.read("plate.pgm"), header + std::string("\x55\x55\x55\x00\x99\x99", 6));
}

TEST(SimulatorPlate, NothingExecutedIsAnEmptyPlate) {
    const auto plate = sim::replayPlate({});
    EXPECT_EQ(plate.width, 0);
    EXPECT_TRUE(plate.tones.empty());
}

double cpuSecondsOfProcess() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(TransportWaiting, UsesAlmostNoCpu) {
    struct Row {
        const char* description;
        std::function<void(JobRun&)> arrange;
    };
    const std::vector<Row> rows = {
        {"waiting for the window's go", [](JobRun& r) { r.window().letGo = false; }},
        {"polling a machine without power",
         [](JobRun& r) { r.sim().inject(sim::Fault::PowerLoss, 1, 0, sim::FaultOn::Poll); }},
        {"paused", [](JobRun& r) { r.setPaused(true); }},
    };
    for (const auto& row : rows) {
        sim::SimulatorOptions options;
        options.powerOffMs = -1;
        JobRun run(options, 1.0);
        row.arrange(run);
        run.start(makeJob(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpu0 = cpuSecondsOfProcess();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double share = (cpuSecondsOfProcess() - cpu0) / wall;
        std::printf("[ cpu      ] %s: %.2f %% of one core (transport and simulator)\n", row.description,
                    100.0 * share);
        EXPECT_LT(share, 0.05) << row.description;
        EXPECT_TRUE(run.sim().executed().empty()) << row.description;
    }
}

}  // namespace
}  // namespace melotir::test
