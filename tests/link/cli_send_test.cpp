// melotir-cli send and resume end to end: the real program against the
// controller simulator on a pseudo-terminal, a sample picture of the run tree,
// an interrupt during a power loss and the resume of exactly the rest.
// Runs where the run tree has melotir-cli (the build with Qt).

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "link/port_names.h"
#include "link/restart_file.h"
#include "engine/first_pass.h"
#include "link_test_support.h"
#include "plate_check.h"
#include "support/scripted_prompts.h"
#include "tones/motion_correction.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

// Runs the command-line program as a child process and compares what it leaves behind with an
// independent conversion of the same picture. The first test takes the expected commands from the
// `sd` subcommand, then drives `send` and `resume` against one in-process controller that stays
// alive across both, so its record of executed commands covers the whole job. The second walks a
// table of bad invocations and checks exit status and stderr. Output of this helper goes to the
// same two files each time, so err.txt has to be read before the next call.
int run(const std::vector<std::string>& args, const TempDir& folder, std::chrono::milliseconds timeout) {
    return waitExit(spawnProgram(args, folder.file("out.txt"), folder.file("err.txt")), timeout);
}

// melotir-cli runs from a copy of the run tree: its conversion log stays there.
class CliSend : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests may take the program for
    // granted.
    void SetUp() override {
        if (!program.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }
    std::string cliPath() const { return program.cli(); }
    std::string portraitPath() const { return program.file("Pictures/Портрет.bmp"); }

    ProgramCopy program;
    ScopedHome home;
    // Job files go here, apart from the program copy; the tests pass this path as --folder, so
    // restart and restart.bak are looked for here.
    TempDir folder;
};

TEST_F(CliSend, InterruptedDuringAPowerLossThenResumedExecutesEveryCommandOnce) {
    // What the conversion gives for this picture: the SD data file holds the
    // tone table, the stream and a 5-byte end record.
    ASSERT_EQ(::mkdir(folder.file("sd").c_str(), 0755), 0);
    // Width and height must be the same as in the later send: the expected stream is only
    // comparable when both conversions get the same input.
    ASSERT_EQ(run({cliPath(), "sd", portraitPath(), "--width", "20", "--height", "25", "--out", folder.file("sd")},
                  folder, std::chrono::seconds(30)),
              0);
    const std::string data = folder.read("sd/sd_data.sd");
    // 85 is the 80-byte table plus the 5-byte end record, so a larger file has at least some
    // stream and the iterator ranges below stay valid.
    ASSERT_GT(data.size(), 85u);
    const std::vector<std::uint8_t> tones(data.begin(), data.begin() + 80);
    const std::vector<std::uint8_t> stream(data.begin() + 80, data.end() - 5);
    const int total = static_cast<int>(stream.size() / 5);
    // A third of the way in leaves commands on both sides of the loss. A file of 1585 bytes, for
    // example, has a 1500-byte stream, so total is 300 and at is 100.
    const int at = total / 3;

    sim::SimulatorOptions options;
    // -1 keeps the power off until restorePower() is called, so the machine cannot come back by
    // itself before the interrupt.
    options.powerOffMs = -1;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator controller(options);
    ASSERT_TRUE(controller.start());
    // Set before the sender is spawned, so the job cannot run past command `at` before the fault
    // is in place.
    controller.inject(sim::Fault::PowerLoss, 1, at);

    const pid_t send = spawnProgram({cliPath(), "send", portraitPath(), "--width", "20", "--height", "25", "--port",
                              controller.devicePath(), "--folder", folder.path()},
                             folder.file("send.out"), folder.file("send.err"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Both conditions are needed: the loss is seen in the controller, while the restart file is
    // written by the other process and may appear later. The deadline turns a hang into a failure
    // of the assertion below.
    while ((controller.powerLosses() == 0 || !fileExists(folder.file("restart"))) &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(controller.powerLosses(), 1) << folder.read("send.err");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(send, SIGINT);
    // Status 1 has to come from the program's own handling, since the default action of SIGINT
    // would end it by the signal instead.
    EXPECT_EQ(waitExit(send, std::chrono::seconds(3)), 1) << "an interrupt stops the job cleanly";

    // The restart file, byte for byte.
    auto remaining = stream;
    // Only the first command left gets a new sequence byte, the one for its index in the whole
    // job; those after it keep the stream's bytes. With at = 100 that is byte 500, where the
    // restart file's commands begin.
    remaining[static_cast<std::size_t>(5 * at)] = sequenceByte(static_cast<std::uint32_t>(at));
    EXPECT_EQ(folder.read("restart"), buildRestartFile(tones.data(), 0x31, remaining.data() + 5 * at,
                                                       remaining.size() - static_cast<std::size_t>(5 * at)));

    controller.restorePower();
    // No picture or size is given: the rest of the job has to come from the folder.
    EXPECT_EQ(run({cliPath(), "resume", "--port", controller.devicePath(), "--folder", folder.path()}, folder,
                  std::chrono::seconds(30)),
              0)
        << folder.read("err.txt");
    EXPECT_TRUE(controller.jobEnded());
    // The list holds what ran before the loss and after the resume, so a command lost or repeated
    // at the seam shows up here. Sequence bytes are left out of the comparison.
    EXPECT_EQ(withoutSequence(controller.executed()), commandsOf(stream)) << "every command exactly once";
    EXPECT_EQ(controller.lastToneTable(), tones);
    EXPECT_EQ(controller.xyShift(), 0x31);
    EXPECT_FALSE(fileExists(folder.file("restart")));
    EXPECT_TRUE(fileExists(folder.file("restart.bak")));

    // The plate shows the engraving.
    const auto plate = sim::replayPlate(controller.executed());
    // Coarse lower bounds that catch an empty or nearly empty plate before the exact comparison
    // below.
    EXPECT_GT(plate.width, 90);
    EXPECT_GT(std::count_if(plate.tones.begin(), plate.tones.end(), [](std::uint8_t t) { return t != 0; }), 1000);
    // And it is the picture intake's grid dot for dot, at the corrections the
    // program folder's cor.cor gives.
    const auto picture = readBmp8(portraitPath());
    ASSERT_TRUE(picture);
    // The send above had no --correction option, so the expected grid must take its corrections
    // from the same program copy.
    const MotionCorrection correction = LoadMotionCorrection(program.file("Bin/"));
    ScriptedPrompts prompts;
    TGrawerWork grid;
    ASSERT_TRUE(FirstPass(grid, *picture, MakeSegToneBounds(), referenceGrays(), 20, 25,
                          correction.widthCorrection, correction.heightCorrection, prompts));
    EXPECT_EQ(plateAgainstGrid(controller.executed(), grid, false), "");
}

TEST_F(CliSend, FailuresAndUsage) {
    // The explicit length 5 keeps the zero bytes: without it the string would end at the first
    // one, leaving only \xFF.
    folder.write("restart", std::string(kRestartHeader) + std::string(81, '\x01') + std::string("\xFF\x00\x01\x01\x00", 5));
    // A mapping that names no device: the error says where, and nothing is opened.
    TempDir config;
    ::setenv(kRunPortsVariable, config.write("ports.ini", "[Ports]\r\nCOM99=ttyUSB0\r\n").c_str(), 1);
    // Status 2 goes with a command line that is refused, 1 with a request that could not be
    // carried out. stderrHas is only a part of the expected text. The missing-folder row also
    // names a missing port and still expects 2, so the folder has to be refused first.
    struct Row {
        const char* description;
        std::vector<std::string> args;
        int status;
        std::string stderrHas;
    } rows[] = {
        {"a port that does not exist",
         {"send", portraitPath(), "--width", "20", "--height", "25", "--port", "/nonexistent/tty"},
         1, "Передача данных в выбранный порт невозможна\nПорт /nonexistent/tty: такого устройства нет"},
        {"send without a port", {"send", portraitPath(), "--width", "20", "--height", "25"}, 2, "--port"},
        {"send into a folder that does not exist",
         {"send", portraitPath(), "--width", "20", "--height", "25", "--port", "/nonexistent/tty", "--folder",
          folder.file("missing")},
         2, "--folder"},
        {"send with an unknown option",
         {"send", portraitPath(), "--width", "20", "--height", "25", "--port", "COM1", "--fast"}, 2, "--fast"},
        {"resume without a port", {"resume", "--folder", folder.path()}, 2, "--port"},
        {"resume with a port that does not exist keeps the job",
         {"resume", "--port", "/nonexistent/tty", "--folder", folder.path()}, 1,
         "Порт /nonexistent/tty: такого устройства нет"},
        {"resume with nothing to resume", {"resume", "--port", "COM1", "--folder", folder.file("empty/")}, 1,
         "nothing to resume"},
        {"resume with a port mapped to a relative path keeps the job",
         {"resume", "--port", "COM99", "--folder", folder.path()}, 1, "ports.ini ключ COM99 раздела [Ports]"},
        {"send to a port mapped to a relative path",
         {"send", portraitPath(), "--width", "20", "--height", "25", "--port", "COM99"}, 1, "ttyUSB0"},
    };
    for (const auto& row : rows) {
        std::vector<std::string> args = {cliPath()};
        args.insert(args.end(), row.args.begin(), row.args.end());
        // EXPECT rather than ASSERT lets the remaining rows run and makes sure the unsetenv after
        // the loop is reached; otherwise the mapping would stay set for later tests in this
        // process.
        EXPECT_EQ(run(args, folder, std::chrono::seconds(30)), row.status) << row.description;
        EXPECT_NE(folder.read("err.txt").find(row.stderrHas), std::string::npos)
            << row.description << ": " << folder.read("err.txt");
    }
    ::unsetenv(kRunPortsVariable);
    // Checked once after all rows, as the resume rows with a bad port share this folder and any of
    // them could have used up the job.
    EXPECT_TRUE(restartWaits(folder.path())) << "a failed resume never costs the job";
}

}  // namespace
}  // namespace melotir::test
