#pragma once
// The record of one conversion and the writers of the engraving command
// stream. Every command is five bytes: 0xFF (the transport later puts its
// sequence byte there), the tone, the code, and a 16-bit little-endian length
// in dots. The stream holds only relative moves from the origin (0, 0), the
// top-left corner of the picture; the record tracks where those moves have
// led the head so that no command can take it outside the grid.

#include <cstdint>
#include <vector>

#include "common/operator_prompts.h"

namespace melotir {

// A plain owned block of bytes; the command stream is handed over as one.
using ByteBuffer = std::vector<std::uint8_t>;

inline constexpr std::int32_t kCommandSize = 5;
// The command buffer grows in fixed steps (20000 commands) from the first command on.
inline constexpr std::int32_t kCmdBufStep = 100000;
// The length field of a command has 16 bits, so no grid may be wider than this.
inline constexpr std::int32_t kMaxMoveLength = 65535;

// Bits of byte 2 of a command.
inline constexpr std::uint8_t kCodeStepY = 0x01;      // Y step of one row
inline constexpr std::uint8_t kCodeStepYUp = 0x02;    // with kCodeStepY: to the previous row
inline constexpr std::uint8_t kCodeMoveX = 0x04;      // X move
inline constexpr std::uint8_t kCodeMoveXLeft = 0x08;  // with kCodeMoveX: to the left
inline constexpr std::uint8_t kCodeEngrave = 0x40;    // the tool works during the move

// Highest tone number; tone 0 is the background and is never engraved.
inline constexpr std::uint8_t kMaxTone = 15;

// Writes one command at `at`: the 0xFF placeholder, the tone, the code and
// the length, low byte first. The caller has checked the length.
inline void EncodeCommand(std::uint8_t* at, std::uint8_t tone, std::uint8_t code,
                          std::int32_t length) {
    at[0] = 0xFF;
    at[1] = tone;
    at[2] = code;
    at[3] = static_cast<std::uint8_t>(length & 0xFF);
    at[4] = static_cast<std::uint8_t>((length >> 8) & 0xFF);
}

struct TGrawerWork {
    bool bCheckContur = false;    // trace the field's contour before engraving
    bool bReturnToStart = false;  // bring the head back to (0, 0) after engraving
    std::int32_t nPicWidth = 0;   // picture size in pixels
    std::int32_t nPicHeight = 0;
    std::int32_t nPicHeight5 = 0;  // five times the picture size
    std::int32_t nPicWidth5 = 0;
    std::int32_t MaxRealX = 0;  // grid size in dots
    std::int32_t MaxRealY = 0;
    // After the first pass: MaxRealX x MaxRealY tone bytes, dot (x, y) at
    // y * MaxRealX + x.
    ByteBuffer Buf1;
    ByteBuffer Buf2;     // scratch of the first pass; empty outside it
    ByteBuffer pCmdBuf;  // the stream being written; its size is nCmdSize
    std::int32_t nCmdLen = 0;   // bytes written into pCmdBuf, a multiple of 5
    std::int32_t nCmdSize = 0;  // bytes held by pCmdBuf
    std::int32_t nCurX = 0;     // head position after the commands written so far
    std::int32_t nCurY = 0;
};

// The command writers. Each returns false after telling the operator what
// went wrong (the contour check and the return to the start excepted, see
// below); the head never leaves 0..MaxRealX x 0..MaxRealY.
bool StepYPlus(TGrawerWork& work, OperatorPrompts& prompts);
bool StepYMinus(TGrawerWork& work, OperatorPrompts& prompts);
// A tone above 15 is written as 0 but keeps the engrave bit.
bool MoveX(TGrawerWork& work, OperatorPrompts& prompts, std::uint8_t tone, bool toRight,
           std::int32_t length);

// Composite moves: one Y step per row, one X move for any distance; only the
// X part carries the tone.
bool MoveYTo(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t row);
bool MoveXTo(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t column, std::uint8_t tone);
bool MoveTo(TGrawerWork& work, OperatorPrompts& prompts, bool xFirst, std::int32_t column,
            std::int32_t row, std::uint8_t tone);

// Runs the head round the field without engraving, from and back to (0, 0).
// False, silently, when the head is not at the origin.
bool TraceContur(TGrawerWork& work, OperatorPrompts& prompts);
// Brings the head back to (0, 0). False, silently, when it is already there:
// a job that engraved nothing has nothing to return from.
bool GoToStart(TGrawerWork& work, OperatorPrompts& prompts);

// Sets address space aside for a stream of up to `commands` commands, so
// that a long stream grows in place instead of being copied as it grows.
// Nothing is written and the stream's size and nCmdSize stay as they are;
// untouched pages cost no memory. Best effort: when the space cannot be had,
// the stream simply grows as usual.
void ReserveCommands(TGrawerWork& work, std::int64_t commands);

// Gives the command stream up, cut to the bytes written; empty when no
// command was written. The record no longer holds it afterwards.
ByteBuffer TakeCmdBuf(TGrawerWork& work);
// The job length in bytes: the whole stream, every command written.
std::int32_t GetJobLength(const TGrawerWork& work);

}  // namespace melotir
