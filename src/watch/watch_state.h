#pragma once
// What a watcher of a job sees: one value, copied out of the job
// controller's events and status, and the JSON the page, its event stream
// and the MQTT topics carry. Nothing here touches the transport or the
// controller; the value is made on the controller's thread and read on the
// servers' threads as a copy.

#include <cstdint>
#include <optional>
#include <string>

#include "link/transport_job.h"
#include "shell/job_status.h"

namespace melotir::watch {

// Where the job stands, in the words of the JSON ("engraving" ...).
enum class WatchState {
    Idle,            // no job since the program started
    WaitingMachine,  // started; the machine has not taken the tone table yet
    Engraving,
    Paused,
    PowerLost,  // the machine lost its external power; the job waits for it
    Finished,
    BrokenOff,  // the operator (or the program's end) stopped it
    Failed,     // a fault on the line or at the machine ended it, or the power stayed away too long
};

const char* WatchStateName(WatchState state);
// The same in the page's words ("Гравировка" ...).
const char* WatchStateWords(WatchState state);
// True once the job has ended (finished, broken off or failed).
bool WatchStateIsEnd(WatchState state);

// How the link stands, in the JSON's words.
const char* LinkStateName(LinkState link, bool linkDown);

struct WatchSnapshot {
    WatchState state = WatchState::Idle;
    std::string machine;
    std::string picture;  // the picture's file name; empty when unknown (a resumed job)
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::int64_t executed = 0;
    std::int64_t total = 0;
    std::int32_t errors = 0;
    LinkState link = LinkState::Idle;
    bool linkDown = false;
    bool powered = true;
    std::optional<std::int32_t> powerOffLeftMs;  // while the switch-off countdown runs
    bool resumed = false;
    std::string reason;  // the box that ended a failed job; "power" when the power gave out
    std::optional<double> estimatedSeconds;  // the job's estimate when it started
    // On the controller's clock: when the job started and, once over, ended.
    std::int64_t startedMs = 0;
    std::optional<std::int64_t> endedMs;
    // The wall clock of the last change, milliseconds since 1970 (UTC).
    std::int64_t updatedUnixMs = 0;
    // Counts every change; a reader that has seen this one has seen them all.
    std::uint64_t version = 0;
    // The job's commands, for drawing the plate; none before the first job.
    SharedJob job;
};

// Seconds since the job started, at `nowMs` of the controller's clock.
std::int64_t ElapsedSeconds(const WatchSnapshot& snapshot, std::int64_t nowMs);
// Seconds left, when they can be told: from the pace so far once commands
// have been executed, else from the job's estimate; 0 once finished.
std::optional<std::int64_t> SecondsLeft(const WatchSnapshot& snapshot, std::int64_t nowMs);
std::int32_t PercentDone(const WatchSnapshot& snapshot);

// "2024-05-01T12:00:00Z".
std::string IsoTime(std::int64_t unixMs);
// The wall clock now, milliseconds since 1970.
std::int64_t UnixNowMs();

// The status JSON: state, machine, picture, width_mm, height_mm, executed,
// total, percent, elapsed_s, left_s, errors, powered, power_off_left_s,
// updated, and link, paused, resumed, reason for the page.
std::string StatusJson(const WatchSnapshot& snapshot, std::int64_t nowMs);

// A JSON string literal of UTF-8 text, quotes included.
std::string JsonString(const std::string& text);

}  // namespace melotir::watch
