#pragma once
// The controller's frame coding and the fixed frames and answers of the wire
// protocol. Every block travels as its data bytes followed by one check byte
// per data byte; answers are always 7 data bytes. Pure functions only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/grawer_work.h"  // kCommandSize

namespace melotir {

// The check byte of one data byte: the two 4-bit halves swapped, then inverted.
constexpr std::uint8_t frameCheckByte(std::uint8_t data) {
    return static_cast<std::uint8_t>(~(((data & 0x0F) << 4) | (data >> 4)));
}

// Copies n data bytes to output and writes their n check bytes behind them;
// output must hold 2n bytes. Returns 2n.
int EncodeFrame(const std::uint8_t* data, int n, std::uint8_t* output);

// True when length is not zero, is even, and every byte of the second half is
// the check byte of the byte at the same place in the first half.
bool CheckFrame(const std::uint8_t* buffer, int length);

constexpr int kDeviceToneTableSize = 80;
constexpr int kAnswerDataSize = 7;
constexpr int kAnswerWireSize = 14;

// Answer codes of the controller.
constexpr std::uint8_t kAnswerAccepted = 0xA7;
constexpr std::uint8_t kAnswerWait = 0xA5;
constexpr std::uint8_t kAnswerPortraitMode = 0xA3;
constexpr std::uint8_t kAnswerTextMode = 0xA9;

// Second byte of the fixed frames.
constexpr std::uint8_t kFramePoll = 0xA5;      // poll and end of job
constexpr std::uint8_t kFramePosition = 0xA8;  // position frame

// Byte 0 of a data-phase frame: A0 plus the low 4 bits of the sequence number.
constexpr std::uint8_t sequenceByte(std::uint32_t sequence) {
    return static_cast<std::uint8_t>(0xA0 + (sequence & 0x0F));
}

// One answer of the controller, decoded.
struct ControllerAnswer {
    std::uint8_t code = 0;
    std::uint8_t status = 0;
    std::uint32_t executedCount = 0;  // commands executed since the controller's power-up
    std::uint8_t xyShift = 0;
};

// Decodes the 7 data bytes of an answer (its first half on the wire); the
// caller has checked the frame.
ControllerAnswer decodeAnswer(const std::uint8_t* data);

// The 14 wire bytes of an answer: what the controller side sends.
std::array<std::uint8_t, kAnswerWireSize> encodeAnswer(const ControllerAnswer& answer);

// Status byte: the power test comes first (low five bits all set), then ready
// is C0 or 00, 80 is "not ready yet", and anything else is not ready.
constexpr bool statusPowerOff(std::uint8_t status) { return (status & 0x1F) == 0x1F; }
constexpr bool statusReady(std::uint8_t status) {
    return !statusPowerOff(status) && (status == 0xC0 || status == 0x00);
}
constexpr bool statusStarting(std::uint8_t status) {
    return !statusPowerOff(status) && status == 0x80;
}

}  // namespace melotir
