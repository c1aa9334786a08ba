#include "engine/job_summary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "engine/command_stream.h"

namespace melotir {

namespace {

constexpr double kFrameSeconds = 10 * kLineByteSeconds;  // a data frame on the line
constexpr double kWaitCycleSeconds = kExchangeSeconds + kWaitAnswerPauseSeconds;
constexpr double kIdleCycleSeconds = kExchangeSeconds + kIdleAnswerPauseSeconds;

// The transport and the controller, exchange by exchange. The machine
// executes its commands one after another, each as soon as it has arrived
// and the one before it is done, so every command's finishing time is known
// when it is taken; the model keeps those of the last commands in a ring.
//
// A summary of millions of commands must cost a fraction of their
// conversion, and the times form one chain from command to command: the
// model counts time in wait cycles (55 ms, a frame and its pause after a
// "wait"), so that a run of "wait" answers is a single rounding up, and it
// follows when frames arrive rather than when they start.
class Pipeline {
public:
    explicit Pipeline(int bufferCommands)
        : capacity_(std::clamp(bufferCommands, 1, kLargestBuffer)) {
        std::size_t ring = 2;
        while (ring < static_cast<std::size_t>(capacity_) + 1) ring *= 2;
        // Commands before the first are long done.
        done_.assign(ring, -kForever);
        mask_ = ring - 1;
    }

    // One new command goes down the line, as often as the controller asks
    // to wait, and is taken into its buffer; `machineCycles` is its time on
    // the machine in wait cycles.
    void send(double machineCycles) {
        // (Branches, not selects: long stretches of a job go the same way,
        // and a well-guessed branch keeps them off the chain of times.)
        if (lastDone_ <= arrive_) {
            // The machine stands idle, everything before executed: the case
            // of commands quicker than the line.
            const bool news = seen_ != sent_;
            executed_ = seen_ = sent_;
            take(arrive_ + machineCycles);
            arrive_ += news ? kExchange : kExchange + kIdlePause;
            return;
        }
        // With the buffer full the controller answers "wait" until the
        // command `capacity` places back is done; the frame goes again every
        // cycle meanwhile, and nothing else changes. (A frame arriving within
        // a rounding error of that moment may count as before or after it.)
        const double roomAt = done_[static_cast<std::size_t>(sent_ - capacity_) & mask_];
        if (roomAt > arrive_) arrive_ += std::ceil(roomAt - arrive_);
        const std::int64_t executed = executedAt(arrive_);
        take(std::max(arrive_, lastDone_) + machineCycles);
        // The answer carries the count as it stood when the frame arrived;
        // without news the transport waits a little before its next frame.
        arrive_ += kExchange;
        if (executed == seen_) {
            arrive_ += kIdlePause;
        } else {
            seen_ = executed;
        }
    }

    // Every command is down the line: the last frame goes again as a poll
    // until the answer shows every command executed, then the end-of-job
    // frame. Returns the seconds from the first data frame until that frame
    // has been answered.
    double finish() {
        while (seen_ < sent_) {
            const std::int64_t executed = executedAt(arrive_);
            if (executed == seen_) {
                // Polls answered with the same count until the next command is done.
                const double next = done_[static_cast<std::size_t>(seen_) & mask_];
                arrive_ += std::max(1.0, std::ceil((next - arrive_) / kIdleCycle)) * kIdleCycle;
                continue;
            }
            seen_ = executed;
            arrive_ += kExchange;
        }
        return (arrive_ - kFrame + kExchange) * kWaitCycleSeconds;
    }

private:
    static constexpr int kLargestBuffer = 1024;
    static constexpr double kForever = 1e300;
    // The transport's times in wait cycles.
    static constexpr double kExchange = kExchangeSeconds / kWaitCycleSeconds;
    static constexpr double kIdlePause = kIdleAnswerPauseSeconds / kWaitCycleSeconds;
    static constexpr double kIdleCycle = kIdleCycleSeconds / kWaitCycleSeconds;
    static constexpr double kFrame = kFrameSeconds / kWaitCycleSeconds;

    std::int64_t capacity_;
    std::vector<double> done_;  // finishing time of command i at i & mask_
    std::size_t mask_ = 0;
    double lastDone_ = 0.0;      // when the last command taken will be done
    double arrive_ = kFrame;     // when the transport's next frame will have arrived
    std::int64_t sent_ = 0;
    std::int64_t executed_ = 0;
    std::int64_t seen_ = 0;  // the executed count the transport knows

    void take(double done) {
        done_[static_cast<std::size_t>(sent_) & mask_] = done;
        lastDone_ = done;
        ++sent_;
    }

    // Commands executed by `at`; never fewer than before. Between two
    // frames mostly none or one command is done, and which of the two is
    // anybody's guess: that step goes without a branch.
    std::int64_t executedAt(double at) {
        executed_ += executed_ < sent_ && done_[static_cast<std::size_t>(executed_) & mask_] <= at;
        while (executed_ < sent_ && done_[static_cast<std::size_t>(executed_) & mask_] <= at) ++executed_;
        return executed_;
    }
};

double dotMm(std::int32_t correction) { return static_cast<double>(correction) / 5000.0; }

// What each of the commands the engine writes does; anything else is Unknown.
enum class Kind : std::uint8_t { Unknown, StepDown, StepUp, Travel, Engrave };

constexpr std::array<Kind, 256> makeKinds() {
    std::array<Kind, 256> kinds{};
    kinds[kCodeStepY] = Kind::StepDown;
    kinds[kCodeStepY | kCodeStepYUp] = Kind::StepUp;
    kinds[kCodeMoveX] = Kind::Travel;
    kinds[kCodeMoveX | kCodeMoveXLeft] = Kind::Travel;
    kinds[kCodeMoveX | kCodeEngrave] = Kind::Engrave;
    kinds[kCodeMoveX | kCodeMoveXLeft | kCodeEngrave] = Kind::Engrave;
    return kinds;
}
constexpr std::array<Kind, 256> kKinds = makeKinds();

// Seconds per dot of each tone: tone 0's for travel and Y steps.
using DotSeconds = std::array<double, kToneCount>;
DotSeconds dotSecondsOf(const DeviceToneTable& tones) {
    DotSeconds seconds{};
    for (int t = 0; t < kToneCount; ++t)
        seconds[static_cast<std::size_t>(t)] = tones[static_cast<std::size_t>(t)].vCode / kToneCountRate;
    return seconds;
}

inline double machineSeconds(Kind kind, std::uint8_t tone, std::int64_t length, const DotSeconds& dot) {
    switch (kind) {
        case Kind::StepDown:
        case Kind::StepUp:
            return dot[0];
        case Kind::Travel:
            return static_cast<double>(length) * dot[0];
        case Kind::Engrave:
            return static_cast<double>(length) * dot[tone <= kMaxTone ? tone : 0];
        case Kind::Unknown:
            break;
    }
    return 0.0;
}

// The same per kind as small tables, for the summary's loop: pictures mix
// the kinds at random, and a branch on the kind would mostly guess wrong.
constexpr std::size_t kKindCount = 5;
constexpr std::array<std::int64_t, kKindCount> kIsStep = {0, 1, 1, 0, 0};
constexpr std::array<std::int64_t, kKindCount> kIsMove = {0, 0, 0, 1, 1};
constexpr std::array<std::int64_t, kKindCount> kIsTravel = {0, 0, 0, 1, 0};
constexpr std::array<std::int64_t, kKindCount> kIsEngraving = {0, 0, 0, 0, 1};
constexpr std::array<std::int64_t, kKindCount> kRowStep = {0, 1, -1, 0, 0};

}  // namespace

double CommandMachineSeconds(const std::uint8_t* command, const DeviceToneTable& tones) {
    return machineSeconds(kKinds[command[2]], command[1], command[3] | (command[4] << 8), dotSecondsOf(tones));
}

JobSummary SummarizeJob(std::span<const std::uint8_t> stream, const JobGrid& grid,
                        const DeviceToneTable& tones, const JobTiming& timing) {
    JobSummary summary;
    summary.grid = grid;
    summary.widthMm = grid.width * dotMm(grid.widthCorrection);
    summary.heightMm = grid.height * dotMm(grid.heightCorrection);
    summary.bytes = static_cast<std::int64_t>(stream.size());
    summary.commands = summary.bytes / kCommandSize;

    const double speedUp = timing.machineSpeedUp > 0.0 ? timing.machineSpeedUp : 1.0;
    const double factor = timing.machineFactor > 0.0 ? timing.machineFactor : 1.0;
    const double perSpedUpCycle = factor / (speedUp * kWaitCycleSeconds);
    const DotSeconds dot = dotSecondsOf(tones);
    Pipeline pipeline(timing.bufferCommands);
    // One more place for engraving off the grid's rows, so that marking a
    // row needs no branch. Not bytes: a byte store may alias anything, and
    // the pipeline's state would have to go through memory on every command.
    const std::int64_t height = std::max(grid.height, 0);
    std::vector<std::uint32_t> rowEngraved(static_cast<std::size_t>(height) + 1, 0);
    std::int64_t row = 0;
    std::int64_t ySteps = 0, travelDots = 0, engravedDots = 0;
    double machine = 0.0;
    const std::uint8_t* command = stream.data();
    for (std::int64_t i = 0; i < summary.commands; ++i, command += kCommandSize) {
        const auto kind = static_cast<std::size_t>(kKinds[command[2]]);
        const std::int64_t length = command[3] | (command[4] << 8);
        ySteps += kIsStep[kind];
        travelDots += kIsTravel[kind] * length;
        engravedDots += kIsEngraving[kind] * length;
        row += kRowStep[kind];
        // A plain store, no read: runs of commands on one row form no chain.
        const bool onGrid = row >= 0 && row < height && kIsEngraving[kind] != 0;
        rowEngraved[static_cast<std::size_t>(onGrid ? row : height)] = 1;
        const std::uint8_t tone = command[1] <= kMaxTone ? command[1] : 0;
        const double seconds = static_cast<double>(kIsStep[kind] + kIsMove[kind] * length) *
                               dot[static_cast<std::size_t>(tone * kIsEngraving[kind])];
        machine += seconds;
        pipeline.send(seconds * perSpedUpCycle);
    }
    rowEngraved.pop_back();
    summary.ySteps = ySteps;
    summary.travelDots = travelDots;
    summary.engravedDots = engravedDots;
    summary.machineSeconds = machine;
    summary.rows = std::count(rowEngraved.begin(), rowEngraved.end(), std::uint32_t{1});
    summary.engravedMm = static_cast<double>(summary.engravedDots) * dotMm(grid.widthCorrection);
    summary.travelMm = static_cast<double>(summary.travelDots) * dotMm(grid.widthCorrection) +
                       static_cast<double>(summary.ySteps) * dotMm(grid.heightCorrection);
    summary.lineFloorSeconds = static_cast<double>(summary.commands) * kExchangeSeconds;
    const double dataSeconds =
        (summary.commands > 0 ? kFirstDataPauseSeconds : 0.0) + pipeline.finish();
    summary.seconds = kJobStartSeconds + std::max(dataSeconds, summary.lineFloorSeconds);
    return summary;
}

std::string EstimateText(double seconds) {
    const double whole = std::max(0.0, seconds);
    char text[96];
    const long long roundSeconds = std::llround(whole);
    if (roundSeconds >= 3600) {
        const long long minutes = std::llround(whole / 60.0);
        std::snprintf(text, sizeof text, "Оценка времени: %lld ч %lld мин", minutes / 60, minutes % 60);
    } else if (roundSeconds >= 60) {
        std::snprintf(text, sizeof text, "Оценка времени: %lld мин %lld с", roundSeconds / 60,
                      roundSeconds % 60);
    } else {
        std::snprintf(text, sizeof text, "Оценка времени: %lld с", roundSeconds);
    }
    return text;
}

JobRowProgress::JobRowProgress(std::span<const std::uint8_t> stream, std::int32_t gridHeight)
    : doneAfter_(static_cast<std::size_t>(std::max(gridHeight, 0)), -1) {
    const std::int64_t commands = static_cast<std::int64_t>(stream.size()) / kCommandSize;
    std::int64_t row = 0;
    const std::uint8_t* command = stream.data();
    for (std::int64_t i = 0; i < commands; ++i, command += kCommandSize) {
        const Kind kind = kKinds[command[2]];
        if (kind == Kind::StepDown || kind == Kind::StepUp) {
            row += kind == Kind::StepUp ? -1 : 1;
            stepAt_.push_back(i);
            rowAfterStep_.push_back(static_cast<std::int32_t>(row));
        } else if (kind == Kind::Engrave && row >= 0 && row < gridHeight) {
            doneAfter_[static_cast<std::size_t>(row)] = i + 1;
        }
    }
    for (const std::int64_t after : doneAfter_)
        if (after >= 0) sortedDone_.push_back(after);
    std::sort(sortedDone_.begin(), sortedDone_.end());
}

std::int32_t JobRowProgress::headRowAfter(std::int64_t executed) const {
    const auto steps = std::lower_bound(stepAt_.begin(), stepAt_.end(), executed) - stepAt_.begin();
    return steps == 0 ? 0 : rowAfterStep_[static_cast<std::size_t>(steps - 1)];
}

std::int64_t JobRowProgress::rowDoneAfter(std::int32_t row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= doneAfter_.size()) return -1;
    return doneAfter_[static_cast<std::size_t>(row)];
}

std::int64_t JobRowProgress::rowsDone(std::int64_t executed) const {
    return std::upper_bound(sortedDone_.begin(), sortedDone_.end(), executed) - sortedDone_.begin();
}

}  // namespace melotir
