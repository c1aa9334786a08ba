// The whole chain on real parts: a picture in a BMP file, converted as the
// program converts it, carried by the transport thread over a real
// pseudo-terminal to the controller simulator, and the commands the
// controller executed played back onto a plate. The plate must be the grid of
// the picture intake dot for dot (every non-zero dot engraved once at its
// tone, nothing else), and the executed commands the converted stream command
// for command, with or without trouble on the line and at the machine.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "engine/first_pass.h"
#include "engine/stream_replay.h"
#include "link/restart_file.h"
#include "link_test_support.h"
#include "plate_check.h"
#include "shell/conversion_driver.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;
using sim::Fault;
using sim::FaultOn;

// ---------------------------------------------------------------- the job

struct JobOrder {
    std::string picture;  // a BMP file
    // Plate size in whole millimetres. It need not follow the picture's proportions: the grid is
    // made to this size, whether that shrinks or enlarges the picture.
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::uint8_t mode = kModeClassic;
    bool contour = false;
    bool returnToStart = false;

    // Text for SCOPED_TRACE, so that a failure inside the loops names its order. Only the file
    // name is kept of the path; a full order reads like "pattern23x17.bmp 5x4 mm classic contour
    // return".
    std::string describe() const {
        std::ostringstream s;
        s << std::filesystem::path(picture).filename().string() << " " << widthMm << "x" << heightMm
          << " mm " << (mode == kModeClassic ? "classic" : "segment") << (contour ? " contour" : "")
          << (returnToStart ? " return" : "");
        return s.str();
    }
};

// The grid the picture intake makes of the picture, and the stream the
// conversion makes of it, as the program's conversion entry makes them.
struct Converted {
    // What the plate is held to. FirstPass fills it directly from the picture, so it does not
    // depend on the stream it is compared with.
    TGrawerWork grid;
    std::vector<std::uint8_t> stream;
};

// Goes over the picture twice: FirstPass alone gives the grid, then ConvertPicture starts again
// from the same picture and gives the stream. Returns nullopt when the file cannot be read or
// either step refuses, so a caller must test the result before using the grid or the stream.
std::optional<Converted> convert(const JobOrder& order, const std::string& logFolder) {
    const auto picture = readBmp8(order.picture);
    if (!picture) return std::nullopt;
    ScriptedPrompts prompts;
    Converted out;
    // The sizes, tone bounds and grays here must equal those put into the inputs below. With a
    // difference between them the stream would be made for another grid, and the plate check would
    // fail without any fault in the conversion.
    if (!FirstPass(out.grid, *picture, MakeSegToneBounds(), referenceGrays(), order.widthMm, order.heightMm,
                   1000, 1000, prompts))
        return std::nullopt;
    ConversionInputs inputs;
    // A pointer to the local picture, not a copy: the picture has to live until ConvertPicture has
    // returned.
    inputs.picture = &*picture;
    inputs.segToneBounds = MakeSegToneBounds();
    inputs.grayPalette = referenceGrays();
    inputs.widthMm = order.widthMm;
    inputs.heightMm = order.heightMm;
    inputs.checkContur = order.contour;
    inputs.returnToStart = order.returnToStart;
    inputs.picturePath = order.picture;
    inputs.programFolder = logFolder;
    ConvertedJob job;
    if (!ConvertPicture(order.mode, inputs, job, prompts)) return std::nullopt;
    // Only the first commandLength bytes of the buffer belong to the job; whatever lies behind
    // them must not reach the comparison.
    out.stream.assign(job.commandBuffer.begin(), job.commandBuffer.begin() + job.commandLength);
    return out;
}

// Counts the dots with a tone other than 0, which are the ones to be engraved. The tests use it to
// make sure that there is something to compare.
std::int64_t engravedDots(const TGrawerWork& grid) {
    return std::count_if(grid.Buf1.begin(), grid.Buf1.end(), [](std::uint8_t t) { return t != 0; });
}

// The mode the transport is started with. Classic goes with Portrait, any other conversion mode
// with Text; this must stay in step with modeAnswer below.
MachineMode machineMode(std::uint8_t conversionMode) {
    return conversionMode == kModeClassic ? MachineMode::Portrait : MachineMode::Text;
}
// The machine's side of the same choice: what the simulator answers about its mode. Changing only
// one of the two functions would set the transport and the simulator to different modes.
std::uint8_t modeAnswer(std::uint8_t conversionMode) {
    return conversionMode == kModeClassic ? kAnswerPortraitMode : kAnswerTextMode;
}

// ---------------------------------------------------------------- clean runs

class PlateChain : public ::testing::Test {
protected:
    TempDir files;

    // The size is part of the name, so patterns of different sizes lie side by side in the folder:
    // 23 by 17 becomes pattern23x17.bmp. A second call with the same size gives the same name.
    std::string writePattern(int width, int height) {
        return files.write("pattern" + std::to_string(width) + "x" + std::to_string(height) + ".bmp",
                           encodeBmp(patternPicture(width, height)));
    }
};

// Builds the whole list of orders first, 14 from the patterns and 4 more when the run tree has its
// samples, then takes each through conversion, transport and simulator. The ASSERTs end the test
// at the first order that cannot be carried through; the EXPECTs let the later orders run.
TEST_F(PlateChain, EveryPictureSizeAndModeEngravesTheGridDotForDot) {
    std::vector<JobOrder> orders;
    const std::string small = writePattern(23, 17);
    const std::string wide = writePattern(61, 9);
    for (std::uint8_t mode : {kModeClassic, kModeSegment}) {
        // The two low bits are the two switches: 0 is neither, 1 contour, 2 return to the start, 3
        // both. With two modes this gives eight orders at the same size.
        for (int options = 0; options < 4; ++options) {
            orders.push_back({small, 5, 4, mode, (options & 1) != 0, (options & 2) != 0});
        }
        orders.push_back({small, 3, 2, mode, false, true});   // shrinking
        orders.push_back({small, 11, 7, mode, true, false});  // enlarging
        orders.push_back({wide, 14, 3, mode, true, true});
    }
    const std::string tree = treePath();
    if (!tree.empty() && fileExists(tree + "/Pictures/Портрет.bmp")) {
        for (std::uint8_t mode : {kModeClassic, kModeSegment}) {
            // The contour is on in classic mode only here, and in the next row the return is on in
            // segment mode only, so the samples see the switches both ways without a row for every
            // combination.
            orders.push_back({tree + "/Pictures/Портрет.bmp", 6, 8, mode, mode == kModeClassic, true});
            orders.push_back({tree + "/Pictures/Надпись.bmp", 16, 4, mode, false, mode == kModeSegment});
        }
    } else {
        std::fprintf(stderr, "no run tree (MELOTIR_TREE): the sample pictures are left out\n");
    }

    for (const JobOrder& order : orders) {
        SCOPED_TRACE(order.describe());
        const auto converted = convert(order, files.path());
        ASSERT_TRUE(converted);
        // An empty grid would match an empty plate, and the checks below would pass without having
        // shown anything.
        ASSERT_GT(engravedDots(converted->grid), 0);
        sim::SimulatorOptions options;
        // Has to be set before JobRun is made, because the options are handed to its constructor,
        // and has to fit the mode given to start.
        options.modeAnswer = modeAnswer(order.mode);
        JobRun run(options, 0.02);
        run.start(converted->stream, machineMode(order.mode));
        ASSERT_TRUE(run.waitEnd(30s));
        EXPECT_TRUE(run.sim().jobEnded());
        // The executed commands are compared without their sequence part, which the converted
        // stream does not have.
        EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(converted->stream));
        // An empty string means that the plate and the grid agree. The return to the start is
        // passed on because the check has to know whether the job was ordered with it.
        EXPECT_EQ(plateAgainstGrid(run.sim().executed(), converted->grid, order.returnToStart), "");
        // A command is five bytes, so the last progress must be the number of commands: a stream
        // of 500 bytes has to end at 100.
        EXPECT_EQ(run.window().lastProgress(), static_cast<int>(converted->stream.size() / 5));
    }
}

// The conversion alone over many seeded picture and plate sizes (one-dot
// grids, shrinking and enlarging, both modes, every option): the stream
// played back is the grid. The transport rows above carry a few of them.
TEST_F(PlateChain, SeededSizesConvertToStreamsThatEngraveTheGrid) {
    // A fixed seed, and mt19937 gives the same numbers on every platform, so a failing round comes
    // back in the next run. A draw added or removed anywhere in the loop changes all the rounds
    // after it.
    std::mt19937 random(5);
    int converted = 0;
    for (int round = 0; round < 300; ++round) {
        const int most = round % 10 ? 40 : 160;  // every tenth picture larger
        // From 1 up to and including the limit, so pictures one dot wide or high occur but empty
        // ones do not: round 7 draws from 1 to 40, round 20 from 1 to 160.
        const int w = 1 + static_cast<int>(random() % most), h = 1 + static_cast<int>(random() % most);
        GrayPicture picture = patternPicture(w, h);
        // About one dot in five gets a random tone from 0 to 15 in place of the pattern's, which
        // breaks up its regular runs. Tone 0 is among them, so gaps appear too.
        for (auto& t : picture.tones)
            if (random() % 5 == 0) t = static_cast<std::uint8_t>(random() % 16);
        // The same name in every round, so one file is written over and over. This works because
        // convert has read it before the next round writes.
        const std::string path = files.write("random.bmp", encodeBmp(picture));
        // Plate sides from 1 to 25 mm, or to 70 mm in every tenth round. They are drawn apart from
        // the picture's size, which is what mixes shrinking with enlarging and distorts the
        // proportions.
        const auto mm = [&] { return 1 + static_cast<std::int32_t>(random() % (round % 10 ? 25 : 70)); };
        // Inside braces the values are worked out from left to right, so the draws for width,
        // height, mode and switches come in a fixed order. As arguments of an ordinary function
        // call they would have no such order, and the seed would no longer fix the rounds.
        const JobOrder order{path, mm(), mm(),
                           random() % 2 ? kModeClassic : kModeSegment, random() % 2 == 0, random() % 2 == 0};
        SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(w) + "x" + std::to_string(h) +
                     " pixels, " + order.describe());
        const auto job = convert(order, files.path());
        if (!job) continue;  // nothing to engrave: refused with its message
        ++converted;
        // The converted stream itself is played back here, without transport or simulator, which
        // is what makes 300 rounds affordable.
        EXPECT_EQ(plateAgainstGrid(commandsOf(job->stream), job->grid, order.returnToStart), "");
        // EXPECT does not leave the test, so the loop stops by hand: the first failing round is
        // reported and not buried under later ones.
        if (HasFailure()) return;
    }
    // Refused rounds are skipped above, so without this bound a conversion that refuses everything
    // would pass. At least 251 of the 300 rounds must have been converted and compared.
    EXPECT_GT(converted, 250);
}

// ---------------------------------------------------------------- trouble

// What a row does while the job runs, besides the faults planned up front.
struct Chain {
    // References only: the run, the stream and the folder belong to the test body and must outlive
    // the call of the row's during.
    JobRun& run;
    const std::vector<std::uint8_t>& stream;
    const TempDir& folder;
};

// One row of the trouble table. The three functions are called in the order they stand in: machine
// before the simulator exists, plan on the simulator before the job starts, during while the job
// runs.
struct TroubleRow {
    const char* description;
    std::function<void(sim::SimulatorOptions&)> machine;  // simulator options
    // Gets the number of commands in the converted stream, so that a row can place its faults as a
    // share of the job and stays right when the picture or its size changes.
    std::function<void(sim::ControllerSimulator&, int commands)> plan;  // faults before the start
    std::function<void(Chain&)> during;  // after the start, before waiting for the end
    // The exact numbers the simulator must have counted at the end. They default to zero, so a row
    // that does not mention them also demands that no power was lost and the device did not
    // vanish.
    int powerLosses = 0;
    int vanishings = 0;
};

void noOptions(sim::SimulatorOptions&) {}
void nothingDuring(Chain&) {}

// Asks every 2 ms until the condition holds or the time is up, and returns whether it held. The
// condition is asked before the clock, so it gets one more chance after the last sleep, and one
// that holds at once succeeds even with a timeout of zero.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// Stops the job while the machine has no power and resumes it from the
// restart file through the send session's resume, as the program does on its
// next start: a new transport, the file's tone table and nXYShift, the rest.
// The new transport polls until the machine has its power back.
void resumeFromRestartFile(Chain& chain) {
    // Two signs are awaited before stopping: the restart file is there, and the window has been
    // told about the power. Stopping earlier could catch the job before there is anything to
    // resume from.
    ASSERT_TRUE(waitUntil([&] { return fileExists(chain.run.restartPath()); }, 20s));
    ASSERT_TRUE(chain.run.window().waitFor({NoticeKind::Power, 0, 1}, 5s));
    chain.run.stop();
    ASSERT_TRUE(restartWaits(chain.folder.path())) << "a job stopped without power leaves its file";
    // Portrait is fixed here because the trouble rows convert in classic mode; an order in segment
    // mode would need the mode passed in.
    ASSERT_EQ(chain.run.resume(MachineMode::Portrait), ResumeResult::Started);
    const TransportJob& job = *chain.run.session().job();
    // Resuming must use up the file. The row with two losses relies on this: its second wait for
    // the file would otherwise be satisfied at once by the one left from the first loss.
    EXPECT_FALSE(fileExists(chain.run.restartPath()));
    // The rest must begin and end on whole commands of five bytes. A remainder cut elsewhere would
    // shift every command after the cut.
    EXPECT_EQ(job.commands.size() % 5, 0u);
    // The power comes back only now, when the new transport is already running, so that transport
    // has to get through a time without power before it can send the rest.
    chain.run.sim().restorePower();
    EXPECT_EQ(job.deviceTones, makeToneTable());
}

// Positions are given as command counts worked out from n. Most rows keep the default machine;
// those that need a full buffer or a slow machine set it through their options.
std::vector<TroubleRow> troubleRows() {
    // Makes a plan with a single fault at a share of the job, rounded down: 0.5 of 75 commands is
    // 37, and 1.0 is n itself, the point after the last command. The inner function copies fault,
    // count and share, as it is called long after this one has returned.
    auto once = [](Fault fault, int count, double at) {
        return [=](sim::ControllerSimulator& s, int n) {
            s.inject(fault, count, static_cast<std::int64_t>(at * n));
        };
    };
    // With -1 the power does not come back by itself; the row has to call restorePower, which
    // resumeFromRestartFile does. Without that call the job could not end and waitEnd would run
    // into its timeout.
    auto noPowerUntilRestored = [](sim::SimulatorOptions& o) { o.powerOffMs = -1; };
    return {
        {"no trouble", noOptions, [](sim::ControllerSimulator&, int) {}, nothingDuring},
        {"corrupted answers", noOptions, once(Fault::CorruptAnswer, 3, 0.2), nothingDuring},
        {"short answers", noOptions, once(Fault::ShortAnswer, 2, 0.4), nothingDuring},
        {"lost answers", noOptions, once(Fault::LoseAnswer, 2, 0.6), nothingDuring},
        {"noise and a flood of noise",
         noOptions,
         [](sim::ControllerSimulator& s, int n) {
             // The two kinds of noise are set apart, at 20 and 50 of 100 commands, so the
             // transport has commands in between to recover in.
             s.inject(Fault::GarbageAnswer, 1, n / 5);
             s.inject(Fault::FloodAnswer, 1, n / 2);
         },
         nothingDuring},
        {"controller errors 51 to 54",
         noOptions,
         [](sim::ControllerSimulator& s, int n) {
             // One error at each fifth of the job, at 20, 40, 60 and 80 of 100 commands. The
             // product is formed before the division, so little is lost by rounding: 4 * 54 / 5 is
             // 43, whereas 4 * (54 / 5) would be 40.
             s.inject(Fault::Error51, 1, n / 5);
             s.inject(Fault::Error52, 1, 2 * n / 5);
             s.inject(Fault::Error53, 1, 3 * n / 5);
             s.inject(Fault::Error54, 1, 4 * n / 5);
         },
         nothingDuring},
        {"wait answers", noOptions, once(Fault::WaitAnswer, 3, 0.5), nothingDuring},
        // The late answer arrives while the frame is sent again; the repeat
        // must not be taken twice nor the late answer shift the exchanges.
        {"an answer too late", noOptions, once(Fault::LateAnswer, 1, 0.5), nothingDuring},
        {"an answer too late to a machine with a full buffer",
         [](sim::SimulatorOptions& o) {
             // At 3 ms a command and room for only two, the machine falls behind the transport, so
             // the late answer falls in a time when the buffer is full.
             o.executeMs = 3;
             o.bufferCommands = 2;
         },
         once(Fault::LateAnswer, 1, 0.5), nothingDuring},
        {"two late answers in a row to a machine with a full buffer",
         [](sim::SimulatorOptions& o) {
             o.executeMs = 3;
             o.bufferCommands = 2;
         },
         once(Fault::LateAnswer, 2, 0.5), nothingDuring},
        {"three late answers in a row", noOptions, once(Fault::LateAnswer, 3, 0.3), nothingDuring},
        {"a late answer to the end of the job", noOptions, once(Fault::LateAnswer, 1, 1.0), nothingDuring},
        {"a late answer to the tone table", noOptions,
         [](sim::ControllerSimulator& s, int) { s.inject(Fault::LateAnswer, 1, 0, FaultOn::ToneTable); },
         nothingDuring},
        {"a slow machine with a full buffer",
         [](sim::SimulatorOptions& o) {
             // No fault is planned in this row: the small buffer and the slow execution are the
             // whole trouble.
             o.executeMs = 1;
             o.bufferCommands = 3;
         },
         [](sim::ControllerSimulator&, int) {}, nothingDuring},
        {"impossible executed counts", noOptions,
         [](sim::ControllerSimulator& s, int n) {
             // The first impossible count comes in ordinary running, the second together with a
             // report of lost power, since the two answers may take different ways through the
             // transport.
             s.inject(Fault::WildCount, 1, n / 3);
             s.inject(Fault::WildCountPowerOff, 1, 2 * n / 3);
         },
         nothingDuring},
        {"faults on the polls and the tone table", noOptions,
         [](sim::ControllerSimulator& s, int) {
             // These faults are tied to a kind of frame, not to a command, so their position is 0
             // and n is not needed.
             s.inject(Fault::CorruptAnswer, 1, 0, FaultOn::Poll);
             s.inject(Fault::ShortAnswer, 1, 0, FaultOn::ToneTable);
         },
         nothingDuring},
        {"power lost mid-job and back while the job waits", noOptions, once(Fault::PowerLoss, 1, 0.4), nothingDuring, 1},
        {"power lost twice in one job", noOptions,
         [](sim::ControllerSimulator& s, int n) {
             s.inject(Fault::PowerLoss, 1, n / 4);
             s.inject(Fault::PowerLoss, 1, 3 * n / 4);
         },
         nothingDuring, 2},
        {"power lost with commands still in the machine's buffer",
         [](sim::SimulatorOptions& o) {
             // The delay and the buffer of five let commands pile up in the machine, so the loss
             // strikes while some have been accepted but not yet executed. Those must be sent
             // again, and the executed ones must not.
             o.executeMs = 1;
             o.bufferCommands = 5;
         },
         once(Fault::PowerLoss, 1, 0.5), nothingDuring, 1},
        {"power lost after the last command", noOptions, once(Fault::PowerLoss, 1, 1.0), nothingDuring, 1},
        {"power lost, the job stopped and resumed from the restart file", noPowerUntilRestored,
         once(Fault::PowerLoss, 1, 0.3), resumeFromRestartFile, 1},
        {"power lost twice, each time stopped and resumed from the restart file", noPowerUntilRestored,
         [](sim::ControllerSimulator& s, int n) {
             // Both losses are planned before the start, counted over the whole stream. The second
             // one strikes the resumed job, which carries only the rest of the commands.
             s.inject(Fault::PowerLoss, 1, n / 4);
             s.inject(Fault::PowerLoss, 1, 2 * n / 3);
         },
         [](Chain& chain) {
             resumeFromRestartFile(chain);
             // A failed ASSERT in the helper leaves only the helper. Without this line the second
             // round would start on a job that was not resumed.
             if (::testing::Test::HasFatalFailure()) return;
             resumeFromRestartFile(chain);
         },
         2},
        {"the device vanishes mid-job and comes back", noOptions, once(Fault::Vanish, 1, 0.5), nothingDuring, 0, 1},
        {"pause, then continue",
         [](sim::SimulatorOptions& o) { o.executeMs = 1; },
         [](sim::ControllerSimulator&, int) {},
         [](Chain& chain) {
             // Fifteen is five bytes a command times three, so this is a third of the commands:
             // 300 bytes are 60 commands, and the pause comes after 20.
             const auto third = static_cast<std::size_t>(chain.stream.size() / 15);
             ASSERT_TRUE(waitUntil([&] { return chain.run.sim().executed().size() >= third; }, 20s));
             chain.run.setPaused(true);
             std::this_thread::sleep_for(100ms);  // the frame in flight is finished
             // Counted after the frame in flight has had its time, so anything above this number
             // was sent during the pause.
             const auto held = chain.run.sim().frames().size();
             std::this_thread::sleep_for(150ms);
             EXPECT_EQ(chain.run.sim().frames().size(), held) << "nothing goes out while paused";
             // A job that had already ended would be silent as well; this shows that the silence
             // comes from the pause.
             EXPECT_FALSE(chain.run.session().finished());
             chain.run.setPaused(false);
         }},
    };
}

class PlateChainTrouble : public ::testing::TestWithParam<TroubleRow> {};

// Every row is held to the same result, whatever happened on the way: the executed commands are
// the converted stream and the plate is the grid. Only the expected counts of losses and
// vanishings differ between rows.
TEST_P(PlateChainTrouble, ThePlateIsTheGridAndEveryCommandRanOnce) {
    const TroubleRow& row = GetParam();
    TempDir files;
    const std::string picture = files.write("pattern.bmp", encodeBmp(patternPicture(19, 13)));
    const JobOrder order{picture, 6, 4, kModeClassic, true, true};
    const auto converted = convert(order, files.path());
    ASSERT_TRUE(converted);
    const int n = static_cast<int>(converted->stream.size() / 5);
    // Makes sure that the shares used in the rows fall on different commands with some distance
    // between them: with more than 50 commands a fifth is at least 10.
    ASSERT_GT(n, 50);

    sim::SimulatorOptions options;
    row.machine(options);
    JobRun run(options, 0.02);
    // The faults must be in place before the start, since a fast job could otherwise run past
    // their positions.
    row.plan(run.sim(), n);
    run.start(converted->stream);
    Chain chain{run, converted->stream, run.folder()};
    row.during(chain);
    // A fatal failure inside during only ends that function. Going on would wait up to 30 seconds
    // for a job that may have no power.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run.waitEnd(30s));

    EXPECT_TRUE(run.sim().jobEnded());
    // Shows that the planned trouble really happened; a loss that never struck would otherwise
    // pass as one that was overcome.
    EXPECT_EQ(run.sim().powerLosses(), row.powerLosses);
    EXPECT_EQ(run.sim().vanishings(), row.vanishings);
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(converted->stream))
        << "every command exactly once, in order, as converted";
    EXPECT_EQ(plateAgainstGrid(run.sim().executed(), converted->grid, true), "");
    EXPECT_FALSE(fileExists(run.restartPath())) << "the finished job leaves no restart file";
}

INSTANTIATE_TEST_SUITE_P(Rows, PlateChainTrouble, ::testing::ValuesIn(troubleRows()),
                         [](const ::testing::TestParamInfo<TroubleRow>& info) {
                             // Test names take no spaces or punctuation, so everything but letters
                             // and digits becomes an underscore: "pause, then continue" turns into
                             // pause__then_continue. Names must differ within the suite, so two
                             // descriptions may not differ in punctuation alone.
                             std::string name;
                             for (const char* c = info.param.description; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// ---------------------------------------------------------------- the CLI

// A program copy of its own (Bin with melotir-cli and the reference grays,
// Parameters with the default tone file) so the conversion log and the
// restart file never land in the run tree.
class PlateChainCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests below can rely on the
        // program being there.
        if (!install.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }

    std::string cli() const { return install.cli(); }

    // What the program prints goes into files named after the run, and the .err file is shown when
    // a check fails. Runs that should both stay readable need different names, as resume1 and
    // resume2 have.
    pid_t spawn(const std::vector<std::string>& args, const std::string& name) {
        return spawnProgram(args, files.file(name + ".out"), files.file(name + ".err"));
    }
    // The command line for the same order that convert takes. The correction of 1000,1000 repeats
    // the two values convert passes to FirstPass; with others the program's stream could not be
    // compared with the one made here.
    std::vector<std::string> jobArgs(const std::string& command, const JobOrder& order) const {
        std::vector<std::string> args = {cli(), command, order.picture, "--width", std::to_string(order.widthMm),
                                         "--height", std::to_string(order.heightMm), "--correction", "1000,1000",
                                         "--mode", order.mode == kModeClassic ? "classic" : "segment"};
        if (order.contour) args.push_back("--contour");
        if (order.returnToStart) args.push_back("--return");
        return args;
    }

    ScopedHome home;
    ProgramCopy install;
    TempDir files;
};

TEST_F(PlateChainCli, SendsWhatTheConversionMakesAndThePlateIsTheGrid) {
    const std::string picture = files.write("pattern.bmp", encodeBmp(patternPicture(23, 17)));
    const std::string tree = treePath();
    const JobOrder orders[] = {
        {picture, 5, 4, kModeClassic, true, true},
        {picture, 7, 3, kModeSegment, false, true},
        {tree + "/Pictures/Надпись.bmp", 12, 3, kModeSegment, true, false},
    };
    for (const JobOrder& order : orders) {
        SCOPED_TRACE(order.describe());
        const auto converted = convert(order, files.path());
        ASSERT_TRUE(converted);

        // The program's own reading of the file (QImage) converts to the same stream.
        std::filesystem::remove_all(files.file("sd"));
        // The folder is emptied for each order, so the data read below can only come from this run
        // and not from the order before.
        std::filesystem::create_directories(files.file("sd"));
        auto sd = jobArgs("sd", order);
        sd.insert(sd.end(), {"--out", files.file("sd")});
        ASSERT_EQ(waitExit(spawn(sd, "sd"), 30s), 0) << files.read("sd.err");
        const std::string data = files.read("sd/sd_data.sd");
        // The file holds 80 bytes ahead of the commands and 5 behind them: 100 commands make 80 +
        // 500 + 5 = 585 bytes. The size is checked first because the next line cuts by these
        // offsets.
        ASSERT_EQ(data.size(), 80 + converted->stream.size() + 5);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin() + 80, data.end() - 5), converted->stream)
            << "melotir-cli converts the file as the conversion entry does";

        sim::SimulatorOptions options;
        options.modeAnswer = modeAnswer(order.mode);
        options.linkPath = files.file("controller");
        sim::ControllerSimulator controller(options);
        // The simulator must be running before the program is started, which is given its device
        // path.
        ASSERT_TRUE(controller.start());
        auto send = jobArgs("send", order);
        send.insert(send.end(), {"--port", controller.devicePath(), "--folder", files.path()});
        // Text mode goes with segment conversion, in step with the mode answer set above.
        if (order.mode == kModeSegment) send.push_back("--text");
        ASSERT_EQ(waitExit(spawn(send, "send"), 60s), 0) << files.read("send.err");
        EXPECT_TRUE(controller.jobEnded());
        EXPECT_EQ(withoutSequence(controller.executed()), commandsOf(converted->stream));
        EXPECT_EQ(plateAgainstGrid(controller.executed(), converted->grid, order.returnToStart), "");
        // The 80 leading bytes of the written file are the tone table, so sending and writing to a
        // file must use the same one.
        EXPECT_EQ(controller.lastToneTable(), std::vector<std::uint8_t>(data.begin(), data.begin() + 80));
    }
}

// The machine loses its power once every command has been executed, before
// it has taken the end of the job: the polls while it has no power repeat the
// full count, but the job is over only when the end-of-job frame is taken.
TEST_F(PlateChainCli, PowerLostAfterTheLastCommandEndsOnlyWhenTheEndOfTheJobIsTaken) {
    const std::string picture = files.write("pattern.bmp", encodeBmp(patternPicture(23, 17)));
    const JobOrder order{picture, 5, 4, kModeClassic, false, true};
    const auto converted = convert(order, files.path());
    ASSERT_TRUE(converted);
    const int n = static_cast<int>(converted->stream.size() / 5);

    sim::SimulatorOptions options;
    // Long enough for the program to poll a machine without power several times; then the power
    // returns by itself, as nothing here restores it.
    options.powerOffMs = 1500;
    options.linkPath = files.file("controller");
    sim::ControllerSimulator controller(options);
    ASSERT_TRUE(controller.start());
    // Position n, the full count: with 100 commands the power goes once the hundredth has been
    // executed.
    controller.inject(Fault::PowerLoss, 1, n);
    auto send = jobArgs("send", order);
    send.insert(send.end(), {"--port", controller.devicePath(), "--folder", files.path()});
    EXPECT_EQ(waitExit(spawn(send, "send"), 30s), 0) << files.read("send.err");
    EXPECT_EQ(controller.powerLosses(), 1);
    EXPECT_TRUE(controller.jobEnded()) << "success only once the controller has taken the end of the job";
    EXPECT_EQ(withoutSequence(controller.executed()), commandsOf(converted->stream));
    EXPECT_EQ(plateAgainstGrid(controller.executed(), converted->grid, true), "");
    EXPECT_FALSE(fileExists(files.file("restart")));
}

TEST_F(PlateChainCli, PowerLostTwiceEachTimeInterruptedAndResumedByTheCli) {
    const std::string picture = files.write("pattern.bmp", encodeBmp(patternPicture(23, 17)));
    const JobOrder order{picture, 5, 4, kModeClassic, true, true};
    const auto converted = convert(order, files.path());
    ASSERT_TRUE(converted);
    const int n = static_cast<int>(converted->stream.size() / 5);

    sim::SimulatorOptions options;
    // The power stays away until restorePower is called, so the program cannot finish the job
    // before it is interrupted.
    options.powerOffMs = -1;
    options.linkPath = files.file("controller");
    sim::ControllerSimulator controller(options);
    ASSERT_TRUE(controller.start());
    controller.inject(Fault::PowerLoss, 1, n / 4);
    controller.inject(Fault::PowerLoss, 1, 2 * n / 3);

    // One interruption from start to end: wait for the loss, interrupt the program, see it exit,
    // give the power back. The number of losses is counted over the life of the simulator, so the
    // second call passes 2.
    auto interruptAtPowerLoss = [&](pid_t pid, int losses) {
        // The file alone would not do: in the second round the one from the first loss may still
        // lie there until the resuming program has taken it. The count of losses tells them apart.
        ASSERT_TRUE(waitUntil([&] { return controller.powerLosses() == losses && fileExists(files.file("restart")); },
                              20s))
            << files.read("send.err");
        std::this_thread::sleep_for(300ms);
        ::kill(pid, SIGINT);
        EXPECT_EQ(waitExit(pid, 5s), 1) << "an interrupt stops the job cleanly";
        // Only after the program has exited, so that the interrupted run cannot carry on with the
        // job; the rest is left to the next one.
        controller.restorePower();
    };
    auto send = jobArgs("send", order);
    send.insert(send.end(), {"--port", controller.devicePath(), "--folder", files.path()});
    interruptAtPowerLoss(spawn(send, "send"), 1);
    if (HasFatalFailure()) return;
    // No picture, size or mode is given: everything about the job has to come from the restart
    // file in the folder. The same arguments serve both resumptions.
    const std::vector<std::string> resume = {cli(), "resume", "--port", controller.devicePath(), "--folder",
                                             files.path()};
    interruptAtPowerLoss(spawn(resume, "resume1"), 2);
    if (HasFatalFailure()) return;
    ASSERT_EQ(waitExit(spawn(resume, "resume2"), 30s), 0) << files.read("resume2.err");

    EXPECT_TRUE(controller.jobEnded());
    EXPECT_EQ(controller.xyShift(), 0x32) << "the second loss's nXYShift goes back to the controller";
    // One simulator lives through all three program runs and collects what they had executed, so a
    // command lost or repeated at either seam would show here.
    EXPECT_EQ(withoutSequence(controller.executed()), commandsOf(converted->stream));
    EXPECT_EQ(plateAgainstGrid(controller.executed(), converted->grid, true), "");
    EXPECT_FALSE(fileExists(files.file("restart")));
}

}  // namespace
}  // namespace melotir::test
