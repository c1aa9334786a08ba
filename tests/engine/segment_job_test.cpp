/*
 * Checks the segment mode, which cuts a grid of tones into bands of rows and each band into
 * segments of columns, and engraves the segments one after another. Grids become a work record,
 * the generator fills its command buffer, and the tests compare that buffer, the operator messages
 * and the result with hand-written streams or with a plain reference generator in the namespace
 * literal. The reference searches dot by dot but calls the engine for the contour, the raster of a
 * rectangle and the way back, so it is independent only in its searches and passes. Hand-written
 * streams pin the bytes themselves.
 */
#include "engine/segment_job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/classic_job.h"
#include "engine_fixtures.h"
#include "support/scripted_prompts.h"

namespace melotir {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Grid = std::vector<std::vector<int>>;  // rows of tones

// Lays the rows end to end, so dot (x, y) lands at y * MaxRealX + x. The width is taken from the
// first row alone, so every row must have that length.
TGrawerWork workOf(const Grid& grid) {
    TGrawerWork work;
    work.MaxRealY = static_cast<std::int32_t>(grid.size());
    work.MaxRealX = grid.empty() ? 0 : static_cast<std::int32_t>(grid[0].size());
    for (const auto& row : grid)
        for (int tone : row) work.Buf1.push_back(static_cast<std::uint8_t>(tone));
    return work;
}

// Cuts the buffer to the job's length, with a negative length counted as zero. The length is read
// after the buffer has been taken, so GetJobLength must still answer for the finished job at that
// point.
Bytes streamOf(TGrawerWork& work) {
    ByteBuffer taken = TakeCmdBuf(work);
    taken.resize(static_cast<std::size_t>(GetJobLength(work) > 0 ? GetJobLength(work) : 0));
    return taken;
}

using test::commands;

// The searches and passes exactly as the segment mode is defined: every
// search scans its rectangle from the start. The generator must give the
// same stream, the same messages and the same result.
namespace literal {

// Has no bounds check of its own: both searches refuse a rectangle that leaves the grid before
// they read a dot.
std::uint8_t dot(const TGrawerWork& w, int x, int y) {
    return w.Buf1[static_cast<std::size_t>(y) * static_cast<std::size_t>(w.MaxRealX) +
                  static_cast<std::size_t>(x)];
}

// Returns the row just past the first block of rows with dots, counting blank rows before the
// block as part of it. An entirely blank rectangle gives back y itself, and one that is empty or
// leaves the grid gives -1. With rows blank, dotted, blank and y = 0 the answer is 2.
std::int32_t searchRows(const TGrawerWork& w, int x, int y, int wd, int h) {
    if (x < 0 || wd <= 0 || x + wd > w.MaxRealX || y < 0 || h <= 0 || y + h > w.MaxRealY) return -1;
    bool inside = false;
    for (int r = y; r < y + h; ++r) {
        bool any = false;
        for (int c = x; c < x + wd; ++c) any = any || dot(w, c, r) != 0;
        if (!inside) {
            if (any) inside = true;
        } else if (!any) {
            return r;
        }
    }
    return inside ? y + h : y;
}

// The same search turned by a quarter. Only the h rows of the band are looked at, so a column that
// is blank here ends the segment even if it has dots in another band.
std::int32_t searchColumns(const TGrawerWork& w, int x, int y, int wd, int h) {
    if (x < 0 || wd <= 0 || x + wd > w.MaxRealX || y < 0 || h <= 0 || y + h > w.MaxRealY) return -1;
    bool inside = false;
    for (int c = x; c < x + wd; ++c) {
        bool any = false;
        for (int r = y; r < y + h; ++r) any = any || dot(w, c, r) != 0;
        if (!inside) {
            if (any) inside = true;
        } else if (!any) {
            return c;
        }
    }
    return inside ? x + wd : x;
}

// Walks the bands from top to bottom and the segments of each from left to right. Every search
// starts where the last block ended, so the blank line that closed one block becomes the leading
// line of the next.
bool segmentPasses(TGrawerWork& w, OperatorPrompts& prompts) {
    int y0 = 0;
    while (y0 < w.MaxRealY) {
        const int y1 = searchRows(w, 0, y0, w.MaxRealX, w.MaxRealY - y0);
        // Zero can only come back when the search began at row 0 and found no dot, so the whole
        // grid is blank. This must be tested before the y1 == y0 case below, which would otherwise
        // treat a blank grid as a finished one.
        if (y1 == 0) {
            prompts.error("Нет точек для гравировки.");
            return false;
        }
        // Only blank rows are left under the last band; moving y0 to the end stops the loop, which
        // would otherwise repeat the same search forever.
        if (y1 == y0) {
            y0 = w.MaxRealY;
            continue;
        }
        int x0 = 0;
        while (x0 < w.MaxRealX) {
            const int nX1 = searchColumns(w, x0, y0, w.MaxRealX - x0, y1 - y0);
            // A band with y1 > y0 holds at least one dot, so the first column search moves past
            // column 0 and this branch is not expected to run.
            if (nX1 == 0) {
                prompts.error("Program logic error (SearchSegBlackYLine - nX1 = 0).");
                return false;
            }
            if (nX1 == x0) {
                x0 = w.MaxRealX;
            } else {
                if (!RasterRect(w, prompts, x0, y0, nX1 - x0, y1 - y0)) return false;
                x0 = nX1;
            }
        }
        y0 = y1;
    }
    // Reached with no commands when the grid has no rows or no columns. Without columns the search
    // gives -1, y0 becomes -1, the next search gives -1 again, and the y1 == y0 case ends the
    // loop.
    if (w.nCmdLen == 0) {
        prompts.error("Нет точек для гравировки.");
        return false;
    }
    return true;
}

// The contour comes first and the way back last, since all three append to one buffer and move the
// same head. Each option is cleared before its step runs, and a failed step ends the job with the
// commands written so far still in the buffer.
bool makeSegmentJob(TGrawerWork& w, OperatorPrompts& prompts) {
    if (w.bCheckContur) {
        w.bCheckContur = false;
        if (!TraceContur(w, prompts)) return false;
    }
    if (!segmentPasses(w, prompts)) return false;
    if (w.bReturnToStart) {
        w.bReturnToStart = false;
        if (!GoToStart(w, prompts)) return false;
    }
    return true;
}

}  // namespace literal

// Text-like grids: lines of "letters" of random width and tone with blank
// gaps of 0..3 rows or columns, sometimes noise, sometimes nothing at all.
Grid randomTextGrid(std::mt19937& rng) {
    std::uniform_int_distribution<int> size(1, 48);
    const int width = size(rng), height = size(rng);
    Grid grid(static_cast<std::size_t>(height), std::vector<int>(static_cast<std::size_t>(width), 0));
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> tone(1, 15);
    // The 100 values fall evenly on four styles: 0 is scattered dots, 1 is text that is blank one
    // time in five, 2 and 3 are text.
    const int style = percent(rng) % 4;
    if (style == 0) {  // scattered dots of any density
        const int density = percent(rng);
        for (auto& row : grid)
            for (int& t : row)
                if (percent(rng) < density) t = tone(rng);
        return grid;
    }
    if (style == 1 && percent(rng) < 20) return grid;  // blank
    int y = std::uniform_int_distribution<int>(0, 3)(rng);
    while (y < height) {
        const int lineHeight = std::uniform_int_distribution<int>(1, 6)(rng);
        int x = std::uniform_int_distribution<int>(0, 3)(rng);
        while (x < width) {
            const int letterWidth = std::uniform_int_distribution<int>(1, 5)(rng);
            // Letters are clipped at the grid's edge, and about three dots in ten stay blank, so
            // some letters fall apart into several segments or bands. A gap of 0 does the opposite
            // and joins neighbours.
            for (int r = y; r < std::min(height, y + lineHeight); ++r)
                for (int c = x; c < std::min(width, x + letterWidth); ++c)
                    if (percent(rng) < 70) grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = tone(rng);
            x += letterWidth + std::uniform_int_distribution<int>(0, 3)(rng);
        }
        y += lineHeight + std::uniform_int_distribution<int>(0, 3)(rng);
    }
    return grid;
}

TEST(SegmentJob, WorkedExampleOfTwoBands) {
    const Grid grid = {
        {0, 3, 3, 0, 0, 3, 0},
        {0, 3, 0, 0, 3, 3, 0},
        {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 3, 3, 3, 0, 0},
        {0, 0, 0, 0, 0, 0, 0},
    };
    TGrawerWork work = workOf(grid);
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(MakeSegmentJob(work, prompts));
    EXPECT_TRUE(prompts.messages.empty());
    // A command is a sequence byte, the tone, the code and a count with its low byte first. The
    // bands are rows 0..1 and 2..3. The first splits into columns 0..2 and 3..5, so the head
    // climbs one row between them; the second is the single segment 0..4, with blank row 2 crossed
    // by a step down.
    EXPECT_EQ(streamOf(work), commands({
                                  {0xFF, 0x00, 0x04, 0x01, 0x00},
                                  {0xFF, 0x03, 0x44, 0x02, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x0C, 0x01, 0x00},
                                  {0xFF, 0x03, 0x4C, 0x01, 0x00},
                                  {0xFF, 0x00, 0x03, 0x01, 0x00},
                                  {0xFF, 0x00, 0x04, 0x04, 0x00},
                                  {0xFF, 0x03, 0x44, 0x01, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x03, 0x4C, 0x02, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x04, 0x01, 0x00},
                                  {0xFF, 0x03, 0x4C, 0x03, 0x00},
                              }));
}

TEST(SegmentJob, SameStreamMessagesAndResultAsTheRescanningSearches) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 3000; ++round) {
        const Grid grid = randomTextGrid(rng);
        // The two low bits of the round number run through all four pairs of options.
        const bool contour = (round & 1) != 0, back = (round & 2) != 0;
        TGrawerWork fast = workOf(grid), slow = workOf(grid);
        fast.bCheckContur = slow.bCheckContur = contour;
        fast.bReturnToStart = slow.bReturnToStart = back;
        test::ScriptedPrompts fastPrompts, slowPrompts;
        const bool fastOk = MakeSegmentJob(fast, fastPrompts);
        const bool slowOk = literal::makeSegmentJob(slow, slowPrompts);
        ASSERT_EQ(fastOk, slowOk) << "round " << round;
        ASSERT_EQ(fastPrompts.texts(), slowPrompts.texts()) << "round " << round;
        ASSERT_EQ(fast.nCmdLen, slow.nCmdLen) << "round " << round;
        // Only the first nCmdLen bytes are the job; the buffer may be longer. Refused rounds are
        // compared too, including any contour written before the refusal.
        ASSERT_EQ(Bytes(fast.pCmdBuf.begin(), fast.pCmdBuf.begin() + fast.nCmdLen),
                  Bytes(slow.pCmdBuf.begin(), slow.pCmdBuf.begin() + slow.nCmdLen))
            << "round " << round;
        ASSERT_EQ(fast.nCurX, slow.nCurX);
        ASSERT_EQ(fast.nCurY, slow.nCurY);
    }
}

TEST(SegmentJob, AFullGridIsOneSegmentAndEngravesAsTheClassicJob) {
    std::mt19937 rng(7);
    // Tones start at 1, so no row or column is blank and both searches run to the far edge, giving
    // one rectangle of 13 x 9.
    Grid grid(9, std::vector<int>(13));
    for (auto& row : grid)
        for (int& t : row) t = std::uniform_int_distribution<int>(1, 15)(rng);
    TGrawerWork segment = workOf(grid), classic = workOf(grid);
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(MakeSegmentJob(segment, prompts));
    ASSERT_TRUE(MakeClassicJob(classic, prompts));
    EXPECT_EQ(streamOf(segment), streamOf(classic));
}

TEST(SegmentJob, ADotInTheLastRowAndColumnIsReachedFromRowZero) {
    Grid grid(4, std::vector<int>(5, 0));
    grid[3][4] = 9;
    TGrawerWork work = workOf(grid);
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(MakeSegmentJob(work, prompts));
    // One band from row 0, one segment from column 0: even rows run left to
    // right, so row 3 runs right to left and the dot is met at once.
    EXPECT_EQ(streamOf(work), commands({
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x01, 0x01, 0x00},
                                  {0xFF, 0x00, 0x04, 0x05, 0x00},
                                  {0xFF, 0x09, 0x4C, 0x01, 0x00},
                              }));
}

// The last row of a segment may be followed by one more step down: here it is when the run ends at
// column 0. That is why the second segment of the second case opens with two steps up for a band
// of two rows, where the worked example, whose run stops at column 1, needs one.
TEST(SegmentJob, BlankColumnsSplitWordsAndLettersIntoSegments) {
    struct Case {
        const char* what;
        Grid grid;
        Bytes stream;
    } cases[] = {
        {"two words without a gap are one segment",
         {{1, 1, 2, 2}, {1, 1, 2, 2}},
         commands({{0xFF, 0x01, 0x44, 0x02, 0x00},
                   {0xFF, 0x02, 0x44, 0x02, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x02, 0x4C, 0x02, 0x00},
                   {0xFF, 0x01, 0x4C, 0x02, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00}})},
        {"one blank column makes two segments, each engraved whole",
         {{1, 0, 2}, {1, 0, 2}},
         commands({{0xFF, 0x01, 0x44, 0x01, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x01, 0x4C, 0x01, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x00, 0x03, 0x01, 0x00},
                   {0xFF, 0x00, 0x03, 0x01, 0x00},
                   {0xFF, 0x00, 0x04, 0x02, 0x00},
                   {0xFF, 0x02, 0x44, 0x01, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x02, 0x4C, 0x01, 0x00}})},
    };
    for (auto& c : cases) {
        TGrawerWork work = workOf(c.grid);
        test::ScriptedPrompts prompts;
        ASSERT_TRUE(MakeSegmentJob(work, prompts)) << c.what;
        EXPECT_EQ(streamOf(work), c.stream) << c.what;
    }
}

// After the contour check the buffer already holds commands, so an empty buffer cannot be the only
// sign of a blank grid. The grid without columns has an empty Buf1 as well, yet must get this
// message and not the one for a missing image buffer.
TEST(SegmentJob, NothingToEngraveIsRefused) {
    struct Case {
        const char* what;
        Grid grid;
        bool contour;
    } cases[] = {
        {"blank grid", Grid(3, std::vector<int>(4, 0)), false},
        {"blank grid after the contour check", Grid(3, std::vector<int>(4, 0)), true},
        {"grid without columns", Grid(3, std::vector<int>{}), false},
    };
    for (auto& c : cases) {
        TGrawerWork work = workOf(c.grid);
        work.bCheckContur = c.contour;
        test::ScriptedPrompts prompts;
        EXPECT_FALSE(MakeSegmentJob(work, prompts)) << c.what;
        EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Нет точек для гравировки."}) << c.what;
        EXPECT_EQ(prompts.messages.at(0).icon, PromptIcon::Error);
    }
    // The classic job engraves nothing and succeeds on the same blank grid.
    TGrawerWork classic = workOf(Grid(3, std::vector<int>(4, 0)));
    test::ScriptedPrompts prompts;
    EXPECT_TRUE(MakeClassicJob(classic, prompts));
    EXPECT_EQ(classic.nCmdLen, 0);
}

// The size promises 200 dots while Buf1 is empty, so the generator has to notice this before its
// first read.
TEST(SegmentJob, MissingGridIsReportedNotRead) {
    TGrawerWork work;
    work.MaxRealX = 20;
    work.MaxRealY = 10;
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(MakeSegmentJob(work, prompts));
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Неожиданная ошибка буфер изображения (Buf1) = NULL."});
}

TEST(SegmentSearch, FirstBlockOfLines) {
    // One flag per line, nonzero where the line has dots. The expected end is an index into the
    // whole array and not an offset from start: start 4 with count 1 gives 5. A blank range gives
    // its own start, as 5 does here, and a range that is empty or leaves the eight lines gives -1.
    const std::vector<std::uint8_t> lines{0, 1, 1, 0, 1, 0, 0, 1};
    struct Case {
        const char* what;
        std::int32_t start, count, end;
    } cases[] = {
        {"leading blank lines belong to the block", 0, 8, 3},
        {"block reaching the range's end", 4, 1, 5},
        {"the opening line is not tested", 2, 6, 3},
        {"nothing left", 5, 2, 5},
        {"last line alone", 7, 1, 8},
        {"no lines", 3, 0, -1},
        {"before the start", -1, 3, -1},
        {"past the end", 6, 3, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SearchSegBlackXLine(lines, c.start, c.count), c.end) << c.what;
        EXPECT_EQ(SearchSegBlackYLine(lines, c.start, c.count), c.end) << c.what;
    }
}

}  // namespace
}  // namespace melotir
