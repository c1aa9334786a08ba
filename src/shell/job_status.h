#pragma once
// The sending part of the session state record: where a job being sent
// stands as its notices tell it, the link, the machine's power and how the
// last job ended. The job controller owns it and is the only one to change it;
// every front end reads it (the window's status bar, the availability rule,
// the command line's lines) and learns of its changes from the controller's
// job events.

#include <cstdint>

namespace melotir {

// Where a job being sent stands. The numbers are the phases' own; 3 was never used.
enum class SendPhase : std::int32_t {
    Idle = 0,         // nothing is being sent
    ToneTable = 1,    // waiting for the machine to take the tone table
    Data = 2,         // commands are going out
    AllExecuted = 4,  // every command executed; the end-of-job frame is not yet taken
    Finished = 5,     // the machine has taken the end of the job
};

// What the link picture of the status bar shows; the window draws one
// picture for each.
enum class LinkState {
    Idle,               // no job
    Sending,            // frames are taken
    Waiting,            // the machine asks to wait
    ErrorAfterSending,  // trouble while frames were being taken
    Error,              // trouble while waiting or before
};

// How a job ended.
enum class JobOutcome {
    Finished,      // the machine took the end of the job
    BrokenOff,     // the operator (or the program's end) stopped it
    Failed,        // a box of the notice rules ended it
    PowerGaveOut,  // the machine's power stayed off longer than the limit; the restart file stays
};

struct JobStatus {
    bool sending = false;  // a job is being sent (the record's sessionState 2)
    SendPhase sendPhase = SendPhase::Idle;
    std::int32_t commandLength = 0;  // bytes of the job being sent
    std::int32_t sentBytes = 0;      // 5 x the executed count last reported
    LinkState linkState = LinkState::Idle;
    std::int32_t errorCount = 0;
    bool externalPowerOn = true;
    // The machine reported its power and is ready: the transport goes on
    // from its hand-over while this holds.
    bool machinePowered = false;
    std::int32_t powerLossLeftMs = 0;  // the countdown without power
    bool countingDown = false;         // the countdown runs
    std::uint8_t startXYShift = 0;
    std::int32_t sendStartSeconds = 0;  // the controller's clock at the start, whole seconds
    bool paused = false;
    bool resumed = false;  // the job is what was left of an interrupted one
    // The transport is reopening a port that failed (till the next notice).
    bool linkDown = false;
    // How the last job ended, till the next starts.
    struct JobEnd {
        bool known = false;
        bool finished = false;  // the machine took the end of the job; else broken off
        std::int64_t executed = 0;
        std::int64_t total = 0;
    } lastJobEnd;
    // A restart file of an interrupted job waits to be resumed.
    bool interruptedJobWaits = false;

    std::int64_t executedCommands() const { return sentBytes / 5; }
    std::int64_t totalCommands() const { return commandLength / 5; }
};

}  // namespace melotir
