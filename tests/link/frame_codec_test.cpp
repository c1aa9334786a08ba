// Frame coding and answers as byte strings.

#include <gtest/gtest.h>

#include <vector>

#include "link/frame_codec.h"

namespace melotir {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Codes data into a buffer of twice its length, the data and then one check byte for each data
// byte, and requires EncodeFrame to return that full length. EXPECT_EQ does not stop the caller,
// so its own comparison still runs after a wrong length.
Bytes encode(const Bytes& data) {
    Bytes out(data.size() * 2);
    EXPECT_EQ(EncodeFrame(data.data(), static_cast<int>(data.size()), out.data()),
              static_cast<int>(out.size()));
    return out;
}

// A check byte is the data byte with its halves swapped and then all bits inverted: 12 becomes 21
// and then DE, and 3C becomes C3 and then 3C again.
TEST(FrameCoding, EncodesDataFollowedByTheirCheckBytes) {
    struct Row {
        const char* description;
        Bytes data;
        Bytes wire;
    } rows[] = {
        {"poll: A5 is its own check byte, 00 and FF each other's",
         {0xFF, 0xA5, 0xFF, 0x00, 0x00},
         {0xFF, 0xA5, 0xFF, 0x00, 0x00, 0x00, 0xA5, 0x00, 0xFF, 0xFF}},
        {"position frame", {0xA0, 0xA8, 0xFF, 0x00, 0x00}, {0xA0, 0xA8, 0xFF, 0x00, 0x00, 0xF5, 0x75, 0x00, 0xFF, 0xFF}},
        {"halves swapped then inverted", {0x12, 0x3C}, {0x12, 0x3C, 0xDE, 0x3C}},
        {"one byte", {0x0F}, {0x0F, 0x0F}},
    };
    for (const auto& row : rows) EXPECT_EQ(encode(row.data), row.wire) << row.description;
}

TEST(FrameCoding, TheToneTableFrameIs160Bytes) {
    Bytes tones(80);
    for (int i = 0; i < 80; ++i) tones[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    const Bytes wire = encode(tones);
    ASSERT_EQ(wire.size(), 160u);
    EXPECT_TRUE(CheckFrame(wire.data(), 160));
    // Each data byte holds its own index, so the check byte for 12 lies 0x12 places after the 80
    // data bytes and must be DE.
    EXPECT_EQ(wire[80 + 0x12], frameCheckByte(0x12));
}

TEST(FrameCoding, CheckFrameRejectsWhatIsNotAWholeFrame) {
    // Seven data bytes give a good frame of 14, from which the bad rows are cut or bent.
    const Bytes answer = encode({0xA7, 0xC0, 0x05, 0x00, 0x00, 0x00, 0x31});
    struct Row {
        const char* description;
        Bytes bytes;
        bool valid;
    } rows[] = {
        {"a good answer", answer, true},
        {"length zero", {}, false},
        {"odd length", Bytes(answer.begin(), answer.begin() + 13), false},
        {"last byte changed", [&] { Bytes b = answer; b.back() ^= 0x80; return b; }(), false},
        {"a data byte changed", [&] { Bytes b = answer; b[2] = 0x06; return b; }(), false},
        {"all zero bytes", Bytes(14, 0x00), false},
    };
    // The row of length zero may pass a null pointer, so that length must be refused before a byte
    // is read. All zero bytes fail because the check byte of 00 is FF.
    for (const auto& row : rows)
        EXPECT_EQ(CheckFrame(row.bytes.data(), static_cast<int>(row.bytes.size())), row.valid) << row.description;
}

// The count is read from bytes 2 to 5, lowest first: 78 56 34 12 gives 0x12345678. Coding the
// decoded answer again must give back the same seven bytes.
TEST(Answers, DecodeCodeStatusCountLeastSignificantFirstAndShift) {
    const Bytes data = {0xA7, 0xC0, 0x78, 0x56, 0x34, 0x12, 0x2A};
    const ControllerAnswer answer = decodeAnswer(data.data());
    EXPECT_EQ(answer.code, 0xA7);
    EXPECT_EQ(answer.status, 0xC0);
    EXPECT_EQ(answer.executedCount, 0x12345678u);
    EXPECT_EQ(answer.xyShift, 0x2A);
    const auto wire = encodeAnswer(answer);
    EXPECT_TRUE(CheckFrame(wire.data(), 14));
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 7), data);
}

// Power-off needs all five low bits set, so 1F counts and 1E does not. It overrides the upper
// bits: 80 is starting, but 9F, with the same upper bits, is reported as power-off alone.
TEST(Answers, StatusPowerTestComesFirst) {
    struct Row {
        std::uint8_t status;
        bool powerOff, ready, starting;
    } rows[] = {
        {0x1F, true, false, false}, {0xFF, true, false, false}, {0x9F, true, false, false},
        {0xC0, false, true, false}, {0x00, false, true, false}, {0x80, false, false, true},
        {0x40, false, false, false}, {0x1E, false, false, false},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(statusPowerOff(row.status), row.powerOff) << int(row.status);
        EXPECT_EQ(statusReady(row.status), row.ready) << int(row.status);
        EXPECT_EQ(statusStarting(row.status), row.starting) << int(row.status);
    }
}

// The number wraps at 16 under a fixed upper half of A: 33 is twice 16 plus 1, hence A1.
TEST(Answers, SequenceByteKeepsFourBits) {
    EXPECT_EQ(sequenceByte(0), 0xA0);
    EXPECT_EQ(sequenceByte(15), 0xAF);
    EXPECT_EQ(sequenceByte(16), 0xA0);
    EXPECT_EQ(sequenceByte(33), 0xA1);
}

}  // namespace
}  // namespace melotir
