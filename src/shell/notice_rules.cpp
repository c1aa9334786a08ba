#include "shell/notice_rules.h"

#include "shell/status_texts.h"

namespace melotir {
namespace {

constexpr std::int32_t kAnswerPortrait = 0xA3;
constexpr std::int32_t kAnswerText = 0xA9;
constexpr std::int32_t kModeMismatch = -1;
constexpr std::int32_t kToneTableLength = 80;
constexpr std::int32_t kPowerLost = 1;

NoticeReaction endWith(std::string box, bool errorIcon = false) {
    NoticeReaction r;
    r.box = std::move(box);
    r.errorIcon = errorIcon;
    r.endJob = true;
    return r;
}

}  // namespace

std::string ModeMismatchText(bool portraitPicture) {
    return std::string("Режим работы станка не соответствует режиму ") +
           (portraitPicture ? "ПОРТРЕТ" : "ТЕКСТ") + ". Передача данных остановлена.";
}

NoticeReaction ReadProgressNotice(MainState& state, std::int32_t first, std::int32_t second,
                                  bool portraitPicture) {
    switch (state.sendPhase) {
        case 1: {
            const std::int32_t expected = portraitPicture ? kAnswerPortrait : kAnswerText;
            if (second != kToneTableLength) return endWith(kToneTableErrorText);
            if (first != expected) return endWith(ModeMismatchText(portraitPicture), true);
            state.sendPhase = 2;
            return {};
        }
        case 2: {
            NoticeReaction r;
            if (first == 0) {
                state.sentBytes = 5 * second;
                if (state.sentBytes >= state.commandLength) {
                    r.hideRestartLabel = true;
                    state.sendPhase = 4;
                } else {
                    state.linkIcon = kLinkIconSending;
                }
            } else if (first == kModeMismatch && second == kToneTableLength) {
                // After the power came back the machine answered in the other
                // mode and the thread has ended: the job cannot go on, so it
                // ends instead of showing a job that never moves again.
                return endWith(ModeMismatchText(portraitPicture), true);
            }
            // Any other value is the tone table taken again after the power
            // came back.
            return r;
        }
        case 4: {
            // Every command is executed; what is missing is the controller
            // taking the end of the job. The polls of a machine without power
            // and the tone table sent after it returns repeat the count as
            // well, and must not end the job before that frame is taken, or
            // the job would be reported finished with a restart file behind it.
            if (first != 0 || !state.machinePowered) return {};
            state.sendPhase = 5;
            NoticeReaction r;
            r.endJob = true;
            return r;
        }
        default:
            return endWith(kUnknownSendModeText);
    }
}

NoticeReaction ReadErrorNotice(MainState& state, std::int32_t first, std::int32_t second) {
    if (second != 0) return endWith(kLinkBrokenText);
    if (first == 0) return endWith(kUnknownTransportErrorText);
    if (first == 11) {
        state.linkIcon = kLinkIconSending;
    } else if (first == 12) {
        state.linkIcon = kLinkIconWaiting;
    } else if (first >= 13 && first <= 18) {
        if (state.linkIcon != kLinkIconErrorAfterSending && state.linkIcon != kLinkIconError) {
            state.linkIcon =
                state.linkIcon == kLinkIconSending ? kLinkIconErrorAfterSending : kLinkIconError;
        }
        if (state.machinePowered) ++state.errorCount;
    } else {
        state.linkIcon = kLinkIconError;
        ++state.errorCount;
        return endWith(std::string(kLinkBrokenText) + "(?)");
    }
    return {};
}

NoticeReaction ReadPowerNotice(MainState& state, std::int32_t /*first*/, std::int32_t second) {
    NoticeReaction r;
    if (second == kPowerLost) {
        state.powerLossLeftMs = state.powerLossLimitMs;
        state.externalPowerOn = false;
        state.machinePowered = false;
        r.powerText = PowerOffText(state.powerLossLeftMs);
        r.startCountdown = true;
    } else {
        state.externalPowerOn = true;
        state.machinePowered = true;
        r.powerText = PowerOnText();
    }
    return r;
}

}  // namespace melotir
