// The rules that read the transport's notices into a job's status: a whole
// job's notices in order, the link picture through waits and errors, and the
// power notices. The notices are written as the protocol's pairs.

#include <gtest/gtest.h>

#include "shell/notice_rules.h"

namespace melotir {
namespace {

// Sends a raw pair through the same conversion as a protocol notice. The picture type is a
// parameter here because the text of the mode box depends on it.
NoticeReaction ReadProgressNotice(JobStatus& job, std::int32_t first, std::int32_t second, bool portrait) {
    return ReadNotice(job, noticeFromPair(notice::Kind::Progress, first, second), portrait);
}
NoticeReaction ReadErrorNotice(JobStatus& job, std::int32_t first, std::int32_t second) {
    return ReadNotice(job, noticeFromPair(notice::Kind::Error, first, second), true);
}
NoticeReaction ReadPowerNotice(JobStatus& job, std::int32_t first, std::int32_t second) {
    return ReadNotice(job, noticeFromPair(notice::Kind::Power, first, second), true);
}

// One state runs through all the steps, so each row depends on those before it and their order
// matters.
TEST(NoticeRules, AJobOfFourCommandsGoesThroughItsPhases) {
    JobStatus state;
    state.sendPhase = SendPhase::ToneTable;
    // A command takes five bytes, so 20 bytes are four commands, and a count of 2 gives 10 bytes
    // sent.
    state.commandLength = 20;
    state.machinePowered = true;  // the power notice before the tone table set it
    struct Step {
        const char* what;
        std::int32_t first, second;
        SendPhase phase;
        std::int32_t sentBytes;
        bool hideLabel, endJob;
    };
    // A first value of 0xA3 tells that the tone table was taken, and 0 comes with a count of
    // executed commands. The first full count only reaches AllExecuted; the same count again ends
    // the job. A repeated tone table leaves the bytes sent at 10.
    const Step steps[] = {
        {"tone table taken", 0xA3, 80, SendPhase::Data, 0, false, false},
        {"two executed", 0, 2, SendPhase::Data, 10, false, false},
        {"tone table again after a power loss", 0xA3, 80, SendPhase::Data, 10, false, false},
        {"all executed", 0, 4, SendPhase::AllExecuted, 20, true, false},
        // A count that passed its check garbled, answered by the true one.
        {"the count falls back", 0, 3, SendPhase::Data, 15, false, false},
        {"all executed again", 0, 4, SendPhase::AllExecuted, 20, true, false},
        {"end of the job taken", 0, 4, SendPhase::Finished, 20, false, true},
    };
    for (const Step& step : steps) {
        const NoticeReaction r = ReadProgressNotice(state, step.first, step.second, true);
        EXPECT_EQ(state.sendPhase, step.phase) << step.what;
        EXPECT_EQ(state.sentBytes, step.sentBytes) << step.what;
        EXPECT_EQ(r.allExecuted, step.hideLabel) << step.what;
        EXPECT_EQ(r.endJob, step.endJob) << step.what;
        EXPECT_TRUE(r.box.empty()) << step.what;
    }
}

// Without power, a repeated full count must not be taken for the end of the job, although the same
// pair ends it when the machine is powered.
TEST(NoticeRules, APowerLossAfterTheLastCommandEndsTheJobOnlyWhenTheEndIsTaken) {
    JobStatus state;
    state.sendPhase = SendPhase::ToneTable;
    state.commandLength = 20;
    state.machinePowered = true;
    ReadProgressNotice(state, 0xA3, 80, true);
    ReadProgressNotice(state, 0, 4, true);
    ASSERT_EQ(state.sendPhase, SendPhase::AllExecuted);

    // The loss has to arrive after AllExecuted and before the first step, so that the polls below
    // meet an unpowered machine.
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
        // The power notice must come before the tone table of the same step, so that the final
        // repeated count is read with the power back.
        if (step.powerBackBefore) ReadPowerNotice(state, 0, 2);
        const NoticeReaction r = ReadProgressNotice(state, step.first, step.second, true);
        EXPECT_EQ(r.endJob, step.endJob) << step.what;
        // The phase stays at AllExecuted through the polls and the repeated tone table, and
        // becomes Finished only together with the end of the job.
        EXPECT_EQ(state.sendPhase, step.endJob ? SendPhase::Finished : SendPhase::AllExecuted) << step.what;
    }
}

TEST(NoticeRules, TheModeBoxNamesThePictureType) {
    for (const bool portrait : {true, false}) {
        JobStatus state;
        state.sendPhase = SendPhase::ToneTable;
        // A first value of -1 reports a mode mismatch. It ends the job with an error box but
        // leaves the phase at ToneTable, since the table was not accepted.
        const NoticeReaction r = ReadProgressNotice(state, -1, 80, portrait);
        EXPECT_EQ(r.box, std::string("Режим работы станка не соответствует режиму ") +
                             (portrait ? "ПОРТРЕТ" : "ТЕКСТ") + ". Передача данных остановлена.");
        EXPECT_TRUE(r.errorIcon);
        EXPECT_TRUE(r.endJob);
        EXPECT_EQ(state.sendPhase, SendPhase::ToneTable);
    }
}

TEST(NoticeRules, WaitsAndErrorsMoveTheLinkPicture) {
    JobStatus state;
    state.linkState = LinkState::Sending;
    state.machinePowered = true;
    constexpr LinkState sending = LinkState::Sending, waiting = LinkState::Waiting,
                        errorAfterSending = LinkState::ErrorAfterSending, error = LinkState::Error;
    // Code 12 starts a wait and 11 returns to sending. The picture for an error depends on the
    // state before it: 13 while sending gives ErrorAfterSending, 17 while waiting gives Error.
    // Each of the two adds one to the error count, and 11 does not reset it.
    const struct {
        std::int32_t code;
        LinkState link;
        std::int32_t errors;
    } steps[] = {{12, waiting, 0}, {12, waiting, 0}, {11, sending, 0}, {13, errorAfterSending, 1},
                 {12, waiting, 1}, {17, error, 2},   {11, sending, 2}};
    for (const auto& step : steps) {
        const NoticeReaction r = ReadErrorNotice(state, step.code, 0);
        EXPECT_EQ(state.linkState, step.link) << step.code;
        EXPECT_EQ(state.errorCount, step.errors) << step.code;
        // None of these notices may end the job, not even the errors.
        EXPECT_FALSE(r.endJob) << step.code;
    }
}

TEST(NoticeRules, PowerLostHoldsTheMachineAndReadyLetsItGo) {
    JobStatus state;
    state.machinePowered = true;
    // The second value 1 reports the loss and must clear both the external power and the machine's
    // own flag.
    NoticeReaction r = ReadPowerNotice(state, 0, 1);
    EXPECT_TRUE(r.powerLost);
    EXPECT_FALSE(state.externalPowerOn);
    EXPECT_FALSE(state.machinePowered);
    r = ReadPowerNotice(state, 0, 2);
    // A reaction describes a single notice, so the earlier loss must not show in this one.
    EXPECT_FALSE(r.powerLost);
    EXPECT_TRUE(r.powerBack);
    EXPECT_TRUE(state.externalPowerOn);
    EXPECT_TRUE(state.machinePowered);
    // Any other value of a power notice tells the power is there.
    ReadPowerNotice(state, 0, 1);
    r = ReadPowerNotice(state, 0, 7);
    EXPECT_TRUE(r.powerBack);
    EXPECT_TRUE(state.machinePowered);
}

}  // namespace
}  // namespace melotir
