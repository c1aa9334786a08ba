// The reading of the transport's notices without a window: a whole job's
// notices in order, the link picture through waits and errors, and the
// power notices.

#include <gtest/gtest.h>

#include "shell/notice_rules.h"

namespace melotir {
namespace {

TEST(NoticeRules, AJobOfFourCommandsGoesThroughItsPhases) {
    MainState state;
    state.sendPhase = 1;
    state.commandLength = 20;
    state.machinePowered = true;  // the power notice before the tone table set it
    struct Step {
        const char* what;
        std::int32_t first, second;
        std::int32_t phase, sentBytes;
        bool hideLabel, endJob;
    };
    const Step steps[] = {
        {"tone table taken", 0xA3, 80, 2, 0, false, false},
        {"two executed", 0, 2, 2, 10, false, false},
        {"tone table again after a power loss", 0xA3, 80, 2, 10, false, false},
        {"all executed", 0, 4, 4, 20, true, false},
        {"end of the job taken", 0, 4, 5, 20, false, true},
    };
    for (const Step& step : steps) {
        const NoticeReaction r = ReadProgressNotice(state, step.first, step.second, true);
        EXPECT_EQ(state.sendPhase, step.phase) << step.what;
        EXPECT_EQ(state.sentBytes, step.sentBytes) << step.what;
        EXPECT_EQ(r.hideRestartLabel, step.hideLabel) << step.what;
        EXPECT_EQ(r.endJob, step.endJob) << step.what;
        EXPECT_TRUE(r.box.empty()) << step.what;
    }
}

TEST(NoticeRules, APowerLossAfterTheLastCommandEndsTheJobOnlyWhenTheEndIsTaken) {
    MainState state;
    state.sendPhase = 1;
    state.commandLength = 20;
    state.machinePowered = true;
    ReadProgressNotice(state, 0xA3, 80, true);
    ReadProgressNotice(state, 0, 4, true);
    ASSERT_EQ(state.sendPhase, 4);

    ReadPowerNotice(state, 0, 1);
    struct Step {
        const char* what;
        std::int32_t first, second;
        bool powerBackBefore;
        bool endJob;
    } steps[] = {
        {"a poll without power repeats the count", 0, 4, false, false},
        {"another poll", 0, 4, false, false},
        {"the tone table after the power returned", 0xA3, 80, true, false},
        {"the end of the job taken", 0, 4, false, true},
    };
    for (const Step& step : steps) {
        if (step.powerBackBefore) ReadPowerNotice(state, 0, 2);
        const NoticeReaction r = ReadProgressNotice(state, step.first, step.second, true);
        EXPECT_EQ(r.endJob, step.endJob) << step.what;
        EXPECT_EQ(state.sendPhase, step.endJob ? 5 : 4) << step.what;
    }
}

TEST(NoticeRules, TheModeBoxNamesThePictureType) {
    for (const bool portrait : {true, false}) {
        MainState state;
        state.sendPhase = 1;
        const NoticeReaction r = ReadProgressNotice(state, -1, 80, portrait);
        EXPECT_EQ(r.box, std::string("Режим работы станка не соответствует режиму ") +
                             (portrait ? "ПОРТРЕТ" : "ТЕКСТ") + ". Передача данных остановлена.");
        EXPECT_TRUE(r.errorIcon);
        EXPECT_TRUE(r.endJob);
        EXPECT_EQ(state.sendPhase, 1);
    }
}

TEST(NoticeRules, WaitsAndErrorsMoveTheLinkPicture) {
    MainState state;
    state.linkIcon = 8;
    state.machinePowered = true;
    const struct {
        std::int32_t code;
        std::int32_t icon;
        std::int32_t errors;
    } steps[] = {{12, 9, 0}, {12, 9, 0}, {11, 8, 0}, {13, 10, 1}, {12, 9, 1}, {17, 11, 2}, {11, 8, 2}};
    for (const auto& step : steps) {
        const NoticeReaction r = ReadErrorNotice(state, step.code, 0);
        EXPECT_EQ(state.linkIcon, step.icon) << step.code;
        EXPECT_EQ(state.errorCount, step.errors) << step.code;
        EXPECT_FALSE(r.endJob) << step.code;
    }
}

TEST(NoticeRules, PowerLostStartsTheCountdownFromTheLimit) {
    MainState state;
    state.powerLossLimitMs = 3723000;
    state.machinePowered = true;
    NoticeReaction r = ReadPowerNotice(state, 0, 1);
    EXPECT_EQ(r.powerText, " Пит: Откл (таймер 01:02:03)");
    EXPECT_TRUE(r.startCountdown);
    EXPECT_EQ(state.powerLossLeftMs, 3723000);
    EXPECT_FALSE(state.externalPowerOn);
    EXPECT_FALSE(state.machinePowered);
    r = ReadPowerNotice(state, 0, 2);
    EXPECT_EQ(r.powerText, " Пит: Вкл");
    EXPECT_FALSE(r.startCountdown);
    EXPECT_TRUE(state.externalPowerOn);
    EXPECT_TRUE(state.machinePowered);
}

}  // namespace
}  // namespace melotir
