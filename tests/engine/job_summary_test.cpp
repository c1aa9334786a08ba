// The job summary read from a stream and its device tone table: the counts,
// the lengths, the time of every command and of the line-and-machine
// pipeline, the operator's time text, and the rows a job has finished after
// any number of executed commands.

#include "engine/job_summary.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/classic_job.h"
#include "engine/segment_job.h"
#include "engine/stream_replay.h"
#include "engine_fixtures.h"
#include "support/scripted_prompts.h"

namespace melotir {
namespace {

using test::Bytes;
using test::commands;
using test::repeat;
using test::operator+;

// Speed codes 1000, 1100, ..., 2500: every tone's time tells which code was used.
DeviceToneTable distinctCodes() {
    DeviceToneTable table{};
    for (int t = 0; t < kToneCount; ++t) table[static_cast<std::size_t>(t)].vCode = static_cast<std::uint16_t>(1000 + 100 * t);
    return table;
}

// All sixteen tones at one code.
DeviceToneTable sameCode(std::uint16_t code) {
    DeviceToneTable table{};
    for (auto& entry : table) entry.vCode = code;
    return table;
}

double counts(double n) { return n / kToneCountRate; }

// A classic or segment job of a random grid, with the options at random.
struct GeneratedJob {
    ByteBuffer stream;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

GeneratedJob randomJob(std::mt19937& random, bool segment) {
    std::uniform_int_distribution<int> size(1, 30), tone(1, 15), option(0, 1);
    std::bernoulli_distribution dot(0.4);
    for (;;) {
        TGrawerWork work;
        work.MaxRealX = size(random);
        work.MaxRealY = size(random);
        for (int i = 0; i < work.MaxRealX * work.MaxRealY; ++i)
            work.Buf1.push_back(static_cast<std::uint8_t>(dot(random) ? tone(random) : 0));
        work.bCheckContur = option(random) != 0;
        work.bReturnToStart = option(random) != 0;
        test::ScriptedPrompts prompts;
        const bool made = segment ? MakeSegmentJob(work, prompts) : MakeClassicJob(work, prompts);
        if (!made || work.nCmdLen == 0) continue;  // an empty grid: draw again
        GeneratedJob job{TakeCmdBuf(work), work.MaxRealX, work.MaxRealY};
        return job;
    }
}

TEST(JobSummary, TimesEachCommandByTheSpeedCodeOfItsTone) {
    struct Case {
        const char* what;
        Bytes command;
        double seconds;
    };
    const Case cases[] = {
        {"a step down is one dot at tone 0's code", commands({{0xFF, 0x00, 0x01, 0x01, 0x00}}), counts(1000)},
        {"a step up likewise", commands({{0xFF, 0x00, 0x03, 0x01, 0x00}}), counts(1000)},
        {"travel right runs at tone 0's code", commands({{0xFF, 0x00, 0x04, 0x2C, 0x01}}), counts(300 * 1000)},
        {"travel left likewise", commands({{0xFF, 0x00, 0x0C, 0x02, 0x00}}), counts(2 * 1000)},
        {"engraving right runs at its tone's code", commands({{0xFF, 0x05, 0x44, 0x03, 0x00}}), counts(3 * 1500)},
        {"engraving left likewise", commands({{0xFF, 0x0F, 0x4C, 0x00, 0x01}}), counts(256 * 2500)},
        {"the longest move", commands({{0xFF, 0x01, 0x44, 0xFF, 0xFF}}), counts(65535.0 * 1100)},
        {"a tone the engine writes as 0 engraves at tone 0's code", commands({{0xFF, 0x00, 0x44, 0x04, 0x00}}),
         counts(4 * 1000)},
        {"a tone above 15 is taken as tone 0", commands({{0xFF, 0x10, 0x44, 0x04, 0x00}}), counts(4 * 1000)},
        {"a code the engine never writes takes no time", commands({{0xFF, 0x00, 0x05, 0x01, 0x00}}), 0.0},
        {"the sequence byte is not looked at", commands({{0xA7, 0x00, 0x01, 0x01, 0x00}}), counts(1000)},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(CommandMachineSeconds(c.command.data(), distinctCodes()), c.seconds) << c.what;
    }
}

TEST(JobSummary, CountsCommandsLengthsAndEngravedRowsInMillimetresOfThisMachine) {
    // A 10 x 4 grid with the contour, two engraved runs on row 1, one on row
    // 2 (going left), and the way back to the start.
    const Bytes contour = commands({{0xFF, 0x00, 0x04, 0x0A, 0x00}}) + repeat(test::kStepDown, 4) +
                          commands({{0xFF, 0x00, 0x0C, 0x0A, 0x00}}) + repeat(test::kStepUp, 4);
    const Bytes body = test::kStepDown + commands({{0xFF, 0x03, 0x44, 0x04, 0x00},   // 0..3
                                                   {0xFF, 0x00, 0x04, 0x02, 0x00},   // 4..5 travel
                                                   {0xFF, 0x07, 0x44, 0x03, 0x00}}) +  // 6..8
                       test::kStepDown + commands({{0xFF, 0x02, 0x4C, 0x05, 0x00}}) +  // 8..4
                       commands({{0xFF, 0x00, 0x0C, 0x04, 0x00}}) + repeat(test::kStepUp, 2);
    const Bytes stream = contour + body;
    const JobGrid grid{10, 4, 900, 1100};
    const JobSummary summary = SummarizeJob(stream, grid, distinctCodes());

    EXPECT_EQ(summary.grid.width, 10);
    EXPECT_EQ(summary.grid.height, 4);
    EXPECT_DOUBLE_EQ(summary.widthMm, 10 * 0.18);  // a dot is correction / 5000 mm
    EXPECT_DOUBLE_EQ(summary.heightMm, 4 * 0.22);
    EXPECT_EQ(summary.commands, 19);
    EXPECT_EQ(summary.bytes, 95);
    EXPECT_EQ(summary.engravedDots, 4 + 3 + 5);
    EXPECT_EQ(summary.travelDots, 10 + 10 + 2 + 4);
    EXPECT_EQ(summary.ySteps, 4 + 4 + 2 + 2);
    EXPECT_DOUBLE_EQ(summary.engravedMm, 12 * 0.18);
    EXPECT_DOUBLE_EQ(summary.travelMm, 26 * 0.18 + 12 * 0.22);
    EXPECT_EQ(summary.rows, 2);
    EXPECT_NEAR(summary.machineSeconds, counts(12 * 1000 + 26 * 1000 + 4 * 1300 + 3 * 1700 + 5 * 1200), 1e-12);
    EXPECT_DOUBLE_EQ(summary.lineFloorSeconds, 19 * 0.025);
}

TEST(JobSummary, AStreamCutInsideACommandCountsOnlyWholeCommands) {
    const Bytes stream = commands({{0xFF, 0x01, 0x44, 0x02, 0x00}}) + Bytes{0xFF, 0x00, 0x01};
    const JobSummary summary = SummarizeJob(stream, JobGrid{4, 1}, distinctCodes());
    EXPECT_EQ(summary.bytes, 8);
    EXPECT_EQ(summary.commands, 1);
    EXPECT_EQ(summary.engravedDots, 2);
    EXPECT_EQ(summary.ySteps, 0);
}

TEST(JobSummary, FastCommandsGoAtTheLineRate) {
    // Every command is done long before the next frame arrives, so each one
    // costs one exchange; only the first answer (nothing executed yet) costs
    // the transport its 5 ms, and after the last command one more exchange
    // sees it executed before the end-of-job frame.
    for (const int n : {1, 2, 50, 1000}) {
        const Bytes stream = repeat(test::kStepDown, n);
        const JobSummary summary = SummarizeJob(stream, JobGrid{1, n}, sameCode(229));
        const double expected = kJobStartSeconds + 1.0 + 0.030 + (n - 1) * 0.025 + 0.025 + 0.025;
        EXPECT_NEAR(summary.seconds, expected, 1e-9) << n << " commands";
        EXPECT_GE(summary.seconds, kJobStartSeconds + summary.lineFloorSeconds);
    }
}

TEST(JobSummary, SlowCommandsGoAtTheMachinesPaceBackToBack) {
    // One second per command: the line keeps the buffer full, the machine
    // never waits. The job ends with the first exchange after the last
    // command is done (the transport polls every 30 ms meanwhile) and the
    // end-of-job frame.
    const std::uint16_t code = 17280;  // 0.1 s per dot
    const Bytes stream = repeat(commands({{0xFF, 0x01, 0x44, 0x0A, 0x00}}), 40);
    for (const double speedUp : {1.0, 4.0, 10.0}) {
        JobTiming timing;
        timing.machineSpeedUp = speedUp;
        const JobSummary summary = SummarizeJob(stream, JobGrid{400, 1}, sameCode(code), timing);
        const double machine = 40 * counts(10.0 * code) / speedUp;
        EXPECT_NEAR(summary.machineSeconds, 40 * counts(10.0 * code), 1e-9);
        const double firstArrival = kJobStartSeconds + 1.0 + 10 * kLineByteSeconds;
        EXPECT_GE(summary.seconds, firstArrival + machine + 0.025) << speedUp;
        EXPECT_LE(summary.seconds, firstArrival + machine + 0.030 + 0.025 + 0.025) << speedUp;
    }
}

TEST(JobSummary, AFullBufferHoldsTheLineWithWaitAnswers) {
    // Commands of 100 ms with a buffer of one: each next frame is answered
    // "wait" until the command before it is done; the retries come every
    // 55 ms, so a command is taken at the first retry after that.
    const std::uint16_t code = 17280;  // 0.1 s per dot
    const Bytes stream = repeat(commands({{0xFF, 0x01, 0x44, 0x01, 0x00}}), 3);
    JobTiming timing;
    timing.bufferCommands = 1;
    const JobSummary summary = SummarizeJob(stream, JobGrid{3, 1}, sameCode(code), timing);
    // Exchanges from the first data frame: 30 ms (taken, nothing done yet);
    // wait answers until the first command is done 100 ms after its arrival:
    // two retries of 55 ms, taken on the third frame (executed 1, no pause);
    // the same for the third command; then polls of 30 ms until it is done,
    // one exchange that sees it, the end-of-job frame.
    const double frame = 10 * kLineByteSeconds;
    const double d = counts(code);
    double t = 0.030;                       // first frame, taken at `frame`
    double done = frame + d;                // first command done
    auto takeAfterWaits = [&](double& now) {
        while (now + frame < done) now += 0.055;
        const double arrival = now + frame;
        now += 0.025;  // taken, and the answer shows one more executed
        done = arrival + d;
    };
    takeAfterWaits(t);
    takeAfterWaits(t);
    while (t + frame < done) t += 0.030;
    t += 0.025 + 0.025;
    EXPECT_NEAR(summary.seconds, kJobStartSeconds + 1.0 + t, 1e-9);
}

TEST(JobSummary, AnEmptyStreamIsThePositionFrameAndTheEndOfTheJob) {
    const JobSummary summary = SummarizeJob({}, JobGrid{5, 5}, distinctCodes());
    EXPECT_EQ(summary.commands, 0);
    EXPECT_EQ(summary.rows, 0);
    EXPECT_DOUBLE_EQ(summary.seconds, kJobStartSeconds + 0.025);
}

TEST(JobSummary, TheEstimateNeverBeatsEitherStageAndFollowsTheMachineAndTheBuffer) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> codeOf(229, 20000);
    for (int round = 0; round < 200; ++round) {
        const GeneratedJob job = randomJob(random, round % 2 == 1);
        DeviceToneTable tones{};
        for (auto& entry : tones) entry.vCode = static_cast<std::uint16_t>(codeOf(random));
        const JobGrid grid{job.width, job.height};
        const JobSummary base = SummarizeJob(job.stream, grid, tones);
        const double start = kJobStartSeconds + 1.0;
        ASSERT_GE(base.seconds, start + base.lineFloorSeconds) << round;
        ASSERT_GE(base.seconds, start + base.machineSeconds) << round;

        JobTiming faster;
        faster.machineSpeedUp = 3.0;
        const JobSummary sped = SummarizeJob(job.stream, grid, tones, faster);
        ASSERT_LE(sped.seconds, base.seconds + 1e-9) << round;
        ASSERT_GE(sped.seconds, start + base.machineSeconds / 3.0) << round;
        ASSERT_GE(sped.seconds, start + base.lineFloorSeconds) << round;

        // A machine's learned factor slows its stage alone, as a speed-up
        // below 1 does; the line's share stays.
        JobTiming slower;
        slower.machineFactor = 1.3;
        JobTiming slowerBySpeedUp;
        slowerBySpeedUp.machineSpeedUp = 1.0 / 1.3;
        const JobSummary learned = SummarizeJob(job.stream, grid, tones, slower);
        // (Within a wait cycle: a frame arriving within a rounding error of
        // the machine's room may count as before or after it.)
        ASSERT_NEAR(learned.seconds, SummarizeJob(job.stream, grid, tones, slowerBySpeedUp).seconds, 0.056)
            << round;
        ASSERT_GE(learned.seconds, base.seconds - 1e-9) << round;
        ASSERT_EQ(learned.machineSeconds, base.machineSeconds) << "the model's own machine time" << round;

        JobTiming small;
        small.bufferCommands = 1;
        ASSERT_GE(SummarizeJob(job.stream, grid, tones, small).seconds, base.seconds - 1e-9) << round;
    }
}

TEST(JobSummary, TellsTheOperatorTheTimeInHoursMinutesOrSeconds) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {-3.0, "Оценка времени: 0 с"},
        {0.0, "Оценка времени: 0 с"},
        {59.4, "Оценка времени: 59 с"},
        {59.6, "Оценка времени: 1 мин 0 с"},
        {245.0, "Оценка времени: 4 мин 5 с"},
        {3599.4, "Оценка времени: 59 мин 59 с"},
        {3599.6, "Оценка времени: 1 ч 0 мин"},
        {11520.0, "Оценка времени: 3 ч 12 мин"},
        {11549.0, "Оценка времени: 3 ч 12 мин"},
        {11551.0, "Оценка времени: 3 ч 13 мин"},
        {100.0 * 3600, "Оценка времени: 100 ч 0 мин"},
    };
    for (const auto& c : cases) EXPECT_EQ(EstimateText(c.seconds), c.text) << c.seconds;
}

TEST(JobRowProgress, RowsAreDoneExactlyWhenTheReplaySoFarHoldsTheirFinalEngraving) {
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        const GeneratedJob job = randomJob(random, round % 2 == 1);
        const JobRowProgress progress(job.stream, job.height);
        const StreamReplay whole = ReplayStream(job.stream, job.width, job.height);
        const std::size_t width = static_cast<std::size_t>(job.width);
        std::int64_t engravedRows = 0;
        for (std::int32_t y = 0; y < job.height; ++y) {
            const auto row = whole.passes.begin() + static_cast<std::ptrdiff_t>(y * width);
            engravedRows += std::any_of(row, row + static_cast<std::ptrdiff_t>(width), [](auto p) { return p != 0; });
        }
        ASSERT_EQ(progress.rows(), engravedRows) << round;

        StreamReplay partial = MakeStreamReplay(job.width, job.height);
        const std::int64_t total = static_cast<std::int64_t>(job.stream.size() / 5);
        for (std::int64_t executed = 0; executed <= total; ++executed) {
            if (executed > 0) ReplayCommand(partial, job.stream.data() + 5 * (executed - 1));
            ASSERT_EQ(progress.headRowAfter(executed), partial.head.y) << round << " after " << executed;
            std::int64_t done = 0;
            for (std::int32_t y = 0; y < job.height; ++y) {
                const std::size_t from = static_cast<std::size_t>(y) * width;
                bool hasEngraving = false, complete = true;
                for (std::size_t x = 0; x < width; ++x) {
                    hasEngraving = hasEngraving || whole.passes[from + x] != 0;
                    complete = complete && partial.passes[from + x] == whole.passes[from + x];
                }
                ASSERT_EQ(progress.rowDone(y, executed), hasEngraving && complete)
                    << round << " row " << y << " after " << executed;
                done += hasEngraving && complete;
            }
            ASSERT_EQ(progress.rowsDone(executed), done) << round << " after " << executed;
        }
    }
}

TEST(JobRowProgress, RowsWithNothingToEngraveAndRowsOffTheGridAreNeverDone) {
    // Row 0 engraved, row 1 passed over, row 2 engraved, then back up.
    const Bytes stream = commands({{0xFF, 0x04, 0x44, 0x02, 0x00}}) + repeat(test::kStepDown, 2) +
                         commands({{0xFF, 0x09, 0x4C, 0x02, 0x00}}) + repeat(test::kStepUp, 2);
    const JobRowProgress progress(stream, 3);
    EXPECT_EQ(progress.rowDoneAfter(0), 1);
    EXPECT_EQ(progress.rowDoneAfter(1), -1);
    EXPECT_EQ(progress.rowDoneAfter(2), 4);
    EXPECT_EQ(progress.rowDoneAfter(-1), -1);
    EXPECT_EQ(progress.rowDoneAfter(3), -1);
    EXPECT_FALSE(progress.rowDone(1, 6));
    EXPECT_EQ(progress.rowsDone(0), 0);
    EXPECT_EQ(progress.rowsDone(3), 1);
    EXPECT_EQ(progress.rowsDone(6), 2);
    EXPECT_EQ(progress.headRowAfter(0), 0);
    EXPECT_EQ(progress.headRowAfter(3), 2);
    EXPECT_EQ(progress.headRowAfter(6), 0);
    EXPECT_EQ(progress.headRowAfter(100), 0);
}

}  // namespace
}  // namespace melotir
