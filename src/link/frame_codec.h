#pragma once
// The controller's frame coding and the fixed frames and answers of the wire
// protocol. Every block travels as its data bytes followed by one check byte
// per data byte; answers are always 7 data bytes. Pure functions only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/command_stream.h"    // kCommandSize
#include "tones/tone_settings.h"  // kDeviceToneTableBytes, the tone table frame's size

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

// The tone table travels as one frame of its kDeviceToneTableBytes (80),
// the size the tone block defines.
constexpr int kAnswerDataSize = 7;
constexpr int kAnswerWireSize = 14;

// Answer codes of the controller.
constexpr std::uint8_t kAnswerAccepted = 0xA7;
constexpr std::uint8_t kAnswerWait = 0xA5;
constexpr std::uint8_t kAnswerPortraitMode = 0xA3;
constexpr std::uint8_t kAnswerTextMode = 0xA9;
// The controller's own errors 51 to 54: the frame was not taken.
constexpr std::uint8_t kAnswerError51 = 0x51;
constexpr std::uint8_t kAnswerError52 = 0x52;
constexpr std::uint8_t kAnswerError53 = 0x53;
constexpr std::uint8_t kAnswerError54 = 0x54;
constexpr bool isControllerError(std::uint8_t code) {
    return code >= kAnswerError51 && code <= kAnswerError54;
}

// The mode the machine is set to, which its answer to the tone table tells.
enum class MachineMode {
    Text,      // the machine must answer A9
    Portrait,  // the machine must answer A3
};
constexpr std::uint8_t modeAnswer(MachineMode mode) {
    return mode == MachineMode::Portrait ? kAnswerPortraitMode : kAnswerTextMode;
}

// Second byte of the fixed frames.
constexpr std::uint8_t kFramePoll = 0xA5;      // poll and end of job
constexpr std::uint8_t kFramePosition = 0xA8;  // position frame

// The poll frame before the data phase; with a sequence byte in front it is
// the end-of-job frame, and the SD card's end record is the same five bytes.
constexpr std::array<std::uint8_t, kCommandSize> kPollFrame = {0xFF, kFramePoll, 0xFF, 0x00, 0x00};
// The position frame opening the data phase: a sequence byte and the
// nXYShift go into bytes 0 and 4.
constexpr std::array<std::uint8_t, kCommandSize> kPositionFrame = {0xFF, kFramePosition, 0xFF, 0x00, 0x00};

// Byte 0 of a data-phase frame: A0 plus the low 4 bits of the sequence number.
constexpr std::uint8_t sequenceByte(std::uint32_t sequence) {
    return static_cast<std::uint8_t>(0xA0 + (sequence & 0x0F));
}
constexpr bool isSequenceByte(std::uint8_t byte) { return (byte & 0xF0) == 0xA0; }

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
constexpr std::uint8_t kStatusPowerOffBits = 0x1F;
constexpr std::uint8_t kStatusReady = 0xC0;
constexpr std::uint8_t kStatusReadyAlso = 0x00;
constexpr std::uint8_t kStatusStarting = 0x80;
constexpr bool statusPowerOff(std::uint8_t status) {
    return (status & kStatusPowerOffBits) == kStatusPowerOffBits;
}
constexpr bool statusReady(std::uint8_t status) {
    return !statusPowerOff(status) && (status == kStatusReady || status == kStatusReadyAlso);
}
constexpr bool statusStarting(std::uint8_t status) {
    return !statusPowerOff(status) && status == kStatusStarting;
}

}  // namespace melotir
