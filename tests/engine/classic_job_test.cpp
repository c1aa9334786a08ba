/*
 * Feeds small tone grids to MakeClassicJob and RasterRect and compares the bytes they produce with
 * streams spelled out by hand. A grid becomes a record through workWithGrid, the call runs with
 * scripted prompts that collect its messages, and the stream is read back from the record. The
 * head position in the record ties the steps together: a travel length depends on where the
 * previous run ended. written() has to be read before TakeCmdBuf, which takes the buffer away.
 */
#include "engine/classic_job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixtures.h"
#include "support/scripted_prompts.h"

namespace melotir {
namespace {

using test::Bytes;
using test::commands;
using test::hex;
using test::repeat;
using test::written;
using test::operator+;

using test::kStepDown;
using test::kStepUp;

// Tone 0 is background. Rows 0 and 2 are walked left to right and row 1 right to left, so the grid
// covers both directions and a gap between two runs of one row.
const std::vector<std::vector<int>> kWorkedGrid = {
    {0, 2, 2, 0, 5, 5},
    {0, 0, 3, 3, 3, 0},
    {1, 0, 0, 0, 0, 0},
};

// In the third byte 0x04 is a move right and 0x0C a move left, 0x40 is added when engraving, and
// 0x01 steps down. The head stops past a run, not on its last dot: after dots 4 and 5 of row 0 it
// stands at column 6, so reaching dot 4 of row 1 from the right takes a travel of 1.
const Bytes kWorkedStream = commands({
    {0xFF, 0x00, 0x04, 0x01, 0x00},  // travel right 1 to the run of tone 2
    {0xFF, 0x02, 0x44, 0x02, 0x00},  // engrave dots 1 and 2
    {0xFF, 0x00, 0x04, 0x01, 0x00},  // travel over dot 3
    {0xFF, 0x05, 0x44, 0x02, 0x00},  // engrave dots 4 and 5, reaching the row end
    {0xFF, 0x00, 0x01, 0x01, 0x00},  // step to row 1
    {0xFF, 0x00, 0x0C, 0x01, 0x00},  // travel left over dot 5
    {0xFF, 0x03, 0x4C, 0x03, 0x00},  // engrave dots 4, 3, 2
    {0xFF, 0x00, 0x01, 0x01, 0x00},  // step to row 2
    {0xFF, 0x00, 0x0C, 0x02, 0x00},  // travel left to column 0
    {0xFF, 0x01, 0x44, 0x01, 0x00},  // engrave dot 0
});

// The two flags are copied into the record before the job is made; stream is the complete expected
// output, contour and return included.
struct JobCase {
    const char* what;
    std::vector<std::vector<int>> grid;
    bool contour, returnToStart;
    Bytes stream;
};

TEST(ClassicJob, WritesTheExpectedStreams) {
    // With both options on, the contour goes 6 right, 3 down, 6 left, 3 up and ends at the origin,
    // so the worked stream follows unchanged. That stream leaves the head at column 1 of row 2,
    // hence a return of 1 left and 2 up. A run that reaches the end of its row is followed at once
    // by a step, even on the last row, as the one-column case shows; the single dot at the origin
    // gets none.
    const JobCase cases[] = {
        {"the six by three example without options", kWorkedGrid, false, false, kWorkedStream},
        {"the example with the contour check and the return",
         kWorkedGrid, true, true,
         commands({{0xFF, 0x00, 0x04, 0x06, 0x00}}) + repeat(kStepDown, 3) +
             commands({{0xFF, 0x00, 0x0C, 0x06, 0x00}}) + repeat(kStepUp, 3) + kWorkedStream +
             commands({{0xFF, 0x00, 0x0C, 0x01, 0x00}}) + repeat(kStepUp, 2)},
        {"a single dot at the origin", {{7, 0}, {0, 0}}, false, false,
         commands({{0xFF, 0x07, 0x44, 0x01, 0x00}})},
        {"a full even row is followed by its step, the odd row starts at its right end",
         {{4, 4, 4}, {0, 0, 6}}, false, false,
         commands({{0xFF, 0x04, 0x44, 0x03, 0x00}}) + kStepDown +
             commands({{0xFF, 0x06, 0x4C, 0x01, 0x00}})},
        {"one column alternates direction with a step after every engraved row",
         {{1}, {2}, {3}}, false, false,
         commands({{0xFF, 0x01, 0x44, 0x01, 0x00}}) + kStepDown +
             commands({{0xFF, 0x02, 0x4C, 0x01, 0x00}}) + kStepDown +
             commands({{0xFF, 0x03, 0x44, 0x01, 0x00}}) + kStepDown},
        {"empty rows cost one step each, then one travel move",
         {{0, 9, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 9}}, false, false,
         commands({{0xFF, 0x00, 0x04, 0x01, 0x00}, {0xFF, 0x09, 0x44, 0x01, 0x00}}) +
             // row 3 runs right to left: its last dot is found first
             repeat(kStepDown, 3) +
             commands({{0xFF, 0x00, 0x04, 0x02, 0x00}, {0xFF, 0x09, 0x4C, 0x01, 0x00}})},
        {"an all-background grid writes nothing", {{0, 0}, {0, 0}}, false, false, Bytes{}},
        {"a contour alone is a valid job without the return", {{0, 0}}, true, false,
         commands({{0xFF, 0x00, 0x04, 0x02, 0x00}, {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x00, 0x0C, 0x02, 0x00}, {0xFF, 0x00, 0x03, 0x01, 0x00}})},
        {"a tone the bounds could not place keeps the engrave bit",
         {{16, 16, 0}}, false, false, commands({{0xFF, 0x00, 0x44, 0x02, 0x00}})},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.what);
        TGrawerWork work = test::workWithGrid(c.grid);
        work.bCheckContur = c.contour;
        work.bReturnToStart = c.returnToStart;
        test::ScriptedPrompts prompts;
        ASSERT_TRUE(MakeClassicJob(work, prompts));
        EXPECT_TRUE(prompts.messages.empty());
        // A finished job leaves both options cleared, so a caller that wants them for the next job
        // has to set them again.
        EXPECT_FALSE(work.bCheckContur);
        EXPECT_FALSE(work.bReturnToStart);
        EXPECT_EQ(hex(written(work)), hex(c.stream));
        // Space set aside for the stream is not part of it: the buffer still
        // grows one 100000-byte step at a time.
        EXPECT_EQ(work.nCmdSize, c.stream.empty() ? 0 : kCmdBufStep);
        // The size kept in the record and the real size of the buffer must agree, since commands
        // are written into it by offset.
        EXPECT_EQ(work.pCmdBuf.size(), static_cast<std::size_t>(work.nCmdSize));
        const std::int32_t length = GetJobLength(work);
        const ByteBuffer job = TakeCmdBuf(work);
        EXPECT_EQ(length, static_cast<std::int32_t>(c.stream.size()));
        EXPECT_EQ(hex(job), hex(c.stream));
    }
}

// A return needs the head away from the origin. An all-background grid never moves it, and the
// contour brings it back to (0, 0), so in both cases the whole job fails, and the caller gets
// false without any message to show.
TEST(ClassicJob, FailsSilentlyWhenThereIsNothingToReturnFrom) {
    struct Case {
        const char* what;
        bool contour;
    };
    for (const Case c : {Case{"nothing written", false}, Case{"only the contour written", true}}) {
        SCOPED_TRACE(c.what);
        TGrawerWork work = test::workWithGrid({{0, 0, 0}, {0, 0, 0}});
        work.bCheckContur = c.contour;
        work.bReturnToStart = true;
        test::ScriptedPrompts prompts;
        EXPECT_FALSE(MakeClassicJob(work, prompts));
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST(RasterRect, RefusesAMissingBufferAndRectanglesOffTheGrid) {
    struct Case {
        const char* what;
        bool withBuffer;
        std::int32_t x, y, w, h;
        const char* message;
    };
    const char* outside = "Неожиданная ошибка сегмента изображения (0).";
    // The grid is 4 by 3 dots. In the last case 2 + 0x7FFFFFFF does not fit a signed 32-bit
    // number, so the bounds check must not rely on that plain sum.
    const Case cases[] = {
        {"no grid buffer", false, 0, 0, 4, 3, "Неожиданная ошибка буфер изображения (Buf1) = NULL."},
        {"negative left", true, -1, 0, 2, 1, outside},
        {"no width", true, 0, 0, 0, 1, outside},
        {"past the right edge", true, 3, 0, 2, 1, outside},
        {"negative top", true, 0, -1, 1, 2, outside},
        {"no height", true, 0, 0, 1, 0, outside},
        {"past the bottom edge", true, 0, 2, 1, 2, outside},
        {"overflowing sums", true, 2, 0, 0x7FFFFFFF, 1, outside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGrawerWork work = test::workWithGrid({{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}});
        // Only the dots are dropped; the grid size stays, so the refusal comes from the missing
        // buffer and not from the bounds.
        if (!c.withBuffer) work.Buf1.clear();
        test::ScriptedPrompts prompts;
        EXPECT_FALSE(RasterRect(work, prompts, c.x, c.y, c.w, c.h));
        ASSERT_EQ(prompts.texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(work.nCmdLen, 0);
    }
}

TEST(RasterRect, StartsEveryRectangleLeftToRightFromWhereTheHeadIs) {
    TGrawerWork work = test::workWithGrid({
        {0, 0, 0, 0, 0},
        {0, 0, 0, 3, 0},
        {0, 0, 0, 3, 3},
    });
    // From column 1 of row 0 the head needs one step down and a travel of 2 to reach the dot at
    // column 3. Direction is counted from the rectangle's own first row: grid row 1 is odd, yet it
    // is walked left to right.
    work.nCurX = 1;
    work.nCurY = 0;
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(RasterRect(work, prompts, 3, 1, 2, 2));
    EXPECT_EQ(hex(written(work)),
              hex(kStepDown + commands({{0xFF, 0x00, 0x04, 0x02, 0x00},
                                        {0xFF, 0x03, 0x44, 0x01, 0x00}}) +
                  // row 1 of the rectangle runs right to left from its right edge
                  kStepDown + commands({{0xFF, 0x00, 0x04, 0x01, 0x00},
                                        {0xFF, 0x03, 0x4C, 0x02, 0x00}}) +
                  kStepDown));
    // The second run goes from column 5 back to column 3, the rectangle's left edge. That ends the
    // row and adds a step, so the head finishes on row 3, just below the grid.
    EXPECT_EQ(work.nCurX, 3);
    EXPECT_EQ(work.nCurY, 3);
}

}  // namespace
}  // namespace melotir
