#pragma once
// The job journal in melotir-cli: `--journal FILE` on every command that
// records or reads jobs (the program folder's journal.db without it), the
// recorder a command attaches to its job controller, and the SD export's
// record.

#include <memory>
#include <optional>
#include <string>

#include "journal/job_journal.h"
#include "journal/journal_recorder.h"
#include "shell/machine_identity.h"

namespace melotir::cli {

struct PreparedJob;

// Takes "--journal FILE" (or "--journal=FILE") out of argv wherever it
// stands, so that the command's own parsing never sees it. False with
// `error` set when its value is missing.
bool ExtractJournalOption(int& argc, char** argv, std::optional<std::string>& path, std::string& error);

// The journal a command uses, opened at once (dead runs marked
// `interrupted`). When it cannot be used its one message goes to standard
// error and the command goes on without it.
class CliJournal {
public:
    enum class Use {
        Records,  // the command records jobs: the file is made when missing
        Reads,    // the command only reads (estimate): a missing file is no journal, and nothing is said
    };
    CliJournal(const std::optional<std::string>& chosenPath, Use use);

    // The journal, or none when it is off.
    JobJournal* journal() { return journal_ && journal_->isOn() ? journal_.get() : nullptr; }
    const MachineIdentity& machine() const { return machine_; }
    // Records the jobs of `controller` from now on (nothing when off).
    void attach(JobController& controller);
    // The SD export of `prepared`, written: one `written_to_card` record.
    void recordCardJob(const PreparedJob& prepared);

private:
    std::unique_ptr<JobJournal> journal_;
    MachineIdentity machine_;
    std::unique_ptr<JournalRecorder> recorder_;
};

}  // namespace melotir::cli
