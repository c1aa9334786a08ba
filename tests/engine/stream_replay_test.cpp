/*
 * Checks the replay of five-byte command streams and then uses that replay to judge the jobs the
 * engine makes. A command is a sequence byte, a tone, a move code and a length, low byte first.
 * Hand-written streams first pin down which dots a move touches, where the head ends and which
 * faults are reported. Grids are then turned into jobs, their streams taken out with TakeCmdBuf,
 * replayed and compared with a copy of the grid made beforehand. Finally the plate drawn directly
 * into a caller's buffer is compared with the replay's own rendering, so an error in the replay
 * would weaken the later tests too.
 */
#include "engine/stream_replay.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/classic_job.h"
#include "engine/first_pass.h"
#include "engine_fixtures.h"
#include "support/scripted_prompts.h"

namespace melotir {
namespace {

using test::Bytes;
using test::commands;

TEST(StreamReplay, MarksTheDotsEachMovePassesOver) {
    // Right from 0 over dots 0..2 at tone 4, down, left from 3 over dots 2..1.
    const Bytes stream = commands({{0xFF, 0x04, 0x44, 0x03, 0x00},
                                   {0xFF, 0x00, 0x01, 0x01, 0x00},
                                   {0xFF, 0x09, 0x4C, 0x02, 0x00},
                                   {0xFF, 0x00, 0x0C, 0x01, 0x00},
                                   {0xFF, 0x00, 0x03, 0x01, 0x00}});
    // The head stands on the lines between dots. Going right from 0 to 3 engraves dots 0, 1 and 2;
    // going left from 3 to 1 engraves dots 2 and 1, which are indexes 6 and 5 of the 4-wide grid.
    // A dot thus has the same place whichever way it is passed.
    const StreamReplay replay = ReplayStream(stream, 4, 2, true);
    EXPECT_EQ(replay.faultCount, 0);
    EXPECT_EQ(replay.tones, (std::vector<std::uint8_t>{4, 4, 4, 0, 0, 9, 9, 0}));
    EXPECT_EQ(replay.passes, (std::vector<std::uint8_t>{1, 1, 1, 0, 0, 1, 1, 0}));
    EXPECT_EQ(replay.commands, 5);
    // One point more than there are commands: the start, then the head after each of the five
    // moves.
    EXPECT_EQ(replay.path, (std::vector<HeadPoint>{{0, 0}, {3, 0}, {3, 1}, {1, 1}, {0, 1}, {0, 0}}));
    // The second argument fills the dots no move engraved; a value outside 0..15 keeps them apart
    // from the tones.
    EXPECT_EQ(RenderReplayTones(replay, 0xEE),
              (std::vector<std::uint8_t>{4, 4, 4, 0xEE, 0xEE, 9, 9, 0xEE}));
    GrayPalette palette{};
    // Each entry carries its own tone in the low digit, so tone 9 must come out as 0x109 and a
    // wrong lookup shows at once.
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = 0x100u + i;
    EXPECT_EQ(RenderReplayColours(replay, palette, 7u),
              (std::vector<std::uint32_t>{0x104, 0x104, 0x104, 7, 7, 0x109, 0x109, 7}));
}

TEST(StreamReplay, IgnoresTheSequenceByteTheTransportWrites) {
    // The first bytes 0x00 and 0x37 stand where the engine's own streams have 0xFF; they must
    // change neither the dots nor the head.
    const Bytes stream = commands({{0x00, 0x02, 0x44, 0x01, 0x00}, {0x37, 0x00, 0x01, 0x01, 0x00}});
    const StreamReplay replay = ReplayStream(stream, 2, 2);
    EXPECT_EQ(replay.faultCount, 0);
    EXPECT_EQ(replay.tones[0], 2);
    EXPECT_EQ(replay.head, (HeadPoint{1, 1}));
}

// Each stream starts with the head at the origin and must give exactly one fault, named by its
// kind and the zero-based index of its command. The head may stand on the far edges: on this grid
// row 2 is still allowed, so two steps down pass and only the third, command 2, is outside.
// Engraving along that edge is a fault of its own, because there is no row of dots beneath the
// head.
TEST(StreamReplay, ReportsWhatTheMachineCouldNotDoOrTheEngineNeverWrites) {
    struct Case {
        const char* what;
        Bytes stream;
        ReplayFaultKind kind;
        std::int64_t command;
    };
    // The grid is 3 by 2 dots.
    const Case cases[] = {
        {"left of column 0", commands({{0xFF, 0x00, 0x0C, 0x01, 0x00}}), ReplayFaultKind::OutsideGrid, 0},
        {"past the right edge", commands({{0xFF, 0x01, 0x44, 0x04, 0x00}}), ReplayFaultKind::OutsideGrid, 0},
        {"above row 0", commands({{0xFF, 0x00, 0x03, 0x01, 0x00}}), ReplayFaultKind::OutsideGrid, 0},
        {"below the bottom edge",
         commands({{0xFF, 0x00, 0x01, 0x01, 0x00}, {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x00, 0x01, 0x01, 0x00}}),
         ReplayFaultKind::OutsideGrid, 2},
        {"engraving along the edge below the grid",
         commands({{0xFF, 0x00, 0x01, 0x01, 0x00}, {0xFF, 0x00, 0x01, 0x01, 0x00},
                   {0xFF, 0x03, 0x44, 0x01, 0x00}}),
         ReplayFaultKind::EngravedOffGrid, 2},
        {"an unknown code", commands({{0xFF, 0x00, 0x10, 0x01, 0x00}}), ReplayFaultKind::UnknownCommand, 0},
        {"a tone above 15", commands({{0xFF, 0x10, 0x44, 0x01, 0x00}}), ReplayFaultKind::UnknownCommand, 0},
        {"a travel move with a tone", commands({{0xFF, 0x03, 0x04, 0x01, 0x00}}), ReplayFaultKind::UnknownCommand, 0},
        {"a Y step of two rows", commands({{0xFF, 0x00, 0x01, 0x02, 0x00}}), ReplayFaultKind::UnknownCommand, 0},
        {"a stream cut inside a command", Bytes{0xFF, 0x00, 0x01}, ReplayFaultKind::PartialCommand, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const StreamReplay replay = ReplayStream(c.stream, 3, 2);
        // Stops the case here if no fault came, since the next lines read faults[0].
        ASSERT_EQ(replay.faultCount, 1);
        EXPECT_EQ(replay.faults[0].kind, c.kind);
        EXPECT_EQ(replay.faults[0].command, c.command);
    }
}

TEST(StreamReplay, KeepsFollowingTheHeadAfterItLeftTheGrid) {
    // Off to the left by two, then back by three: the dot engraved on the
    // way back is the one the machine would really reach.
    const Bytes stream = commands({{0xFF, 0x00, 0x0C, 0x02, 0x00}, {0xFF, 0x06, 0x44, 0x03, 0x00}});
    // The head goes 0, -2, 1. The second move passes dots -2, -1 and 0, and only dot 0 exists, so
    // it alone gets tone 6. The count stays at 1: coming back from outside adds no second fault.
    const StreamReplay replay = ReplayStream(stream, 3, 1);
    EXPECT_EQ(replay.faultCount, 1);
    EXPECT_EQ(replay.head, (HeadPoint{1, 0}));
    EXPECT_EQ(replay.tones, (std::vector<std::uint8_t>{6, 0, 0}));
}

// The property every classic job must have: replayed on the grid it came
// from, it engraves exactly the grid's non-zero dots, each once and at its
// tone, never leaves the grid, and ends at the origin when asked to.
TEST(ClassicJob, ReplaysToExactlyTheGridItCameFrom) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> size(1, 40), option(0, 1), shape(0, 3), tone(1, 15);
    for (int round = 0; round < 800; ++round) {
        const int width = size(random), height = size(random);
        const int kind = shape(random);
        std::vector<std::vector<int>> rows(static_cast<std::size_t>(height),
                                           std::vector<int>(static_cast<std::size_t>(width), 0));
        std::bernoulli_distribution dense(kind == 0 ? 0.9 : kind == 1 ? 0.5 : 0.05);
        std::bernoulli_distribution keepTone(kind == 3 ? 0.95 : 0.0);
        for (auto& row : rows) {
            // The tone is carried from dot to dot along a row, blanks included. With keepTone at
            // 0.95 a new one is drawn about once in twenty dots, which gives neighbours of equal
            // tone; at 0.0 each dot draws its own.
            int t = tone(random);
            for (int& dot : row) {
                if (!keepTone(random)) t = tone(random);
                dot = dense(random) ? t : 0;
            }
        }
        TGrawerWork work = test::workWithGrid(rows);
        work.bCheckContur = option(random) != 0;
        work.bReturnToStart = option(random) != 0;
        const bool returning = work.bReturnToStart;
        // Both the grid and the return option are noted before the job gets the work by reference.
        const std::vector<std::uint8_t> grid = work.Buf1;
        bool anyDot = false;
        for (std::uint8_t t : grid) anyDot = anyDot || t != 0;
        test::ScriptedPrompts prompts;
        const bool ok = MakeClassicJob(work, prompts);
        ASSERT_TRUE(prompts.messages.empty());
        // A blank grid is refused only when the return to the origin is asked for. Without that
        // option the same grid must still give a job that succeeds, which the check after this
        // block demands.
        if (returning && !anyDot) {
            ASSERT_FALSE(ok);  // nothing to return from
            continue;
        }
        ASSERT_TRUE(ok) << "round " << round;
        const ByteBuffer stream = TakeCmdBuf(work);
        // GetJobLength is asked after the stream was taken out, so the length must outlive the
        // buffer.
        ASSERT_EQ(static_cast<std::int32_t>(stream.size()), GetJobLength(work));
        // Steps by whole commands to look at each sequence byte, which the engine leaves at 0xFF.
        for (std::size_t at = 0; at < stream.size(); at += 5) ASSERT_EQ(stream[at], 0xFF);
        const StreamReplay replay = ReplayStream(stream, width, height);
        ASSERT_EQ(replay.faultCount, 0) << "round " << round;
        ASSERT_EQ(replay.tones, grid) << "round " << round;
        for (std::size_t i = 0; i < grid.size(); ++i)
            ASSERT_EQ(replay.passes[i], grid[i] != 0 ? 1 : 0) << "round " << round << " dot " << i;
        // The position the job keeps in the work must agree with where its own commands lead the
        // head.
        EXPECT_EQ(replay.head, (HeadPoint{work.nCurX, work.nCurY}));
        if (returning) {
            EXPECT_EQ(replay.head, (HeadPoint{0, 0})) << "round " << round;
        }
    }
}

// Streams longer than one buffer step, written with and without space set
// aside beforehand (the raster pass is also called directly, rectangle by
// rectangle), cross the growth of the buffer without losing a command.
TEST(ClassicJob, LongStreamsReplayExactlyAcrossBufferSteps) {
    std::mt19937 random(9);
    std::uniform_int_distribution<int> tone(0, 15);
    std::vector<std::vector<int>> rows(300, std::vector<int>(301));
    for (auto& row : rows)
        for (int& t : row) t = tone(random);
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "classic job" : "raster pass alone, in two rectangles");
        TGrawerWork work = test::workWithGrid(rows);
        const std::vector<std::uint8_t> grid = work.Buf1;
        test::ScriptedPrompts prompts;
        if (whole) {
            work.bReturnToStart = true;
            ASSERT_TRUE(MakeClassicJob(work, prompts));
        } else {
            // The two halves share one work and so one stream: rows 0..149, then 150..299. The
            // second call has to carry on from where the first left the head, or the replay of the
            // joined stream would put its dots in the wrong place.
            ASSERT_TRUE(RasterRect(work, prompts, 0, 0, 301, 150));
            ASSERT_TRUE(RasterRect(work, prompts, 0, 150, 301, 150));
        }
        // Proves that the job was long enough to cross at least two buffer steps; with a shorter
        // one the test would pass without trying the growth. Both checks are made while the work
        // still holds the stream.
        ASSERT_GT(work.nCmdLen, 2 * kCmdBufStep);
        EXPECT_EQ(work.nCmdSize % kCmdBufStep, 0);
        const ByteBuffer stream = TakeCmdBuf(work);
        const StreamReplay replay = ReplayStream(stream, 301, 300);
        ASSERT_EQ(replay.faultCount, 0);
        ASSERT_EQ(replay.tones, grid);
        for (std::size_t i = 0; i < grid.size(); ++i) ASSERT_EQ(replay.passes[i], grid[i] != 0 ? 1 : 0);
    }
}

// From picture to plate: a picture drawn in the reference grays, taken in at
// five dots a pixel, converted and replayed, shows every pixel as a 5 x 5
// block of its tone.
TEST(ClassicJob, EngravesAPictureAsBlocksOfItsPixels) {
    GrayPalette palette{};
    // Gray i * 16 in all three channels: tone 5 becomes 0x505050 and tone 15 becomes 0xF0F0F0.
    for (std::uint32_t i = 0; i < 16; ++i) palette[i] = (i * 16) | ((i * 16) << 8) | ((i * 16) << 16);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> tone(0, 15);
    PixelSource picture;
    picture.width = 23;
    picture.height = 17;
    std::vector<int> tones;
    for (int i = 0; i < picture.width * picture.height; ++i) {
        tones.push_back(tone(random));
        picture.pixels.push_back(palette[static_cast<std::size_t>(tones.back())]);
    }
    TGrawerWork work;
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(FirstPass(work, picture, MakeSegToneBounds(), palette, 23, 17, 1000, 1000, prompts));
    work.bCheckContur = true;
    work.bReturnToStart = true;
    ASSERT_TRUE(MakeClassicJob(work, prompts));
    const ByteBuffer stream = TakeCmdBuf(work);
    // 23 x 17 pixels at five dots each make a plate of 115 x 85 dots.
    const StreamReplay replay = ReplayStream(stream, 115, 85);
    ASSERT_EQ(replay.faultCount, 0);
    const std::vector<std::uint8_t> plate = RenderReplayTones(replay);
    // Integer division leads a dot back to its pixel: dot (114, 84) belongs to column 22 of row
    // 16, index 16 * 23 + 22 = 390, the last of the 391 pixels.
    for (int y = 0; y < 85; ++y)
        for (int x = 0; x < 115; ++x)
            ASSERT_EQ(plate[static_cast<std::size_t>(y * 115 + x)],
                      tones[static_cast<std::size_t>((y / 5) * 23 + x / 5)])
                << x << ", " << y;
    EXPECT_EQ(replay.head, (HeadPoint{0, 0}));
    EXPECT_TRUE(prompts.messages.empty());
}

// The preview's plate: drawn straight into a buffer the caller owns, it
// must show what the replay shows, for the streams the engine writes and for
// any bytes at all (moves off the plate, codes the engine never writes).
TEST(PlateRendering, DrawsTheSamePlateAsTheReplayIntoTheCallersBuffer) {
    std::mt19937 random(21);
    std::uniform_int_distribution<int> size(1, 24), byte(0, 255), pick(0, 3), tone(1, 15);
    // Bytes the machine may meet: mostly real commands, some garbage, with
    // lengths that run off the plate.
    auto hostileStream = [&](int commands, int width) {
        // 0x01 and 0x03 step a row down and up, 0x04 and 0x0C travel, 0x44 and 0x4C engrave.
        // Garbage commands still take five bytes, so the commands after them stay aligned.
        const std::uint8_t codes[] = {0x01, 0x03, 0x04, 0x0C, 0x44, 0x4C};
        // Includes 0, a move that goes nowhere, and up to twice the width, which leaves the plate
        // from any starting column.
        std::uniform_int_distribution<int> code(0, 5), length(0, 2 * width);
        test::Bytes out;
        for (int i = 0; i < commands; ++i) {
            if (pick(random) == 0) {
                for (int k = 0; k < 5; ++k) out.push_back(static_cast<std::uint8_t>(byte(random)));
                continue;
            }
            const int n = length(random);
            out.insert(out.end(), {0xFF, static_cast<std::uint8_t>(pick(random) == 0 ? byte(random) : tone(random)),
                                   codes[code(random)], static_cast<std::uint8_t>(n & 0xFF),
                                   static_cast<std::uint8_t>(n >> 8)});
        }
        return out;
    };
    for (int round = 0; round < 600; ++round) {
        const int width = size(random), height = size(random);
        test::Bytes stream;
        // Every third round takes the hostile stream; the others replay a real job.
        if (round % 3 == 2) {
            stream = hostileStream(60, width);
        } else {
            std::vector<std::vector<int>> rows(static_cast<std::size_t>(height),
                                               std::vector<int>(static_cast<std::size_t>(width), 0));
            for (auto& row : rows)
                for (int& dot : row) dot = pick(random) == 0 ? 0 : tone(random);
            TGrawerWork work = test::workWithGrid(rows);
            work.bCheckContur = round % 2 == 0;
            work.bReturnToStart = true;
            test::ScriptedPrompts prompts;
            if (!MakeClassicJob(work, prompts)) continue;  // nothing to engrave
            stream = TakeCmdBuf(work);
        }
        // Blank dots are rendered as 0 here so that the result can be compared byte by byte with
        // both buffers below.
        const std::vector<std::uint8_t> expected = RenderReplayTones(ReplayStream(stream, width, height), 0);

        // Rows padded as an image's lines are; the padding must stay as it was.
        const std::ptrdiff_t stride = width + 3;
        // The buffer starts full of 0xAB, so RenderStreamPlate must also write the blank dots: one
        // it left alone would differ from the expected plate.
        std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride * height), 0xAB);
        const PlateView plate{memory.data(), width, height, stride};
        RenderStreamPlate(stream, plate);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < stride; ++x) {
                const std::uint8_t dot = memory[static_cast<std::size_t>(y * stride + x)];
                if (x < width) {
                    ASSERT_EQ(dot, expected[static_cast<std::size_t>(y * width + x)])
                        << "round " << round << " at " << x << ", " << y;
                } else {
                    ASSERT_EQ(dot, 0xAB) << "round " << round << " padding of row " << y;
                }
            }
        }

        // The same plate drawn a few commands at a time, as a progress view would.
        std::vector<std::uint8_t> pieces(static_cast<std::size_t>(width * height), 0);
        const PlateView piecePlate{pieces.data(), width, height, width};
        // The caller keeps the head between calls. Each piece starts where the last one stopped,
        // and dots drawn by earlier pieces must survive the later calls.
        HeadPoint head;
        std::size_t at = 0;
        std::uniform_int_distribution<int> commands(0, 7);
        while (at < stream.size()) {
            // Takes 0 to 7 whole commands, at most 35 bytes, so no command is ever cut in two. A
            // draw of 0 passes an empty span, which must change nothing.
            const std::size_t take = std::min(stream.size() - at, static_cast<std::size_t>(5 * commands(random)));
            DrawCommandsOnPlate(std::span(stream).subspan(at, take), piecePlate, head);
            at += take;
        }
        ASSERT_EQ(pieces, expected) << "round " << round;
        ASSERT_EQ(head, ReplayStream(stream, width, height).head) << "round " << round;
    }
}

}  // namespace
}  // namespace melotir
