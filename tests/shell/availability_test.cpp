/*
 * Checks the rule that turns the main record and the job status into what the user may do: which
 * commands are enabled or visible, and the reason shown for a disabled one. Each case builds a
 * Session, sets the tone tables, picture type or waiting job on it, and passes both halves to
 * ComputeAvailability. A table of parameters covers the general rule, while two row loops cover
 * the resume command and the wording of the reasons.
 */
#include <gtest/gtest.h>

#include "shell/availability.h"

namespace melotir {
namespace {

// The record and the job's status for a sessionState of 0, 1 or 2 (a picture
// loaded while a job is being sent).
struct Session {
    MainState state;
    JobStatus job;
    // Sending is kept apart from the session state: kSending becomes a loaded picture with
    // job.sending set, while the other two values pass through with sending off.
    explicit Session(std::int32_t sessionState) {
        state.sessionState = sessionState == kSending ? kPictureLoaded : sessionState;
        job.sending = sessionState == kSending;
    }
};

struct AvailabilityCase {
    const char* description;
    std::int32_t sessionState;
    // The table that counts is the one for the picture's type: portraitReady for pictureType 0,
    // textReady for 1.
    bool portraitReady;
    bool textReady;
    int pictureType;
    bool idleCommands;    // open, history, type, tone commands, correction, power dialog
    bool convertCommands;  // send and SD card
    // Expected with a picture loaded and nothing being sent, whether or not a tone table is ready.
    bool sizeGroup;
    bool sendButtonsShown;
};

class AvailabilityRule : public ::testing::TestWithParam<AvailabilityCase> {};

TEST_P(AvailabilityRule, FollowsTheSessionState) {
    const AvailabilityCase& c = GetParam();
    Session session(c.sessionState);
    MainState& state = session.state;
    // The order matters: pictureType 0 goes with the first element and 1 with the second.
    state.toneTableReady = {c.portraitReady, c.textReady};
    state.pictureType = c.pictureType;
    const Availability a = ComputeAvailability(state, session.job);

    for (Command always : {Command::Abaud, Command::Control, Command::Exit}) {
        // The enabled and visible members are optionals, where empty means the rule leaves that
        // property alone. Comparing with a filled optional makes an unset value fail instead of
        // passing for false.
        EXPECT_EQ(a[always].enabled, std::optional<bool>(true));
    }
    for (Command idle : {Command::PicOpen, Command::PicType, Command::ToneControl,
                         Command::ToneFromFile, Command::MoveCorrect, Command::ExpPwDlg}) {
        EXPECT_EQ(a[idle].enabled, std::optional<bool>(c.idleCommands))
            << static_cast<int>(idle);
    }
    EXPECT_EQ(a.historyEnabled, c.idleCommands);
    EXPECT_EQ(a.picTypeSelectorEnabled, c.idleCommands);
    EXPECT_EQ(a[Command::ConvertToCom].enabled, std::optional<bool>(c.convertCommands));
    EXPECT_EQ(a[Command::SaveSdFile].enabled, std::optional<bool>(c.convertCommands));
    EXPECT_EQ(a[Command::Preview].enabled, std::optional<bool>(c.convertCommands));
    EXPECT_EQ(a.sizeGroupEnabled, c.sizeGroup);
    EXPECT_EQ(a[Command::SendPause].visible, std::optional<bool>(c.sendButtonsShown));
    EXPECT_EQ(a[Command::SendBreak].visible, std::optional<bool>(c.sendButtonsShown));
    // The stop button's enabled state belongs to pausing, and the hidden
    // design commands keep their visibility.
    EXPECT_FALSE(a[Command::SendBreak].enabled.has_value());
    EXPECT_FALSE(a[Command::PicType].visible.has_value());
    EXPECT_FALSE(a[Command::Control].visible.has_value());
}

// The rows with one table ready come in crossed pairs. With only the text table, pictureType 0
// gives no conversion and pictureType 1 does; with only the portrait table it is the reverse. The
// sending rows show that ready tables do not matter while a job is under way.
INSTANTIATE_TEST_SUITE_P(
    Table, AvailabilityRule,
    ::testing::Values(
        AvailabilityCase{"no picture, no table", 0, false, false, 0, true, false, false, false},
        AvailabilityCase{"no picture, tables ready", 0, true, true, 0, true, false, false, false},
        AvailabilityCase{"picture, no table", 1, false, false, 0, true, false, true, false},
        AvailabilityCase{"portrait picture, portrait table", 1, true, false, 0, true, true, true,
                         false},
        AvailabilityCase{"portrait picture, only the text table", 1, false, true, 0, true, false,
                         true, false},
        AvailabilityCase{"text picture, text table", 1, false, true, 1, true, true, true, false},
        AvailabilityCase{"text picture, only the portrait table", 1, true, false, 1, true, false,
                         true, false},
        AvailabilityCase{"sending with every table ready", 2, true, true, 0, false, false, false,
                         true},
        AvailabilityCase{"sending, no table", 2, false, false, 1, false, false, false, true}),
    [](const ::testing::TestParamInfo<AvailabilityCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter name and needs
        // each to be unique, so descriptions must still differ after the replacement. "no picture,
        // no table" becomes "no_picture__no_table".
        std::string name = info.param.description;
        for (char& ch : name) {
            // The cast is needed because isalnum is undefined for a negative char other than EOF.
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// Visibility follows the waiting job alone; enabling also needs that nothing is being sent. An
// open picture is not required, as the kNoPicture row shows.
TEST(AvailabilityOfTheResumeCommand, ShownWhileAnInterruptedJobWaitsAndUsableWhenNothingIsSent) {
    const struct {
        const char* what;
        std::int32_t sessionState;
        bool waits;
        bool visible, enabled;
    } rows[] = {
        {"no interrupted job", kPictureLoaded, false, false, false},
        {"one waits, nothing sent", kNoPicture, true, true, true},
        {"one waits behind a picture", kPictureLoaded, true, true, true},
        {"one waits behind a job being sent", kSending, true, true, false},
    };
    for (const auto& row : rows) {
        Session session(row.sessionState);
        session.job.interruptedJobWaits = row.waits;
        const Availability a = ComputeAvailability(session.state, session.job);
        EXPECT_EQ(a[Command::ResumeJob].visible, std::optional<bool>(row.visible)) << row.what;
        EXPECT_EQ(a[Command::ResumeJob].enabled, std::optional<bool>(row.enabled)) << row.what;
    }
}

// A disabled conversion, sending or export command says why; an enabled one
// says nothing.
TEST(AvailabilityRule, NamesWhyConversionIsUnavailable) {
    // Shared by two rows: a table for the other picture type gives the same reason as no table at
    // all.
    const std::string noTable =
        "Недоступно: не загружена таблица тонов (\"Ввод тонов из файла...\" или \"Настройка тонов...\")";
    struct Row {
        const char* description;
        std::int32_t sessionState;
        bool portraitReady;
        int pictureType;
        std::string why;
    } rows[] = {
        {"no picture, no table", 0, false, 0, "Недоступно: не открыто изображение и не загружена таблица тонов"},
        {"no picture, a table", 0, true, 0, "Недоступно: не открыто изображение"},
        {"a picture, no table", 1, false, 0, noTable},
        {"a text picture with only the portrait table", 1, true, 1, noTable},
        {"a picture and its table", 1, true, 0, ""},
        {"sending", 2, true, 0, "Недоступно: идёт отправка задания"},
    };
    for (const Row& row : rows) {
        Session session(row.sessionState);
        MainState& state = session.state;
        // The text table is never ready here, so the row with pictureType 1 lacks its table even
        // though the portrait one is loaded.
        state.toneTableReady = {row.portraitReady, false};
        state.pictureType = row.pictureType;
        const Availability a = ComputeAvailability(state, session.job);
        EXPECT_EQ(a[Command::ConvertToCom].why, row.why) << row.description;
        EXPECT_EQ(a[Command::SaveSdFile].why, row.why) << row.description;
        // Opening a picture carries no reason even in the sending row, where the command is
        // disabled too.
        EXPECT_EQ(a[Command::PicOpen].why, "") << row.description;
    }
}

}  // namespace
}  // namespace melotir
