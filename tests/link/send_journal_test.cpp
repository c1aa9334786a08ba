// The send journal: its format read back whole or refused, a state torn by a
// power cut costing only the slot it was going into, its lock telling a
// running job from a dead run, and the rule that matters most: every frame
// that may engrave is in the journal on the disk before it goes on the line.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "app/sim/controller_simulator.h"
#include "common/file_io.h"
#include "common/loop_task_runner.h"
#include "link/send_journal.h"
#include "link_test_support.h"
#include "shell/job_controller.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

using namespace std::chrono_literals;

// Exercises the send journal from two sides. The file tests work with a known job, description and
// state: some go through a real folder with create, record and takeOver, others build the journal
// as bytes in memory, spoil it at a chosen offset and parse it. The rule tests run a whole job
// through JobController against the simulated machine; one of them puts a port in between that
// reads the journal from the disk before it passes a frame on. That port's findings reach the test
// body through references shared under a mutex, and are judged once the job has ended.
SharedJob sampleJob(int commands = 30) {
    return MakeTransportJob(MachineMode::Text, makeToneTable(), makeJob(commands), 0x21);
}

// The Cyrillic names put multi-byte characters through the journal's text fields, and 12.5 is
// exact in binary, so the read-back test can compare it with plain equality.
JobDescription sampleDescription() {
    JobDescription d;
    d.pictureName = "Портрет.bmp";
    d.picturePath = "/home/оператор/Pictures/Портрет.bmp";
    d.widthMm = 300;
    d.heightMm = 400;
    d.conversionMode = 1;
    d.toneTableName = "Портрет1.tn";
    d.tones[3] = {12.5, 40.0};
    return d;
}

// Gives a state from the middle of a job, which the parser accepts as long as executed is not
// below baseCount, here 2, and index lies inside the job. The first announced byte follows the
// index, 0xA7 for 7 and 0xA8 for 8, so neighbouring states differ in their frame as well as in
// their count.
JournalState dataState(std::uint32_t index, std::int64_t executed) {
    JournalState s;
    s.phase = JournalPhase::Data;
    s.baseCount = 2;
    s.announced.kind = AnnouncedFrame::Kind::Data;
    s.announced.index = index;
    s.announced.bytes = {static_cast<std::uint8_t>(0xA0 + index % 16), 1, 2, 3, 4};
    s.executedAnswered = executed;
    return s;
}

TEST(SendJournalFile, WhatIsWrittenIsReadBack) {
    TempDir folder;
    const SharedJob job = sampleJob();
    auto journal = SendJournal::create(folder.path(), *job, sampleDescription(), "COM3");
    ASSERT_TRUE(journal);
    // The lock is held by this same process, so it has to conflict between two opens within one
    // process too, not just between two programs.
    EXPECT_EQ(inspectSendJournal(folder.path()).kind, FoundJournal::Kind::Running) << "its lock is held";
    // Records (3, 2) up to (7, 6): more states than the file has slots, so the older ones are
    // overwritten and the reader has to pick the newest of what is left.
    for (std::uint32_t i = 3; i < 8; ++i) ASSERT_TRUE(journal->record(dataState(i, i - 1)));
    journal.reset();  // the program dies: the lock goes, the file stays

    const FoundJournal found = inspectSendJournal(folder.path());
    // Has to be fatal: the lines below dereference contents.job, which can be relied on only when
    // the journal was found whole.
    ASSERT_EQ(found.kind, FoundJournal::Kind::Resumable) << found.problem;
    EXPECT_EQ(found.contents.job->commands, job->commands);
    EXPECT_EQ(found.contents.job->deviceTones, job->deviceTones);
    EXPECT_EQ(found.contents.job->mode, MachineMode::Text);
    EXPECT_EQ(found.contents.job->startXYShift, 0x21);
    EXPECT_EQ(found.contents.portName, "COM3");
    EXPECT_EQ(found.contents.description.pictureName, "Портрет.bmp");
    EXPECT_EQ(found.contents.description.picturePath, "/home/оператор/Pictures/Портрет.bmp");
    EXPECT_EQ(found.contents.description.widthMm, 300);
    EXPECT_EQ(found.contents.description.toneTableName, "Портрет1.tn");
    EXPECT_EQ(found.contents.description.tones[3].v, 12.5);
    EXPECT_EQ(found.contents.state, dataState(7, 6)) << "the newest state";

    // Taken over, it goes on from there; removed, it is gone.
    auto taken = SendJournal::takeOver(folder.path());
    ASSERT_TRUE(taken);
    EXPECT_FALSE(SendJournal::takeOver(folder.path())) << "one taker at a time";
    ASSERT_TRUE(taken->record(dataState(8, 7)));
    // The handle must go before the next takeOver, because its lock would make that call fail just
    // as the second taker failed above.
    taken.reset();
    EXPECT_EQ(inspectSendJournal(folder.path()).contents.state, dataState(8, 7));
    taken = SendJournal::takeOver(folder.path());
    taken->remove();
    EXPECT_EQ(inspectSendJournal(folder.path()).kind, FoundJournal::Kind::None);
}

TEST(SendJournalFile, ATornStateCostsOnlyItsOwnSlot) {
    const SharedJob job = sampleJob();
    JournalState first;
    // The same shift that sampleJob starts with, so the first state agrees with the job stored
    // beside it.
    first.xyShift = 0x21;
    std::string bytes = buildSendJournal(*job, {}, "COM1", first);
    // The second state goes into the other slot, the third over the first.
    const auto write = [&](const JournalState& s, std::uint64_t generation) {
        // The slot follows from the generation: 2 gives (2 - 1) % 2, slot 1, and 3 gives slot 0
        // again. The record replaces exactly its own length, so the rest of the file keeps its
        // offsets.
        const std::string record = journalSlotRecord(s, generation);
        bytes.replace(journalSlotOffset(bytes, static_cast<int>((generation - 1) % 2)), record.size(), record);
    };
    write(dataState(4, 3), 2);
    write(dataState(5, 4), 3);
    EXPECT_EQ(parseSendJournal(bytes).contents.state, dataState(5, 4));
    // A power cut in the middle of the third: the second is what is known.
    std::string torn = bytes;
    // Slot 0 holds generation 3 by now. XOR with a nonzero value changes the byte whatever it was,
    // so the record cannot stay intact by chance, and the reader must fall back to generation 2 in
    // slot 1.
    torn[journalSlotOffset(bytes, 0) + 20] ^= 0x5A;
    const FoundJournal found = parseSendJournal(torn);
    ASSERT_EQ(found.kind, FoundJournal::Kind::Resumable) << found.problem;
    EXPECT_EQ(found.contents.state, dataState(4, 3));
    // Both slots gone: nothing is known of where the job stood.
    torn[journalSlotOffset(bytes, 1) + 9] ^= 0x5A;
    EXPECT_EQ(parseSendJournal(torn).kind, FoundJournal::Kind::Damaged);
}

TEST(SendJournalFile, AJournalThatIsNotWholeIsRefusedWithItsReason) {
    const SharedJob job = sampleJob(12);
    const std::string whole = buildSendJournal(*job, sampleDescription(), "COM1", dataState(3, 2));
    ASSERT_EQ(parseSendJournal(whole).kind, FoundJournal::Kind::Resumable);
    // Works on a copy, so each row carries one fault and its result can be put down to that fault
    // alone.
    auto changed = [&](std::size_t at, char value) {
        std::string bytes = whole;
        bytes[at] = value;
        return bytes;
    };
    // The job's part ends with its last command; its length is at 20.
    const std::size_t jobEnd = static_cast<unsigned char>(whole[20]) | static_cast<unsigned char>(whole[21]) << 8;
    // Twelve commands are numbered 0 to 11, so index 12 is the first one outside. This state and
    // the next are written by buildSendJournal itself, so their records are well formed and only a
    // check of the values against the job or against baseCount can refuse them.
    JournalState beyond = dataState(3, 2);
    beyond.announced.index = 12;  // a data frame past the last command
    JournalState behind = dataState(3, 2);
    behind.executedAnswered = 1;  // fewer executed than before the power loss
    // A version the reader does not know is Foreign, while all the other rows are Damaged. Both
    // kinds must come with a reason in problem.
    const struct {
        const char* what;
        std::string bytes;
        FoundJournal::Kind kind;
    } rows[] = {
        {"empty", "", FoundJournal::Kind::Damaged},
        {"another file", "Restart file for ZERAZ:\n" + std::string(200, '\0'), FoundJournal::Kind::Damaged},
        {"another version", changed(16, 2), FoundJournal::Kind::Foreign},
        {"cut in its job", whole.substr(0, 300), FoundJournal::Kind::Damaged},
        {"cut before its states", whole.substr(0, whole.size() - 1024), FoundJournal::Kind::Damaged},
        {"a command changed", changed(jobEnd - 3, '\x55'), FoundJournal::Kind::Damaged},
        {"an announced frame past the job", buildSendJournal(*job, {}, "COM1", beyond), FoundJournal::Kind::Damaged},
        {"a count behind its base", buildSendJournal(*job, {}, "COM1", behind), FoundJournal::Kind::Damaged},
    };
    for (const auto& row : rows) {
        const FoundJournal found = parseSendJournal(row.bytes);
        EXPECT_EQ(found.kind, row.kind) << row.what;
        EXPECT_FALSE(found.problem.empty()) << row.what;
    }
}

TEST(SendJournalFile, OneThatCannotBeResumedIsSetAsideUnderItsDate) {
    TempDir folder;
    folder.write(kSendJournalFileName, "not a journal");
    const std::string aside = setSendJournalAside(folder.path());
    // With position 0, rfind can match only at the start, so this tests the prefix and leaves the
    // varying rest of the name open. The name returned is relative to the folder, as folder.read
    // takes it.
    EXPECT_EQ(aside.rfind("send.journal-", 0), 0u) << aside;
    EXPECT_EQ(folder.read(aside), "not a journal");
    EXPECT_EQ(inspectSendJournal(folder.path()).kind, FoundJournal::Kind::None);
}

// Stands between the transport and the line, and on every frame that may
// engrave reads the journal from the disk: it must hold that very frame.
class JournalWitnessPort final : public SerialPort {
public:
    // Owns the real port, but only refers to the problems, the count and the mutex. These belong
    // to the test and must outlive the port, so the test declares them before the controller.
    JournalWitnessPort(PortHandle inner, std::string journal, std::vector<std::string>& problems, int& witnessed,
                       std::mutex& mutex)
        : inner_(std::move(inner)), journal_(std::move(journal)), problems_(problems), witnessed_(witnessed),
          mutex_(mutex) {}
    // Checks first and writes afterwards: the journal is read while the frame is still held back,
    // so a journal written only after the send would be caught. Writes of another length, without
    // a leading sequence byte, or of the kFramePosition kind pass unchecked.
    int write(const std::uint8_t* data, int length) override {
        if (length == 2 * kCommandSize && isSequenceByte(data[0]) && data[1] != kFramePosition) {
            std::array<std::uint8_t, kCommandSize> frame{};
            // Only the first kCommandSize bytes of the double-length write are compared with the
            // announced frame.
            std::copy_n(data, kCommandSize, frame.begin());
            std::string bytes;
            std::lock_guard lock(mutex_);
            if (readRegularFile(journal_, 1 << 24, bytes) != FileRead::Done) {
                problems_.push_back("no journal when a frame went");
            } else {
                const FoundJournal found = parseSendJournal(bytes);
                if (found.kind != FoundJournal::Kind::Resumable) {
                    problems_.push_back("a journal not whole when a frame went: " + found.problem);
                } else if (found.contents.state.phase != JournalPhase::Data ||
                           found.contents.state.announced.bytes != frame) {
                    problems_.push_back("a frame went that the journal had not announced");
                } else {
                    ++witnessed_;
                }
            }
        }
        // The frame goes on even after a problem was noted, so the job runs to its end and the
        // test reports what was found. The lock is already released here and is not held during
        // the line's own write.
        return inner_->write(data, length);
    }
    ReadResult readByte(std::uint8_t& byte, int timeoutMs, WakeHandle wake) override {
        return inner_->readByte(byte, timeoutMs, wake);
    }
    void purge() override { inner_->purge(); }

private:
    PortHandle inner_;
    std::string journal_;
    std::vector<std::string>& problems_;
    int& witnessed_;
    std::mutex& mutex_;
};

TEST(SendJournalRule, EveryFrameThatMayEngraveIsOnTheDiskBeforeItGoes) {
    TempDir folder;
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    options.executeMs = 2;
    options.bufferCommands = 3;  // the machine asks to wait now and then: frames go again
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    // The spoiled answers, like the small buffer, make the transport repeat frames, so the rule is
    // tried on repeats as well as on first sends.
    machine.inject(sim::Fault::CorruptAnswer, 2, 5);
    std::vector<std::string> problems;
    int witnessed = 0;
    std::mutex mutex;
    // Shortens the waits that go by this clock to a twentieth. The deadline below uses
    // steady_clock and is 60 real seconds.
    ScaledClock clock(0.05);
    LoopTaskRunner runner(clock);
    ScriptedPrompts prompts;
    JobControllerSettings settings;
    settings.restartFolder = folder.path();
    settings.openPort = [&](const std::string& name, PortOpenError* error) -> PortHandle {
        PortHandle real = CreateCommPort(name, error);
        // A port that did not open is handed back as it is, with the error already filled in;
        // wrapped, it would look open and the first write would go through a null pointer.
        if (!real) return real;
        return std::make_unique<JournalWitnessPort>(std::move(real), sendJournalPath(folder.path()), problems,
                                                    witnessed, mutex);
    };
    JobController controller(settings, runner, prompts, clock);
    bool finished = false;
    controller.observe([&](const JobEvent& e) { finished = finished || std::holds_alternative<job_event::Finished>(e); });
    const auto commands = makeJob(40);
    ASSERT_EQ(controller.start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), commands),
                               machine.devicePath()),
              StartResult::Started);
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    runner.runUntil([&] { return finished || std::chrono::steady_clock::now() > giveUp; }, 50);
    ASSERT_TRUE(finished);
    // Declared after the controller, so it is released before the controller is destroyed, and a
    // port write still waiting for the mutex could finish.
    std::lock_guard lock(mutex);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The 40 commands and the closing frame make 41. Repeats are counted too and their number
    // depends on timing, hence a lower bound.
    EXPECT_GE(witnessed, 41) << "every data frame and the end of the job, and their repeats";
    EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(commands));
    EXPECT_FALSE(fileExists(sendJournalPath(folder.path()))) << "a finished job's journal goes";
}

TEST(SendJournalRule, WithoutTheJournalTheJobRunsAsBeforeAndLeavesNone) {
    TempDir folder;
    sim::SimulatorOptions options;
    options.linkPath = folder.file("controller");
    sim::ControllerSimulator machine(options);
    ASSERT_TRUE(machine.start());
    ScaledClock clock(0.05);
    LoopTaskRunner runner(clock);
    ScriptedPrompts prompts;
    JobControllerSettings settings;
    settings.restartFolder = folder.path();
    settings.sendJournal = false;
    JobController controller(settings, runner, prompts, clock);
    bool sawJournal = false;
    controller.observe([&](const JobEvent& e) {
        // Looks while the job is running: a finished job's journal is removed anyway, so a look
        // after the end could not tell this setting from the usual one.
        if (std::holds_alternative<job_event::Progress>(e)) {
            sawJournal = sawJournal || fileExists(sendJournalPath(folder.path()));
        }
    });
    const auto commands = makeJob(10);
    ASSERT_EQ(controller.start(MakeTransportJob(MachineMode::Portrait, makeToneTable(), commands),
                               machine.devicePath()),
              StartResult::Started);
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    // Waits for sending to end, not for a Finished event, so a job that stops for another reason
    // also ends the wait and then fails the comparison of commands below.
    runner.runUntil([&] { return !controller.status().sending || std::chrono::steady_clock::now() > giveUp; }, 50);
    EXPECT_FALSE(sawJournal);
    EXPECT_EQ(withoutSequence(machine.executed()), commandsOf(commands));
}

}  // namespace
}  // namespace melotir::test
