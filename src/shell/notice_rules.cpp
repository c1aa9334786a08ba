#include "shell/notice_rules.h"

#include <type_traits>

#include "tones/tone_settings.h"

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

// A progress notice in the tone table's phase. This phase compares the
// protocol's pair itself: an answer without the table's length, or with a
// code other than the expected one, ends the job with its box.
NoticeReaction readToneTableAnswer(JobStatus& job, const TransportNotice& notice, bool portraitPicture) {
    const NoticePair pair = pairOfNotice(notice);
    const std::int32_t expected = modeAnswer(portraitPicture ? MachineMode::Portrait : MachineMode::Text);
    if (pair.second != kToneTableLength) return endWith(kToneTableErrorText);
    if (pair.first != expected) return endWith(ModeMismatchText(portraitPicture), true);
    job.sendPhase = SendPhase::Data;
    NoticeReaction r;
    r.toneTableTaken = true;
    return r;
}

NoticeReaction readExecuted(JobStatus& job, std::int64_t count) {
    NoticeReaction r;
    switch (job.sendPhase) {
        case SendPhase::Data:
            job.sentBytes = static_cast<std::int32_t>(kCommandSize * count);
            r.progressed = true;
            if (job.sentBytes >= job.commandLength) {
                r.allExecuted = true;
                job.sendPhase = SendPhase::AllExecuted;
            } else {
                r.linkChanged = job.linkState != LinkState::Sending;
                job.linkState = LinkState::Sending;
            }
            return r;
        case SendPhase::AllExecuted:
            // Every command is executed; what is missing is the controller
            // taking the end of the job. The polls of a machine without power
            // and the tone table sent after it returns repeat the count as
            // well, and must not end the job before that frame is taken, or
            // the job would be reported finished with a restart file behind it.
            if (!job.machinePowered) return r;
            if (kCommandSize * count < job.commandLength) {
                // The controller counts fewer commands than before: the job
                // is not over, whatever frame that count answered. The
                // transport follows the count and ends only on the full one.
                job.sentBytes = static_cast<std::int32_t>(kCommandSize * count);
                job.sendPhase = SendPhase::Data;
                job.linkState = LinkState::Sending;
                r.progressed = true;
                r.linkChanged = true;
                return r;
            }
            job.sendPhase = SendPhase::Finished;
            r.endJob = true;
            return r;
        default:
            return endWith(kUnknownSendModeText);
    }
}

// Any progress notice outside the tone table's phase other than a count: in
// the data phase the tone table taken again after the power came back.
NoticeReaction readOtherProgress(const JobStatus& job) {
    if (job.sendPhase == SendPhase::Data || job.sendPhase == SendPhase::AllExecuted) return {};
    return endWith(kUnknownSendModeText);
}

NoticeReaction readTrouble(JobStatus& job, TransportError code) {
    NoticeReaction r;
    r.linkChanged = true;
    switch (code) {
        case TransportError::AcceptedAfterWait:
            job.linkState = LinkState::Sending;
            return r;
        case TransportError::Wait:
            job.linkState = LinkState::Waiting;
            return r;
        case TransportError::Controller51:
        case TransportError::Controller52:
        case TransportError::Controller53:
        case TransportError::BadAnswer:
        case TransportError::ShortAnswer:
        case TransportError::LinkFailure:
            if (job.linkState != LinkState::ErrorAfterSending && job.linkState != LinkState::Error) {
                job.linkState =
                    job.linkState == LinkState::Sending ? LinkState::ErrorAfterSending : LinkState::Error;
            }
            if (job.machinePowered) ++job.errorCount;
            return r;
        case TransportError::Unknown:
            break;
    }
    return endWith(kUnknownTransportErrorText);
}

// An error pair outside the protocol's codes.
NoticeReaction readStrayError(JobStatus& job, const notice::Stray& stray) {
    if (stray.second != 0) return endWith(kLinkBrokenText);
    if (stray.first == static_cast<std::int32_t>(TransportError::Unknown)) return endWith(kUnknownTransportErrorText);
    job.linkState = LinkState::Error;
    ++job.errorCount;
    NoticeReaction r = endWith(std::string(kLinkBrokenText) + "(?)");
    r.linkChanged = true;
    return r;
}

NoticeReaction readPower(JobStatus& job, bool lost) {
    NoticeReaction r;
    if (lost) {
        job.externalPowerOn = false;
        job.machinePowered = false;
        r.powerLost = true;
    } else {
        job.externalPowerOn = true;
        job.machinePowered = true;
        r.powerBack = true;
    }
    return r;
}

}  // namespace

std::string ModeMismatchText(bool portraitPicture) {
    return std::string("Режим работы станка не соответствует режиму ") + (portraitPicture ? "ПОРТРЕТ" : "ТЕКСТ") +
           ". Передача данных остановлена.";
}

NoticeReaction ReadNotice(JobStatus& job, const TransportNotice& notice, bool portraitPicture) {
    const NoticePair pair = pairOfNotice(notice);
    NoticeReaction r;
    switch (pair.kind) {
        case notice::Kind::Progress:
            if (job.sendPhase == SendPhase::ToneTable) {
                r = readToneTableAnswer(job, notice, portraitPicture);
            } else if (const auto* executed = std::get_if<notice::Executed>(&notice)) {
                r = readExecuted(job, executed->count);
            } else if (std::holds_alternative<notice::ModeMismatch>(notice) && job.sendPhase == SendPhase::Data) {
                // After the power came back the machine answered in the other
                // mode and the thread has ended: the job cannot go on, so it
                // ends instead of showing a job that never moves again.
                r = endWith(ModeMismatchText(portraitPicture), true);
            } else {
                r = readOtherProgress(job);
            }
            break;
        case notice::Kind::Error:
            if (const auto* trouble = std::get_if<notice::Trouble>(&notice)) {
                r = readTrouble(job, trouble->code);
            } else {
                r = readStrayError(job, std::get<notice::Stray>(notice));
            }
            break;
        case notice::Kind::Power:
            r = readPower(job, pair.second == pairOfNotice(notice::PowerLost{}).second);
            break;
    }
    // A failed port is reopened after every such notice; anything else the
    // thread tells comes over a working line again.
    const bool linkDown = pair.kind == notice::Kind::Error &&
                          pair.first == static_cast<std::int32_t>(TransportError::LinkFailure) && pair.second == 0;
    if (linkDown != job.linkDown) r.linkChanged = true;
    job.linkDown = linkDown;
    return r;
}

}  // namespace melotir
