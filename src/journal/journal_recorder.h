#pragma once
// The job journal's observer of a job controller: each job the controller
// runs becomes one record, written when the job starts, brought up to date
// at most every kCheckpointMs of the controller's clock while its progress
// comes in (never per command), and closed with its outcome. A resumed job
// takes up the record of the job it continues (JobJournal::reopen).
//
// It runs on the controller's thread, like every observer; its writes go to
// the journal's file from there, and the transport never waits for them.
//
// The engraving time is the data phase (from the machine taking the tone
// table to the end of the job) less the pauses and the time without power,
// on the controller's clock.

#include <cstdint>
#include <optional>

#include "journal/job_journal.h"
#include "shell/job_controller.h"
#include "shell/machine_identity.h"

namespace melotir {

class JournalRecorder {
public:
    static constexpr std::int64_t kCheckpointMs = 10000;

    // Observes `controller` from now on; both must outlive the recorder.
    JournalRecorder(JobJournal& journal, JobController& controller, MachineIdentity machine);
    ~JournalRecorder();
    JournalRecorder(const JournalRecorder&) = delete;
    JournalRecorder& operator=(const JournalRecorder&) = delete;

    void show(const JobEvent& event);

    // The record of the job being sent, none when idle or when it could not be written.
    std::optional<std::int64_t> recordId() const { return id_; }
    // Writes to the journal since the recorder was made: starts, checkpoints, ends.
    int writes() const { return writes_; }

private:
    JobJournal& journal_;
    JobController& controller_;
    MachineIdentity machine_;
    int observerId_ = 0;
    int writes_ = 0;

    std::optional<std::int64_t> id_;
    SharedJob job_;
    bool resumed_ = false;
    // What the record held before this run took it up (a resumed job's).
    std::int64_t executedBefore_ = 0;
    double secondsBefore_ = 0.0;
    std::int32_t powerLossesBefore_ = 0;
    std::int32_t errorsBefore_ = 0;
    // This run's figures, on the controller's clock.
    std::int64_t executed_ = 0;
    std::int32_t powerLosses_ = 0;
    std::int32_t errors_ = 0;
    std::optional<std::int64_t> dataStartMs_;
    std::optional<std::int64_t> pausedSinceMs_;
    std::optional<std::int64_t> powerOffSinceMs_;
    std::int64_t heldMs_ = 0;  // paused or without power, within the data phase
    std::int64_t lastWriteMs_ = 0;

    std::int64_t nowMs() const;
    void started(const job_event::Started& started);
    void ended(JournalOutcome outcome, const std::string& reason);
    void maybeCheckpoint();
    // The part of [fromMs, toMs) that lies in the data phase.
    std::int64_t heldWithinData(std::int64_t fromMs, std::int64_t toMs) const;
    double engravingSeconds(std::int64_t atMs) const;
    JournalProgress progress(std::int64_t atMs) const;
};

}  // namespace melotir
