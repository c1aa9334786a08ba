#pragma once
// The send journal: what a job being sent leaves behind when the program or
// the computer goes down under it, so that the next start resumes it exactly.
// It lies beside the restart file ("send.journal") from the job's start until
// the job finishes or the operator breaks it off, and is locked while its job
// runs: a journal whose lock is free belongs to a dead run.
//
// It holds the job (mode, device tones, start position, commands), what the
// operator knows it by (picture, plate size, tone table), the port, and a
// state: the phase the job is in, the commands executed before the last power
// loss (the base), and in the data phase the announced frame, the one frame
// that may be on the wire, with its sequence byte as sent and the executed
// count answered before it.
//
// Durability: the job is written once, whole, through a temporary file, a
// rename and a synced folder; a crash before the rename leaves no journal (the
// job had sent nothing that could engrave), after it a whole one. Each state
// goes into one of two slots in turn, written through to the disk (O_DSYNC)
// before the transport sends the frame it announces, so a crash at any moment
// leaves the last state whole in one slot or the other (each slot carries its
// own count and check, the newer whole one wins). The journal is removed, and
// the removal synced, only when the job finished or was broken off.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/durable_file.h"
#include "link/job_description.h"
#include "link/transport_job.h"

namespace melotir {

inline constexpr const char* kSendJournalFileName = "send.journal";
inline constexpr std::uint32_t kSendJournalVersion = 1;

enum class JournalPhase : std::uint8_t {
    // No data frame announced since the last position frame was due: the
    // machine is to be given the tone table and the position frame and the
    // commands from the base on. A new job is here until its first data frame.
    Positioning = 1,
    // Data frames are going out; `announced` may be on the wire.
    Data = 2,
    // The machine lost its power and the restart file is written.
    PowerLost = 3,
};

struct AnnouncedFrame {
    enum class Kind : std::uint8_t { None = 0, Data = 1, EndOfJob = 2 };
    Kind kind = Kind::None;
    std::uint32_t index = 0;  // the command a data frame carries; the command count for the end of the job
    std::array<std::uint8_t, 5> bytes{};  // as sent, byte 0 the sequence byte
    bool operator==(const AnnouncedFrame&) const = default;
};

struct JournalState {
    JournalPhase phase = JournalPhase::Positioning;
    std::int64_t baseCount = 0;         // commands executed before the last power loss, in all
    std::uint8_t xyShift = 0;           // Positioning: the nXYShift of the position frame to send
    AnnouncedFrame announced;           // Data
    std::int64_t executedAnswered = 0;  // Data: the job's executed count (base included) before it
    bool operator==(const JournalState&) const = default;
};

// A journal as read back.
struct JournalContents {
    SharedJob job;
    JobDescription description;
    std::string portName;
    JournalState state;
};

// What a look at the folder's journal finds.
struct FoundJournal {
    enum class Kind {
        None,      // no journal
        Running,   // its job is being sent by a running program (its lock is held)
        Resumable,
        Damaged,   // not a whole journal of this program's format: never sent
        Foreign,   // a journal of another version of the program: never sent
    } kind = Kind::None;
    JournalContents contents;  // Resumable
    std::string problem;       // Damaged, Foreign: what is wrong, in the operator's words
    std::int64_t writtenAt = 0;  // its last change, seconds since 1970
    std::string asideName;     // where a journal that cannot be resumed was put, when it was
};

// The journal's bytes for a new job: the job and its first state.
std::string buildSendJournal(const TransportJob& job, const JobDescription& description,
                             const std::string& portName, const JournalState& first);
// The slot record of a state (64 bytes), and where slot `n` (0 or 1) lies.
std::string journalSlotRecord(const JournalState& state, std::uint64_t generation);
std::uint64_t journalSlotOffset(std::string_view journal, int slot);
// Reads a journal's bytes; Damaged or Foreign with the problem when they are not a whole journal.
FoundJournal parseSendJournal(std::string_view bytes);

// folder ends in '/'.
std::string sendJournalPath(const std::string& folder);

// Looks at the folder's journal without touching it.
FoundJournal inspectSendJournal(const std::string& folder);
// Renames the journal after its date ("send.journal-20250312-140501"), so a
// journal that cannot be resumed is kept for a look but never sent. The new
// name; empty when it could not be done.
std::string setSendJournalAside(const std::string& folder);

// The journal of a job being sent, written by the transport's thread. Each
// record() is on the disk when it returns.
class SendJournal {
public:
    // A new journal for the job, replacing any; nothing when it cannot be written (`error` says why).
    static std::unique_ptr<SendJournal> create(const std::string& folder, const TransportJob& job,
                                               const JobDescription& description, const std::string& portName,
                                               std::string* error = nullptr);
    // Takes over the journal of a dead run to resume it; nothing when there
    // is none, it is not whole, or a running program holds it.
    static std::unique_ptr<SendJournal> takeOver(const std::string& folder);

    bool record(const JournalState& state);
    const JournalState& state() const { return state_; }
    // The job is over (finished, or broken off by the operator): the journal goes.
    void remove();

private:
    SendJournal() = default;
    std::unique_ptr<DurableFile> file_;
    std::uint64_t slotOffsets_[2] = {0, 0};
    std::uint64_t generation_ = 0;
    JournalState state_;
};

}  // namespace melotir
