// The simulator's own duties beyond answering frames: the plate picture, its
// end after a job, and the transport's appetite for CPU while it waits on the
// machine.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "link/frame_codec.h"
#include "link/serial_port.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

// Checks the simulator at three distances from the transport. The plate tests hand replayPlate a
// fixed command list and follow its result into a PGM file. The program test runs the executable
// named by MELOTIR_SIM as a process of its own and drives it through exchangeByHand in protocol
// order: polls, tone table, position frame, end of job. The CPU test runs transport and simulator
// inside this process, so one reading of the process's CPU time covers both.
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
    // Each tone becomes a grey value of 17 times itself: 5 gives 0x55 and 9 gives 0x99. The length
    // 6 is needed because the fourth byte is zero, where a plain C string would end.
    EXPECT_EQ(folder.read("plate.pgm"), header + std::string("\x55\x55\x55\x00\x99\x99", 6));
}

TEST(SimulatorPlate, NothingExecutedIsAnEmptyPlate) {
    const auto plate = sim::replayPlate({});
    EXPECT_EQ(plate.width, 0);
    EXPECT_TRUE(plate.tones.empty());
}

// One exchange by hand: the frame out, then the answer's 14 bytes, read only
// after `readAfter` (a transport busy elsewhere for a moment).
std::vector<std::uint8_t> exchangeByHand(SerialPort& port, std::vector<std::uint8_t> frame,
                                         std::chrono::milliseconds readAfter = std::chrono::milliseconds(0)) {
    // Every frame byte takes two bytes on the wire, so a 5-byte frame goes out as 10.
    std::vector<std::uint8_t> wire(2 * frame.size());
    EncodeFrame(frame.data(), static_cast<int>(frame.size()), wire.data());
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function has to return one.
    EXPECT_EQ(port.write(wire.data(), static_cast<int>(wire.size())), static_cast<int>(wire.size()));
    std::this_thread::sleep_for(readAfter);
    std::vector<std::uint8_t> answer;
    std::uint8_t byte = 0;
    // Ends at a full answer or at the first read that yields no byte, so a failed exchange comes
    // back short and the callers' size checks catch it.
    while (answer.size() < static_cast<std::size_t>(kAnswerWireSize) &&
           port.readByte(byte, kReadWaitMsPerByte) == SerialPort::ReadResult::Byte)
        answer.push_back(byte);
    return answer;
}

TEST(SimulatorProgram, EndingAfterTheJobLeavesTheLastAnswerToBeRead) {
    const char* program = std::getenv("MELOTIR_SIM");
    if (!program || !*program) GTEST_SKIP() << "MELOTIR_SIM does not name melotir-sim";
    TempDir folder;
    const std::string link = folder.file("controller");
    const pid_t sim = spawnProgram({program, "--link", link, "--exit-after-job"}, folder.file("out.txt"),
                                   folder.file("err.txt"));
    PortHandle port;
    // The link exists only once the new process has made it, hence up to 200 attempts 10 ms apart,
    // about two seconds in all.
    for (int i = 0; i < 200 && !port; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        port = openSerialDevice(link);
    }
    ASSERT_TRUE(port) << folder.read("err.txt");
    std::vector<std::uint8_t> poll(kPollFrame.begin(), kPollFrame.end());
    for (int i = 0; i < 10; ++i) {
        const auto answer = exchangeByHand(*port, poll);
        ASSERT_EQ(answer.size(), 14u);
        if (statusReady(decodeAnswer(answer.data()).status)) break;
    }
    const auto tones = makeToneTable();
    ASSERT_EQ(exchangeByHand(*port, std::vector<std::uint8_t>(tones.begin(), tones.end())).size(), 14u);
    ASSERT_EQ(exchangeByHand(*port, {0xA0, kFramePosition, 0xFF, 0x00, 0x00}).size(), 14u);
    // The end of an empty job, its answer read a while after the simulator
    // knows the job has ended.
    const auto last = exchangeByHand(*port, {0xA1, kFramePoll, 0xFF, 0x00, 0x00}, std::chrono::milliseconds(400));
    ASSERT_EQ(last.size(), 14u) << "the answer to the end of the job is still there to be read";
    EXPECT_TRUE(CheckFrame(last.data(), 14));
    EXPECT_EQ(last[0], kAnswerAccepted);
    // Must come before waitExit, since the program ends only after its port is closed.
    port.reset();
    EXPECT_EQ(waitExit(sim, std::chrono::seconds(5)), 0) << "it ends once the port is closed";
}

// User plus system time of all threads in the process, with the microseconds divided by 1e6 to add
// to the seconds.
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
        // Real time: scaled waits would change how often the threads wake and so the share
        // measured.
        JobRun run(options, 1.0);
        row.arrange(run);
        run.start(makeJob(10));
        // Lets the start-up work pass, so that only the waiting is measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const double cpu0 = cpuSecondsOfProcess();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Divided by the measured time, as a sleep may overrun. The limit of 0.05 allows about 50
        // ms of CPU in one second.
        const double share = (cpuSecondsOfProcess() - cpu0) / wall;
        std::printf("[ cpu      ] %s: %.2f %% of one core (transport and simulator)\n", row.description,
                    100.0 * share);
        EXPECT_LT(share, 0.05) << row.description;
        // Shows that the job was really held back while the CPU time was taken.
        EXPECT_TRUE(run.sim().executed().empty()) << row.description;
    }
}

}  // namespace
}  // namespace melotir::test
