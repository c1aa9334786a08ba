#pragma once
// A simulated engraving machine controller at the end of a pseudo-terminal.
// It answers the frames of the wire protocol the way the transport relies on,
// keeps a small command buffer, executes each command once (a repeated frame
// is known by its sequence byte), loses and regains external power, and
// injects faults by name. Everything it executed is recorded.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/frame_codec.h"

namespace melotir::sim {

enum class Fault {
    LoseAnswer,     // takes the frame, answers nothing
    ShortAnswer,    // takes the frame, sends half an answer
    CorruptAnswer,  // takes the frame, one check byte of the answer is wrong
    GarbageAnswer,  // takes the frame, answers five noise bytes
    FloodAnswer,    // takes the frame, answers a flood of noise bytes
    Error51,        // controller errors: the frame is not taken
    Error52,
    Error53,
    Error54,
    WaitAnswer,  // "wait": the frame is not taken
    PowerLoss,   // external power goes (the frame is not taken) and comes back
    Vanish,      // takes the frame, then the device disappears and comes back
    WildCount,   // takes the frame, answers a well-formed frame with an impossible executed count
    WildCountPowerOff,  // the same, claiming the power is off
    LateAnswer,  // takes the frame, answers only after the transport has stopped waiting (700 ms)
};

// Which frames a fault waits for.
enum class FaultOn {
    Data,       // data and end-of-job frames
    Poll,       // polls
    ToneTable,  // the device tone table
};

struct ReceivedFrame;

struct SimulatorOptions {
    std::uint8_t modeAnswer = kAnswerPortraitMode;  // or kAnswerTextMode
    bool paceBytes = false;          // time every byte as a 9600 baud line would
    int executeMs = 0;               // time one command takes; 0 executes at once
    // Each command takes the time the machine needs for it by the tone table
    // received over the wire: n dots at tone t take n * vCode(t) / 172796.875 s,
    // travel and Y steps run at tone 0's code. Overrides executeMs.
    bool machinePace = false;
    double machineSpeedUp = 1.0;     // with machinePace: execute this many times faster
    int bufferCommands = 8;          // commands held before answering "wait"
    int startingPolls = 2;           // polls answered "not ready yet" after power-up
    int powerOffMs = 300;            // length of a power loss; <0 until restorePower()
    int vanishMs = 300;              // how long a vanished device stays away
    std::uint8_t firstXYShift = 0x31;  // handed over at the first power loss, then +1 each
    std::string linkPath;  // a symbolic link kept pointing at the current device
    // Called on the simulator's thread with every frame once the controller
    // has dealt with it and before its answer goes: what a test does here
    // (ending the sender, say) happens at exactly that frame. The index counts
    // the frames received from the start.
    std::function<void(const ReceivedFrame& frame, std::size_t index)> onFrame;
};

// One frame the controller received, data bytes only.
struct ReceivedFrame {
    enum class Kind { Poll, ToneTable, Position, Data, EndOfJob, Other } kind;
    std::vector<std::uint8_t> data;
    bool repeat = false;  // a data frame known by its sequence byte as already taken
    std::int64_t receivedUs = 0;  // its first byte read, on the controller's clock (µs)
};

class ControllerSimulator {
public:
    explicit ControllerSimulator(SimulatorOptions options = {});
    ~ControllerSimulator();
    ControllerSimulator(const ControllerSimulator&) = delete;
    ControllerSimulator& operator=(const ControllerSimulator&) = delete;

    // Opens the pseudo-terminal and starts answering; false when no
    // pseudo-terminal can be had.
    bool start();
    void stop();

    // The device to open: the link path when one is kept, else the pty's own path.
    std::string devicePath() const;

    // The next `count` frames of the kind `on` get the fault, once `afterExecuted`
    // commands have been executed.
    void inject(Fault fault, int count = 1, std::int64_t afterExecuted = 0,
                FaultOn on = FaultOn::Data);
    void restorePower();
    // The machine's power goes now, as if switched off, for the simulator's
    // power-off time (or until restorePower() when that is negative): what
    // it held is lost and its count starts again when the power returns.
    void cutPower();
    void setModeAnswer(std::uint8_t code);

    // What the machine did.
    std::vector<std::array<std::uint8_t, 5>> executed() const;
    std::vector<ReceivedFrame> frames() const;
    std::vector<std::uint8_t> lastToneTable() const;
    bool jobEnded() const;
    int powerLosses() const;
    int vanishings() const;
    std::uint8_t xyShift() const;  // as the last position frame set it

    // Waits until the end-of-job frame has been taken; false on timeout.
    bool waitForJobEnd(int timeoutMs) const;
    // Waits until nobody has the device open any more (the transport has
    // closed the port); false on timeout. What was written to the device and
    // not read yet is lost when the simulator closes it, so a simulator that
    // ends after the job waits for this first.
    bool waitForHangUp(int timeoutMs) const;
    // How long the last job took on the controller's clock, from the first
    // byte of its first poll to the last byte of the answer to its
    // end-of-job frame; -1 before a job has ended. With paceBytes the clock
    // stands still while this computer keeps the simulator from running
    // (jobHeldUpSeconds of it), as a real controller is never held up; the
    // computer's own delays on the transport's side stay in.
    double jobSeconds() const;
    double jobHeldUpSeconds() const;

private:
    struct FaultPlan {
        Fault fault;
        int count;
        std::int64_t afterExecuted;
        FaultOn on;
    };

    SimulatorOptions options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    int master_ = -1;
    std::string slavePath_;

    // Machine state, under mutex_.
    bool powered_ = true;
    std::int64_t powerBackAtMs_ = -1;
    int startingLeft_ = 0;
    std::uint32_t executedSincePowerUp_ = 0;
    int lastSequence_ = -1;
    bool inDataPhase_ = false;  // a position frame came since the power-up
    struct Held {
        std::array<std::uint8_t, 5> command;
        std::int64_t durationUs;
    };
    std::deque<Held> buffer_;
    std::int64_t headDoneUs_ = 0;  // when the first command held is executed
    std::int64_t jobStartUs_ = -1;  // on the controller's clock
    std::int64_t jobEndUs_ = -1;
    std::int64_t jobHeldUpAtStartUs_ = 0;
    std::int64_t jobHeldUpUs_ = 0;
    // How long the simulator's thread has been kept from running, in all;
    // the controller's clock is the steady clock less this.
    std::atomic<std::int64_t> heldUpUs_{0};
    std::vector<std::array<std::uint8_t, 5>> executed_;
    std::vector<ReceivedFrame> frames_;
    std::vector<std::uint8_t> toneTable_;
    std::vector<FaultPlan> plans_;
    bool jobEnded_ = false;
    bool peerOpen_ = false;  // bytes came since the device was last found without a user
    int powerLosses_ = 0;
    int vanishings_ = 0;
    std::uint8_t xyShift_ = 0;
    std::uint8_t nextLossXYShift_ = 0;

    bool openDevice();
    void closeDevice();
    void run();
    void handleChunk(const std::vector<std::uint8_t>& chunk, std::int64_t receivedAtUs, std::int64_t arrivedUs);
    std::uint8_t currentStatus(bool poll);
    bool takeFault(FaultOn on, Fault& fault);
    void executeDue(std::int64_t atUs);
    std::int64_t clockUs() const;
    void sleepUntilClock(std::int64_t atUs);
    std::int64_t executionUs(const std::array<std::uint8_t, 5>& command) const;
    void sendAnswer(const std::uint8_t* bytes, int length, std::int64_t startUs,
                    const std::function<void()>& beforeLastByte = {});
    void vanishAndReturn();
    void noticeHangUp();
};

// Runs the executed commands over a plate: the head starts at (0, 0); Y steps
// move one row, X moves run along the row and engrave their tone when the
// engrave bit is set. Returns the tone of every dot (0 where nothing was
// engraved), row by row, and the plate's size.
struct PlateTones {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> tones;
};
PlateTones replayPlate(const std::vector<std::array<std::uint8_t, 5>>& commands);

// Writes the plate as a binary PGM: tone t is the gray 17·t (tone 0 black,
// tone 15 white), like the sixteen reference grays. False on failure.
bool writePlatePgm(const PlateTones& plate, const std::string& path);

}  // namespace melotir::sim
