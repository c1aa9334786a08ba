/*
 * Appends commands to the stream held in a TGrawerWork and moves the recorded head along with
 * them. MoveTo splits a move into MoveYTo and MoveXTo, which end in StepYPlus, StepYMinus and
 * MoveX. Those three make room and check the grid before they write, so a refused command leaves
 * the written bytes and the head as they were. A composite move stops at the first refusal but
 * keeps the commands already written. ReserveCommands may be called ahead of the writing, and
 * TakeCmdBuf hands the result over at the end.
 */
#include "engine/command_stream.h"

#include "engine/format_text.h"
#include "engine/memory_advice.h"

#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace melotir {

namespace {

// Makes room for one more command. The buffer stays held by the record when
// growing fails, so whatever was written is released with the record.
bool reserveCommand(TGrawerWork& work, OperatorPrompts& prompts) {
    // On an empty record 0 < 5, so the buffer grows to 100000 bytes; the 20001st command finds
    // 100000 < 100005 and takes it to 200000.
    if (work.nCmdSize >= work.nCmdLen + kCommandSize) return true;
    try {
        // A stream that would no longer fit the 32-bit length is as
        // impossible to hold as one the allocator refuses.
        std::int64_t size = work.nCmdSize;
        while (size < std::int64_t{work.nCmdLen} + kCommandSize) size += kCmdBufStep;
        // Sizes go up in whole steps from 0, so the largest that passes is 2147400000. Throwing
        // here shares the message below with a failed allocation.
        if (size > std::numeric_limits<std::int32_t>::max()) throw std::bad_alloc();
        // std::vector grows its capacity geometrically underneath, so the
        // fixed step costs no quadratic copying on long streams.
        work.pCmdBuf.resize(static_cast<std::size_t>(size));
        // Set only after resize has succeeded; if it throws, the vector keeps its size and the two
        // still agree.
        work.nCmdSize = static_cast<std::int32_t>(size);
        return true;
    } catch (const std::exception&) {
        prompts.error("Невозможно перераспределить буфер комманд. Освободите память!");
        return false;
    }
}

// Does not check for room: reserveCommand must have returned true just before.
void writeCommand(TGrawerWork& work, std::uint8_t tone, std::uint8_t code, std::int32_t length) {
    EncodeCommand(work.pCmdBuf.data() + work.nCmdLen, tone, code, length);
    work.nCmdLen += kCommandSize;
}

}  // namespace

bool StepYPlus(TGrawerWork& work, OperatorPrompts& prompts) {
    if (!reserveCommand(work, prompts)) return false;
    // Row MaxRealY itself can be reached, as the lower edge of the last row: with MaxRealY 3 the
    // head steps from 2 to 3 and is refused at 3.
    if (work.nCurY >= work.MaxRealY) {
        prompts.error(FormatText(
            "Неожиданная ошибка формирования команды передвижения по Y:\nY (%d) + 1 > MaxRealY (%d)",
            work.nCurY, work.MaxRealY));
        return false;
    }
    writeCommand(work, 0, kCodeStepY, 1);
    ++work.nCurY;
    return true;
}

bool StepYMinus(TGrawerWork& work, OperatorPrompts& prompts) {
    if (!reserveCommand(work, prompts)) return false;
    if (work.nCurY <= 0) {
        prompts.error(FormatText(
            "Неожиданная ошибка формирования команды передвижения по Y:\nY (%d) - 1 > 0", work.nCurY));
        return false;
    }
    writeCommand(work, 0, kCodeStepY | kCodeStepYUp, 1);
    --work.nCurY;
    return true;
}

bool MoveX(TGrawerWork& work, OperatorPrompts& prompts, std::uint8_t tone, bool toRight,
           std::int32_t length) {
    if (!reserveCommand(work, prompts)) return false;
    // The length field has 16 bits: anything outside would reach the machine
    // as a different move than the one the head position records.
    if (length < 0 || length > kMaxMoveLength) {
        prompts.error(FormatText(
            "Неожиданная ошибка формирования команды передвижения по X:\nX move len (%d) вне 0..%d",
            length, kMaxMoveLength));
        return false;
    }
    if (toRight) {
        // Added in 64 bits so that the sum cannot wrap. The right edge is allowed: at X 90 of 100
        // a length of 10 passes and 11 does not.
        if (std::int64_t{work.nCurX} + length > work.MaxRealX) {
            prompts.error(FormatText("Неожиданная ошибка формирования команды передвижения по X:\n"
                                 "X (%d) + X move len (%d) > MaxRealX (%d)",
                                 work.nCurX, length, work.MaxRealX));
            return false;
        }
        work.nCurX += length;
    } else {
        if (std::int64_t{work.nCurX} - length < 0) {
            prompts.error(FormatText("Неожиданная ошибка формирования команды передвижения по X:\n"
                                 "X (%d) - X move len (%d) < 0",
                                 work.nCurX, length));
            return false;
        }
        work.nCurX -= length;
    }
    std::uint8_t code = toRight ? kCodeMoveX : static_cast<std::uint8_t>(kCodeMoveX | kCodeMoveXLeft);
    // Tone 3 moved left by 300 dots gives the code 0x04 | 0x08 | 0x40 = 0x4C and the bytes FF 03
    // 4C 2C 01.
    if (tone != 0) code |= kCodeEngrave;
    writeCommand(work, tone <= kMaxTone ? tone : 0, code, length);
    return true;
}

// Each pass brings the head one row nearer. A row outside the grid ends the loop too, because the
// step at the edge is refused.
bool MoveYTo(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t row) {
    while (work.nCurY != row) {
        const bool ok = work.nCurY < row ? StepYPlus(work, prompts) : StepYMinus(work, prompts);
        if (!ok) return false;
    }
    return true;
}

bool MoveXTo(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t column, std::uint8_t tone) {
    // Keeps zero-length commands out of the stream; MoveX itself would write one.
    if (column == work.nCurX) return true;
    const bool toRight = work.nCurX < column;
    const std::int64_t distance =
        toRight ? std::int64_t{column} - work.nCurX : std::int64_t{work.nCurX} - column;
    // A distance cut down here is still far above kMaxMoveLength, so MoveX refuses it and no
    // shortened move is written.
    const std::int32_t length = distance > std::numeric_limits<std::int32_t>::max()
                                    ? std::numeric_limits<std::int32_t>::max()
                                    : static_cast<std::int32_t>(distance);
    return MoveX(work, prompts, tone, toRight, length);
}

// The order decides which row is engraved: with xFirst the X part runs on the row the head is
// leaving, otherwise on `row`. RasterRect uses the first form to finish a row and step down in one
// call.
bool MoveTo(TGrawerWork& work, OperatorPrompts& prompts, bool xFirst, std::int32_t column,
            std::int32_t row, std::uint8_t tone) {
    if (xFirst) return MoveXTo(work, prompts, column, tone) && MoveYTo(work, prompts, row);
    return MoveYTo(work, prompts, row) && MoveXTo(work, prompts, column, tone);
}

bool TraceContur(TGrawerWork& work, OperatorPrompts& prompts) {
    if (work.nCurX != 0 || work.nCurY != 0) return false;
    // X goes first both times, so the path is the top edge, the right edge, then the bottom edge
    // and the left edge back.
    return MoveTo(work, prompts, true, work.MaxRealX, work.MaxRealY, 0) &&
           MoveTo(work, prompts, true, 0, 0, 0);
}

bool GoToStart(TGrawerWork& work, OperatorPrompts& prompts) {
    if (work.nCurX == 0 && work.nCurY == 0) return false;
    return MoveTo(work, prompts, true, 0, 0, 0);
}

void ReserveCommands(TGrawerWork& work, std::int64_t commands) {
    const std::int64_t limit = std::numeric_limits<std::int32_t>::max();
    std::int64_t bytes = std::int64_t{work.nCmdLen} + (commands > 0 ? commands : 0) * kCommandSize;
    // Rounded up to whole growth steps: 5204 commands are 26020 bytes and reserve 100000.
    bytes = (bytes + kCmdBufStep - 1) / kCmdBufStep * kCmdBufStep;
    if (bytes > limit) bytes = limit;
    try {
        if (static_cast<std::size_t>(bytes) > work.pCmdBuf.capacity()) {
            work.pCmdBuf.reserve(static_cast<std::size_t>(bytes));
            // Has to follow reserve, which moves the buffer to a new block.
            AdviseLargePages(work.pCmdBuf.data(), work.pCmdBuf.capacity());
        }
    } catch (const std::exception&) {
        // Growing step by step still works; it only copies more.
    }
}

ByteBuffer TakeCmdBuf(TGrawerWork& work) {
    ByteBuffer taken = std::move(work.pCmdBuf);
    work.pCmdBuf = ByteBuffer();
    // nCmdLen is left alone, so GetJobLength still gives the length after the stream has been
    // taken.
    work.nCmdSize = 0;
    const std::size_t length = static_cast<std::size_t>(work.nCmdLen > 0 ? work.nCmdLen : 0);
    // Drops the unused tail of the last growth step: three commands in a 100000-byte buffer come
    // out as 15 bytes.
    if (taken.size() > length) taken.resize(length);
    if (taken.empty()) return ByteBuffer();
    return taken;
}

std::int32_t GetJobLength(const TGrawerWork& work) { return work.nCmdLen; }

}  // namespace melotir
