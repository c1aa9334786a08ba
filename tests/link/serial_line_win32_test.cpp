// The Windows serial line end to end: a job sent through the job controller
// on a COM port, with the controller simulator at the other end (under wine, the
// port is wine's mapping of COMn to the simulator's pseudo-terminal; see
// tests/link/serial_line_win32.sh). The simulator strikes the job with lost,
// corrupt and short answers, a power loss and a vanishing device, and writes
// what it executed; every command must have been executed once, in order.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "link/serial_port.h"
#include "common/loop_task_runner.h"
#include "shell/job_controller.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Commands as the conversion writes them: X moves of every tone and of
// lengths up to two bytes, a Y step now and then.
std::vector<std::uint8_t> lineJob(int commands) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < commands; ++i) {
        if (i % 9 == 8) {
            stream.insert(stream.end(), {0xFF, 0x00, 0x01, 0x01, 0x00});
            continue;
        }
        const int tone = i % 16;
        const int length = 1 + (i * 53) % 700;
        const auto code = static_cast<std::uint8_t>((i % 2 ? 0x0C : 0x04) | (tone ? 0x40 : 0));
        stream.insert(stream.end(), {0xFF, static_cast<std::uint8_t>(tone), code,
                                     static_cast<std::uint8_t>(length & 0xFF), static_cast<std::uint8_t>(length >> 8)});
    }
    return stream;
}

// Bytes 1 to 4 of every 5-byte command: what the controller executes.
std::vector<std::string> executedPart(const std::string& commands) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i + 5 <= commands.size(); i += 5) parts.push_back(commands.substr(i + 1, 4));
    return parts;
}

class SerialLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = variable("MELOTIR_TEST_COM");
        record_ = variable("MELOTIR_TEST_RECORD");
        if (port_.empty() || record_.empty()) {
            GTEST_SKIP() << "no simulator on a COM port (scripts/test-windows runs this test with one)";
        }
    }
    std::string port_, record_;
};

// A stop ends a read that waits on a silent line at once, whatever its time
// (this runs first: before a job the simulator says nothing unless asked).
TEST_F(SerialLineTest, StopEndsAWaitingReadAtOnce) {
    // Before the job the simulator says nothing unless asked.
    PortOpenError error;
    PortHandle port = CreateCommPort(port_, &error);
    ASSERT_TRUE(port) << error.reason;
    WakeEvent wake;
    std::thread stopper([&wake] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        wake.signal();
    });
    std::uint8_t byte = 0;
    const auto before = std::chrono::steady_clock::now();
    const auto result = port->readByte(byte, 20000, wake.handle());
    const auto took = std::chrono::steady_clock::now() - before;
    stopper.join();
    EXPECT_EQ(result, SerialPort::ReadResult::Timeout);
    EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(SerialLineTest, JobWithFaultsIsExecutedOnceThroughTheComPort) {
    constexpr int kCommands = 120;
    TempDir folder;
    const ScaledClock clock(0.1);  // the 10 s reconnect in 1 s
    LoopTaskRunner runner(clock);
    ScriptedPrompts prompts;
    JobControllerSettings settings;
    settings.restartFolder = folder.path();
    JobController controller(std::move(settings), runner, prompts, clock);
    bool ended = false;
    controller.observe([&](const JobEvent& event) {
        ended = ended || std::holds_alternative<job_event::Finished>(event);
    });

    DeviceToneBytes tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(0x30 + i);
    const std::vector<std::uint8_t> sent = lineJob(kCommands);
    ASSERT_EQ(controller.start(MakeTransportJob(MachineMode::Portrait, tones, sent), port_), StartResult::Started)
        << controller.portError().reason;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    runner.runUntil([&] { return ended || !controller.status().sending || std::chrono::steady_clock::now() > giveUp; });
    EXPECT_TRUE(prompts.messages.empty()) << prompts.texts().front();
    ASSERT_TRUE(ended) << "the job did not end";
    // The port is closed at the job's end: the simulator ends and writes its record.

    std::string executed;
    for (int waited = 0; waited < 300 && !fileExists(record_); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(readRegularFile(record_, 1 << 20, executed), FileRead::Done) << record_;
    EXPECT_EQ(executedPart(executed), executedPart(std::string(sent.begin(), sent.end())));
    EXPECT_FALSE(fileExists(restartFilePath(folder.path()))) << "a finished job leaves no restart file";
}

}  // namespace
}  // namespace melotir::test
