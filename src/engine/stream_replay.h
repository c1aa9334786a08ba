#pragma once
// Plays a command stream back onto a grid, as the machine would execute it:
// which dots were engraved and at which tone, where the head went, and every
// command that would take the head off the grid or that the engine never
// writes. Tests use it to check generated streams; a simulator can feed it
// the commands it executes one at a time and render the engraved plate.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/command_stream.h"
#include "engine/tone_bounds.h"

namespace melotir {

struct HeadPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
    bool operator==(const HeadPoint&) const = default;
};

enum class ReplayFaultKind {
    OutsideGrid,      // the command would take the head outside 0..width x 0..height
    EngravedOffGrid,  // an engraving move on the edge row below the grid
    UnknownCommand,   // a code, tone or length the engine never writes
    PartialCommand,   // the stream ends inside a command
};

struct ReplayFault {
    ReplayFaultKind kind;
    std::int64_t command;  // index of the command in the stream, from 0
    HeadPoint head;        // where the head was before the command
};

struct StreamReplay {
    std::int32_t width = 0;   // grid size in dots
    std::int32_t height = 0;
    // Per dot, y * width + x: the tone of the last engraving move over it
    // (0 when none) and how many engraving moves went over it (at most 255).
    std::vector<std::uint8_t> tones;
    std::vector<std::uint8_t> passes;
    HeadPoint head;              // after the commands replayed so far
    std::int64_t commands = 0;   // commands replayed
    bool keepPath = false;
    std::vector<HeadPoint> path;  // with keepPath: (0, 0), then the head after every command
    std::int64_t faultCount = 0;
    std::vector<ReplayFault> faults;  // the first kMaxKeptFaults of them
    static constexpr std::size_t kMaxKeptFaults = 1000;
};

// A replay of a width x height grid with the head at (0, 0).
StreamReplay MakeStreamReplay(std::int32_t width, std::int32_t height, bool keepPath = false);

// Replays one five-byte command. Byte 0 is not looked at: the transport puts
// its sequence number there. A command that would leave the grid is recorded
// as a fault and the head follows it anyway, so later positions stay true to
// the stream; only dots on the grid are marked.
void ReplayCommand(StreamReplay& replay, const std::uint8_t* command);

// Replays a whole stream; trailing bytes short of a command are a fault.
void ReplayBytes(StreamReplay& replay, const std::uint8_t* data, std::size_t length);
StreamReplay ReplayStream(const ByteBuffer& stream, std::int32_t width, std::int32_t height,
                          bool keepPath = false);

// The engraved plate as tone bytes, row by row: every engraved dot at its
// tone, every other dot at `background`.
std::vector<std::uint8_t> RenderReplayTones(const StreamReplay& replay,
                                            std::uint8_t background = 0);
// The same in colours: grayPalette[tone] for engraved dots.
std::vector<std::uint32_t> RenderReplayColours(const StreamReplay& replay,
                                               const GrayPalette& grayPalette,
                                               std::uint32_t background);

// A plate of tone bytes that the caller owns, one per dot: dot (x, y) at
// dots[y * stride + x]. The window's or the preview's own image memory can be
// one, so a preview needs no buffer of its own.
struct PlateView {
    std::uint8_t* dots = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::ptrdiff_t stride = 0;
};

// Draws whole commands onto the plate as the machine cuts them, the head
// starting at `head` and left where they lead: every dot an engraving move
// passes over takes that move's tone; nothing else is touched, so a plate
// can be drawn a piece of the stream at a time. Moves follow the replay's
// rules exactly; dots off the plate are passed over.
void DrawCommandsOnPlate(std::span<const std::uint8_t> commands, const PlateView& plate,
                         HeadPoint& head);

// The plate of a whole stream from the origin: every dot at 0 (black, the
// bare stone) unless engraved. The same tones as RenderReplayTones of the
// stream's replay with background 0, without the replay's own buffers.
void RenderStreamPlate(std::span<const std::uint8_t> stream, const PlateView& plate);

}  // namespace melotir
