#include "shell/notice_rules.h"

#include "link/transport_notices.h"
#include "shell/status_texts.h"

namespace melotir {
namespace {

// The second value of the tone table's progress notices.
constexpr auto kToneTableLength = static_cast<std::int32_t>(kDeviceToneTableBytes);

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
        case SendPhase::ToneTable: {
            const std::int32_t expected =
                modeAnswer(portraitPicture ? MachineMode::Portrait : MachineMode::Text);
            if (second != kToneTableLength) return endWith(kToneTableErrorText);
            if (first != expected) return endWith(ModeMismatchText(portraitPicture), true);
            state.sendPhase = SendPhase::Data;
            return {};
        }
        case SendPhase::Data: {
            NoticeReaction r;
            if (first == kProgressExecuted) {
                state.sentBytes = kCommandSize * second;
                if (state.sentBytes >= state.commandLength) {
                    r.hideRestartLabel = true;
                    state.sendPhase = SendPhase::AllExecuted;
                } else {
                    state.linkState = LinkState::Sending;
                }
            } else if (first == kProgressModeMismatch && second == kToneTableLength) {
                // After the power came back the machine answered in the other
                // mode and the thread has ended: the job cannot go on, so it
                // ends instead of showing a job that never moves again.
                return endWith(ModeMismatchText(portraitPicture), true);
            }
            // Any other value is the tone table taken again after the power
            // came back.
            return r;
        }
        case SendPhase::AllExecuted: {
            // Every command is executed; what is missing is the controller
            // taking the end of the job. The polls of a machine without power
            // and the tone table sent after it returns repeat the count as
            // well, and must not end the job before that frame is taken, or
            // the job would be reported finished with a restart file behind it.
            if (first != kProgressExecuted || !state.machinePowered) return {};
            if (kCommandSize * static_cast<std::int64_t>(second) < state.commandLength) {
                // The controller counts fewer commands than before: the job
                // is not over, whatever frame that count answered. The
                // transport follows the count and ends only on the full one.
                state.sentBytes = kCommandSize * second;
                state.sendPhase = SendPhase::Data;
                state.linkState = LinkState::Sending;
                return {};
            }
            state.sendPhase = SendPhase::Finished;
            NoticeReaction r;
            r.endJob = true;
            return r;
        }
        case SendPhase::Idle:
        case SendPhase::Finished:
            break;
    }
    return endWith(kUnknownSendModeText);
}

NoticeReaction ReadErrorNotice(MainState& state, std::int32_t first, std::int32_t second) {
    if (second != 0) return endWith(kLinkBrokenText);
    switch (static_cast<TransportError>(first)) {
        case TransportError::Unknown:
            return endWith(kUnknownTransportErrorText);
        case TransportError::AcceptedAfterWait:
            state.linkState = LinkState::Sending;
            return {};
        case TransportError::Wait:
            state.linkState = LinkState::Waiting;
            return {};
        case TransportError::Controller51:
        case TransportError::Controller52:
        case TransportError::Controller53:
        case TransportError::BadAnswer:
        case TransportError::ShortAnswer:
        case TransportError::LinkFailure:
            if (state.linkState != LinkState::ErrorAfterSending && state.linkState != LinkState::Error) {
                state.linkState = state.linkState == LinkState::Sending ? LinkState::ErrorAfterSending
                                                                        : LinkState::Error;
            }
            if (state.machinePowered) ++state.errorCount;
            return {};
    }
    state.linkState = LinkState::Error;
    ++state.errorCount;
    return endWith(std::string(kLinkBrokenText) + "(?)");
}

NoticeReaction ReadPowerNotice(MainState& state, std::int32_t /*first*/, std::int32_t second) {
    NoticeReaction r;
    if (second == noticeValue(PowerChange::Lost)) {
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
