// The job journal's file: created, migrated and checked at open; a damaged
// file set aside and a new one started; a file of a newer program left
// alone; the records of dead runs marked `interrupted` while a live run's
// is never touched; a resumed job finding its own record; and what a period
// of records adds up to, as totals and as a spreadsheet file.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/file_io.h"
#include "journal/job_journal.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

namespace fs = std::filesystem;

// 2026-03-12 14:05:01 UTC.
constexpr std::int64_t kMarch12 = 1773324301;

// Gives each test a temporary folder with one journal path and a wall clock it can set. Opening
// the journal again on that path stands for the next start of the program, which is how migration,
// damage, newer files and dead runs are tested. Records come either from beginJob, which starts a
// running job, or from insertRecord, which stores a record with the outcome and times the test
// chose.
class JournalStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Dates in the texts and the days of the totals are local: fix the zone.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    // The result of open() is dropped on purpose: a journal that stays off is still returned, so
    // that tests can look at isOn() and message(). The clock lambda refers to the fixture, so
    // later changes of `now` reach journals already open.
    std::unique_ptr<JobJournal> openJournal() {
        auto journal = std::make_unique<JobJournal>(path(), [this] { return now; });
        journal->open();
        return journal;
    }
    std::string path() const { return folder.file("journal.db"); }

    static JournalRecord job(const std::string& picture, std::int64_t commands) {
        JournalRecord r;
        r.pictureName = picture;
        r.picturePath = "/pictures/" + picture;
        r.widthMm = 20;
        r.heightMm = 25;
        r.conversionMode = 1;
        r.toneTableName = "Портрет1.tn";
        // Each tone gets its own pair, so a shifted or swapped table is noticed: tone 0 is 10 and
        // 100, tone 15 is 10 + 15 = 25 and 100 - 37.5 = 62.5.
        for (int t = 0; t < 16; ++t) r.tones[static_cast<std::size_t>(t)] = {10.0 + t, 100.0 - 2.5 * t};
        r.tonesKnown = true;
        r.commandsTotal = commands;
        r.machine = "Станок 1";
        r.port = "COM1";
        r.streamCrc = 0xC0FFEE01u;
        r.estimatedSeconds = 3723.4;
        return r;
    }

    TempDir folder;
    std::int64_t now = kMarch12;
};

TEST_F(JournalStore, ANewJournalKeepsAJobFromStartToEndInWalMode) {
    auto journal = openJournal();
    ASSERT_TRUE(journal->isOn()) << journal->message();
    EXPECT_EQ(journal->message(), "");
    EXPECT_EQ(journal->database().queryText("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(journal->database().queryInt("PRAGMA user_version"), kJournalSchemaVersion);

    const auto id = journal->beginJob(job("Портрет.bmp", 1200));
    ASSERT_TRUE(id);
    now += 95;
    ASSERT_TRUE(journal->checkpoint(*id, {600, 40.5, 1, 2}));
    now += 100;
    // The progress given here replaces the checkpoint's and is not added to it: one power loss in
    // both calls stays one, and errors go from 2 to 3.
    ASSERT_TRUE(journal->endJob(*id, JournalOutcome::Finished, {}, {1200, 88.25, 1, 3}, 1.3));

    const auto record = journal->record(*id);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->startedAt, kMarch12);
    // The two steps of the clock, 95 s and 100 s, lie between start and end.
    EXPECT_EQ(record->endedAt, kMarch12 + 195);
    EXPECT_EQ(record->pictureName, "Портрет.bmp");
    EXPECT_EQ(record->toneTableName, "Портрет1.tn");
    ASSERT_TRUE(record->tonesKnown);
    EXPECT_DOUBLE_EQ(record->tones[15].v, 25.0);
    EXPECT_DOUBLE_EQ(record->tones[15].p, 62.5);
    EXPECT_EQ(record->outcome, JournalOutcome::Finished);
    EXPECT_EQ(record->commandsExecuted, 1200);
    EXPECT_DOUBLE_EQ(record->engravingSeconds, 88.25);
    EXPECT_EQ(record->powerLosses, 1);
    EXPECT_EQ(record->errors, 3);
    EXPECT_EQ(record->streamCrc, 0xC0FFEE01u);
    EXPECT_EQ(record->machineFactor, 1.3);
    // Either no folder or an empty one will do. The existence check comes first because is_empty
    // throws on a path that isn't there.
    EXPECT_FALSE(fs::exists(folder.file("journal.db-runs/")) && !fs::is_empty(folder.file("journal.db-runs/")))
        << "the run's lock file goes with the end of its job";
}

TEST_F(JournalStore, AnOlderFileIsMigratedAndKeepsItsRecords) {
    {
        // A journal as the first schema wrote it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().c_str(), &db), SQLITE_OK);
        // This table has no column for the machine factor, and the row leaves many others to their
        // defaults. The user_version of 1 is what tells the journal where to start migrating.
        const char* v1 =
            "CREATE TABLE jobs (id INTEGER PRIMARY KEY, started_at INTEGER NOT NULL, ended_at INTEGER,"
            " updated_at INTEGER NOT NULL, picture_path TEXT NOT NULL DEFAULT '', picture_name TEXT NOT NULL"
            " DEFAULT '', width_mm INTEGER NOT NULL DEFAULT 0, height_mm INTEGER NOT NULL DEFAULT 0,"
            " conversion_mode INTEGER NOT NULL DEFAULT 0, text_mode INTEGER NOT NULL DEFAULT 0, tone_table TEXT"
            " NOT NULL DEFAULT '', tones TEXT, commands_total INTEGER NOT NULL DEFAULT 0, commands_executed"
            " INTEGER NOT NULL DEFAULT 0, outcome TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', power_losses"
            " INTEGER NOT NULL DEFAULT 0, errors INTEGER NOT NULL DEFAULT 0, resumes INTEGER NOT NULL DEFAULT 0,"
            " estimated_seconds REAL, engraving_seconds REAL NOT NULL DEFAULT 0, machine TEXT NOT NULL DEFAULT"
            " '', port TEXT NOT NULL DEFAULT '', stream_crc INTEGER NOT NULL DEFAULT 0, run_lock TEXT);"
            "INSERT INTO jobs (started_at, updated_at, picture_name, outcome, engraving_seconds, machine)"
            " VALUES (1773300000, 1773300000, 'Старая.bmp', 'finished', 600, 'Станок 1');"
            "PRAGMA user_version = 1;";
        ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto journal = openJournal();
    ASSERT_TRUE(journal->isOn()) << journal->message();
    EXPECT_EQ(journal->database().queryInt("PRAGMA user_version"), kJournalSchemaVersion);
    const auto records = journal->list();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pictureName, "Старая.bmp");
    // An old record has no factor to carry over, so it reads as empty and stays out of the recent
    // factors below, although its job finished.
    EXPECT_FALSE(records[0].machineFactor);
    EXPECT_TRUE(journal->recentMachineFactors("Станок 1", 10).empty());
    EXPECT_TRUE(journal->beginJob(job("Новая.bmp", 10)));
}

TEST_F(JournalStore, AFileOfANewerProgramIsLeftAsItIsAndTheJournalIsOff) {
    {
        // The journal must be closed before the bytes are read: SQLite moves the write-ahead log
        // into the main file when the last connection closes, and the version 99 goes with it.
        auto journal = openJournal();
        ASSERT_TRUE(journal->isOn());
        ASSERT_TRUE(journal->database().exec("PRAGMA user_version = 99"));
    }
    const std::string before = folder.read("journal.db");
    auto journal = openJournal();
    EXPECT_FALSE(journal->isOn());
    EXPECT_EQ(journal->message(),
              "Журнал работ не ведётся: файл " + path() + " записан более новой версией программы.");
    EXPECT_FALSE(journal->beginJob(job("x.bmp", 1)));
    // Comparing the bytes also rules out a quiet change such as a migration or a lowered version
    // number.
    EXPECT_EQ(folder.read("journal.db"), before);
}

TEST_F(JournalStore, ADamagedFileIsSetAsideUnderADatedNameAndANewJournalWorks) {
    struct Row {
        const char* what;
        std::function<void(const std::string&)> damage;
    };
    const Row rows[] = {
        {"not a database at all", [](const std::string& p) { std::ofstream(p) << std::string(5000, 'x'); }},
        {"a sound header over pages of noise",
         [](const std::string& p) {
             // Opened for both reading and writing, because opening for output alone would empty
             // the file.
             std::fstream file(p, std::ios::in | std::ios::out | std::ios::binary);
             // The first 4096 bytes stay as they were, with the SQLite header among them, so the
             // file still looks like a database and the damage has to be found further in.
             file.seekp(4096);
             for (int i = 0; i < 3 * 4096; ++i) file.put(static_cast<char>(i * 131 + 7));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir own;
        const std::string file = own.file("journal.db");
        {
            JobJournal journal(file, [this] { return now; });
            ASSERT_TRUE(journal.open());
            // Enough records to spread over several pages, so that the noise lands on pages in
            // use.
            for (int i = 0; i < 200; ++i)
                ASSERT_TRUE(journal.insertRecord(job("Портрет " + std::to_string(i) + ".bmp", 100 + i)));
            // Everything into the main file, so that the damage reaches the records.
            ASSERT_TRUE(journal.database().exec("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        // Damages the file and then takes its bytes, so the later comparison is with the damaged
        // content and not the sound one. The journal above is closed by now and can't write over
        // the damage.
        const std::string damaged = [&] {
            row.damage(file);
            return own.read("journal.db");
        }();
        JobJournal journal(file, [this] { return now; });
        EXPECT_TRUE(journal.open()) << journal.message();
        // The name carries the local time of the opening, here kMarch12 in UTC: 2026-03-12
        // 14:05:01 becomes 20260312-140501.
        const std::string aside = own.file("journal-damaged-20260312-140501.db");
        EXPECT_EQ(journal.setAsidePath(), aside);
        EXPECT_EQ(own.read("journal-damaged-20260312-140501.db"), damaged) << "kept byte for byte";
        // The journal is on and working, yet its message is not empty: it has to tell the operator
        // that the file was damaged and where the old one went.
        EXPECT_NE(journal.message().find("повреждён"), std::string::npos) << journal.message();
        EXPECT_NE(journal.message().find(aside), std::string::npos) << journal.message();
        EXPECT_TRUE(journal.list().empty());
        const auto id = journal.beginJob(job("Новый.bmp", 5));
        ASSERT_TRUE(id);
        EXPECT_TRUE(journal.endJob(*id, JournalOutcome::Finished, {}, {5, 1.0, 0, 0}));
        EXPECT_EQ(journal.database().queryText("PRAGMA integrity_check"), "ok");
    }
}

TEST_F(JournalStore, AFolderWhereNothingCanBeWrittenTurnsTheJournalOff) {
    // A "folder" that is a plain file: no one, root included, makes a file in it.
    const std::string notAFolder = folder.write("plain", "x");
    JobJournal journal(notAFolder + "/journal.db");
    EXPECT_FALSE(journal.open());
    EXPECT_FALSE(journal.isOn());
    // rfind with position 0 tests for a prefix. What follows the path in the message is left open.
    EXPECT_EQ(journal.message().rfind("Журнал работ не ведётся: файл " + notAFolder + "/journal.db", 0), 0u)
        << journal.message();
    EXPECT_FALSE(journal.beginJob(job("x.bmp", 1)));
    EXPECT_TRUE(journal.list().empty());
}

// Forks a process that starts a job in the journal and waits; returns its pid
// once the record is written.
pid_t startJobInAnotherProcess(const std::string& path, int pipeFd[2]) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFd[0]);
        // Opened after the fork, so that the child itself holds the lock of its run. It then
        // sleeps in pause() and keeps the lock until it is killed.
        JobJournal journal(path);
        const bool started = journal.open() && journal.beginJob(JournalRecord{}).has_value();
        const char answer = started ? 'y' : 'n';
        [[maybe_unused]] auto written = ::write(pipeFd[1], &answer, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    // Starts as 0 so that a child that dies without answering counts as a failure: with the
    // parent's write end closed, the read then ends instead of waiting for ever.
    char answer = 0;
    [[maybe_unused]] auto read = ::read(pipeFd[0], &answer, 1);
    ::close(pipeFd[0]);
    // A child that could not start its job is returned as a negative number, which the caller's
    // check for a pid above zero turns down.
    return answer == 'y' ? child : -child;
}

TEST_F(JournalStore, ARunningJobIsNeverMarkedAndADeadOneIsInterruptedAtTheNextOpen) {
    int first[2], second[2];
    ASSERT_EQ(::pipe(first), 0);
    ASSERT_EQ(::pipe(second), 0);
    // Each call returns after its record is written, so the living run's record is the first in
    // the list and the dying run's the second.
    const pid_t alive = startJobInAnotherProcess(path(), first);
    const pid_t dying = startJobInAnotherProcess(path(), second);
    ASSERT_GT(alive, 0);
    ASSERT_GT(dying, 0);
    ::kill(dying, SIGKILL);
    ::waitpid(dying, nullptr, 0);

    // The killed child has been waited for, so its lock is gone before this opening looks for dead
    // runs.
    auto journal = openJournal();
    ASSERT_TRUE(journal->isOn());
    auto records = journal->list();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].outcome, JournalOutcome::Running) << "its run holds its lock";
    EXPECT_EQ(records[1].outcome, JournalOutcome::Interrupted);
    EXPECT_EQ(journal->markDeadRuns(), 0);

    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    // The return value counts the records marked by this call: 0 while the other run lived, 1 now,
    // with the one marked earlier not counted again.
    EXPECT_EQ(journal->markDeadRuns(), 1);
    EXPECT_EQ(journal->list()[0].outcome, JournalOutcome::Interrupted);
    EXPECT_TRUE(fs::is_empty(folder.file("journal.db-runs"))) << "the dead runs' lock files are removed";

    // A job of this very process stays running through its own checks.
    const auto id = journal->beginJob(job("Своя.bmp", 3));
    ASSERT_TRUE(id);
    EXPECT_EQ(journal->markDeadRuns(), 0);
    // The second opening looks for dead runs as well, and must not take this process's own running
    // job for one of them.
    EXPECT_EQ(openJournal()->record(*id)->outcome, JournalOutcome::Running)
        << "another opening in the same process sees the lock held";
}

TEST_F(JournalStore, AResumedJobTakesUpTheLatestWaitingRecordOfItsMachineThatCanHoldIt) {
    auto journal = openJournal();
    // Each record starts one second after the one before, so that the latest is never in doubt.
    // The two with 9000 commands could hold any of the queries, and are there to be passed over
    // for their machine or their outcome.
    auto add = [&](const char* picture, const char* machine, JournalOutcome outcome, std::int64_t total,
                   std::uint32_t crc) {
        JournalRecord r = job(picture, total);
        r.machine = machine;
        r.outcome = outcome;
        r.streamCrc = crc;
        r.startedAt = now++;
        return *journal->insertRecord(r);
    };
    const auto oldLost = add("старая.bmp", "Станок 1", JournalOutcome::PowerLost, 5000, 1);
    const auto crashed = add("упавшая.bmp", "Станок 1", JournalOutcome::Interrupted, 800, 2);
    add("чужая.bmp", "Станок 2", JournalOutcome::PowerLost, 9000, 3);
    add("готовая.bmp", "Станок 1", JournalOutcome::Finished, 9000, 4);
    // A query gives the machine, the commands still to send, the stream's CRC and total if known,
    // and the port. So 500 fits the 800 of the latest record, 900 needs the older one with 5000,
    // and 6000 fits neither. A known CRC decides over recency: 10 commands would fit the latest,
    // but CRC 1 leads to the older.
    const struct {
        const char* what;
        ReopenQuery query;
        std::optional<std::int64_t> found;
    } rows[] = {
        {"the latest waiting one", {"Станок 1", 500, {}, {}, "COM2"}, crashed},
        {"too many commands for the latest: the one before", {"Станок 1", 900, {}, {}, ""}, oldLost},
        {"more than any holds", {"Станок 1", 6000, {}, {}, ""}, std::nullopt},
        {"another machine's", {"Станок 3", 10, {}, {}, ""}, std::nullopt},
        {"by the stream's CRC and total", {"Станок 1", 10, 1u, 5000, ""}, oldLost},
        {"a CRC of no waiting record", {"Станок 1", 10, 4u, 9000, ""}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto id = journal->reopen(row.query);
        EXPECT_EQ(id, row.found);
        if (!id) continue;
        const auto record = journal->record(*id);
        EXPECT_EQ(record->outcome, JournalOutcome::Running);
        EXPECT_EQ(record->resumes, 1);
        if (!row.query.port.empty()) {
            EXPECT_EQ(record->port, row.query.port);
        }
        // Back to waiting for the next row.
        journal->endJob(*id, OutcomeFromKey(*id == crashed ? "interrupted" : "power_lost").value(), {},
                        {0, 0.0, 0, 0});
        // The older record is found by two of the rows, and without this its second resume would
        // read 2 where the check expects 1.
        journal->database().exec("UPDATE jobs SET resumes = 0");
    }
}

TEST_F(JournalStore, TotalsPerDayAndTheSpreadsheetFileOfAPeriod) {
    auto journal = openJournal();
    struct Row {
        std::int64_t at;
        const char* picture;
        const char* table;
        JournalOutcome outcome;
        double seconds;
    };
    // The first two names hold a semicolon and quotes, which the spreadsheet file must escape. The
    // last two jobs fall on the next day, and the last one, written to a card, took no machine
    // time.
    const Row rows[] = {
        {kMarch12, "Портрет; семья.bmp", "Портрет1.tn", JournalOutcome::Finished, 3600},
        {kMarch12 + 3600, "Надпись \"мама\".bmp", "Текст1.tnt", JournalOutcome::Finished, 1800},
        {kMarch12 + 86400, "Портрет.bmp", "Портрет1.tn", JournalOutcome::BrokenOff, 900},
        {kMarch12 + 86400 + 60, "Портрет.bmp", "Портрет1.tn", JournalOutcome::WrittenToCard, 0},
    };
    for (const Row& row : rows) {
        JournalRecord r = job(row.picture, 100);
        r.startedAt = row.at;
        r.endedAt = row.at + static_cast<std::int64_t>(row.seconds);
        r.toneTableName = row.table;
        r.outcome = row.outcome;
        r.engravingSeconds = row.seconds;
        r.commandsExecuted = 100;
        ASSERT_TRUE(journal->insertRecord(r));
    }
    const auto records = journal->list();
    const JournalTotals totals = SumRecords(records);
    EXPECT_EQ(totals.jobs, 4);
    EXPECT_EQ(totals.platesFinished, 2);
    // The broken-off job's 900 s count as machine time with the 3600 and 1800 of the finished
    // ones, though it gives no plate.
    EXPECT_DOUBLE_EQ(totals.machineSeconds, 6300);
    ASSERT_EQ(totals.secondsPerToneTable.size(), 2u);
    EXPECT_EQ(totals.secondsPerToneTable[0], (std::pair<std::string, double>{"Портрет1.tn", 4500}));
    EXPECT_EQ(MachineSecondsPerDay(records),
              (std::map<std::string, double>{{"2026-03-12", 5400}, {"2026-03-13", 900}}));
    // The first job of the second day starts exactly at the lower bound, so that bound belongs to
    // the period.
    EXPECT_EQ(journal->list(kMarch12 + 86400, kMarch12 + 2 * 86400).size(), 2u);

    const std::string csv = JournalCsv(records);
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF" "Начало;Конец;Изображение;", 0), 0u);
    std::vector<std::string> lines;
    // Splits at CRLF, and a last line without one fails too. Five lines are expected: the heading
    // and four records.
    for (std::size_t at = 0; at < csv.size();) {
        const auto end = csv.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends in CRLF";
        lines.push_back(csv.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].rfind("12.03.2026 14:05:01;12.03.2026 15:05:01;\"Портрет; семья.bmp\";", 0), 0u) << lines[1];
    EXPECT_NE(lines[2].find(";\"Надпись \"\"мама\"\".bmp\";"), std::string::npos) << lines[2];
    // Engraving of 3600 s is written as 1:00:00, and the estimate of 3723.4 s as 1:02:03.
    // Fractions take a decimal comma, which can't be mistaken for the separator because fields are
    // parted by semicolons.
    EXPECT_NE(lines[1].find(";выполнена;;100;100;1:00:00;1:02:03;1,000;0;0;Станок 1;COM1;"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[4].find(";записана для SD карты;"), std::string::npos) << lines[4];
}

}  // namespace
}  // namespace melotir::test
