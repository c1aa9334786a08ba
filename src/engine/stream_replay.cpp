/*
 * Executes five-byte commands against a grid of dots in two forms that follow the same motion
 * rules. The recording form keeps tones, pass counts, faults and optionally the path in a
 * StreamReplay, whose buffers MakeStreamReplay must size before the first command. The drawing
 * form writes tones straight into memory the caller owns and carries just the head from call to
 * call. A change to how a code moves or engraves belongs in both switches, or preview and replay
 * will differ.
 */
#include "engine/stream_replay.h"

#include <algorithm>
#include <cstring>

namespace melotir {

namespace {

// The count goes on past the cap while the list stops: 5000 faults are counted, the first 1000
// kept. replay.commands is still the index of the command at hand, because ReplayCommand raises it
// after its checks.
void addFault(StreamReplay& replay, ReplayFaultKind kind, HeadPoint before) {
    ++replay.faultCount;
    if (replay.faults.size() < StreamReplay::kMaxKeptFaults) {
        replay.faults.push_back({kind, replay.commands, before});
    }
}

// Both limits are inclusive: on a grid 100 wide the head rests at x = 100 after the last dot, 99.
bool onGrid(const StreamReplay& replay, HeadPoint p) {
    return p.x >= 0 && p.x <= replay.width && p.y >= 0 && p.y <= replay.height;
}

// Marks the dots [from, to) of the head's row.
void engrave(StreamReplay& replay, std::int64_t from, std::int64_t to, std::uint8_t tone,
             HeadPoint before) {
    // y == height is a legal place for the head but has no dots, so a row index taken from it
    // would run past the buffers.
    if (replay.head.y < 0 || replay.head.y >= replay.height) {
        addFault(replay, ReplayFaultKind::EngravedOffGrid, before);
        return;
    }
    // Cut without a fault of its own: on a grid 100 wide, [95, 105) marks 95 to 99, and the head's
    // position is judged in ReplayCommand.
    if (from < 0) from = 0;
    if (to > replay.width) to = replay.width;
    const std::size_t row = static_cast<std::size_t>(replay.head.y) * static_cast<std::size_t>(replay.width);
    for (std::int64_t x = from; x < to; ++x) {
        const std::size_t dot = row + static_cast<std::size_t>(x);
        replay.tones[dot] = tone;
        // Stops at 255, since wrapping to 0 would make the renderers take the dot for one never
        // engraved.
        if (replay.passes[dot] < 255) ++replay.passes[dot];
    }
}

}  // namespace

StreamReplay MakeStreamReplay(std::int32_t width, std::int32_t height, bool keepPath) {
    StreamReplay replay;
    // A negative size becomes 0 before the cast, which would otherwise turn it into a huge buffer
    // size.
    replay.width = width > 0 ? width : 0;
    replay.height = height > 0 ? height : 0;
    const std::size_t dots = static_cast<std::size_t>(replay.width) * static_cast<std::size_t>(replay.height);
    replay.tones.assign(dots, 0);
    replay.passes.assign(dots, 0);
    replay.keepPath = keepPath;
    if (keepPath) replay.path.push_back(replay.head);
    return replay;
}

void ReplayCommand(StreamReplay& replay, const std::uint8_t* command) {
    const HeadPoint before = replay.head;
    const std::uint8_t tone = command[1];
    const std::uint8_t code = command[2];
    // Low byte first: 0x2C, 0x01 give 44 + 256 = 300.
    const std::int64_t length = command[3] | (command[4] << 8);
    switch (code) {
        case kCodeStepY:
        case kCodeStepY | kCodeStepYUp:
            // The fault does not stop the step, and the head moves one row whatever the length
            // says.
            if (tone != 0 || length != 1) addFault(replay, ReplayFaultKind::UnknownCommand, before);
            replay.head.y += (code & kCodeStepYUp) ? -1 : 1;
            break;
        case kCodeMoveX:
        case kCodeMoveX | kCodeMoveXLeft:
        case kCodeMoveX | kCodeEngrave:
        case kCodeMoveX | kCodeMoveXLeft | kCodeEngrave: {
            const bool left = (code & kCodeMoveXLeft) != 0;
            const bool engraving = (code & kCodeEngrave) != 0;
            // A travel move carries tone 0; an engraving move may carry 0 only
            // for a tone the engine could not express.
            if (tone > kMaxTone || (!engraving && tone != 0)) {
                addFault(replay, ReplayFaultKind::UnknownCommand, before);
            }
            // The left end of the span in either direction, taken before the head moves: from x =
            // 10, going left by 4 covers dots 6 to 9 and ends at 6.
            const std::int64_t from = left ? replay.head.x - length : replay.head.x;
            replay.head.x += left ? -length : length;
            if (engraving) engrave(replay, from, from + length, tone, before);
            break;
        }
        default:
            addFault(replay, ReplayFaultKind::UnknownCommand, before);
            break;
    }
    if (!onGrid(replay, replay.head)) addFault(replay, ReplayFaultKind::OutsideGrid, before);
    ++replay.commands;
    if (replay.keepPath) replay.path.push_back(replay.head);
}

void ReplayBytes(StreamReplay& replay, const std::uint8_t* data, std::size_t length) {
    // 12 bytes give 10 here: two commands, with 2 bytes left over.
    const std::size_t whole = length - length % kCommandSize;
    for (std::size_t at = 0; at < whole; at += kCommandSize) ReplayCommand(replay, data + at);
    if (whole != length) addFault(replay, ReplayFaultKind::PartialCommand, replay.head);
}

StreamReplay ReplayStream(const ByteBuffer& stream, std::int32_t width, std::int32_t height,
                          bool keepPath) {
    StreamReplay replay = MakeStreamReplay(width, height, keepPath);
    ReplayBytes(replay, stream.data(), stream.size());
    return replay;
}

std::vector<std::uint8_t> RenderReplayTones(const StreamReplay& replay, std::uint8_t background) {
    std::vector<std::uint8_t> image(replay.tones.size(), background);
    for (std::size_t dot = 0; dot < image.size(); ++dot) {
        // The pass count decides, not the tone, because a dot engraved at tone 0 looks the same in
        // tones as an untouched one.
        if (replay.passes[dot] != 0) image[dot] = replay.tones[dot];
    }
    return image;
}

std::vector<std::uint32_t> RenderReplayColours(const StreamReplay& replay,
                                               const GrayPalette& grayPalette,
                                               std::uint32_t background) {
    std::vector<std::uint32_t> image(replay.tones.size(), background);
    for (std::size_t dot = 0; dot < image.size(); ++dot) {
        // The mask keeps a faulty tone inside the 16 colours: 0x12 is drawn as tone 2.
        if (replay.passes[dot] != 0) image[dot] = grayPalette[replay.tones[dot] & 0x0F];
    }
    return image;
}

void DrawCommandsOnPlate(std::span<const std::uint8_t> commands, const PlateView& plate,
                         HeadPoint& head) {
    // A cut command at the end is dropped, not carried to the next call, so pieces of a stream
    // must be split at command boundaries.
    const std::size_t whole = commands.size() - commands.size() % kCommandSize;
    for (std::size_t at = 0; at < whole; at += kCommandSize) {
        const std::uint8_t* command = commands.data() + at;
        const std::uint8_t code = command[2];
        const std::int64_t length = command[3] | (command[4] << 8);
        switch (code) {
            case kCodeStepY:
            case kCodeStepY | kCodeStepYUp:
                head.y += (code & kCodeStepYUp) ? -1 : 1;
                break;
            case kCodeMoveX:
            case kCodeMoveX | kCodeMoveXLeft:
                head.x += (code & kCodeMoveXLeft) ? -length : length;
                break;
            case kCodeMoveX | kCodeEngrave:
            case kCodeMoveX | kCodeMoveXLeft | kCodeEngrave: {
                const std::int64_t from = (code & kCodeMoveXLeft) ? head.x - length : head.x;
                head.x += (code & kCodeMoveXLeft) ? -length : length;
                // The head has already moved, so skipping the drawing leaves later positions
                // right.
                if (head.y < 0 || head.y >= plate.height) break;
                const std::int64_t left = std::max<std::int64_t>(from, 0);
                const std::int64_t right = std::min<std::int64_t>(from + length, plate.width);
                // A span wholly off the plate gives left >= right, and their difference would
                // become a huge size for memset.
                if (left < right) {
                    std::memset(plate.dots + head.y * plate.stride + left, command[1],
                                static_cast<std::size_t>(right - left));
                }
                break;
            }
            default:
                break;  // the machine knows no such command: nothing moves
        }
    }
}

void RenderStreamPlate(std::span<const std::uint8_t> stream, const PlateView& plate) {
    for (std::int32_t y = 0; y < plate.height; ++y) {
        // Row by row, so bytes between the width and the stride stay untouched.
        std::memset(plate.dots + y * plate.stride, 0, static_cast<std::size_t>(std::max(plate.width, 0)));
    }
    HeadPoint head;
    DrawCommandsOnPlate(stream, plate, head);
}

}  // namespace melotir
