/*
 * Turns the events of the job controller into writes to the job journal. show() keeps the counters
 * and time marks of the running job; started() opens a new record or takes up an earlier one,
 * progress events lead to checkpoints, and the ending events go through ended(). id_ ties these
 * steps together: while it is empty, neither a checkpoint nor an end is written. Engraving time is
 * worked out from the marks at the moment of writing, and a resumed job's figures are the earlier
 * record's plus this run's.
 */
#include "common/overloaded.h"
#include "journal/journal_recorder.h"

#include <algorithm>

#include "engine/crc32.h"
#include "journal/machine_pace.h"

namespace melotir {

namespace {

// A table whose entries are all zero counts as not known; one nonzero v or p is enough to store it
// as known.
bool anyTone(const std::array<ToneEntry, 16>& tones) {
    return std::any_of(tones.begin(), tones.end(), [](const ToneEntry& t) { return t.v != 0.0 || t.p != 0.0; });
}

}  // namespace

JournalRecorder::JournalRecorder(JobJournal& journal, JobController& controller, MachineIdentity machine)
    : journal_(journal), controller_(controller), machine_(std::move(machine)) {
    // The callback holds `this`, so the destructor has to withdraw it by the id kept here.
    observerId_ = controller_.observe([this](const JobEvent& event) { show(event); });
}

JournalRecorder::~JournalRecorder() { controller_.forget(observerId_); }

std::int64_t JournalRecorder::nowMs() const { return controller_.clock().nowMs(); }

void JournalRecorder::show(const JobEvent& event) {
    using namespace job_event;
    std::visit(Overloaded{
                   [this](const Started& s) { started(s); },
                   [this](const ToneTableTaken&) {
                       // Engraving time runs from the first tone table taken; a later one must not
                       // move the mark, or the time before it would be lost.
                       if (!dataStartMs_) dataStartMs_ = nowMs();
                   },
                   [this](const Progress& p) {
                       executed_ = p.executed;
                       maybeCheckpoint();
                   },
                   [this](const LinkError& e) { errors_ = e.errorCount; },
                   [this](const PowerLost&) {
                       ++powerLosses_;
                       // The loss is counted at each event, but the mark stays at the first one
                       // until the power is back, so the whole outage is held time.
                       if (!powerOffSinceMs_) powerOffSinceMs_ = nowMs();
                   },
                   [this](const PowerBack&) {
                       if (!powerOffSinceMs_) return;
                       heldMs_ += heldWithinData(*powerOffSinceMs_, nowMs());
                       powerOffSinceMs_.reset();
                   },
                   [this](const Paused&) {
                       if (!pausedSinceMs_) pausedSinceMs_ = nowMs();
                   },
                   [this](const Continued&) {
                       if (!pausedSinceMs_) return;
                       heldMs_ += heldWithinData(*pausedSinceMs_, nowMs());
                       pausedSinceMs_.reset();
                   },
                   [this](const Finished& f) {
                       executed_ = f.total;
                       ended(JournalOutcome::Finished, {});
                   },
                   [this](const BrokenOff& b) {
                       // The count has to be set before ended(), which writes it through
                       // progress().
                       executed_ = b.executed;
                       // Broken off while the machine had no power: its
                       // restart file waits for a resume.
                       const bool waits = powerOffSinceMs_ && controller_.restartFilePending();
                       ended(waits ? JournalOutcome::PowerLost : JournalOutcome::BrokenOff, {});
                   },
                   [this](const Failed& f) {
                       executed_ = f.executed;
                       ended(JournalOutcome::Failed, f.reason);
                   },
                   [this](const PowerGaveOut& p) {
                       executed_ = p.executed;
                       ended(JournalOutcome::PowerLost, {});
                   },
                   // The program ends under it; its send journal resumes it later.
                   [this](const Interrupted& i) {
                       executed_ = i.executed;
                       ended(JournalOutcome::Interrupted, {});
                   },
                   // Taken over after a crash, the machine was not as it was left.
                   [this](const ResumeRefused& r) { ended(JournalOutcome::Failed, r.reason); },
                   [](const auto&) {},
               },
               event);
}

void JournalRecorder::started(const job_event::Started& s) {
    // This must come before the resets below, because ended() still reads the old job's counters
    // and marks.
    if (id_) ended(JournalOutcome::Interrupted, {});  // a start never comes over a job, but its record must close
    job_ = s.job;
    resumed_ = s.resumed;
    executedBefore_ = 0;
    secondsBefore_ = 0.0;
    powerLossesBefore_ = 0;
    errorsBefore_ = 0;
    executed_ = 0;
    powerLosses_ = 0;
    errors_ = 0;
    dataStartMs_.reset();
    pausedSinceMs_.reset();
    powerOffSinceMs_.reset();
    heldMs_ = 0;
    // The start counts as a write, so the first checkpoint comes no sooner than kCheckpointMs
    // after it.
    lastWriteMs_ = nowMs();
    if (!job_) return;
    const std::int64_t commands = job_->commandCount();

    if (s.resumed) {
        ReopenQuery query;
        query.machine = machine_.name;
        query.remainingCommands = commands;
        query.port = s.portName;
        id_ = journal_.reopen(query);
        if (id_) {
            ++writes_;
            if (const auto record = journal_.record(*id_)) {
                // A resumed job carries only the rest of the stream. With 1000 commands in the
                // record and 400 carried now, 600 were done before; after 150 more the journal
                // gets 750.
                executedBefore_ = std::max<std::int64_t>(0, record->commandsTotal - commands);
                secondsBefore_ = record->engravingSeconds;
                powerLossesBefore_ = record->powerLosses;
                errorsBefore_ = record->errors;
            }
            return;
        }
        // Nothing to continue (a journal started after the job was
        // interrupted): the rest becomes a record of its own.
    }

    const JobDescription& d = s.description;
    JournalRecord record;
    record.picturePath = d.picturePath;
    record.pictureName = d.pictureName;
    record.widthMm = d.widthMm;
    record.heightMm = d.heightMm;
    record.conversionMode = d.conversionMode;
    record.textMode = job_->mode == MachineMode::Text;
    record.toneTableName = d.toneTableName;
    record.tones = d.tones;
    record.tonesKnown = anyTone(d.tones);
    record.commandsTotal = commands;
    // The model's estimate when the front end had none to give (the
    // command line makes no summary before a send).
    record.estimatedSeconds = d.estimatedSeconds
                                  ? d.estimatedSeconds
                                  : SummarizeJob(job_->commands, JobGrid{}, DecodeDeviceTones(job_->deviceTones)).seconds;
    record.machine = machine_.name;
    record.port = s.portName;
    record.resumes = s.resumed ? 1 : 0;
    const std::size_t bytes = job_->commands.size();
    record.streamCrc = bytes > 0 ? Crc32Update(0, job_->commands.data(), static_cast<std::int32_t>(bytes)) : 0;
    id_ = journal_.beginJob(record);
    if (id_) ++writes_;
}

// The part of a hold that falls after the data phase began. With the data starting at 10000 ms, a
// pause from 8000 to 13000 counts as 3000; one that ended before the start counts as 0.
std::int64_t JournalRecorder::heldWithinData(std::int64_t fromMs, std::int64_t toMs) const {
    if (!dataStartMs_) return 0;
    return std::max<std::int64_t>(0, toMs - std::max(fromMs, *dataStartMs_));
}

double JournalRecorder::engravingSeconds(std::int64_t atMs) const {
    if (!dataStartMs_) return 0.0;
    // A hold still open is added up to atMs in a local copy only; heldMs_ takes it when the hold
    // closes, so a checkpoint during a pause does not count it twice.
    std::int64_t held = heldMs_;
    if (pausedSinceMs_) held += heldWithinData(*pausedSinceMs_, atMs);
    if (powerOffSinceMs_) held += heldWithinData(*powerOffSinceMs_, atMs);
    // Data from 10000 ms, now 70000, with 15000 held gives 45.0 seconds.
    return static_cast<double>(std::max<std::int64_t>(0, atMs - *dataStartMs_ - held)) / 1000.0;
}

JournalProgress JournalRecorder::progress(std::int64_t atMs) const {
    JournalProgress p;
    p.commandsExecuted = executedBefore_ + executed_;
    p.engravingSeconds = secondsBefore_ + engravingSeconds(atMs);
    p.powerLosses = powerLossesBefore_ + powerLosses_;
    p.errors = errorsBefore_ + errors_;
    return p;
}

void JournalRecorder::maybeCheckpoint() {
    if (!id_) return;
    const std::int64_t now = nowMs();
    if (now - lastWriteMs_ < kCheckpointMs) return;
    // The interval restarts whatever the write returns, so a failed checkpoint is not tried again
    // at the very next progress event.
    lastWriteMs_ = now;
    journal_.checkpoint(*id_, progress(now));
    ++writes_;
}

void JournalRecorder::ended(JournalOutcome outcome, const std::string& reason) {
    const std::int64_t now = nowMs();
    if (id_) {
        std::optional<double> factor;
        // Only a whole job, run through without a power loss, measures the
        // machine on the whole of its own stream.
        if (outcome == JournalOutcome::Finished && !resumed_ && powerLosses_ == 0 && job_) {
            factor = FitMachineFactor(job_->commands, DecodeDeviceTones(job_->deviceTones), engravingSeconds(now));
        }
        journal_.endJob(*id_, outcome, reason, progress(now), factor);
        ++writes_;
    }
    // With both cleared, late progress events write nothing and a second ending event cannot close
    // the record again.
    id_.reset();
    job_.reset();
}

}  // namespace melotir
