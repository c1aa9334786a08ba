// melotir-cli journal: the jobs of a period, one line each, and their totals,
// or the same as a spreadsheet file; and the journal every other command
// records its jobs in.

#include "cli_journal.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "cli_commands.h"
#include "cli_job.h"
#include "cli_prompts.h"
#include "common/file_io.h"
#include "common/program_folder.h"
#include "engine/crc32.h"
#include "engine/job_summary.h"

namespace melotir::cli {

// Compacts argv in place: the words kept move down over those taken out, and argc shrinks at the
// end. From "journal --journal a.db --csv x" remain "journal --csv x" and argc 3. If the option is
// repeated, the last file wins. On failure argc keeps its old value though words may already have
// moved, so the caller should stop there.
bool ExtractJournalOption(int& argc, char** argv, std::optional<std::string>& path, std::string& error) {
    int kept = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string word = argv[i];
        if (i > 0 && word == "--journal") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                error = "--journal needs a file";
                return false;
            }
            path = argv[++i];
            continue;
        }
        if (i > 0 && word.rfind("--journal=", 0) == 0) {
            // 10 is the length of "--journal=".
            path = word.substr(10);
            if (path->empty()) {
                error = "--journal needs a file";
                return false;
            }
            continue;
        }
        argv[kept++] = argv[i];
    }
    argc = kept;
    return true;
}

CliJournal::CliJournal(const std::optional<std::string>& chosenPath, Use use)
    : machine_(IdentifyMachine(programFolder())) {
    const std::string path = chosenPath ? *chosenPath : JobJournal::pathIn(programFolder());
    // Leaving before journal_ is made keeps it null, so journal() gives none and the other methods
    // do nothing.
    if (use == Use::Reads && !fileExists(path)) return;
    journal_ = std::make_unique<JobJournal>(path);
    journal_->open();
    // For Use::Reads the message is not printed, and the caller learns of the trouble only from a
    // null journal().
    if (!journal_->message().empty() && use == Use::Records) PrintError(journal_->message());
}

void CliJournal::attach(JobController& controller) {
    // A second call replaces the recorder of the first. recorder_ is the last member declared, so
    // it is destroyed before the journal and machine it was built from.
    if (JobJournal* on = journal()) recorder_ = std::make_unique<JournalRecorder>(*on, controller, machine_);
}

void CliJournal::recordCardJob(const PreparedJob& prepared) {
    JobJournal* on = journal();
    if (!on) return;
    // A negative length would become a huge number when cast to size_t, so it is raised to 0
    // first.
    const std::size_t length = static_cast<std::size_t>(std::max(prepared.job.commandLength, 0));
    const JournalRecord record =
        CardJobRecord(prepared.description, {prepared.job.commandBuffer.data(), length}, prepared.job.grid,
                      DecodeDeviceTones(prepared.deviceTones), false, machine_.name);
    // A failed record is only reported; nothing is returned, so the command cannot take it for a
    // failed export.
    if (!on->recordCardJob(record)) PrintError("the job could not be recorded in the journal " + on->path());
}

namespace {

constexpr const char* kJournalUsage =
    "usage: melotir-cli journal [--since DATE] [--until DATE] [--csv FILE] [--journal FILE]\n"
    "DATE is YYYY-MM-DD in local time; both ends are included. --csv writes the jobs as a\n"
    "spreadsheet file (UTF-8, ';' between fields) instead of printing them.\n";

int usage(const std::string& problem) {
    PrintError(problem);
    std::fputs(kJournalUsage, stderr);
    return 2;
}

// The local midnight that starts `date` (YYYY-MM-DD); `dayAfter` gives the
// one that ends it.
std::optional<std::int64_t> localMidnight(const std::string& date, bool dayAfter) {
    int year = 0, month = 0, day = 0, used = 0;
    // %n stores how many characters were read and is not counted in the 3. Comparing it with the
    // size refuses a tail: "2024-05-01x" reads 10 of 11 characters.
    if (std::sscanf(date.c_str(), "%4d-%2d-%2d%n", &year, &month, &day, &used) != 3 ||
        used != static_cast<int>(date.size()) || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    // mktime carries a day past the month's end over: --until 2024-12-31 gives day 32 of December,
    // which becomes 2025-01-01. Adding a calendar day instead of 86400 seconds still meets
    // midnight when the clocks change.
    t.tm_mday = day + (dayAfter ? 1 : 0);
    // A negative value lets mktime work out whether summer time applies on that date.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(at);
}

}  // namespace

int runJournal(int argc, char** argv) {
    std::optional<std::string> journalPath;
    std::string error;
    if (!ExtractJournalOption(argc, argv, journalPath, error)) return usage(error);
    std::optional<std::int64_t> since, until;
    std::string csvPath;
    for (int i = 1; i < argc; ++i) {
        std::string word = argv[i];
        std::string value;
        if (const auto eq = word.find('='); eq != std::string::npos && word.rfind("--", 0) == 0) {
            value = word.substr(eq + 1);
            word = word.substr(0, eq);
        } else if (i + 1 < argc) {
            value = argv[i + 1];
            // The next word was only looked at; it is skipped just for options that own a value.
            // With no word left the value stays empty, which localMidnight and the --csv test both
            // refuse.
            if (word == "--since" || word == "--until" || word == "--csv") ++i;
        }
        if (word == "--since" || word == "--until") {
            const auto at = localMidnight(value, word == "--until");
            if (!at) return usage(word + " takes a date YYYY-MM-DD, not \"" + value + "\"");
            (word == "--since" ? since : until) = at;
        } else if (word == "--csv") {
            if (value.empty()) return usage("--csv needs a file");
            csvPath = value;
        } else {
            return usage("unknown option " + word);
        }
    }

    // Opened as Records although the jobs are only listed, so that a journal that cannot be used
    // is reported instead of passed over in silence.
    CliJournal opened(journalPath, CliJournal::Use::Records);
    JobJournal* journal = opened.journal();
    if (!journal) return 1;  // its message has been printed
    const std::vector<JournalRecord> records = journal->list(since, until);
    if (!csvPath.empty()) {
        if (!writeFileAtomically(csvPath, JournalCsv(records))) {
            PrintError("cannot write " + csvPath);
            return 1;
        }
        std::printf("%zu jobs written to %s\n", records.size(), csvPath.c_str());
        return 0;
    }
    for (const JournalRecord& r : records) {
        // The casts make the counts match %lld whatever type the platform uses for 64-bit
        // integers.
        std::printf("%s  %s  %dx%d mm  %s  %lld/%lld  %s\n", LocalDateTimeText(r.startedAt).c_str(),
                    r.pictureName.empty() ? "-" : r.pictureName.c_str(), r.widthMm, r.heightMm,
                    OutcomeKey(r.outcome), static_cast<long long>(r.commandsExecuted),
                    static_cast<long long>(r.commandsTotal), DurationText(r.engravingSeconds).c_str());
    }
    // Summed from the listed records, so the totals cover the chosen period only. Seconds become
    // hours: 5400 is printed as 1.50.
    const JournalTotals totals = SumRecords(records);
    std::printf("jobs: %lld\n", static_cast<long long>(totals.jobs));
    std::printf("plates finished: %lld\n", static_cast<long long>(totals.platesFinished));
    std::printf("machine hours: %.2f\n", totals.machineSeconds / 3600.0);
    for (const auto& [table, seconds] : totals.secondsPerToneTable) {
        std::printf("hours with %s: %.2f\n", table.empty() ? "an unknown tone table" : table.c_str(),
                    seconds / 3600.0);
    }
    // Output is buffered, so a full disk or similar may show only at the flush; it then becomes
    // exit code 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace melotir::cli
