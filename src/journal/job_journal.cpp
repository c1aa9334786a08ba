/*
 * Keeps a journal of engraving jobs in an SQLite table, one row per job, and turns the rows into
 * totals, texts and CSV. open() has to succeed first; until then reads come back empty and nothing
 * is written. beginJob or reopen takes a lock file and marks the row running, checkpoint stores
 * progress, and endJob writes the outcome before letting the lock go. The row names its lock file,
 * which lets a later open() tell a live run from one whose process died and mark the dead one
 * interrupted.
 */
#include "journal/job_journal.h"

#include "engine/command_stream.h"
#include "engine/crc32.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>

namespace melotir {

namespace {

namespace fs = std::filesystem;

// Indexed by the numeric value of JournalOutcome, so the order must follow the enum. These keys
// are stored in the file: a renamed key would make existing rows read back as Interrupted.
constexpr const char* kOutcomeKeys[] = {"running",     "finished",    "broken_off",     "failed",
                                        "power_lost",  "interrupted", "written_to_card"};
// In the same order as the keys. These are for people and are not stored, so their wording can
// change freely.
constexpr const char* kOutcomeTexts[] = {"идёт",
                                         "выполнена",
                                         "прекращена",
                                         "ошибка",
                                         "нет питания, ждёт продолжения",
                                         "прервана: программа остановилась",
                                         "записана для SD карты"};

// Each step takes the schema from the version before it to its own; a file
// is brought up step by step, each step in a transaction of its own.
constexpr const char* kSchemaSteps[] = {
    // 1: the jobs.
    "CREATE TABLE jobs ("
    " id INTEGER PRIMARY KEY,"
    " started_at INTEGER NOT NULL,"
    " ended_at INTEGER,"
    " updated_at INTEGER NOT NULL,"
    " picture_path TEXT NOT NULL DEFAULT '',"
    " picture_name TEXT NOT NULL DEFAULT '',"
    " width_mm INTEGER NOT NULL DEFAULT 0,"
    " height_mm INTEGER NOT NULL DEFAULT 0,"
    " conversion_mode INTEGER NOT NULL DEFAULT 0,"
    " text_mode INTEGER NOT NULL DEFAULT 0,"
    " tone_table TEXT NOT NULL DEFAULT '',"
    " tones TEXT,"
    " commands_total INTEGER NOT NULL DEFAULT 0,"
    " commands_executed INTEGER NOT NULL DEFAULT 0,"
    " outcome TEXT NOT NULL,"
    " reason TEXT NOT NULL DEFAULT '',"
    " power_losses INTEGER NOT NULL DEFAULT 0,"
    " errors INTEGER NOT NULL DEFAULT 0,"
    " resumes INTEGER NOT NULL DEFAULT 0,"
    " estimated_seconds REAL,"
    " engraving_seconds REAL NOT NULL DEFAULT 0,"
    " machine TEXT NOT NULL DEFAULT '',"
    " port TEXT NOT NULL DEFAULT '',"
    " stream_crc INTEGER NOT NULL DEFAULT 0,"
    " run_lock TEXT"
    ");",
    // 2: what the learned pace reads, and the periods the window lists.
    "ALTER TABLE jobs ADD COLUMN machine_factor REAL;"
    "CREATE INDEX jobs_by_start ON jobs(started_at);"
    "CREATE INDEX jobs_by_machine ON jobs(machine, outcome, ended_at);",
};
// Adding a step without raising the version, or the reverse, stops the build here.
static_assert(std::size(kSchemaSteps) == kJournalSchemaVersion);

// readRecord fetches by position, so this order and its indexes 0 to 23 must change together. A
// new column is easiest to add at the end.
constexpr const char* kColumns =
    "id, started_at, ended_at, picture_path, picture_name, width_mm, height_mm, conversion_mode, text_mode,"
    " tone_table, tones, commands_total, commands_executed, outcome, reason, power_losses, errors, resumes,"
    " estimated_seconds, engraving_seconds, machine, port, stream_crc, machine_factor";

// SQLite's extended codes carry the primary one in the low byte: 267 is 11 + 256 and comes out as
// 11.
int primaryCode(int code) { return code & 0xFF; }

// Codes that say the file itself is not a sound database.
bool damagedCode(int code) {
    // open() renames the file on these two codes alone. A busy, full or read-only database must
    // stay where it is.
    const int primary = primaryCode(code);
    return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

// The clock used when the constructor is given none.
std::int64_t systemSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// localtime_r fills the caller's own struct, so no static buffer is shared between threads.
std::tm localTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm parts{};
    localtime_r(&t, &parts);
    return parts;
}

// Reads back what TonesText writes. On failure the entries before the bad one are already
// overwritten, so the caller must go by the result and not by the contents.
bool parseTones(const std::string& text, std::array<ToneEntry, 16>& tones) {
    const char* at = text.c_str();
    for (ToneEntry& tone : tones) {
        int used = 0;
        // %n stores how many characters were used and does not add to the result, hence 2 and not
        // 3. For "12.5/40 13/42" used is 7, and the next scan starts at the space.
        if (std::sscanf(at, " %lf/%lf%n", &tone.v, &tone.p, &used) != 2) return false;
        at += used;
    }
    return true;
}

JournalRecord readRecord(const sql::Statement& row) {
    JournalRecord r;
    r.id = row.integer(0);
    r.startedAt = row.integer(1);
    r.endedAt = row.optionalInteger(2);
    r.picturePath = row.text(3);
    r.pictureName = row.text(4);
    r.widthMm = static_cast<std::int32_t>(row.integer(5));
    r.heightMm = static_cast<std::int32_t>(row.integer(6));
    r.conversionMode = static_cast<std::uint8_t>(row.integer(7));
    r.textMode = row.integer(8) != 0;
    r.toneTableName = row.text(9);
    // A NULL column and a text that does not parse both end as "not known"; r.tones may be half
    // filled in the second case.
    r.tonesKnown = !row.isNull(10) && parseTones(row.text(10), r.tones);
    r.commandsTotal = row.integer(11);
    r.commandsExecuted = row.integer(12);
    // A key this program does not know still yields a record, shown as interrupted.
    r.outcome = OutcomeFromKey(row.text(13)).value_or(JournalOutcome::Interrupted);
    r.reason = row.text(14);
    r.powerLosses = static_cast<std::int32_t>(row.integer(15));
    r.errors = static_cast<std::int32_t>(row.integer(16));
    r.resumes = static_cast<std::int32_t>(row.integer(17));
    r.estimatedSeconds = row.optionalReal(18);
    r.engravingSeconds = row.real(19);
    r.machine = row.text(20);
    r.port = row.text(21);
    r.streamCrc = static_cast<std::uint32_t>(row.integer(22));
    r.machineFactor = row.optionalReal(23);
    return r;
}

// A name beside `path` for a damaged file, after the moment it was found:
// "journal-damaged-20260312-140501.db", "-2", "-3" ... when taken.
std::string asideName(const std::string& path, std::int64_t now) {
    const fs::path original(path);
    const std::tm t = localTime(now);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    // The stamp goes between stem and extension, so the file set aside keeps its type and stays in
    // the same folder, where a rename needs no copying.
    const std::string base = (original.parent_path() / original.stem()).string() + "-damaged-" + stamp;
    const std::string extension = original.extension().string();
    std::error_code ignored;
    std::string candidate = base + extension;
    for (int n = 2; fs::exists(candidate, ignored) && n < 1000; ++n)
        candidate = base + "-" + std::to_string(n) + extension;
    return candidate;
}

}  // namespace

const char* OutcomeKey(JournalOutcome outcome) { return kOutcomeKeys[static_cast<int>(outcome)]; }

// The position found is the enum value, so this is the exact reverse of OutcomeKey. An unknown key
// gives nullopt and leaves the choice of a fallback to the caller.
std::optional<JournalOutcome> OutcomeFromKey(std::string_view key) {
    for (std::size_t i = 0; i < std::size(kOutcomeKeys); ++i)
        if (key == kOutcomeKeys[i]) return static_cast<JournalOutcome>(i);
    return std::nullopt;
}

const char* OutcomeText(JournalOutcome outcome) { return kOutcomeTexts[static_cast<int>(outcome)]; }

// ---------------------------------------------------------------------------
// The lock of one running job

struct JobJournal::RunLock {
    // -1 means nothing is held, and the destructor then leaves the file alone. Code that finds the
    // lock belongs to another run relies on this by resetting fd.
    int fd = -1;
    std::string name;  // the file's name in the locks folder
    std::string path;
    ~RunLock() {
        // Removed while still held: nobody can take a lock on a file that is
        // about to go, and the name is never used again.
        if (fd >= 0) {
            ::unlink(path.c_str());
            ::close(fd);
        }
    }
};

// Creates a fresh file and holds an exclusive flock on it for the life of the RunLock. The kernel
// drops the flock when the process ends, however it ends, so a file left behind that can be locked
// belongs to a dead run. Null when the file cannot be created or locked.
std::unique_ptr<JobJournal::RunLock> JobJournal::takeRunLock() {
    ::mkdir(locksFolder().c_str(), 0755);
    // A process number can come round again and the clock can be set back, so the serial and a
    // random number also go into the name.
    static std::random_device seed;
    auto lock = std::make_unique<RunLock>();
    char name[96];
    std::snprintf(name, sizeof name, "%d-%lld-%llu-%08x.lock", static_cast<int>(::getpid()),
                  static_cast<long long>(now()), static_cast<unsigned long long>(++lockSerial_),
                  static_cast<unsigned>(seed()));
    lock->name = name;
    lock->path = locksFolder() + name;
    // O_EXCL refuses a name already in use. O_CLOEXEC keeps a started child program from
    // inheriting the descriptor, which would hold the flock after this process has died.
    lock->fd = ::open(lock->path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (lock->fd < 0) return nullptr;
    if (::flock(lock->fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock->fd);
        // Already closed, so the destructor must not close the number again.
        lock->fd = -1;
        ::unlink(lock->path.c_str());
        return nullptr;
    }
    return lock;
}

// ---------------------------------------------------------------------------
// Opening

JobJournal::JobJournal(std::string path, std::function<std::int64_t()> wallNow)
    : path_(std::move(path)), wallNow_(wallNow ? std::move(wallNow) : systemSeconds) {}

// The locks go first. A job still marked running then has no lock, and the next open() marks it
// interrupted.
JobJournal::~JobJournal() {
    locks_.clear();
    db_.close();
}

std::int64_t JobJournal::now() const { return wallNow_(); }

// Callers build the text, database error included, before this closes the database.
void JobJournal::turnOff(const std::string& text) {
    db_.close();
    on_ = false;
    message_ = text;
}

// Tries the file once, and once more with a new one if the first was damaged. After a successful
// second try message_ still holds the notice about the file set aside, so a message does not by
// itself mean that the journal is off.
bool JobJournal::open() {
    on_ = false;
    message_.clear();
    setAside_.clear();
    if (!openFile()) {
        // Any other failure, such as a missing right to write, says nothing against the contents,
        // so the file is not moved.
        if (!damagedCode(db_.errorCode())) {
            turnOff("Журнал работ не ведётся: файл " + path_ + " нельзя записать (" + db_.error() + ").");
            return false;
        }
        if (!setDamagedFileAside(db_.error())) return false;
        if (!openFile()) {
            turnOff("Журнал работ не ведётся: файл " + path_ + " нельзя записать (" + db_.error() + ").");
            return false;
        }
    }
    // An existing folder is the usual case. on_ is tested because openFile also returns true for a
    // file of a newer program, with the journal left off.
    if (on_ && ::mkdir(locksFolder().c_str(), 0755) != 0 && errno != EEXIST) {
        turnOff("Журнал работ не ведётся: папку " + locksFolder() + " нельзя создать (" + std::strerror(errno) +
                ").");
        return false;
    }
    // Done before the journal is used, so that runs of a dead process do not show as running.
    if (on_) markDeadRuns();
    return on_;
}

// False with the database's error when the file cannot serve as the journal;
// on_ stays false when it is of a newer program (and message_ says so).
bool JobJournal::openFile() {
    if (!db_.open(path_)) return false;
    // A second program writing at the same moment (the window and
    // melotir-cli) waits its turn rather than failing.
    if (!db_.exec("PRAGMA busy_timeout = 5000")) return false;
    const auto mode = db_.queryText("PRAGMA journal_mode = WAL");
    if (!mode) return false;
    if (*mode != "wal") {
        db_.noteError(8 /* SQLITE_READONLY */);
        return false;
    }
    // Syncs the log at each commit, so a stored checkpoint outlives a power cut.
    if (!db_.exec("PRAGMA synchronous = FULL")) return false;
    // The query itself succeeds on a damaged file and returns a description of the problem. The
    // corrupt code is therefore noted by hand below, so that open() sees damage.
    const auto check = db_.queryText("PRAGMA quick_check");
    if (!check) return false;
    if (*check != "ok") {
        db_.noteError(11 /* SQLITE_CORRUPT */);
        return false;
    }
    // A file can open and pass the checks above without being writable, and a journal has to
    // write.
    if (db_.readOnly()) {
        db_.noteError(8 /* SQLITE_READONLY */);
        return false;
    }
    if (!prepareSchema()) return false;
    // prepareSchema closes the database when the file is of a newer program, so this stays false
    // while the call still succeeds.
    on_ = db_.isOpen();
    return true;
}

bool JobJournal::setDamagedFileAside(const std::string& problem) {
    // SQLite must let go of the file and its log before they are renamed.
    db_.close();
    const std::string aside = asideName(path_, now());
    std::error_code error;
    fs::rename(path_, aside, error);
    if (error) {
        turnOff("Журнал работ не ведётся: файл " + path_ + " повреждён (" + problem +
                "), и его нельзя отложить (" + error.message() + ").");
        return false;
    }
    // The log of changes belongs to the damaged file, and goes with it.
    std::error_code ignored;
    fs::rename(path_ + "-wal", aside + "-wal", ignored);
    // This is an index of the log that SQLite rebuilds, so it is dropped. Either side file may be
    // absent, which is why errors are ignored.
    fs::remove(path_ + "-shm", ignored);
    setAside_ = aside;
    message_ = "Файл журнала работ " + path_ + " повреждён (" + problem + ") и сохранён как " + aside +
               ". Начат новый журнал.";
    return true;
}

// user_version is 0 in a new file, so a new file runs every step, and one at version 1 runs just
// the second.
bool JobJournal::prepareSchema() {
    const auto version = db_.queryInt("PRAGMA user_version");
    if (!version) return false;
    if (*version > kJournalSchemaVersion) {
        db_.close();
        message_ = "Журнал работ не ведётся: файл " + path_ + " записан более новой версией программы.";
        return true;  // not damaged: left as it is, and the journal stays off
    }
    // kSchemaSteps[step] leads from version step to step + 1, so the stored version is also the
    // index of the next step to run.
    for (std::int64_t step = *version; step < kJournalSchemaVersion; ++step) {
        // The change and its version number share one transaction. Otherwise a stop between them
        // would leave a changed file with the old number, and the step would run again on the next
        // start.
        sql::Transaction transaction(db_);
        if (!transaction.begun()) return false;
        if (!db_.exec(kSchemaSteps[step])) return false;
        if (!db_.exec("PRAGMA user_version = " + std::to_string(step + 1))) return false;
        if (!transaction.commit()) return false;
    }
    return true;
}

// Tests each running row by trying to lock its file, then clears lock files that no row names.
// Returns how many rows it marked.
int JobJournal::markDeadRuns() {
    if (!on_) return 0;
    struct Running {
        std::int64_t id;
        std::string lock;
    };
    // Collected first, with the query closed by the inner block, so that no read of the table is
    // open during the updates below.
    std::vector<Running> running;
    {
        sql::Statement query = db_.prepare("SELECT id, run_lock FROM jobs WHERE outcome = ?1");
        query.bind(1, OutcomeKey(JournalOutcome::Running));
        while (query.step()) running.push_back({query.integer(0), query.text(1)});
    }
    // Runs of this object are alive whatever the folder holds, so they are skipped by name even if
    // their files have vanished.
    std::vector<std::string> mine;
    for (const auto& [id, lock] : locks_) mine.push_back(lock->name);
    int marked = 0;
    for (const Running& run : running) {
        if (std::find(mine.begin(), mine.end(), run.lock) != mine.end()) continue;
        RunLock probe;
        probe.path = locksFolder() + run.lock;
        // A row without a lock name keeps fd at -1 and counts as dead.
        if (!run.lock.empty()) {
            // Opened without O_CREAT: a missing file also leaves fd at -1, and the row is then
            // marked as well.
            probe.fd = ::open(probe.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
            if (probe.fd >= 0 && ::flock(probe.fd, LOCK_EX | LOCK_NB) != 0) {
                // Alive: its run holds the lock, and keeps its file.
                ::close(probe.fd);
                // Otherwise the destructor would remove the file of a live run.
                probe.fd = -1;
                continue;
            }
        }
        // The true end is unknown, so the last checkpoint stands in: a run last stored at 14:05
        // ends at 14:05 even when found the next day. The test on outcome spares a row that
        // another program has changed since the query.
        sql::Statement mark = db_.prepare(
            "UPDATE jobs SET outcome = ?1, ended_at = updated_at, run_lock = NULL WHERE id = ?2 AND outcome = ?3");
        mark.bind(1, OutcomeKey(JournalOutcome::Interrupted))
            .bind(2, run.id)
            .bind(3, OutcomeKey(JournalOutcome::Running));
        if (mark.run()) marked += db_.changes();
        // probe's destructor removes the dead run's lock file.
    }
    // Lock files of runs that died before their record was written.
    std::error_code error;
    // If the folder cannot be read, the iterator equals the end and the loop does not run.
    for (const auto& entry : fs::directory_iterator(locksFolder(), error)) {
        const std::string name = entry.path().filename().string();
        if (std::find(mine.begin(), mine.end(), name) != mine.end()) continue;
        bool recorded = false;
        for (const Running& run : running) recorded = recorded || run.lock == name;
        // Rows found above have settled these: a live run keeps its file, and a dead one has lost
        // it.
        if (recorded) continue;
        RunLock probe;
        probe.path = entry.path().string();
        probe.fd = ::open(probe.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // beginJob locks before it inserts, so another program may hold a lock with no row yet. A
        // refused lock keeps the file; a granted one means nobody holds it, and the destructor
        // removes it.
        if (probe.fd >= 0 && ::flock(probe.fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(probe.fd);
            probe.fd = -1;
        }
    }
    return marked;
}

// ---------------------------------------------------------------------------
// Writing

std::optional<std::int64_t> JobJournal::insert(const JournalRecord& r, const std::string& runLock) {
    // Columns, placeholders and bind numbers must agree. A new column needs a place in all three,
    // and one in kColumns and readRecord if it is to be read.
    sql::Statement insert = db_.prepare(
        "INSERT INTO jobs (started_at, ended_at, updated_at, picture_path, picture_name, width_mm, height_mm,"
        " conversion_mode, text_mode, tone_table, tones, commands_total, commands_executed, outcome, reason,"
        " power_losses, errors, resumes, estimated_seconds, engraving_seconds, machine, port, stream_crc,"
        " run_lock, machine_factor)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20,"
        " ?21, ?22, ?23, ?24, ?25)");
    // updated_at starts as the end time, or as the start when the job has not ended, so it is
    // never NULL.
    insert.bind(1, r.startedAt)
        .bind(2, r.endedAt)
        .bind(3, r.endedAt.value_or(r.startedAt))
        .bind(4, r.picturePath)
        .bind(5, r.pictureName)
        .bind(6, r.widthMm)
        .bind(7, r.heightMm)
        .bind(8, static_cast<int>(r.conversionMode))
        .bind(9, r.textMode ? 1 : 0)
        .bind(10, r.toneTableName);
    if (r.tonesKnown) {
        insert.bind(11, TonesText(r.tones));
    } else {
        // NULL keeps "tones not known" apart from a table of sixteen real entries.
        insert.bindNull(11);
    }
    insert.bind(12, r.commandsTotal)
        .bind(13, r.commandsExecuted)
        .bind(14, OutcomeKey(r.outcome))
        .bind(15, r.reason)
        .bind(16, r.powerLosses)
        .bind(17, r.errors)
        .bind(18, r.resumes)
        .bind(19, r.estimatedSeconds)
        .bind(20, r.engravingSeconds)
        .bind(21, r.machine)
        .bind(22, r.port)
        .bind(23, static_cast<std::int64_t>(r.streamCrc));
    if (runLock.empty()) {
        // A row inserted as running without a lock would be marked interrupted by the next
        // markDeadRuns.
        insert.bindNull(24);
    } else {
        insert.bind(24, runLock);
    }
    insert.bind(25, r.machineFactor);
    if (!insert.run()) return std::nullopt;
    return db_.lastInsertId();
}

std::optional<std::int64_t> JobJournal::beginJob(const JournalRecord& record) {
    if (!on_) return std::nullopt;
    // The lock first: a record is never `running` without a live lock.
    auto lock = takeRunLock();
    if (!lock) return std::nullopt;
    // The start, end and outcome in the caller's record are replaced, so it need not fill them in.
    JournalRecord started = record;
    started.startedAt = now();
    started.outcome = JournalOutcome::Running;
    started.endedAt.reset();
    const auto id = insert(started, lock->name);
    // Leaving here destroys the lock, and its file goes with it.
    if (!id) return std::nullopt;
    // The map holds the lock until endJob or the destructor.
    locks_[*id] = std::move(lock);
    return id;
}

// Finds the latest job of this machine that stopped on a power loss or an interruption and makes
// it running again, under its old id.
std::optional<std::int64_t> JobJournal::reopen(const ReopenQuery& q) {
    if (!on_) return std::nullopt;
    std::optional<std::int64_t> id;
    {
        // With the whole stream at hand, checksum and length must match exactly. Otherwise just
        // the remaining count is known, and a job at least that long fits: 4000 remaining commands
        // can continue a job of 10000 but not one of 3000.
        sql::Statement find =
            q.streamCrc && q.totalCommands
                ? db_.prepare("SELECT id FROM jobs WHERE machine = ?1 AND outcome IN (?2, ?3) AND stream_crc = ?4"
                              " AND commands_total = ?5 ORDER BY started_at DESC, id DESC LIMIT 1")
                : db_.prepare("SELECT id FROM jobs WHERE machine = ?1 AND outcome IN (?2, ?3)"
                              " AND commands_total >= ?4 ORDER BY started_at DESC, id DESC LIMIT 1");
        find.bind(1, q.machine)
            .bind(2, OutcomeKey(JournalOutcome::PowerLost))
            .bind(3, OutcomeKey(JournalOutcome::Interrupted));
        // ?4 means a different thing in each query, so this test must stay the same as the one
        // that chose the text.
        if (q.streamCrc && q.totalCommands) {
            find.bind(4, static_cast<std::int64_t>(*q.streamCrc)).bind(5, *q.totalCommands);
        } else {
            find.bind(4, q.remainingCommands);
        }
        if (find.step()) id = find.integer(0);
    }
    if (!id) return std::nullopt;
    auto lock = takeRunLock();
    if (!lock) return std::nullopt;
    // Another program may take the row after the search, so the outcome is tested again; SQLite
    // lets one writer in at a time, and the second finds nothing to change. An empty port keeps
    // the stored one.
    sql::Statement take = db_.prepare(
        "UPDATE jobs SET outcome = ?1, run_lock = ?2, resumes = resumes + 1, ended_at = NULL, updated_at = ?3,"
        " port = CASE WHEN ?4 = '' THEN port ELSE ?4 END"
        " WHERE id = ?5 AND outcome IN (?6, ?7)");
    take.bind(1, OutcomeKey(JournalOutcome::Running))
        .bind(2, lock->name)
        .bind(3, now())
        .bind(4, q.port)
        .bind(5, *id)
        .bind(6, OutcomeKey(JournalOutcome::PowerLost))
        .bind(7, OutcomeKey(JournalOutcome::Interrupted));
    // An UPDATE that matches no row is not an error to SQLite, so the count has to be checked too.
    if (!take.run() || db_.changes() != 1) return std::nullopt;
    locks_[*id] = std::move(lock);
    return id;
}

// The values are totals so far and replace the stored ones, so p must include what was done before
// a resume. The time written here becomes ended_at if the run dies.
bool JobJournal::checkpoint(std::int64_t id, const JournalProgress& p) {
    if (!on_) return false;
    sql::Statement update = db_.prepare(
        "UPDATE jobs SET commands_executed = ?1, engraving_seconds = ?2, power_losses = ?3, errors = ?4,"
        " updated_at = ?5 WHERE id = ?6");
    update.bind(1, p.commandsExecuted)
        .bind(2, p.engravingSeconds)
        .bind(3, p.powerLosses)
        .bind(4, p.errors)
        .bind(5, now())
        .bind(6, id);
    return update.run();
}

bool JobJournal::endJob(std::int64_t id, JournalOutcome outcome, const std::string& reason,
                        const JournalProgress& p, std::optional<double> machineFactor) {
    // The lock is released even when the journal is off or the update fails. A row left running
    // that way is marked interrupted by the next open().
    bool written = false;
    if (on_) {
        // Read once, so ended_at and updated_at are equal.
        const std::int64_t at = now();
        sql::Statement update = db_.prepare(
            "UPDATE jobs SET outcome = ?1, reason = ?2, commands_executed = ?3, engraving_seconds = ?4,"
            " power_losses = ?5, errors = ?6, ended_at = ?7, updated_at = ?7, machine_factor = ?8,"
            " run_lock = NULL WHERE id = ?9");
        update.bind(1, OutcomeKey(outcome))
            .bind(2, reason)
            .bind(3, p.commandsExecuted)
            .bind(4, p.engravingSeconds)
            .bind(5, p.powerLosses)
            .bind(6, p.errors)
            .bind(7, at)
            .bind(8, machineFactor)
            .bind(9, id);
        written = update.run();
    }
    // The record says the job has ended before its lock goes.
    locks_.erase(id);
    return written;
}

// A stream written to a card is not engraved from here, so progress, time and factor are cleared
// whatever the caller passed. startedAt is kept as given, unlike in beginJob.
std::optional<std::int64_t> JobJournal::recordCardJob(const JournalRecord& record) {
    if (!on_) return std::nullopt;
    JournalRecord card = record;
    card.outcome = JournalOutcome::WrittenToCard;
    card.endedAt = card.startedAt;
    card.commandsExecuted = 0;
    card.engravingSeconds = 0.0;
    card.machineFactor.reset();
    return insert(card, {});
}

// Stores the record as it stands, with its own times and outcome, and takes no lock.
std::optional<std::int64_t> JobJournal::insertRecord(const JournalRecord& record) {
    if (!on_) return std::nullopt;
    return insert(record, {});
}

// ---------------------------------------------------------------------------
// Reading

std::optional<JournalRecord> JobJournal::record(std::int64_t id) {
    if (!on_) return std::nullopt;
    sql::Statement query = db_.prepare(std::string("SELECT ") + kColumns + " FROM jobs WHERE id = ?1");
    query.bind(1, id);
    if (!query.step()) return std::nullopt;
    return readRecord(query);
}

// The period includes since and excludes until, so a job started exactly at the border of two
// adjoining periods is listed in one of them. A missing bound is bound as NULL, which switches its
// condition off. Oldest first, with id settling equal times.
std::vector<JournalRecord> JobJournal::list(std::optional<std::int64_t> since, std::optional<std::int64_t> until) {
    std::vector<JournalRecord> records;
    if (!on_) return records;
    sql::Statement query = db_.prepare(std::string("SELECT ") + kColumns +
                                       " FROM jobs WHERE (?1 IS NULL OR started_at >= ?1)"
                                       " AND (?2 IS NULL OR started_at < ?2) ORDER BY started_at, id");
    query.bind(1, since).bind(2, until);
    while (query.step()) records.push_back(readRecord(query));
    return records;
}

// Unfinished jobs and those without a factor are left out. The newest come first, and fewer than
// count may come back.
std::vector<double> JobJournal::recentMachineFactors(const std::string& machine, int count) {
    std::vector<double> factors;
    if (!on_) return factors;
    sql::Statement query = db_.prepare(
        "SELECT machine_factor FROM jobs WHERE machine = ?1 AND outcome = ?2 AND machine_factor IS NOT NULL"
        " ORDER BY ended_at DESC, id DESC LIMIT ?3");
    query.bind(1, machine).bind(2, OutcomeKey(JournalOutcome::Finished)).bind(3, count);
    while (query.step()) factors.push_back(query.real(0));
    return factors;
}

// ---------------------------------------------------------------------------
// Totals and texts

JournalTotals SumRecords(const std::vector<JournalRecord>& records) {
    JournalTotals totals;
    std::map<std::string, double> perTable;
    for (const JournalRecord& r : records) {
        ++totals.jobs;
        if (r.outcome == JournalOutcome::Finished) ++totals.platesFinished;
        // A card job counts among the jobs but adds no machine time.
        if (r.outcome == JournalOutcome::WrittenToCard) continue;
        totals.machineSeconds += r.engravingSeconds;
        perTable[r.toneTableName] += r.engravingSeconds;
    }
    totals.secondsPerToneTable.assign(perTable.begin(), perTable.end());
    // The map hands the tables over in name order, and a stable sort keeps that order between
    // tables with equal time.
    std::stable_sort(totals.secondsPerToneTable.begin(), totals.secondsPerToneTable.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return totals;
}

// A job's whole time goes to the local day it started: one begun at 23:00 that engraves for three
// hours adds nothing to the next day. Days without jobs have no entry, and the key's form makes
// the map's order the calendar's.
std::map<std::string, double> MachineSecondsPerDay(const std::vector<JournalRecord>& records) {
    std::map<std::string, double> days;
    for (const JournalRecord& r : records) {
        if (r.outcome == JournalOutcome::WrittenToCard) continue;
        const std::tm t = localTime(r.startedAt);
        char day[80];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
        days[day] += r.engravingSeconds;
    }
    return days;
}

std::string LocalDateTimeText(std::int64_t secondsSince1970) {
    const std::tm t = localTime(secondsSince1970);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min);
    return text;
}

std::string DurationText(double seconds) {
    // Rounded to whole seconds and never below 0: 3725.6 becomes 3726 and prints as 1:02:06. Hours
    // do not wrap into days, so 100000 gives 27:46:40.
    const long long whole = std::max(0LL, std::llround(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    return text;
}

std::string TonesText(const std::array<ToneEntry, 16>& tones) {
    std::string text;
    for (const ToneEntry& tone : tones) {
        char one[64];
        // %.10g drops trailing zeros, giving "12.5/40". A change of form here must be matched in
        // parseTones, which reads the stored text.
        std::snprintf(one, sizeof one, "%s%.10g/%.10g", text.empty() ? "" : " ", tone.v, tone.p);
        text += one;
    }
    return text;
}

namespace {

// A field quoted when it holds the separator, a quote or a line end.
std::string csvField(const std::string& value) {
    if (value.find_first_of(";\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    for (char c : value) {
        // A quote inside is doubled, so a"b;c becomes "a""b;c".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string csvDate(std::optional<std::int64_t> seconds) {
    // A job that has not ended gets an empty cell.
    if (!seconds) return {};
    const std::tm t = localTime(*seconds);
    char text[80];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

std::string commaDecimal(double value, int digits) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", digits, value);
    std::string out = text;
    // The decimal comma needs no quoting because fields are parted by semicolons: 5400 seconds are
    // 1.5 hours and print as 1,500.
    std::replace(out.begin(), out.end(), '.', ',');
    return out;
}

const char* modeText(const JournalRecord& r) {
    if (r.conversionMode == 1) return "классический";
    if (r.conversionMode == 2) return "сегментный";
    // Any other mode leaves the cell empty.
    return "";
}

}  // namespace

std::string JournalCsv(const std::vector<JournalRecord>& records) {
    // The UTF-8 byte order mark, by which spreadsheets recognise the encoding of the Cyrillic
    // text.
    std::string csv = "\xEF\xBB\xBF";
    // The titles match the fields below by position, 21 of each, so a column must be added to both
    // at the same place.
    const char* header[] = {"Начало",        "Конец",         "Изображение", "Файл",          "Ширина, мм",
                            "Высота, мм",    "Режим",         "Станок в режиме", "Таблица тонов", "Итог",
                            "Причина",       "Команд",        "Выполнено",   "Время гравировки", "Оценка",
                            "Машинные часы", "Пропаданий питания", "Ошибок", "Станок",        "Порт",
                            "Тоны (скорость/процент)"};
    for (std::size_t i = 0; i < std::size(header); ++i) csv += std::string(i ? ";" : "") + header[i];
    csv += "\r\n";
    for (const JournalRecord& r : records) {
        const std::vector<std::string> fields = {
            csvDate(r.startedAt),
            csvDate(r.endedAt),
            r.pictureName,
            r.picturePath,
            std::to_string(r.widthMm),
            std::to_string(r.heightMm),
            modeText(r),
            r.textMode ? "текст" : "портрет",
            r.toneTableName,
            OutcomeText(r.outcome),
            r.reason,
            std::to_string(r.commandsTotal),
            std::to_string(r.commandsExecuted),
            DurationText(r.engravingSeconds),
            r.estimatedSeconds ? DurationText(*r.estimatedSeconds) : std::string(),
            commaDecimal(r.outcome == JournalOutcome::WrittenToCard ? 0.0 : r.engravingSeconds / 3600.0, 3),
            std::to_string(r.powerLosses),
            std::to_string(r.errors),
            r.machine,
            r.port,
            r.tonesKnown ? TonesText(r.tones) : std::string(),
        };
        // Every field passes through csvField, so names and reasons may hold semicolons or line
        // ends.
        for (std::size_t i = 0; i < fields.size(); ++i) csv += (i ? ";" : "") + csvField(fields[i]);
        csv += "\r\n";
    }
    return csv;
}

JournalRecord CardJobRecord(const JobDescription& d, std::span<const std::uint8_t> stream, const JobGrid& grid,
                            const DeviceToneTable& tones, bool textMode, const std::string& machine) {
    JournalRecord record;
    // The moment of this call; recordCardJob uses it as the end as well.
    record.startedAt = static_cast<std::int64_t>(std::time(nullptr));
    record.picturePath = d.picturePath;
    record.pictureName = d.pictureName;
    record.widthMm = d.widthMm;
    record.heightMm = d.heightMm;
    record.conversionMode = d.conversionMode;
    record.toneTableName = d.toneTableName;
    record.tones = d.tones;
    record.tonesKnown = true;
    record.textMode = textMode;
    const auto length = static_cast<std::int32_t>(stream.size());
    // Whole commands are counted, while the checksum on the next line covers all the bytes.
    record.commandsTotal = length / kCommandSize;
    record.streamCrc = length > 0 ? Crc32Update(0, stream.data(), length) : 0;
    record.estimatedSeconds = SummarizeJob(stream, grid, tones).seconds;
    record.machine = machine;
    return record;
}

}  // namespace melotir
