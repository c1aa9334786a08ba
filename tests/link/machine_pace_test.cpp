// The simulated controller at the machine's own pace: each command takes the
// time its tone's speed code gives, by the tone table that came over the
// wire, optionally sped up; the job's time is what the estimate is held to.

#include <gtest/gtest.h>

#include <chrono>

#include "app/sim/controller_simulator.h"
#include "link_test_support.h"
#include "tones/tone_settings.h"

namespace melotir::test {
namespace {

// Speed codes making one dot of tone t take (t + 1) x 10 ms, times `scale`.
DeviceToneBytes toneTableOfSteps(int scale) {
    DeviceToneTable table{};
    for (int t = 0; t < kToneCount; ++t)
        table[static_cast<std::size_t>(t)].vCode = static_cast<std::uint16_t>(1728 * (t + 1) * scale);
    return EncodeDeviceTones(table);
}

TEST(MachinePace, EachCommandTakesTheTimeOfItsToneByTheTableReceived) {
    // Head from (0, 0): down, right 10 travelling, right 5 at tone 3, left 4
    // at tone 15, up, left 6 travelling. One dot of tone t takes (t + 1) x
    // 10 ms, so the machine needs 10 + 100 + 200 + 640 + 10 + 60 ms.
    const std::vector<std::uint8_t> stream = {
        0xFF, 0x00, 0x01, 0x01, 0x00,  //
        0xFF, 0x00, 0x04, 0x0A, 0x00,  //
        0xFF, 0x03, 0x44, 0x05, 0x00,  //
        0xFF, 0x0F, 0x4C, 0x04, 0x00,  //
        0xFF, 0x00, 0x03, 0x01, 0x00,  //
        0xFF, 0x00, 0x0C, 0x06, 0x00,
    };
    const double machine = 1.020;
    const struct {
        const char* what;
        int tableScale;
        double speedUp;
        double seconds;
    } cases[] = {
        {"the table as sent", 1, 1.0, machine},
        {"a table of half the speeds takes twice as long", 2, 1.0, 2 * machine},
        {"sped up four times", 1, 4.0, machine / 4},
    };
    for (const auto& c : cases) {
        sim::SimulatorOptions options;
        options.machinePace = true;
        options.machineSpeedUp = c.speedUp;
        JobRun run(options, 0.05);
        run.start(stream, MachineMode::Portrait, 0, toneTableOfSteps(c.tableScale));
        ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20))) << c.what;
        EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(stream)) << c.what;
        // The machine cannot be done sooner; the transport's shrunk waits and
        // the last polls add a little, a loaded computer perhaps more.
        const double seconds = run.sim().jobSeconds();
        EXPECT_GE(seconds, c.seconds) << c.what;
        EXPECT_LT(seconds, c.seconds + 0.5) << c.what;
    }
}

TEST(MachinePace, AFullBufferAnswersWaitUntilTheMachineHasRoom) {
    // Eight 100 ms commands into a buffer of two: the transport must hear
    // "wait" while the machine works, and every command runs once, in order.
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 8; ++i) stream.insert(stream.end(), {0xFF, 0x00, 0x04, 0x0A, 0x00});
    sim::SimulatorOptions options;
    options.machinePace = true;
    options.bufferCommands = 2;
    JobRun run(options, 0.05);
    run.start(stream, MachineMode::Portrait, 0, toneTableOfSteps(1));
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20)));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(stream));
    EXPECT_GT(run.window().count({NoticeKind::Error, static_cast<int>(TransportError::Wait), 0}), 0);
    EXPECT_GE(run.sim().jobSeconds(), 0.8);
}

}  // namespace
}  // namespace melotir::test
