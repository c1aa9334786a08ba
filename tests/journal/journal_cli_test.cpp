// The journal end to end: melotir-cli sends jobs of a sample picture to the
// controller simulator on a pseudo-terminal, and each way a job can end
// leaves its record: finished, broken off, lost power and then resumed, and
// killed (interrupted at the next start, the file still sound). A damaged
// journal is set aside and a new one works; a journal in a read-only folder
// is off and the job runs as before; the SD export and `melotir-cli journal`
// (lines, totals and the spreadsheet file) see the same records.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "journal/job_journal.h"
#include "link/link_test_support.h"
#include "shell/machine_identity.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls every 10 ms. The condition is tested before the clock, so one that comes true during the
// last sleep still counts; false means that the guard time ran out. The steady clock keeps the
// limit right when the system time is changed.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds guard) {
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// Gives each test its own folder, which holds the journal, the simulator's link, the sender's
// restart file and the captured output. The tests start melotir-cli as a separate process and
// judge it by its exit status, its output, the simulator's count and the records read back from
// the journal file.
class JournalCli : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test tries to start a
        // program that isn't there.
        if (!program.ready()) GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }

    std::string journalPath() const { return folder.file("journal.db"); }
    std::string portrait() const { return program.file("Pictures/Портрет.bmp"); }
    // One size serves as width and height in millimetres, so a larger one makes a longer job. The
    // folder and the journal are always named, which keeps every run inside the test's own folder.
    std::vector<std::string> send(const std::string& port, const std::string& size = "12") const {
        return {program.cli(), "send", portrait(), "--width", size, "--height", size, "--port", port,
                "--folder", folder.path(), "--journal", journalPath()};
    }
    // Runs melotir-cli to its end; its exit status, its output in out.txt and err.txt.
    int cli(std::vector<std::string> args) const {
        args.insert(args.begin(), program.cli());
        return waitExit(spawnProgram(args, folder.file("out.txt"), folder.file("err.txt")), 60s);
    }
    // Opens the journal in the test's own process, so the tests call it once the sender has
    // exited. EXPECT is used because ASSERT can't return from a function with a result; a failed
    // open is reported and the list is still asked for.
    std::vector<JournalRecord> records() const {
        JobJournal journal(journalPath());
        EXPECT_TRUE(journal.open()) << journal.message();
        return journal.list();
    }
    std::string machineName() const { return IdentifyMachine(program.file("Bin/")).name; }

    ProgramCopy program;
    ScopedHome home;
    TempDir folder;
};

TEST_F(JournalCli, AFinishedJobIsRecordedAndListed) {
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    ASSERT_EQ(waitExit(spawnProgram(send(machine.devicePath()), folder.file("send.out"), folder.file("send.err")),
                       60s),
              0)
        << folder.read("send.err");
    EXPECT_EQ(folder.read("send.err"), "") << "nothing to say about the journal";

    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    const JournalRecord& r = list[0];
    EXPECT_EQ(r.outcome, JournalOutcome::Finished);
    EXPECT_EQ(r.pictureName, "Портрет.bmp");
    EXPECT_EQ(r.picturePath, portrait());
    EXPECT_EQ(r.widthMm, 12);
    EXPECT_EQ(r.heightMm, 12);
    EXPECT_EQ(r.toneTableName, "Портрет1.tn");
    EXPECT_TRUE(r.tonesKnown);
    // The total is checked against the commands the simulator really carried out, a count made
    // independently of the sender.
    EXPECT_EQ(r.commandsTotal, static_cast<std::int64_t>(machine.executed().size()));
    EXPECT_EQ(r.commandsExecuted, r.commandsTotal);
    EXPECT_GT(r.engravingSeconds, 0.0);
    ASSERT_TRUE(r.estimatedSeconds);
    EXPECT_EQ(r.machine, machineName());
    EXPECT_EQ(r.port, machine.devicePath());
    EXPECT_TRUE(r.endedAt);

    ASSERT_EQ(cli({"journal", "--journal", journalPath()}), 0) << folder.read("err.txt");
    const std::string out = folder.read("out.txt");
    EXPECT_NE(out.find("  Портрет.bmp  12x12 mm  finished  " + std::to_string(r.commandsTotal) + "/" +
                       std::to_string(r.commandsTotal) + "  "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("plates finished: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("hours with Портрет1.tn: "), std::string::npos) << out;

    // A period that leaves out the job is no error: the exit status stays 0 and the summary counts
    // no jobs.
    ASSERT_EQ(cli({"journal", "--journal", journalPath(), "--since", "2000-01-01", "--until", "2000-12-31"}), 0);
    EXPECT_NE(folder.read("out.txt").find("jobs: 0\n"), std::string::npos) << "a period without the job";

    ASSERT_EQ(cli({"journal", "--journal", journalPath(), "--csv", folder.file("jobs.csv")}), 0);
    const std::string csv = folder.read("jobs.csv");
    // rfind with position 0 can match only at the very start, so the file must open with the UTF-8
    // byte order mark, directly followed by the first column's title. The columns are parted by
    // semicolons.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF" "Начало;", 0), 0u);
    EXPECT_NE(csv.find(";Портрет.bmp;"), std::string::npos);

    // A date in any order but year-month-day, and an option without its value, both end with
    // status 2, apart from the 1 of a job that was broken off.
    EXPECT_EQ(cli({"journal", "--journal", journalPath(), "--since", "12.03.2026"}), 2);
    EXPECT_EQ(cli({"journal", "--journal"}), 2);
}

TEST_F(JournalCli, AnInterruptedSenderLeavesBrokenOffOrWaitingForPower) {
    struct Row {
        const char* what;
        bool powerLoss;
        JournalOutcome outcome;
    };
    const Row rows[] = {
        {"interrupted by the operator", false, JournalOutcome::BrokenOff},
        {"interrupted while the machine has no power", true, JournalOutcome::PowerLost},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Both rows use the same folder. A journal left from the first would give the second row
        // two records, and a leftover restart file would end its wait at once. Removing a file
        // that doesn't exist is no error.
        fs::remove_all(folder.file("journal.db-runs"));
        for (const char* file : {"journal.db", "journal.db-wal", "journal.db-shm", "restart"})
            fs::remove(folder.file(file));
        sim::SimulatorOptions options;
        options.linkPath = folder.file("controller");
        // Slows the machine so that the 20 mm job is still under way when the signal is sent.
        options.executeMs = 20;
        options.powerOffMs = -1;
        sim::ControllerSimulator machine(options);
        ASSERT_TRUE(machine.start());
        // The last argument is the number of commands carried out before the power goes, here the
        // same 40 that the other row waits for.
        if (row.powerLoss) machine.inject(sim::Fault::PowerLoss, 1, 40);
        const pid_t sender = spawnProgram(send(machine.devicePath(), "20"), folder.file("send.out"),
                                          folder.file("send.err"));
        // Without power the machine's count stands still, so that row waits for the restart file
        // the sender leaves in its folder; the other waits for the count itself.
        ASSERT_TRUE(waitUntil(
            [&] {
                return row.powerLoss ? fileExists(folder.file("restart")) : machine.executed().size() >= 40;
            },
            30s))
            << folder.read("send.err");
        ::kill(sender, SIGINT);
        // The sender catches SIGINT and ends by itself with status 1; death by the signal would
        // not give it time to close the record with an outcome and an end time.
        EXPECT_EQ(waitExit(sender, 10s), 1);
        const auto list = records();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].outcome, row.outcome);
        EXPECT_GT(list[0].commandsTotal, 40);
        // What the sender had heard of by then: never more than the machine did.
        EXPECT_GT(list[0].commandsExecuted, 0);
        EXPECT_LE(list[0].commandsExecuted, static_cast<std::int64_t>(machine.executed().size()));
        EXPECT_EQ(list[0].powerLosses, row.powerLoss ? 1 : 0);
        EXPECT_TRUE(list[0].endedAt);
    }
}

TEST_F(JournalCli, AKilledJobIsRunningUntilTheNextStartMarksItInterrupted) {
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    options.executeMs = 20;
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    const pid_t sender =
        spawnProgram(send(machine.devicePath(), "20"), folder.file("send.out"), folder.file("send.err"));
    ASSERT_TRUE(waitUntil([&] { return machine.executed().size() >= 30; }, 30s)) << folder.read("send.err");
    ::kill(sender, SIGKILL);
    // Collects the dead process before the journal is read. Its status isn't checked, because
    // SIGKILL can't be caught and the sender had no chance to choose one.
    waitExit(sender, 10s);
    // The file as the killed run left it, read without opening it as a journal.
    ASSERT_EQ(cli({"journal", "--journal", journalPath()}), 0) << folder.read("err.txt");
    // Listing the journal is the first thing done with it after the kill, and it must already show
    // the job as interrupted.
    EXPECT_NE(folder.read("out.txt").find("  interrupted  "), std::string::npos) << folder.read("out.txt");
    JobJournal journal(journalPath());
    ASSERT_TRUE(journal.open());
    // SQLite answers with the single word ok when it finds no damage, so the kill in the middle of
    // a job left the file whole.
    EXPECT_EQ(journal.database().queryText("PRAGMA integrity_check"), "ok");
    ASSERT_EQ(journal.list().size(), 1u);
    EXPECT_EQ(journal.list()[0].outcome, JournalOutcome::Interrupted);
    // Nothing of the killed run may stay in this folder once its record has been marked.
    EXPECT_TRUE(fs::is_empty(folder.file("journal.db-runs")));
}

TEST_F(JournalCli, APowerLostJobResumedLaterFinishesItsOwnRecord) {
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    // The power stays off until restorePower is called, so the sender can't carry on by itself
    // before it is interrupted.
    options.powerOffMs = -1;
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    machine.inject(sim::Fault::PowerLoss, 1, 100);
    const pid_t sender =
        spawnProgram(send(machine.devicePath(), "20"), folder.file("send.out"), folder.file("send.err"));
    ASSERT_TRUE(waitUntil([&] { return fileExists(folder.file("restart")); }, 30s)) << folder.read("send.err");
    // The wait above proves only that the restart file exists; the pause leaves the sender time to
    // go on from there before the signal, as its record must show all 100 commands.
    std::this_thread::sleep_for(300ms);
    ::kill(sender, SIGINT);
    ASSERT_EQ(waitExit(sender, 10s), 1);
    auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].outcome, JournalOutcome::PowerLost);
    EXPECT_EQ(list[0].commandsExecuted, 100);
    // Kept because the list is read anew after the resume, when the total must still be the same.
    const std::int64_t total = list[0].commandsTotal;

    machine.restorePower();
    // Neither picture nor size is given: the resume has to find its job through the folder.
    ASSERT_EQ(cli({"resume", "--port", machine.devicePath(), "--folder", folder.path(), "--journal", journalPath()}),
              0)
        << folder.read("err.txt");
    list = records();
    ASSERT_EQ(list.size(), 1u) << "the resume took up the record of its job";
    EXPECT_EQ(list[0].outcome, JournalOutcome::Finished);
    // The count runs on over both runs. The 100 commands from before the power loss are included,
    // so it reaches the total of the whole job, not just of the resumed part.
    EXPECT_EQ(list[0].commandsExecuted, total);
    EXPECT_EQ(list[0].resumes, 1);
    EXPECT_EQ(list[0].powerLosses, 1);
    EXPECT_EQ(list[0].pictureName, "Портрет.bmp");
    EXPECT_FALSE(list[0].machineFactor) << "a resumed job measures no pace";
}

TEST_F(JournalCli, ADamagedJournalIsSetAsideAndTheJobStartsANewOne) {
    // Two pages' worth of one byte lack the header an SQLite file begins with. An empty file would
    // not do, since SQLite takes that for a new database.
    folder.write("journal.db", std::string(8192, '\x5A'));
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    ASSERT_EQ(waitExit(spawnProgram(send(machine.devicePath(), "8"), folder.file("send.out"), folder.file("send.err")),
                       60s),
              0);
    const std::string err = folder.read("send.err");
    EXPECT_NE(err.find("melotir-cli: Файл журнала работ " + journalPath() + " повреждён"), std::string::npos) << err;
    EXPECT_NE(err.find("Начат новый журнал."), std::string::npos) << err;
    int aside = 0;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        // The time in the name isn't known beforehand, so only the prefix and the length are
        // compared; the date in the literal serves for its length alone.
        if (name.rfind("journal-damaged-", 0) == 0 && name.size() == std::string("journal-damaged-20260312-140501.db").size()) {
            ++aside;
            // The damaged file must be kept byte for byte, not repaired or emptied.
            EXPECT_EQ(readWholeFile(entry.path().string()).value_or(""), std::string(8192, 0x5A));
        }
    }
    EXPECT_EQ(aside, 1);
    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].outcome, JournalOutcome::Finished);
}

TEST_F(JournalCli, AJournalInAReadOnlyFolderIsOffAndTheJobRunsAsBefore) {
    const std::string readOnly = folder.file("ro");
    ASSERT_TRUE(fs::create_directory(readOnly));
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    // Written out in full because send() always names the journal in the test's own folder.
    std::vector<std::string> args = {program.cli(), "send", portrait(), "--width", "8", "--height", "8", "--port",
                                     machine.devicePath(), "--folder", folder.path(), "--journal",
                                     readOnly + "/journal.db"};
    // For root the sender's command is wrapped in a shell. There $0 is the read-only folder, shift
    // drops the "--", and "$@" is the original command, which exec puts in the shell's place, so
    // the exit status is the sender's own.
    if (::geteuid() == 0) {
        // Root writes into any folder its permissions forbid: the folder is
        // mounted read-only for the sender alone, in a namespace of its own.
        args.insert(args.begin(), {"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c",
                                   "mount --bind -o ro \"$0\" \"$0\" && shift && exec \"$@\"", readOnly, "--"});
    } else {
        ASSERT_EQ(::chmod(readOnly.c_str(), 0555), 0);
    }
    // The status is held until the permissions are back, so that neither the skip nor a failed
    // check leaves the folder locked.
    const int status = waitExit(spawnProgram(args, folder.file("send.out"), folder.file("send.err")), 60s);
    ::chmod(readOnly.c_str(), 0755);
    const std::string err = folder.read("send.err");
    // These prefixes mean that the wrapper failed before the sender could start. They are looked
    // for before the status, which would otherwise report a failure of the journal.
    if (err.find("unshare: ") != std::string::npos || err.find("mount: ") != std::string::npos)
        GTEST_SKIP() << "no read-only folder can be made here: " << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_TRUE(machine.jobEnded());
    EXPECT_EQ(err.rfind("melotir-cli: Журнал работ не ведётся: файл " + readOnly + "/journal.db", 0), 0u) << err;
    // Counts the line ends: the journal being off is told once, not again for each thing that
    // would have been recorded.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one message: " << err;
    EXPECT_TRUE(fs::is_empty(readOnly));
}

TEST_F(JournalCli, TheSdExportIsRecordedWithoutMachineTime) {
    ASSERT_EQ(cli({"sd", portrait(), "--width", "12", "--height", "12", "--out", folder.file("card"), "--journal",
                   journalPath()}),
              0)
        << folder.read("err.txt");
    const auto list = records();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].outcome, JournalOutcome::WrittenToCard);
    EXPECT_EQ(list[0].pictureName, "Портрет.bmp");
    EXPECT_GT(list[0].commandsTotal, 0);
    // No machine took part, so the time is exactly zero and the sum over the records gains
    // nothing, although the commands are counted.
    EXPECT_EQ(list[0].engravingSeconds, 0.0);
    EXPECT_EQ(SumRecords(list).machineSeconds, 0.0);
}

}  // namespace
}  // namespace melotir::test
