/*
 * Checks how job and power state become the texts and bar widths of the status panels. The
 * functions under test get the state and the time as arguments, so no clock or window is needed
 * and elapsed time is just a chosen number. Progress is tried by a table of cases and by single
 * tests for wrapping and clock trouble; the last test ties the send status and the progress panel
 * to the same lost link.
 */
#include <gtest/gtest.h>

#include "shell/main_state.h"
#include "shell/status_texts.h"

namespace melotir {
namespace {

struct ProgressCase {
    const char* description;
    std::int32_t commandLength;
    std::int32_t sentBytes;
    std::int64_t elapsedSeconds;
    const char* text;
    int barWidth;  // of a 200-pixel panel
};

class ProgressPanelTable : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressPanelTable, ShowsPercentageTimeLeftAndBar) {
    const ProgressCase& c = GetParam();
    JobStatus state;
    state.sending = true;
    state.commandLength = c.commandLength;
    state.sentBytes = c.sentBytes;
    state.sendStartSeconds = 5000;
    // The 999 ms must be dropped, not rounded up. With a quarter sent after 100 s, 300 s remain
    // and show as 00:05:00; counting 101 s would give 303 s.
    const std::int64_t nowMs = (5000 + c.elapsedSeconds) * 1000 + 999;  // truncated to seconds
    const ProgressPanel panel = ComputeProgressPanel(state, nowMs, 200);
    EXPECT_TRUE(panel.drawn);
    EXPECT_EQ(panel.text, c.text);
    EXPECT_EQ(panel.barWidth, c.barWidth);
}

// Time left is elapsed time × bytes remaining / bytes sent. For 2,000,000 of 5,000,000 bytes after
// 4000 s that is 6000 s, or 01:40:00, and the product on the way, 12,000,000,000, needs 64 bits.
// With nothing sent there is nothing to divide by, so no time is shown; an empty job must not
// divide by its length either. When 150 of 100 bytes are reported, the percentage stays at 150
// while the time stops at zero and the bar at the panel's width.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressPanelTable,
    ::testing::Values(
        ProgressCase{"nothing executed yet: no time, empty bar", 1000, 0, 30, "00%", 0},
        ProgressCase{"a quarter after 100 s", 1000, 250, 100, "25% (00:05:00)", 50},
        ProgressCase{"half of five million bytes after an hour", 5000000, 2500000, 3600,
                     "50% (01:00:00)", 100},
        ProgressCase{"products beyond 32 bits", 5000000, 2000000, 4000, "40% (01:40:00)", 80},
        ProgressCase{"seven percent pads to two digits", 100, 7, 0, "07% (00:00:00)", 14},
        ProgressCase{"done", 5000000, 5000000, 7200, "100% (00:00:00)", 200},
        ProgressCase{"more reported than sent: no negative time, bar kept in the panel", 100,
                     150, 10, "150% (00:00:00)", 200},
        ProgressCase{"an empty job shows 0 %", 0, 0, 10, "00%", 0}),
    [](const ::testing::TestParamInfo<ProgressCase>& info) {
        return "case" + std::to_string(info.index);
    });

TEST(ProgressPanel, HoursWrapAtADay) {
    // 25 hours left shows as 01 hours, as the clock face of the panel does.
    const ProgressFigures f = ComputeProgress(2000, 1000, 0, 90000LL * 1000);
    ASSERT_TRUE(f.timeLeft.has_value());
    EXPECT_EQ(f.timeLeft->hours, 1);
    EXPECT_EQ(ProgressText(f), "50% (01:00:00)");
}

TEST(ProgressPanel, ElapsedIsTakenAsDistanceWhenTheClockIsBehindTheStart) {
    // The start is at 100 s and the clock at 40 s. The distance of 60 s counts as elapsed, and at
    // half done another 60 s remain.
    const ProgressFigures f = ComputeProgress(1000, 500, 100, 40 * 1000);
    EXPECT_EQ(ProgressText(f), "50% (00:01:00)");
}

TEST(ProgressPanel, NotDrawnUnlessSendingAndColouredByPower) {
    JobStatus state;
    state.commandLength = 1000;
    state.sentBytes = 500;
    state.sending = false;
    // The bytes already sent do not matter; only the sending flag decides whether the panel is
    // drawn.
    EXPECT_FALSE(ComputeProgressPanel(state, 0, 200).drawn);
    state.sending = true;
    state.externalPowerOn = true;
    EXPECT_TRUE(ComputeProgressPanel(state, 0, 200).powered);
    state.externalPowerOn = false;
    EXPECT_FALSE(ComputeProgressPanel(state, 0, 200).powered);
}

// The same state is shown twice with only the sending flag changed: an error left from an earlier
// job stays hidden, and the stored link state and count appear once sending is on.
TEST(LinkPanel, IdleImageUnlessSending) {
    JobStatus state;
    state.linkState = LinkState::ErrorAfterSending;
    state.errorCount = 4;
    {
        const LinkPanel p = ComputeLinkPanel(state);
        EXPECT_EQ(p.link, LinkState::Idle);
        EXPECT_FALSE(p.text.has_value());
    }
    state.sending = true;
    const LinkPanel p = ComputeLinkPanel(state);
    EXPECT_EQ(p.link, LinkState::ErrorAfterSending);
    EXPECT_EQ(p.text, std::optional<std::string>("Ошибок: 4"));
}

TEST(PowerTexts, FixedTextsAndTheCountdown) {
    EXPECT_EQ(PowerUnknownText(), "  Питание: ---");
    EXPECT_EQ(PowerStoppedText(), " Пит: ---");
    EXPECT_EQ(PowerOnText(), " Пит: Вкл");
    // Milliseconds are cut off: 3723999 ms counts as 3723 s. As in the progress text, hours wrap
    // at 24, and a negative time shows as zero.
    EXPECT_EQ(PowerOffText(3723999), " Пит: Откл (таймер 01:02:03)");
    EXPECT_EQ(PowerOffText(25 * 3600 * 1000), " Пит: Откл (таймер 01:00:00)");
    EXPECT_EQ(PowerOffText(-5000), " Пит: Откл (таймер 00:00:00)");
}

TEST(SendStatus, ReconnectingWhileSendingThenHowTheJobEnded) {
    const struct {
        const char* what;
        std::int32_t sessionState;
        bool linkDown;
        // Empty means that no job has ended yet. The last two numbers are the commands carried out
        // and the total; the text names both only for a job broken off.
        JobStatus::JobEnd end;
        std::string text;
    } rows[] = {
        {"a job going well", kSending, false, {}, ""},
        {"the port being reopened", kSending, true, {}, "Нет связи с машиной, переподключение…"},
        {"an earlier job's end is not shown over a new one", kSending, false, {true, true, 10, 10}, ""},
        {"finished", kPictureLoaded, false, {true, true, 1582, 1582},
         "Гравировка завершена: выполнено 1582 команд"},
        {"broken off", kPictureLoaded, false, {true, false, 199, 1582},
         "Гравировка прервана: выполнено 199 из 1582 команд"},
        {"a link down when the job is over is not told", kNoPicture, true, {}, ""},
    };
    // The rows fix an order of precedence: while sending, a lost link is told and an older job end
    // is not; once sending is over, the end is told and the link no longer matters.
    for (const auto& row : rows) {
        JobStatus state;
        state.sending = row.sessionState == kSending;
        state.linkDown = row.linkDown;
        state.lastJobEnd = row.end;
        EXPECT_EQ(SendStatusText(state), row.text) << row.what;
    }
    // The progress panel says it too, instead of a percentage that stands still.
    JobStatus reconnecting;
    reconnecting.sending = true;
    reconnecting.commandLength = 500;
    reconnecting.sentBytes = 100;
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the time after it open.
    EXPECT_EQ(ComputeProgressPanel(reconnecting, 5000, 200).text.rfind("20%", 0), 0u);
    reconnecting.linkDown = true;
    const ProgressPanel down = ComputeProgressPanel(reconnecting, 5000, 200);
    EXPECT_EQ(down.text, "нет связи");
    // 100 of 500 bytes is 20 %, which is 40 of 200 pixels.
    EXPECT_EQ(down.barWidth, 40) << "the bar keeps what was done";
}

}  // namespace
}  // namespace melotir
