// The watch's copy of a job: what each course of a job through the real job
// controller gives as the status JSON and as the shop's named events, with
// the times read from a clock the test moves.

#include <gtest/gtest.h>

#include "watch/status_board.h"
#include "watch_test_support.h"

namespace melotir::test {
namespace {

using watch::BoardEvent;
using watch::StatusBoard;
using watch::StatusJson;

// The job is declared before the board because the board's initialiser takes job.clock, and it is
// destroyed after it. The constructor body runs once both exist, so the board is attached before a
// test starts the job and JobStarted is among its events.
struct BoardRig {
    explicit BoardRig(std::optional<std::int32_t> limit = 3000) : job(limit) { board.attach(*job.controller); }
    ControlledJob job;
    StatusBoard board{"Станок 3", job.clock};

    // Rendered at the test clock's current reading, so the times in the JSON move only when a test
    // advances that clock.
    std::string json() { return StatusJson(board.snapshot(), job.clock.nowMs()); }
    // Names in the order the board returns them. The rows below rely on eventsAfter(0) including
    // the very first event.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const BoardEvent& e : board.eventsAfter(0)) out.push_back(e.name);
        return out;
    }
    // Machine ready, tone table taken.
    void handOver() {
        job.post(notice::MachineReady{});
        job.post(notice::ToneTableTaken{kAnswerPortraitMode});
    }
    // Ends a job that has been handed over: the full count is posted twice, then the clock passes
    // the end delay. The tests expect "finished" only after this whole sequence.
    void finish(int total) {
        job.post(notice::Executed{total});
        job.post(notice::Executed{total});
        job.advance(JobController::kEndDelayMs);
    }
};

// The fractional estimate is deliberate input for left_s, which is expected as the whole number
// 90. The Cyrillic picture name has to come through the JSON unchanged.
JobDescription portrait() {
    JobDescription d;
    d.pictureName = "Портрет.bmp";
    d.widthMm = 20;
    d.heightMm = 25;
    d.estimatedSeconds = 90.4;
    return d;
}

// Each row gets a fresh rig and a job of 10 commands, then runs its course. The list of names is
// compared whole, so an extra, missing or reordered event fails the row.
TEST(WatchBoard, EachCourseOfAJobGivesItsStateAndNamedEvents) {
    struct Row {
        const char* what;
        std::function<void(BoardRig&)> course;
        const char* state;
        std::vector<std::string> events;
        std::int64_t executed;
        const char* reason;  // nullptr: "reason" is null
    };
    const Row rows[] = {
        {"waiting for the machine", [](BoardRig&) {}, "waiting_machine", {"JobStarted"}, 0, nullptr},
        {"engraving",
         [](BoardRig& r) {
             r.handOver();
             r.job.post(notice::Executed{4});
         },
         "engraving", {"JobStarted"}, 4, nullptr},
        {"finished",
         [](BoardRig& r) {
             r.handOver();
             r.finish(10);
         },
         "finished", {"JobStarted", "JobFinished"}, 10, nullptr},
        {"paused and resumed",
         [](BoardRig& r) {
             // The second pause must be named again: events are a history, while the state shows
             // only where the job is now.
             r.handOver();
             r.job.controller->pause();
             r.job.controller->continueJob();
             r.job.controller->pause();
         },
         "paused", {"JobStarted", "Paused", "Resumed", "Paused"}, 0, nullptr},
        {"the power lost and back",
         [](BoardRig& r) {
             // One second without power is within the rig's limit of 3000 ms, so MachineReady
             // brings the job back to engraving without a second tone table. The 3 executed
             // commands are kept.
             r.handOver();
             r.job.post(notice::Executed{3});
             r.job.post(notice::PowerLost{});
             r.job.advance(1000);
             r.job.post(notice::MachineReady{});
         },
         "engraving", {"JobStarted", "PowerLost", "PowerBack"}, 3, nullptr},
        {"the power lost",
         [](BoardRig& r) {
             r.handOver();
             r.job.post(notice::PowerLost{});
         },
         "power_lost", {"JobStarted", "PowerLost"}, 0, nullptr},
        {"the power stayed away past the limit",
         [](BoardRig& r) {
             // Four steps of 1000 ms take the clock to 4000, past the limit of 3000. Stepping runs
             // the due work at each second instead of once after a single jump.
             r.handOver();
             r.job.post(notice::Executed{6});
             r.job.post(notice::PowerLost{});
             for (int second = 0; second < 4; ++second) r.job.advance(1000);
         },
         "failed", {"JobStarted", "PowerLost", "JobFailed"}, 6, "power"},
        {"broken off",
         [](BoardRig& r) {
             // Breaking off is a state and an event of its own, not a failure, so the reason stays
             // null and the count stays at 2.
             r.handOver();
             r.job.post(notice::Executed{2});
             r.job.controller->breakOff(false);
         },
         "broken_off", {"JobStarted", "JobBrokenOff"}, 2, nullptr},
        {"a machine in the other mode",
         [](BoardRig& r) {
             // The mismatch arrives before a tone table is taken, so nothing has been executed.
             // The failure is looked for only after the end delay, and its reason is the full
             // sentence for the user, unlike the short "power" above.
             r.job.post(notice::MachineReady{});
             r.job.post(notice::ModeMismatch{});
             r.job.advance(JobController::kEndDelayMs);
         },
         "failed", {"JobStarted", "JobFailed"}, 0,
         "Режим работы станка не соответствует режиму ПОРТРЕТ. Передача данных остановлена."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new rig for each row keeps one course's events and clock out of the next.
        BoardRig rig;
        rig.job.start(10, portrait());
        row.course(rig);
        const std::string json = rig.json();
        EXPECT_EQ(JsonText(json, "state"), row.state) << json;
        EXPECT_EQ(rig.names(), row.events);
        EXPECT_EQ(JsonNumber(json, "executed"), row.executed) << json;
        EXPECT_EQ(JsonNumber(json, "total"), 10);
        EXPECT_EQ(JsonText(json, "machine"), "Станок 3");
        EXPECT_EQ(JsonText(json, "picture"), "Портрет.bmp");
        // JsonText() gives an empty string both for null and for a field that is absent, so null
        // has to be looked for in the raw text.
        if (row.reason) {
            EXPECT_EQ(JsonText(json, "reason"), row.reason);
        } else {
            EXPECT_NE(json.find("\"reason\":null"), std::string::npos) << json;
        }
        // Each named event carries the state right after it.
        for (const BoardEvent& e : rig.board.eventsAfter(0)) {
            if (e.name == "JobFinished") {
                EXPECT_EQ(e.snapshot.state, watch::WatchState::Finished);
            }
            // In the course where the power comes back, the board already says engraving here. The
            // event must therefore hold the snapshot of its own moment, not the current one.
            if (e.name == "PowerLost") {
                EXPECT_EQ(e.snapshot.state, watch::WatchState::PowerLost);
            }
            if (e.name == "Paused") {
                EXPECT_EQ(e.snapshot.state, watch::WatchState::Paused);
            }
        }
    }
}

// One job is followed from start to end; each expected time builds on the clock steps before it,
// so changing one advance shifts the later numbers.
TEST(WatchBoard, TimesAndThePowerCountdownFollowTheControllersClock) {
    BoardRig rig;
    rig.job.start(10, portrait());
    std::string json = rig.json();
    EXPECT_EQ(JsonNumber(json, "elapsed_s"), 0);
    EXPECT_EQ(JsonNumber(json, "left_s"), 90) << "the estimate until the first commands are executed";
    EXPECT_EQ(JsonNumber(json, "width_mm"), 20);
    EXPECT_EQ(JsonNumber(json, "height_mm"), 25);
    EXPECT_NE(json.find("\"power_off_left_s\":null"), std::string::npos);

    rig.handOver();
    rig.job.advance(20'000);
    rig.job.post(notice::Executed{4});
    json = rig.json();
    EXPECT_EQ(JsonNumber(json, "elapsed_s"), 20);
    EXPECT_EQ(JsonNumber(json, "left_s"), 30) << "4 of 10 in 20 s: 6 more take 30 s";
    EXPECT_EQ(JsonNumber(json, "percent"), 40);

    rig.job.post(notice::PowerLost{});
    json = rig.json();
    EXPECT_NE(json.find("\"powered\":false"), std::string::npos) << json;
    // The limit of 3000 ms shows as 3 s at the moment of the loss, and as 2 after one more second.
    EXPECT_EQ(JsonNumber(json, "power_off_left_s"), 3);
    rig.job.advance(1000);
    EXPECT_EQ(JsonNumber(rig.json(), "power_off_left_s"), 2);
    rig.job.post(notice::MachineReady{});
    json = rig.json();
    EXPECT_NE(json.find("\"powered\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"power_off_left_s\":null"), std::string::npos) << json;

    // 20 s of engraving, 1 s without power and 9 s more make the 30 s expected below, so the time
    // without power counts as elapsed.
    rig.job.advance(9000);
    rig.finish(10);
    json = rig.json();
    EXPECT_EQ(JsonNumber(json, "left_s"), 0);
    const std::int64_t elapsed = JsonNumber(json, "elapsed_s");
    EXPECT_EQ(elapsed, 30);
    rig.job.advance(60'000);
    EXPECT_EQ(JsonNumber(rig.json(), "elapsed_s"), elapsed) << "a job that ended stops counting";
    // Only the length is checked: an absent or null value would give 0 characters.
    EXPECT_EQ(JsonText(json, "updated").size(), 20u) << json;  // 2024-05-01T12:00:00Z
}

TEST(WatchBoard, WithoutALimitThePowerWaitsWithoutACountdown) {
    // No limit means the loss never gets a deadline: the state is power_lost, but the countdown is
    // null rather than 0.
    BoardRig rig(std::nullopt);
    rig.job.start(10, portrait());
    rig.handOver();
    rig.job.post(notice::PowerLost{});
    const std::string json = rig.json();
    EXPECT_EQ(JsonText(json, "state"), "power_lost");
    EXPECT_NE(json.find("\"power_off_left_s\":null"), std::string::npos) << json;
}

TEST(WatchBoard, AJobAlreadyRunningIsShownFromTheMomentTheBoardIsAttached) {
    ControlledJob job;
    job.start(10, portrait());
    job.post(notice::MachineReady{});
    job.post(notice::ToneTableTaken{kAnswerPortraitMode});
    job.post(notice::Executed{5});
    // The board is made after the last notice, so attach() itself has to pick up the controller's
    // present state; no later change would bring it.
    StatusBoard board("Станок", job.clock);
    board.attach(*job.controller);
    const std::string json = StatusJson(board.snapshot(), job.clock.nowMs());
    EXPECT_EQ(JsonText(json, "state"), "engraving");
    EXPECT_EQ(JsonNumber(json, "executed"), 5);
}

TEST(WatchBoard, NamesThatWouldBreakTheJsonOrThePageStayText) {
    watch::WatchSnapshot s;
    // A quote, a backslash, a closing script tag and a line break: the first two and the last
    // would break a JSON string, the tag would end a script element in the page.
    s.machine = "Цех \"1\"\\</script>\n";
    const std::string json = StatusJson(s, 0);
    EXPECT_NE(json.find(R"("machine":"Цех \"1\"\\\u003c/script>\n")"), std::string::npos) << json;
    // The snapshot was never filled in beyond the machine's name, so this also fixes the defaults:
    // idle, with no time left to tell.
    EXPECT_EQ(JsonText(json, "state"), "idle");
    EXPECT_NE(json.find("\"left_s\":null"), std::string::npos);
}

}  // namespace
}  // namespace melotir::test
