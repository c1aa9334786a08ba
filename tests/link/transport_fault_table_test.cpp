// The transport against the controller simulator over a real pseudo-terminal:
// each row injects one kind of trouble and checks what the controller executed
// (every command once, in order, as converted) and what the window was told.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "common/file_io.h"
#include "link/restart_file.h"
#include "link_test_support.h"

namespace melotir::test {
namespace {

using sim::Fault;
using sim::FaultOn;
using sim::ReceivedFrame;

// Runs whole jobs through JobRun, which joins the transport, the simulator and a recording window.
// A test sets its options, injects its faults, starts the job and waits for its end or for a
// certain notice; then it compares the simulator's executed commands and received frames, and the
// window's notices, with what the job should have produced. Faults go in before the start, because
// some strike as early as the first poll. The sequence bytes are taken off before commands are
// compared, since the transport puts them in while sending.
NoticePair errorNotice(int code) { return {NoticeKind::Error, code, 0}; }
// The 0 in the middle marks an executed count. The answer to the tone table also arrives as a
// Progress notice, but with the mode byte there, such as {Progress, 0xA3, 80}.
NoticePair progress(int count) { return {NoticeKind::Progress, 0, count}; }
// Ready and power off share the Power kind and differ only in the last number, 2 against 1.
const NoticePair kReady{NoticeKind::Power, 0, 2};
const NoticePair kPowerOff{NoticeKind::Power, 0, 1};

// Keeps the order of arrival but drops what lay between, so neighbours in the result need not have
// been neighbours on the wire.
std::vector<ReceivedFrame> framesOfKind(const std::vector<ReceivedFrame>& frames, ReceivedFrame::Kind kind) {
    std::vector<ReceivedFrame> out;
    for (const auto& f : frames)
        if (f.kind == kind) out.push_back(f);
    return out;
}

struct FaultRow {
    const char* description;
    Fault fault;
    // How many times in a row the fault strikes; a lost answer with a count of 2 gives the codes
    // {17, 17}.
    int count;
    int after;               // commands executed before the fault strikes
    std::vector<int> codes;  // error notices the window must see, in order
    bool resendsSameFrame;   // the struck frame goes again with the same sequence byte
    // Which frames the fault waits for. Data also covers the end-of-job frame, which is struck
    // when `after` equals the length of the job.
    FaultOn on = FaultOn::Data;
};

class TransportFaultTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(TransportFaultTable, EveryCommandExecutedOnceAndTheWindowToldWhatHappened) {
    const FaultRow& row = GetParam();
    // The rows rely on this length: an `after` of 40 means that all the data has been executed and
    // the next frame is the end of the job.
    const int n = 40;
    JobRun run;
    run.sim().inject(row.fault, row.count, row.after, row.on);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20))) << row.description;

    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job)) << row.description;
    EXPECT_TRUE(run.sim().jobEnded());
    EXPECT_EQ(run.window().lastProgress(), n);
    // The whole list has to match, so a notice too many fails the row just as a missing one does.
    EXPECT_EQ(run.window().errorCodes(), row.codes) << row.description;
    // None of these faults is a power loss that would call for a restart file.
    EXPECT_FALSE(fileExists(run.restartPath())) << row.description;
    if (row.resendsSameFrame) {
        // The struck frame is the (after+1)th data frame; the next data frame on
        // the wire is the same one again.
        const auto data = framesOfKind(run.sim().frames(), ReceivedFrame::Kind::Data);
        // Counts only frames sent for the first time. With `after` 5 the loop passes five of them,
        // fresh 0 to 4, and stops at the sixth; repeats are skipped without counting.
        auto struck = data.begin();
        for (int fresh = 0; struck != data.end(); ++struck) {
            if (struck->repeat) continue;
            if (fresh++ == row.after) break;
        }
        // Both checks must pass before the comparison, which reads the struck frame and the one
        // behind it.
        ASSERT_NE(struck, data.end());
        ASSERT_NE(struck + 1, data.end());
        // Compares all bytes, the sequence byte included: a resend under a new sequence byte would
        // look like a further command to the machine.
        EXPECT_EQ((struck + 1)->data, struck->data) << row.description;
    }
}

// Code 12 reports a wait answer and 11 the acceptance after it; 13 to 16 stand for controller
// errors 51 to 54, and 16 also for an answer that came but cannot be used. Rows with `after` 40
// strike the end of the job, so there is no struck data frame to look for and the last field is
// false. The tests are named by index because gtest allows no spaces or commas in test names.
INSTANTIATE_TEST_SUITE_P(
    Faults, TransportFaultTable,
    ::testing::Values(
        FaultRow{"three wait answers, then an accepting one", Fault::WaitAnswer, 3, 5, {12, 12, 12, 11}, true},
        FaultRow{"a corrupted check byte in the answer", Fault::CorruptAnswer, 1, 7, {16}, true},
        FaultRow{"a flood of noise instead of an answer", Fault::FloodAnswer, 1, 11, {16}, true},
        FaultRow{"controller error 51", Fault::Error51, 1, 12, {13}, true},
        FaultRow{"controller error 52", Fault::Error52, 1, 13, {14}, true},
        FaultRow{"controller error 53", Fault::Error53, 1, 14, {15}, true},
        FaultRow{"controller error 54", Fault::Error54, 1, 15, {16}, true},
        FaultRow{"the end-of-job answer corrupted", Fault::CorruptAnswer, 1, 40, {16}, false},
        FaultRow{"an impossible executed count", Fault::WildCount, 1, 17, {16}, true},
        FaultRow{"an impossible executed count with the power off", Fault::WildCountPowerOff, 1, 18, {16}, true},
        FaultRow{"an impossible count in answer to the end of the job", Fault::WildCountPowerOff, 1, 40, {16}, false}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return "row" + std::to_string(info.index); });

// The faults that the transport knows only by the line's own timing: an
// answer missing or cut short is known when no byte came for 500 ms, and a
// late one must be read away before the frame goes again. These keep the
// line's real time (tests/CMakeLists.txt runs them alone).
INSTANTIATE_TEST_SUITE_P(
    Timeouts, TransportFaultTable,
    ::testing::Values(
        FaultRow{"a short answer", Fault::ShortAnswer, 1, 9, {17}, true},
        FaultRow{"silence instead of an answer", Fault::LoseAnswer, 1, 3, {17}, true},
        FaultRow{"five noise bytes instead of an answer", Fault::GarbageAnswer, 1, 20, {17}, true},
        FaultRow{"several answers lost in a row", Fault::LoseAnswer, 2, 30, {17, 17}, true},
        // Answers carry no sequence number: a late answer must be read away
        // before the frame goes again, or it is taken for the answer to the
        // next frame and a command is lost.
        FaultRow{"an answer too late", Fault::LateAnswer, 1, 10, {17}, true},
        FaultRow{"two late answers in a row", Fault::LateAnswer, 2, 10, {17, 17}, true},
        FaultRow{"three late answers in a row", Fault::LateAnswer, 3, 25, {17, 17, 17}, true},
        FaultRow{"a late answer to the end of the job", Fault::LateAnswer, 1, 40, {17}, false},
        FaultRow{"a late answer to the tone table", Fault::LateAnswer, 1, 0, {17}, false, FaultOn::ToneTable}),
    [](const ::testing::TestParamInfo<FaultRow>& info) { return "row" + std::to_string(info.index); });

TEST(TransportJob, WithoutTroubleFollowsTheWholeProtocolOnRealTime) {
    // More than two rounds of the 16 sequence bytes, so the wrap from 0xAF to 0xA0 happens twice,
    // and the end of the job falls on 0xA3 (35 % 16 = 3) instead of a round's start.
    const int n = 35;
    JobRun run({}, 1.0);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20)));

    const auto frames = run.sim().frames();
    ASSERT_GE(frames.size(), 4u);
    // Polls until ready (the simulator says "not ready yet" twice), then the
    // tone table, the position frame, the data, the end of the job.
    std::size_t i = 0;
    while (i < frames.size() && frames[i].kind == ReceivedFrame::Kind::Poll) ++i;
    // Two polls answered "not ready yet" and the third answered ready.
    EXPECT_EQ(i, 3u);
    ASSERT_EQ(frames[i].kind, ReceivedFrame::Kind::ToneTable);
    const auto tones = makeToneTable();
    EXPECT_EQ(frames[i].data, std::vector<std::uint8_t>(tones.begin(), tones.end()));
    ASSERT_EQ(frames[i + 1].kind, ReceivedFrame::Kind::Position);
    // The last byte is the nXYShift handed to the machine, 0 for a fresh job; the power loss tests
    // find 0x31 and 0x32 there.
    EXPECT_EQ(frames[i + 1].data, (std::vector<std::uint8_t>{0xA0, 0xA8, 0xFF, 0x00, 0x00}));
    for (int k = 0; k < n; ++k) {
        // Data starts two places after the polls, behind the tone table and the position frame.
        const auto& f = frames[i + 2 + static_cast<std::size_t>(k)];
        ASSERT_EQ(f.kind, ReceivedFrame::Kind::Data) << k;
        EXPECT_EQ(f.data[0], 0xA0 + (k % 16)) << "the 17th data frame carries A0 again";
        EXPECT_FALSE(f.repeat);
    }
    ASSERT_EQ(frames.back().kind, ReceivedFrame::Kind::EndOfJob);
    EXPECT_EQ(frames.back().data, (std::vector<std::uint8_t>{0xA0 + (n % 16), 0xA5, 0xFF, 0x00, 0x00}));
    // 3 polls, 2 set-up frames, 35 data frames and the end make 41, which leaves no room for a
    // repeat.
    EXPECT_EQ(frames.size(), i + 2 + n + 1);

    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    const auto notices = run.window().notices();
    ASSERT_GE(notices.size(), 3u);
    EXPECT_EQ(notices[0], kReady);
    EXPECT_EQ(notices[1], (NoticePair{NoticeKind::Progress, 0xA3, 80}));
    // The ready and mode notices take places 0 and 1, so count k stands at place 1 + k, from
    // notices[2] for the first command to notices[36] for the last.
    for (int k = 1; k <= n; ++k) EXPECT_EQ(notices[static_cast<std::size_t>(1 + k)], progress(k));
    EXPECT_EQ(notices.back(), progress(n)) << "the end-of-job answer repeats the full count";
    EXPECT_TRUE(run.window().errorCodes().empty());
    EXPECT_FALSE(fileExists(run.restartPath()));
}

TEST(TransportJob, SlowMachineGetsTheLastFrameRepeatedUntilItHasFinished) {
    const int n = 12;
    sim::SimulatorOptions options;
    // Twelve commands at 15 ms each behind a buffer of four: the transport outruns the machine,
    // meets a full buffer and has sent everything well before the last command is executed.
    options.executeMs = 15;
    options.bufferCommands = 4;
    JobRun run(options);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20)));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    const auto data = framesOfKind(run.sim().frames(), ReceivedFrame::Kind::Data);
    // Past the last command the thread polls with the last data frame.
    EXPECT_GT(std::count_if(data.begin(), data.end(), [](const ReceivedFrame& f) { return f.repeat; }), 0);
    EXPECT_EQ(run.window().lastProgress(), n);
    // A full buffer answers "wait": 12 for each, 11 once the frame is taken.
    const auto codes = run.window().errorCodes();
    // How many waits occur depends on timing, so the codes are checked one by one and not against
    // a fixed list.
    for (std::size_t k = 0; k < codes.size(); ++k) {
        EXPECT_TRUE(codes[k] == 11 || codes[k] == 12);
        if (codes[k] == 11) {
            EXPECT_EQ(codes[k - 1], 12);
        }
    }
}

// The machine tells its mode only in its answer to the tone table, so the table must go out before
// the mismatch can be known. The job then has to end ahead of the position frame.
TEST(TransportJob, MachineInTheOtherModeGetsNoDataFrame) {
    struct Row {
        const char* description;
        MachineMode mode;
        std::uint8_t machine;
    } rows[] = {{"portrait job, text machine", MachineMode::Portrait, 0xA9},
                {"text job, portrait machine", MachineMode::Text, 0xA3}};
    for (const auto& row : rows) {
        sim::SimulatorOptions options;
        options.modeAnswer = row.machine;
        JobRun run(options);
        run.start(makeJob(5), row.mode);
        ASSERT_TRUE(run.waitEnd(std::chrono::seconds(5))) << row.description;
        // -1 stands where the mode byte would be, and nothing may follow this notice.
        EXPECT_EQ(run.window().notices().back(), (NoticePair{NoticeKind::Progress, -1, 80}));
        for (const auto& f : run.sim().frames()) {
            EXPECT_TRUE(f.kind == ReceivedFrame::Kind::Poll || f.kind == ReceivedFrame::Kind::ToneTable)
                << row.description;
        }
        EXPECT_TRUE(run.sim().executed().empty());
    }
}

TEST(TransportJob, TextJobOnATextMachineRuns) {
    sim::SimulatorOptions options;
    options.modeAnswer = 0xA9;
    JobRun run(options);
    const auto job = makeJob(6);
    run.start(job, MachineMode::Text);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(5)));
    // The same notice as for a portrait job, but carrying the text machine's byte 0xA9 instead of
    // 0xA3.
    EXPECT_EQ(run.window().count({NoticeKind::Progress, 0xA9, 80}), 1);
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
}

TEST(TransportJob, EmptyStreamSendsTheEndOfJobRightAfterThePositionFrame) {
    JobRun run;
    run.start({});
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(5)));
    const auto frames = run.sim().frames();
    // Guards the unsigned subtraction below, which would wrap with fewer than two frames.
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[frames.size() - 2].kind, ReceivedFrame::Kind::Position);
    EXPECT_EQ(frames.back().kind, ReceivedFrame::Kind::EndOfJob);
    // No data frame has used up a sequence byte, so the end of the job carries the first one.
    EXPECT_EQ(frames.back().data[0], 0xA0);
    EXPECT_TRUE(run.sim().jobEnded());
    // Even a job without commands reports its count, here 0, when the end is answered.
    EXPECT_EQ(run.window().notices().back(), progress(0));
}

TEST(TransportJob, TwoJobsInARowOnOneMachine) {
    JobRun run;
    const auto first = makeJob(20);
    run.start(first);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    const auto second = makeJob(7);
    run.start(second);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    // The simulator's list of executed commands runs on across jobs, so it is compared with both
    // jobs joined together.
    auto both = commandsOf(first);
    const auto more = commandsOf(second);
    both.insert(both.end(), more.begin(), more.end());
    EXPECT_EQ(withoutSequence(run.sim().executed()), both);
    // The count starts again with each job: 7 here, not 27.
    EXPECT_EQ(run.window().lastProgress(), 7);
}

TEST(TransportJob, BadInputOnPollsAndToneTableIsRetried) {
    JobRun run;
    run.sim().inject(Fault::CorruptAnswer, 2, 0, FaultOn::Poll);
    // Faults on the same kind of frame strike in the order they were injected: the first tone
    // table gets no answer, the second gets the flood.
    run.sim().inject(Fault::LoseAnswer, 1, 0, FaultOn::ToneTable);
    run.sim().inject(Fault::FloodAnswer, 1, 0, FaultOn::ToneTable);
    const auto job = makeJob(8);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    // Two corrupt poll answers, the lost table answer, the flood's first
    // bytes read as an answer. The rest of the flood may still be on its way
    // through a busy computer's pseudo-terminal after the purge: it can cost
    // another garbled or short answer, never a wrong frame.
    const std::vector<int> codes = run.window().errorCodes();
    // Needed before the first four codes are copied out below.
    ASSERT_GE(codes.size(), 4u);
    EXPECT_EQ(std::vector<int>(codes.begin(), codes.begin() + 4), (std::vector<int>{16, 16, 17, 16}));
    for (std::size_t i = 4; i < codes.size(); ++i) EXPECT_TRUE(codes[i] == 16 || codes[i] == 17) << codes[i];
}

// --- power losses --------------------------------------------------------

TEST(TransportPower, LossMidJobWritesTheRestartFileAndTheJobGoesOn) {
    // Twelve commands of 5 bytes are done at the loss, so the rest starts at byte 60 and is 90
    // bytes long.
    const int n = 30, at = 12;
    sim::SimulatorOptions options;
    options.powerOffMs = -1;  // until the test gives the power back
    JobRun run(options);
    run.sim().inject(Fault::PowerLoss, 1, at);
    const auto job = makeJob(n);
    run.start(job);
    // The file is read straight after this notice, so it has to be complete before the notice is
    // posted.
    ASSERT_TRUE(run.window().waitFor(kPowerOff, std::chrono::seconds(5)));

    // Byte for byte: header, tone table, the controller's nXYShift, then the
    // commands from the first one not executed; the one sent when the power
    // went carries its sequence byte.
    auto remaining = job;
    // The command at index 12 had already been built into a frame, with 0xAC as its first byte.
    // The commands behind it are still as converted.
    remaining[5 * at] = sequenceByte(at);
    const auto tones = makeToneTable();
    const std::string expected = buildRestartFile(tones.data(), 0x31, remaining.data() + 5 * at,
                                                  remaining.size() - 5 * at);
    EXPECT_EQ(run.folder().read("restart"), expected);
    EXPECT_FALSE(run.window().machinePowered);

    run.sim().restorePower();
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    EXPECT_FALSE(fileExists(run.restartPath())) << "deleted once the machine is ready again";
    EXPECT_EQ(run.sim().xyShift(), 0x31) << "the position frame hands nXYShift back";
    // Once at the start and once after the power returns.
    EXPECT_EQ(run.window().count(kReady), 2);
    // The tone table goes out again after the loss, and its answer brings the mode notice a second
    // time.
    EXPECT_EQ(run.window().count({NoticeKind::Progress, 0xA3, 80}), 2);
    EXPECT_EQ(run.window().lastProgress(), n);
    // Progress never runs backwards across the loss.
    int last = 0;
    for (const auto& notice : run.window().notices()) {
        // Skips the mode notices too: their 80 is no count and would make every later progress
        // look like a step backwards.
        if (notice.kind != NoticeKind::Progress || notice.first != 0) continue;
        EXPECT_GE(notice.second, last);
        last = notice.second;
    }
}

TEST(TransportPower, LossAfterTheLastCommandLeavesOnlyTheFixedPart) {
    const int n = 9;
    sim::SimulatorOptions options;
    options.powerOffMs = -1;
    JobRun run(options);
    // All nine commands are executed by then, so the power goes on the end-of-job frame.
    run.sim().inject(Fault::PowerLoss, 1, n);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.window().waitFor(kPowerOff, std::chrono::seconds(5)));
    // The 105 bytes are the header, tone table and nXYShift, with no command behind them. The file
    // exists but does not count as a waiting restart.
    EXPECT_EQ(run.folder().read("restart").size(), 105u);
    EXPECT_FALSE(restartWaits(run.folder().path())) << "nothing left to resume";

    // Taken while the power is still off, to tell the frames of the second start from those of the
    // first.
    const auto before = run.sim().frames().size();
    run.sim().restorePower();
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    std::vector<ReceivedFrame::Kind> after;
    const auto frames = run.sim().frames();
    // Polls are left out because their number depends on how long the machine takes to be ready.
    for (std::size_t i = before; i < frames.size(); ++i)
        if (frames[i].kind != ReceivedFrame::Kind::Poll) after.push_back(frames[i].kind);
    // The set-up is repeated in full, but no data frame goes out, or a finished command would be
    // engraved twice.
    EXPECT_EQ(after, (std::vector<ReceivedFrame::Kind>{ReceivedFrame::Kind::ToneTable,
                                                       ReceivedFrame::Kind::Position,
                                                       ReceivedFrame::Kind::EndOfJob}));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
}

TEST(TransportPower, TwoLossesInOneJobAddTheirCounts) {
    const int n = 40;
    sim::SimulatorOptions options;
    options.powerOffMs = 60;
    JobRun run(options);
    run.sim().inject(Fault::PowerLoss, 1, 10);
    // `after` counts all commands executed in the job, not those since the last loss, so 15 more
    // are done between the two.
    run.sim().inject(Fault::PowerLoss, 1, 25);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(15)));
    EXPECT_EQ(run.sim().powerLosses(), 2);
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    const auto positions = framesOfKind(run.sim().frames(), ReceivedFrame::Kind::Position);
    // One position frame for the first start and one after each loss.
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0].data[4], 0x00);
    EXPECT_EQ(positions[1].data[4], 0x31);
    EXPECT_EQ(positions[2].data[4], 0x32) << "the second position frame carries the second nXYShift";
    // After the second power-up the progress starts from the sum of both periods.
    const auto notices = run.window().notices();
    // Searches from the back for the last power-off notice. The base() of that reverse iterator
    // points just behind the notice, where the forward search for the next progress begins.
    const auto secondLoss = std::find_if(notices.rbegin(), notices.rend(),
                                         [](const NoticePair& x) { return x == kPowerOff; });
    ASSERT_NE(secondLoss, notices.rend());
    const auto next = std::find_if(secondLoss.base(), notices.end(), [](const NoticePair& x) {
        return x.kind == NoticeKind::Progress && x.first == 0;
    });
    ASSERT_NE(next, notices.end());
    // 10 commands from the first period and 15 from the second. A transport that forgot the
    // earlier period would report less.
    EXPECT_EQ(next->second, 25);
    EXPECT_EQ(run.window().lastProgress(), n);
}

TEST(TransportPower, ARestartFileThatCannotBeWrittenDoesNotStopTheJob) {
    const int n = 20;
    sim::SimulatorOptions options;
    options.powerOffMs = 50;
    JobRun run(options);
    // This folder is never created, so writing the restart file fails.
    run.setRestartFolder(run.folder().file("missing/"));
    run.sim().inject(Fault::PowerLoss, 1, 8);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    EXPECT_EQ(run.window().count(kPowerOff), 1) << "the power notice follows all the same";
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
}

TEST(TransportPower, StopWithoutPowerKeepsTheRestartFileAndItResumesExactlyTheRest) {
    const int n = 25, at = 16;
    sim::SimulatorOptions options;
    options.powerOffMs = -1;
    JobRun run(options);
    run.sim().inject(Fault::PowerLoss, 1, at);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.window().waitFor(kPowerOff, std::chrono::seconds(5)));
    // Gives the thread time to go on waiting for the power, so that the stop meets it there and
    // not while it handles the loss.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    run.stop();
    ASSERT_TRUE(restartWaits(run.folder().path()));

    // The next start: load the rest and send it to the machine, which has its
    // power back.
    const auto resumed = loadRestartFile(run.folder().path());
    ASSERT_TRUE(resumed.has_value());
    // Loading moves the file to its .bak name, so the same rest is not found waiting a second
    // time.
    EXPECT_FALSE(fileExists(run.restartPath()));
    EXPECT_TRUE(fileExists(run.restartPath() + ".bak"));
    EXPECT_EQ(resumed->xyShift, 0x31);
    // Nine commands are left, 45 bytes.
    EXPECT_EQ(resumed->commands.size(), static_cast<std::size_t>(5 * (n - at)));
    run.sim().restorePower();
    JobRun again;  // a second machine run stands in for the same machine after its restart
    // The shift and the tones come from the file as well; the rest must be engraved with the tones
    // the job began with.
    again.start(resumed->commands, MachineMode::Portrait, resumed->xyShift, resumed->deviceTones);
    ASSERT_TRUE(again.waitEnd(std::chrono::seconds(10)));
    // 16 commands from the first run and 9 from the second must give the job's 25 in order, with
    // none missing or doubled at the seam.
    auto all = run.sim().executed();
    const auto rest = again.sim().executed();
    all.insert(all.end(), rest.begin(), rest.end());
    EXPECT_EQ(withoutSequence(all), commandsOf(job));
    EXPECT_EQ(framesOfKind(again.sim().frames(), ReceivedFrame::Kind::Position).front().data[4], 0x31);
    // The resumed run counts only its own commands, so it ends at 9 and not at 25.
    EXPECT_EQ(again.window().lastProgress(), n - at);
}

// --- the device going away -----------------------------------------------

TEST(TransportDevice, VanishingMidJobIsReopenedAndTheJobGoesOn) {
    const int n = 30;
    sim::SimulatorOptions options;
    // The device is away for less time than the 0.3 s between attempts.
    options.vanishMs = 150;
    JobRun run(options, 0.03);  // the 10 s between reopening attempts become 0.3 s
    run.sim().inject(Fault::Vanish, 1, 14);
    const auto job = makeJob(n);
    run.start(job);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(20)));
    EXPECT_EQ(run.sim().vanishings(), 1);
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    // One notice for the whole outage, however many attempts the reopening takes.
    EXPECT_EQ(run.window().errorCodes(), (std::vector<int>{18}));
    EXPECT_EQ(run.window().lastProgress(), n);
}

TEST(TransportDevice, AStopEndsTheReopeningWaitOnRealTimeWithin100ms) {
    sim::SimulatorOptions options;
    // Far longer than the test runs, so the device cannot come back and end the wait before the
    // stop does.
    options.vanishMs = 60'000;
    JobRun run(options, 1.0);
    run.sim().inject(Fault::Vanish, 1, 3);
    run.start(makeJob(10));
    ASSERT_TRUE(run.window().waitFor(errorNotice(18), std::chrono::seconds(10)));
    // After the notice the thread goes into its 10 s wait; this pause makes sure that the stop
    // comes well inside it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    run.stop();
    const auto took = std::chrono::steady_clock::now() - t0;
    // Only a wait that the stop itself can break ends this soon; one checked between attempts
    // could take up to 10 s.
    EXPECT_LT(took, std::chrono::milliseconds(100));
    EXPECT_EQ(run.window().errorCodes(), (std::vector<int>{18})) << "no notice while stopping";
}

// --- pause and stop ----------------------------------------------------------

TEST(TransportControl, PauseThenContinueLosesNothingAndSendsNothingTwice) {
    const int n = 40;
    JobRun run;
    const auto job = makeJob(n);
    // Paused as the tenth command is reported, before the next frame is built:
    // the machine holds at most its buffer beyond that.
    run.window().onNotice = [&run](const NoticePair& notice) {
        if (notice == progress(10)) run.setPaused(true);
    };
    // Started only after the callback is in place, so the notice for the tenth command cannot be
    // missed.
    run.start(job);
    ASSERT_TRUE(run.window().waitFor(progress(10), std::chrono::seconds(10)));
    const auto framesAtPause = run.sim().frames().size();
    const auto executedAtPause = run.sim().executed().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run.sim().frames().size(), framesAtPause) << "no frame while paused";
    // Shows that the pause fell in the middle of the job, without which the silence above would
    // prove nothing.
    EXPECT_LT(executedAtPause, static_cast<std::size_t>(n));
    run.setPaused(false);
    ASSERT_TRUE(run.waitEnd(std::chrono::seconds(10)));
    EXPECT_EQ(withoutSequence(run.sim().executed()), commandsOf(job));
    const auto data = framesOfKind(run.sim().frames(), ReceivedFrame::Kind::Data);
    EXPECT_EQ(data.size(), static_cast<std::size_t>(n)) << "every data frame once";
}

TEST(TransportControl, StopEndsTheThreadPromptlyInEveryPhase) {
    // `arrange` makes a phase that would otherwise pass quickly last, and `reached` tells from
    // outside that the thread has got there.
    struct Row {
        const char* description;
        std::function<void(JobRun&)> arrange;     // before the start
        std::function<bool(JobRun&)> reached;     // the phase the stop comes in
        double scale;
    };
    // The large counts, 100 lost answers and 1000 waits, outlast the test, so only the stop can
    // end those phases. The paused row needs no sign to wait for, because the pause is set before
    // the start.
    const std::vector<Row> rows = {
        {"waiting for a machine without power",
         [](JobRun& r) { r.sim().inject(Fault::PowerLoss, 1, 0, FaultOn::Poll); },
         [](JobRun& r) { return r.sim().frames().size() >= 3; }, 1.0},
        {"waiting for the window to let it go",
         [](JobRun& r) { r.window().letGo = false; },
         [](JobRun& r) { return r.window().count(kReady) == 1; }, 1.0},
        {"waiting for the tone table answer",
         [](JobRun& r) { r.sim().inject(Fault::LoseAnswer, 100, 0, FaultOn::ToneTable); },
         [](JobRun& r) { return !framesOfKind(r.sim().frames(), ReceivedFrame::Kind::ToneTable).empty(); }, 1.0},
        {"the wait before the first data frame",
         [](JobRun&) {},
         [](JobRun& r) { return !framesOfKind(r.sim().frames(), ReceivedFrame::Kind::Position).empty(); }, 1.0},
        {"sending data to a machine that keeps saying wait",
         [](JobRun& r) { r.sim().inject(Fault::WaitAnswer, 1000, 2); },
         [](JobRun& r) { return r.window().count(errorNotice(12)) >= 2; }, 1.0},
        {"paused",
         [](JobRun& r) { r.setPaused(true); },
         [](JobRun&) { return true; }, 1.0},
    };
    for (const auto& row : rows) {
        sim::SimulatorOptions options;
        // Matters to the row with the power loss: the machine must not get its power back before
        // the stop.
        options.powerOffMs = -1;
        JobRun run(options, row.scale);
        row.arrange(run);
        run.start(makeJob(20));
        // Looks every 2 ms for at most 5 s, so a phase that is never reached fails the row instead
        // of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!row.reached(run) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(row.reached(run)) << row.description;
        const auto t0 = std::chrono::steady_clock::now();
        run.stop();
        ASSERT_TRUE(run.waitEnd(std::chrono::seconds(2))) << row.description;
        // A stop ends the wait for an answer byte too.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300)) << row.description;
        // Shows that the thread ended because of the stop and not because the job of 20 was done.
        EXPECT_LT(run.sim().executed().size(), 20u) << row.description;
    }
}

}  // namespace
}  // namespace melotir::test
