#pragma once
// The shop's job journal: one record per job from every front end (the
// window, melotir-cli send and resume, the SD export), kept in an SQLite file
// beside History.ini in the program folder.
//
// Durability. The file runs in WAL mode with synchronous=FULL: a change is
// durable once its COMMIT has returned, when its frames are in the -wal file
// and that file has been synced. Every change is one transaction, so a crash
// (kill -9, or the computer losing its power) at any step leaves either the
// state before the transaction or the one after it:
//   - before the start's INSERT commits: no record (the job's lock file may
//     be left, and is removed by the next open);
//   - between checkpoints (at most one every 10 s while a job runs): the
//     record says `running` with the executed count and engraving time of
//     the last checkpoint; the next open finds its lock free and marks it
//     `interrupted`;
//   - before the end's UPDATE commits: the same, and the job's end is lost
//     with the last seconds of its progress.
// SQLite copies the -wal file back into the main file on its own; a crash
// during that copy is recovered from the -wal file at the next open.
//
// Which records are alive. Each running job holds an exclusive flock() on a
// lock file of its own in "<journal>-runs/", named in its record and taken
// before the record is written. The system lets the lock go however its
// process ends, so a `running` record whose lock is free belongs to a dead
// run; one whose lock is held is never touched.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/job_summary.h"
#include "journal/sqlite_db.h"
#include "link/job_description.h"
#include "tones/tone_settings.h"

namespace melotir {

// The journal's file in the program folder.
inline constexpr const char* kJournalFileName = "journal.db";
// The schema this program writes; a file of a newer one is left alone.
inline constexpr int kJournalSchemaVersion = 2;

enum class JournalOutcome {
    Running,        // being written by a live run (or a dead one, till the next open)
    Finished,       // the machine took the end of the job
    BrokenOff,      // the operator, or the program's end, stopped it
    Failed,         // a box of the notice rules ended it; the reason says which
    PowerLost,      // the machine's power went; the restart file waits for a resume
    Interrupted,    // the program died while the job ran
    WrittenToCard,  // written as SD card files: no machine time
};

// "finished", "broken_off" ... as stored and as melotir-cli prints them.
const char* OutcomeKey(JournalOutcome outcome);
std::optional<JournalOutcome> OutcomeFromKey(std::string_view key);
// As the operator reads it: "выполнена", "прекращена" ...
const char* OutcomeText(JournalOutcome outcome);

struct JournalRecord {
    std::int64_t id = 0;
    std::int64_t startedAt = 0;  // seconds since 1970, UTC
    std::optional<std::int64_t> endedAt;
    std::string picturePath;
    std::string pictureName;
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::uint8_t conversionMode = 0;  // kModeClassic, kModeSegment; 0 unknown
    bool textMode = false;            // sent in the machine's text mode (A9)
    std::string toneTableName;
    std::array<ToneEntry, 16> tones{};
    bool tonesKnown = false;
    std::int64_t commandsTotal = 0;
    std::int64_t commandsExecuted = 0;
    JournalOutcome outcome = JournalOutcome::Running;
    std::string reason;  // Failed: the box the operator saw
    std::int32_t powerLosses = 0;
    std::int32_t errors = 0;
    std::int32_t resumes = 0;  // times the record was reopened by a resume
    std::optional<double> estimatedSeconds;
    double engravingSeconds = 0.0;  // the data phase less pauses and time without power
    std::string machine;            // the machine's name as the operator reads it
    std::string port;
    std::uint32_t streamCrc = 0;  // CRC-32 of the whole command stream
    // The machine's stage of the time model times this gave the job's
    // engraving time; none when the job says little about the machine.
    std::optional<double> machineFactor;
};

// Where a running job stands, written at a checkpoint and at its end.
struct JournalProgress {
    std::int64_t commandsExecuted = 0;
    double engravingSeconds = 0.0;
    std::int32_t powerLosses = 0;
    std::int32_t errors = 0;
};

// How a resumed job finds the record it continues. The restart file holds
// only the stream's tail, so the command line and the window cannot know the
// whole stream's CRC: the record is the latest of the same machine waiting
// for a resume (`power_lost`, or `interrupted` after a crash) whose total is
// at least the commands the resume carries. A resume path that knows the
// stream's CRC and total (the send journal's) gives them, and then only a
// record with exactly those matches.
struct ReopenQuery {
    std::string machine;
    std::int64_t remainingCommands = 0;
    std::optional<std::uint32_t> streamCrc;
    std::optional<std::int64_t> totalCommands;
    std::string port;  // the port the resume runs on
};

// The record of a job written to the SD card: what it is, its stream's
// count and check, and the model's time for it (`grid` and `tones` as converted).
JournalRecord CardJobRecord(const JobDescription& description, std::span<const std::uint8_t> stream,
                            const JobGrid& grid, const DeviceToneTable& tones, bool textMode,
                            const std::string& machine);

class JobJournal {
public:
    // `path`: the journal's file; `wallNow`: seconds since 1970 (the
    // system's clock unless a test gives another).
    explicit JobJournal(std::string path, std::function<std::int64_t()> wallNow = {});
    ~JobJournal();
    JobJournal(const JobJournal&) = delete;
    JobJournal& operator=(const JobJournal&) = delete;

    // The journal of a program folder (ending in '/').
    static std::string pathIn(const std::string& programFolder) { return programFolder + kJournalFileName; }

    // Opens the file, creating or migrating it, and marks the records of
    // dead runs `interrupted`. A damaged file is set aside under a dated
    // name and a new journal is started; a folder where the journal cannot
    // be written, or a file of a newer program, turns the journal off. True
    // when the journal is on; message() says what the operator is told
    // (empty when there is nothing to say).
    bool open();
    bool isOn() const { return on_; }
    const std::string& message() const { return message_; }
    const std::string& path() const { return path_; }
    // Where a damaged file was set aside by open(); empty when none was.
    const std::string& setAsidePath() const { return setAside_; }

    // ---- Writing

    // A job starts: takes the run's lock and writes the record, `running`,
    // started now.
    // Its id, or none when the journal is off or the write failed.
    std::optional<std::int64_t> beginJob(const JournalRecord& record);
    // A resumed job takes up the record it continues (see ReopenQuery):
    // `running` again under a lock of this run, one more resume. Its id, or
    // none when no record matches.
    std::optional<std::int64_t> reopen(const ReopenQuery& query);
    bool checkpoint(std::int64_t id, const JournalProgress& progress);
    // The job has ended: its outcome, its last progress and, for a finished
    // job, the factor learned from it. The run's lock is let go.
    bool endJob(std::int64_t id, JournalOutcome outcome, const std::string& reason,
                const JournalProgress& progress, std::optional<double> machineFactor = std::nullopt);
    // A job written for the SD card: one finished record, `written_to_card`.
    std::optional<std::int64_t> recordCardJob(const JournalRecord& record);
    // Writes a whole record as given (the journal window's generated month,
    // tests); its id.
    std::optional<std::int64_t> insertRecord(const JournalRecord& record);

    // ---- Reading

    std::optional<JournalRecord> record(std::int64_t id);
    // The records started in [since, until) (seconds since 1970; open ends
    // when none), oldest first.
    std::vector<JournalRecord> list(std::optional<std::int64_t> since = std::nullopt,
                                    std::optional<std::int64_t> until = std::nullopt);
    // The factors of the machine's last `count` finished jobs that gave
    // one, newest first.
    std::vector<double> recentMachineFactors(const std::string& machine, int count);

    // Marks `interrupted` every `running` record whose run's lock is free;
    // how many it marked. open() does this once.
    int markDeadRuns();

    sql::Database& database() { return db_; }

private:
    struct RunLock;

    std::string path_;
    std::function<std::int64_t()> wallNow_;
    sql::Database db_;
    bool on_ = false;
    std::string message_;
    std::string setAside_;
    std::map<std::int64_t, std::unique_ptr<RunLock>> locks_;  // of this run's jobs, by record
    std::uint64_t lockSerial_ = 0;

    bool openFile();
    bool prepareSchema();
    bool setDamagedFileAside(const std::string& problem);
    void turnOff(const std::string& text);
    std::unique_ptr<RunLock> takeRunLock();
    std::string locksFolder() const { return path_ + "-runs/"; }
    std::optional<std::int64_t> insert(const JournalRecord& record, const std::string& runLock);
    std::int64_t now() const;
};

// ---- What a list of records adds up to

struct JournalTotals {
    std::int64_t jobs = 0;
    std::int64_t platesFinished = 0;  // finished jobs
    double machineSeconds = 0.0;      // engraving time of every job the machine ran
    // Engraving time per tone table, largest first.
    std::vector<std::pair<std::string, double>> secondsPerToneTable;
};
JournalTotals SumRecords(const std::vector<JournalRecord>& records);

// Engraving time per local calendar day ("2026-03-12") of the jobs' starts,
// the days in order; SD card jobs have none.
std::map<std::string, double> MachineSecondsPerDay(const std::vector<JournalRecord>& records);

// "2026-03-12 14:05" in local time.
std::string LocalDateTimeText(std::int64_t secondsSince1970);
// "1:02:03": hours, minutes, seconds, rounded to the second.
std::string DurationText(double seconds);
// The tone values as stored: "v/p" sixteen times, blank-separated.
std::string TonesText(const std::array<ToneEntry, 16>& tones);

// The records as a spreadsheet in a Russian locale opens them directly:
// UTF-8 with a byte-order mark, ';' between fields, CRLF line ends, dates as
// "12.03.2026 14:05:01", durations as "1:02:03", decimals with a comma.
std::string JournalCsv(const std::vector<JournalRecord>& records);

}  // namespace melotir
