#pragma once
// What a job will do on the machine, read from the very command stream and
// device tone table that will be sent (never from the picture): its grid,
// its commands and bytes, how far the head engraves and travels, how many
// rows it engraves, and how long it will take.
//
// The time model (docs/estimate.md says the same for operators):
//
//  - The machine moves in steps of one dot. A tone's device code vCode is the
//    time of one step at that tone's speed, in counts of 172796.875 per
//    second, so an X move of n dots at tone t takes n * vCode(t) / 172796.875 s.
//    Travel (an X move without the engrave bit) runs at tone 0's code, and a
//    Y step is one dot at tone 0's code.
//  - Each command is one exchange on the 9600-baud line: a 10-byte frame out
//    and a 14-byte answer back, 24 bytes of ten bits, 25 ms. No job is
//    faster than its line-rate floor, commands x 25 ms.
//  - Line and machine form a two-stage pipeline: the controller keeps a few
//    commands (8 here) and executes them while the next ones come down the
//    line. With its buffer full it answers "wait" and the transport sends the
//    frame again 30 ms later; an accepted frame whose answer shows no newly
//    executed command costs the transport 5 ms before the next frame. The
//    estimate plays this exchange by exchange, as a real controller would
//    see it, from the moment each frame has arrived.
//  - Around the commands come the transport's fixed steps: before the first
//    command, a poll of a ready machine (25 ms and 5 ms), the hand-over
//    (5 ms), the tone table (174 bytes, 181.25 ms), 10 ms, the position frame
//    (25 ms and 5 ms) and the 1000 ms wait before the first data frame; after
//    the last command has been executed, the end-of-job frame (25 ms).
//
// The model knows no line faults, pauses or power losses; a job that meets
// them takes longer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tones/tone_settings.h"

namespace melotir {

// The grid a job was converted for, and the motion corrections it was made
// with (thousandths, 1000 = none): a dot is correction / 5000 mm long.
struct JobGrid {
    std::int32_t width = 0;  // dots
    std::int32_t height = 0;
    std::int32_t widthCorrection = 1000;
    std::int32_t heightCorrection = 1000;
};

// What may differ from a real machine on a real line.
struct JobTiming {
    // The machine executes every command this many times faster while the
    // line keeps its pace: a simulated controller run faster for a test.
    double machineSpeedUp = 1.0;
    // The machine's stage takes this many times the model's time, the
    // line's stage keeps its own: a machine's own pace as its finished jobs
    // measured it (the job journal learns it), 1 for the model alone.
    double machineFactor = 1.0;
    // Commands the controller keeps before it answers "wait".
    int bufferCommands = 8;
};

// The fixed parts of the model, in seconds.
inline constexpr double kLineByteSeconds = 10.0 / 9600.0;  // start, 8 data and stop bits
inline constexpr double kExchangeSeconds = 24 * kLineByteSeconds;  // a data frame and its answer: 25 ms
inline constexpr double kWaitAnswerPauseSeconds = 0.030;  // after a "wait" answer
inline constexpr double kIdleAnswerPauseSeconds = 0.005;  // after an answer with no new execution
inline constexpr double kFirstDataPauseSeconds = 1.0;     // before the first data frame
// Poll and its wait, hand-over, tone table (160 + 14 bytes), the wait after
// it, position frame and its wait; the 1 s before the first command comes on top.
inline constexpr double kJobStartSeconds = (kExchangeSeconds + 0.005) + 0.005 +
                                           174 * kLineByteSeconds + 0.010 +
                                           (kExchangeSeconds + 0.005);
// Of those, the time until the machine's answer to the tone table is in: a
// job's data phase as a front end measures it (from the tone table taken to
// the end of the job) is the estimate less this.
inline constexpr double kToneTableTakenSeconds = (kExchangeSeconds + 0.005) + 0.005 + 174 * kLineByteSeconds;

struct JobSummary {
    JobGrid grid;
    double widthMm = 0.0;  // the grid on the stone
    double heightMm = 0.0;
    std::int64_t commands = 0;
    std::int64_t bytes = 0;  // the stream, without the end-of-job frame or the SD end record
    std::int64_t engravedDots = 0;  // along X moves with the engrave bit
    std::int64_t travelDots = 0;    // along X moves without it
    std::int64_t ySteps = 0;
    double engravedMm = 0.0;
    double travelMm = 0.0;  // X travel and Y steps
    std::int64_t rows = 0;  // grid rows with at least one engraving move
    double machineSeconds = 0.0;    // every command executed back to back
    double lineFloorSeconds = 0.0;  // commands x 25 ms
    double seconds = 0.0;           // the estimate, fixed steps included
};

// The machine's own time for one five-byte command (byte 0 is not looked
// at); a code the engine never writes takes no time.
double CommandMachineSeconds(const std::uint8_t* command, const DeviceToneTable& tones);

// One pass over the stream, no allocation beyond a byte per grid row.
// Trailing bytes short of a command are not counted.
JobSummary SummarizeJob(std::span<const std::uint8_t> stream, const JobGrid& grid,
                        const DeviceToneTable& tones, const JobTiming& timing = {});

// "Оценка времени: 3 ч 12 мин", "Оценка времени: 4 мин 5 с",
// "Оценка времени: 40 с".
std::string EstimateText(double seconds);

// Where a job stands after its first k commands, for drawing the progress on
// the picture: one pass over the stream when built, then every question is
// answered without replaying it.
class JobRowProgress {
public:
    JobRowProgress() = default;
    JobRowProgress(std::span<const std::uint8_t> stream, std::int32_t gridHeight);

    // The head's row after the first `executed` commands.
    std::int32_t headRowAfter(std::int64_t executed) const;
    // How many commands must have been executed for `row` to hold all its
    // engraving; -1 for a row with nothing to engrave (or outside the grid).
    std::int64_t rowDoneAfter(std::int32_t row) const;
    bool rowDone(std::int32_t row, std::int64_t executed) const {
        const std::int64_t after = rowDoneAfter(row);
        return after >= 0 && executed >= after;
    }
    // Rows with engraving, all of it executed after `executed` commands.
    std::int64_t rowsDone(std::int64_t executed) const;
    // Rows with engraving.
    std::int64_t rows() const { return static_cast<std::int64_t>(sortedDone_.size()); }

private:
    std::vector<std::int64_t> doneAfter_;   // per row, -1 for none
    std::vector<std::int64_t> sortedDone_;  // the rows' values, rising, without the -1s
    std::vector<std::int64_t> stepAt_;      // index of every Y step, rising
    std::vector<std::int32_t> rowAfterStep_;
};

}  // namespace melotir
