// The segment job played back as the machine would run it: every engraved
// dot of the grid exactly once at its tone, nothing else, the head always on
// the grid, and back at the origin when asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/segment_job.h"
#include "engine/stream_replay.h"
#include "support/scripted_prompts.h"

namespace melotir {
namespace {

struct Shape {
    const char* what;
    int maxSide;
    int blankPercent;  // chance that a row or column band is left blank
    int dotPercent;    // density of dots elsewhere
};

// Draws the size first, then the blank bands, then the dots, all from the caller's generator, so a
// fixed seed repeats the same run of grids. The result is row-major, width * height bytes, 0 for
// no dot and 1..15 for a tone; width and height are set here for the caller.
std::vector<std::uint8_t> randomGrid(std::mt19937& rng, const Shape& shape, int& width, int& height) {
    std::uniform_int_distribution<int> side(1, shape.maxSide), percent(0, 99), tone(1, 15);
    width = side(rng);
    height = side(rng);
    std::vector<bool> blankRow(static_cast<std::size_t>(height)), blankColumn(static_cast<std::size_t>(width));
    // percent draws 0..99, so a chance of 35 is met by the draws 0..34 and a chance of 0 never
    // blanks a band.
    for (std::size_t y = 0; y < blankRow.size(); ++y) blankRow[y] = percent(rng) < shape.blankPercent;
    for (std::size_t x = 0; x < blankColumn.size(); ++x) blankColumn[x] = percent(rng) < shape.blankPercent;
    std::vector<std::uint8_t> grid(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (!blankRow[static_cast<std::size_t>(y)] && !blankColumn[static_cast<std::size_t>(x)] &&
                percent(rng) < shape.dotPercent)
                grid[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                    static_cast<std::uint8_t>(tone(rng));
    return grid;
}

TEST(SegmentReplay, EngravesExactlyTheGridAndStaysOnIt) {
    const Shape shapes[] = {
        {"text-like: many blank rows and columns", 60, 35, 80},
        {"sparse dots", 40, 0, 5},
        {"dense picture", 30, 5, 95},
        {"thin strips", 3, 20, 60},
    };
    std::mt19937 rng(1234);
    for (const auto& shape : shapes) {
        // The two low bits of the round choose the options, so 400 rounds give each of the four
        // combinations 100 times per shape: round 3 has both on, round 4 neither.
        for (int round = 0; round < 400; ++round) {
            int width = 0, height = 0;
            TGrawerWork work;
            work.Buf1 = randomGrid(rng, shape, width, height);
            work.MaxRealX = width;
            work.MaxRealY = height;
            work.bCheckContur = (round & 1) != 0;
            work.bReturnToStart = (round & 2) != 0;
            const bool anyDot = std::any_of(work.Buf1.begin(), work.Buf1.end(), [](auto t) { return t != 0; });
            // Copied before the job is made: MakeSegmentJob takes the work by reference, and the
            // replay must be held against the input.
            const std::vector<std::uint8_t> grid = work.Buf1;

            test::ScriptedPrompts prompts;
            const bool ok = MakeSegmentJob(work, prompts);
            // A grid without a dot must be refused and any other accepted; a refused one leaves no
            // stream to replay.
            ASSERT_EQ(ok, anyDot) << shape.what << " round " << round;
            if (!ok) continue;

            const ByteBuffer stream = TakeCmdBuf(work);
            const StreamReplay replay = ReplayStream(stream, width, height);
            ASSERT_EQ(replay.faultCount, 0) << shape.what << " round " << round;
            // Equal tones would not show a dot engraved twice at the same tone, so the passes are
            // counted as well.
            ASSERT_EQ(replay.tones, grid) << shape.what << " round " << round;
            for (std::size_t i = 0; i < grid.size(); ++i)
                ASSERT_EQ(replay.passes[i], grid[i] != 0 ? 1 : 0) << shape.what << " dot " << i;
            if ((round & 2) != 0) {
                EXPECT_EQ(replay.head, (HeadPoint{0, 0})) << shape.what;
            }
        }
    }
}

}  // namespace
}  // namespace melotir
