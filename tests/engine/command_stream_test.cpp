/*
 * Drives the command writers, the contour, the return and the growing buffer one call at a time,
 * with no raster pass in between. A writer appends five-byte commands to the record and moves
 * nCurX and nCurY along with them, so the tests set a head position, make the call, then compare
 * both the bytes and the new position. A command is 0xFF, the tone, a byte for direction and
 * engraving, and a 16-bit length with its low byte first. Refused moves are judged by the message
 * in the scripted prompts and by what stays unchanged in the record.
 */
#include "engine/command_stream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST(CommandWriters, WriteTheFourKindsOfCommandByteForByte) {
    struct Case {
        const char* what;
        // One common signature lets writers with different arguments share a table; each lambda
        // fixes its own tone, direction and distance.
        std::function<bool(TGrawerWork&, OperatorPrompts&)> write;
        Bytes expected;
        std::int32_t x, y;  // head afterwards, starting from (100, 5)
    };
    // The length 300 is 0x012C and so appears as 0x2C, 0x01. A leftward move of 100 from column
    // 100 may end exactly on column 0. MoveXTo with the column already reached drops its tone 7
    // altogether, because no command is written to carry it. In the first MoveTo case column 100
    // to 90 gives 0x0A dots left, then row 5 to 7 gives two steps.
    const Case cases[] = {
        {"tone 5 right 300 dots engraves",
         [](auto& w, auto& p) { return MoveX(w, p, 5, true, 300); },
         commands({{0xFF, 0x05, 0x44, 0x2C, 0x01}}), 400, 5},
        {"tone 0 left 2 dots travels",
         [](auto& w, auto& p) { return MoveX(w, p, 0, false, 2); },
         commands({{0xFF, 0x00, 0x0C, 0x02, 0x00}}), 98, 5},
        {"tone 15 left engraves with the left bit",
         [](auto& w, auto& p) { return MoveX(w, p, 15, false, 100); },
         commands({{0xFF, 0x0F, 0x4C, 0x64, 0x00}}), 0, 5},
        {"tone above 15 is written as 0 but keeps the engrave bit",
         [](auto& w, auto& p) { return MoveX(w, p, 16, true, 1); },
         commands({{0xFF, 0x00, 0x44, 0x01, 0x00}}), 101, 5},
        {"longest move fits the 16-bit length",
         [](auto& w, auto& p) { return MoveX(w, p, 1, true, 65535); },
         commands({{0xFF, 0x01, 0x44, 0xFF, 0xFF}}), 65635, 5},
        {"a row down", [](auto& w, auto& p) { return StepYPlus(w, p); }, kStepDown, 100, 6},
        {"a row up", [](auto& w, auto& p) { return StepYMinus(w, p); }, kStepUp, 100, 4},
        {"MoveXTo the current column writes nothing",
         [](auto& w, auto& p) { return MoveXTo(w, p, 100, 7); }, Bytes{}, 100, 5},
        {"MoveYTo the current row writes nothing",
         [](auto& w, auto& p) { return MoveYTo(w, p, 5); }, Bytes{}, 100, 5},
        {"MoveYTo three rows up is three steps",
         [](auto& w, auto& p) { return MoveYTo(w, p, 2); }, repeat(kStepUp, 3), 100, 2},
        {"MoveTo x first: the X part carries the tone, then the steps",
         [](auto& w, auto& p) { return MoveTo(w, p, true, 90, 7, 3); },
         commands({{0xFF, 0x03, 0x4C, 0x0A, 0x00}}) + repeat(kStepDown, 2), 90, 7},
        {"MoveTo y first: steps, then the X part",
         [](auto& w, auto& p) { return MoveTo(w, p, false, 103, 6, 0); },
         kStepDown + commands({{0xFF, 0x00, 0x04, 0x03, 0x00}}), 103, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The grid is wider than 65535 so that the longest move, ending at 100 + 65535 = 65635, is
        // limited by the length field and not by the edge.
        TGrawerWork work = test::workOfSize(70000, 10);
        work.nCurX = 100;
        work.nCurY = 5;
        test::ScriptedPrompts prompts;
        ASSERT_TRUE(c.write(work, prompts));
        EXPECT_EQ(hex(written(work)), hex(c.expected));
        EXPECT_EQ(work.nCurX, c.x);
        EXPECT_EQ(work.nCurY, c.y);
        EXPECT_TRUE(prompts.messages.empty());
    }
}

// The expected texts are compared whole, so the numbers inside them are checked too: the position
// before the move, the length asked for and the limit. Lengths 65536 and -1 are reported as
// outside the 16-bit field although 65536 would also leave this grid, which means the length is
// checked before the edge.
TEST(CommandWriters, RefuseEveryMoveOffTheGridWithTheMessage) {
    struct Case {
        const char* what;
        std::int32_t x, y;
        std::function<bool(TGrawerWork&, OperatorPrompts&)> write;
        const char* message;
    };
    // The grid is 10 by 4 dots.
    const Case cases[] = {
        {"one row below the edge", 3, 4, [](auto& w, auto& p) { return StepYPlus(w, p); },
         "Неожиданная ошибка формирования команды передвижения по Y:\nY (4) + 1 > MaxRealY (4)"},
        {"one row above the top", 3, 0, [](auto& w, auto& p) { return StepYMinus(w, p); },
         "Неожиданная ошибка формирования команды передвижения по Y:\nY (0) - 1 > 0"},
        {"one dot past the right edge", 4, 1,
         [](auto& w, auto& p) { return MoveX(w, p, 2, true, 7); },
         "Неожиданная ошибка формирования команды передвижения по X:\n"
         "X (4) + X move len (7) > MaxRealX (10)"},
        {"one dot past the left edge", 4, 1,
         [](auto& w, auto& p) { return MoveX(w, p, 0, false, 5); },
         "Неожиданная ошибка формирования команды передвижения по X:\n"
         "X (4) - X move len (5) < 0"},
        {"a length the 16-bit field cannot hold", 0, 0,
         [](auto& w, auto& p) { return MoveX(w, p, 1, true, 65536); },
         "Неожиданная ошибка формирования команды передвижения по X:\n"
         "X move len (65536) вне 0..65535"},
        {"a negative length", 4, 0, [](auto& w, auto& p) { return MoveX(w, p, 1, true, -1); },
         "Неожиданная ошибка формирования команды передвижения по X:\n"
         "X move len (-1) вне 0..65535"},
        {"MoveYTo stops at the first failing step", 0, 2,
         [](auto& w, auto& p) { return MoveYTo(w, p, 6); },
         "Неожиданная ошибка формирования команды передвижения по Y:\nY (4) + 1 > MaxRealY (4)"},
        {"MoveTo skips its second part after a failure", 0, 2,
         [](auto& w, auto& p) { return MoveTo(w, p, true, 11, 3, 0); },
         "Неожиданная ошибка формирования команды передвижения по X:\n"
         "X (0) + X move len (11) > MaxRealX (10)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGrawerWork work = test::workOfSize(10, 4);
        work.nCurX = c.x;
        work.nCurY = c.y;
        test::ScriptedPrompts prompts;
        const std::int32_t lenBefore = work.nCmdLen;
        const std::int32_t yBefore = work.nCurY;
        EXPECT_FALSE(c.write(work, prompts));
        // Exactly one message is expected also for MoveTo and MoveYTo, so a failure reported by an
        // inner step must not be reported again on the way out.
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, c.message);
        EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
        EXPECT_EQ(prompts.messages[0].caption, "");  // the application title
        // The start of the case name selects the checks, so renaming a MoveYTo case changes what
        // is expected of it. From row 2 towards row 6 two steps fit, 10 bytes in all, and the
        // third is refused on row 4.
        if (std::string(c.what).rfind("MoveYTo", 0) == 0) {
            EXPECT_EQ(work.nCmdLen, lenBefore + 10);  // the two steps that fitted stay written
            EXPECT_EQ(work.nCurY, 4);
        } else {
            // A refused single command leaves no trace in the stream or the head. For MoveTo, the
            // unchanged row also shows that its Y part was not tried.
            EXPECT_EQ(work.nCmdLen, lenBefore);
            EXPECT_EQ(work.nCurY, yBefore);
            EXPECT_EQ(work.nCurX, c.x);
        }
    }
}

// The head may stand on MaxRealX and MaxRealY, one past the last dot: engraving 10 dots from
// column 0 ends at column 10. A stricter check would refuse full rows.
TEST(CommandWriters, ReachTheGridEdgesExactly) {
    TGrawerWork work = test::workOfSize(10, 4);
    test::ScriptedPrompts prompts;
    EXPECT_TRUE(MoveX(work, prompts, 1, true, 10));   // ends at MaxRealX exactly
    EXPECT_TRUE(MoveYTo(work, prompts, 3));
    EXPECT_TRUE(StepYPlus(work, prompts));            // from MaxRealY - 1 onto the edge
    EXPECT_EQ(work.nCurX, 10);
    EXPECT_EQ(work.nCurY, 4);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(CommandBuffer, GrowsInStepsOf100000BytesFromTheFirstCommand) {
    TGrawerWork work = test::workOfSize(10, 30000);
    test::ScriptedPrompts prompts;
    EXPECT_EQ(work.nCmdSize, 0);
    EXPECT_TRUE(work.pCmdBuf.empty());
    // The first command sets aside a whole block, although it needs only 5 bytes of it.
    ASSERT_TRUE(StepYPlus(work, prompts));
    EXPECT_EQ(work.nCmdSize, 100000);
    // One step is already written, so this adds 19999 more: 20000 commands of 5 bytes fill the
    // block to its last byte without asking for another.
    ASSERT_TRUE(MoveYTo(work, prompts, 20000));  // 20000 commands fill the first block
    EXPECT_EQ(work.nCmdLen, 100000);
    EXPECT_EQ(work.nCmdSize, 100000);
    ASSERT_TRUE(StepYPlus(work, prompts));
    EXPECT_EQ(work.nCmdSize, 200000);
    EXPECT_EQ(work.pCmdBuf.size(), 200000u);
    // These ten bytes lie across the border between the blocks: the last command written before
    // the growth and the first one after it. Both must survive the resize.
    EXPECT_EQ(test::hex(Bytes(work.pCmdBuf.begin() + 99995, work.pCmdBuf.begin() + 100005)),
              test::hex(repeat(kStepDown, 2)));
}

// Room for a command is made before the move is checked, so a refusal on row 0 still leaves a full
// block behind, with no bytes counted as written.
TEST(CommandBuffer, AFailedCheckKeepsTheGrowth) {
    TGrawerWork work = test::workOfSize(10, 4);
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(StepYMinus(work, prompts));
    EXPECT_EQ(work.nCmdSize, 100000);
    EXPECT_EQ(work.nCmdLen, 0);
}

// Taking the buffer cuts it from 100000 bytes to the 10 written. The length is asked for
// afterwards on purpose: it must still be known once the bytes have left the record.
TEST(CommandBuffer, IsHandedOverWholeAndCutToTheCommandsWritten) {
    TGrawerWork work = test::workOfSize(10, 4);
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(MoveX(work, prompts, 3, true, 4));
    ASSERT_TRUE(StepYPlus(work, prompts));
    ByteBuffer job = TakeCmdBuf(work);
    // The job is every command written: dropping the last would lose a run.
    EXPECT_EQ(GetJobLength(work), 10);
    EXPECT_EQ(hex(job), hex(commands({{0xFF, 0x03, 0x44, 0x04, 0x00}}) + kStepDown));
    EXPECT_TRUE(work.pCmdBuf.empty());
    EXPECT_TRUE(TakeCmdBuf(work).empty());  // given up once, held no more
}

// Both calls have to work on a record that no writer has touched and whose buffer was never set
// aside.
TEST(CommandBuffer, IsEmptyWhenNothingWasWritten) {
    TGrawerWork work = test::workOfSize(10, 4);
    EXPECT_TRUE(TakeCmdBuf(work).empty());
    EXPECT_EQ(GetJobLength(work), 0);
}

// The path runs on the outer edges, (10, 0), (10, 4), (0, 4) and back to (0, 0), with tone 0 all
// the way, so nothing is engraved.
TEST(ContourCheck, RunsRoundTheFieldAndBack) {
    TGrawerWork work = test::workOfSize(10, 4);
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(TraceContur(work, prompts));
    EXPECT_EQ(hex(written(work)), hex(commands({{0xFF, 0x00, 0x04, 0x0A, 0x00}}) +
                                      repeat(kStepDown, 4) +
                                      commands({{0xFF, 0x00, 0x0C, 0x0A, 0x00}}) +
                                      repeat(kStepUp, 4)));
    EXPECT_EQ(work.nCurX, 0);
    EXPECT_EQ(work.nCurY, 0);
}

// The contour starts only from (0, 0); one case moves the head off in Y alone and one in X alone,
// so a check of a single axis would not pass. The return has the opposite rule and needs a head
// that has moved.
TEST(ContourCheck, AndReturnToStartFailSilentlyWhereTheyCannotApply) {
    struct Case {
        const char* what;
        std::int32_t x, y;
        bool (*op)(TGrawerWork&, OperatorPrompts&);
    };
    const Case cases[] = {
        {"contour with the head away from the origin", 0, 1, TraceContur},
        {"contour with the head along the top row", 3, 0, TraceContur},
        {"return with the head at the origin", 0, 0, GoToStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TGrawerWork work = test::workOfSize(10, 4);
        work.nCurX = c.x;
        work.nCurY = c.y;
        test::ScriptedPrompts prompts;
        EXPECT_FALSE(c.op(work, prompts));
        EXPECT_TRUE(prompts.messages.empty());
        EXPECT_EQ(work.nCmdLen, 0);
    }
}

TEST(ReturnToStart, GoesBackAlongTheRowThenUp) {
    TGrawerWork work = test::workOfSize(10, 4);
    work.nCurX = 7;
    work.nCurY = 3;
    test::ScriptedPrompts prompts;
    // Column 7 is undone first as one travel command, then row 3 as three single steps; the order
    // matters because the stream is compared byte by byte.
    ASSERT_TRUE(GoToStart(work, prompts));
    EXPECT_EQ(hex(written(work)),
              hex(commands({{0xFF, 0x00, 0x0C, 0x07, 0x00}}) + repeat(kStepUp, 3)));
}

}  // namespace
}  // namespace melotir
