// The resume of a job interrupted by a power loss at the machine. The first
// showing of the window announces a restart file (label, busy cursor,
// RestrtGravTimer); some twenty seconds later the resume waits twenty more
// for the controller to come up, asks the operator (unless "Автостарт
// гравировки" is checked), and the send session loads what is left of the
// job and sends it. Both waits run on timers, so the window keeps painting
// and answering meanwhile.
//
// A job interrupted earlier that is not resumed at start (a new job was
// started first, the port could not be opened, the operator wants it later)
// waits: the label says so, and "Продолжить прерванную гравировку" in the
// "Гравировка" menu resumes it once nothing else is being sent.

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include "link/port_names.h"
#include "shell/notice_rules.h"
#include "shell/send_texts.h"
#include "ui/main_form.h"

namespace melotir {
namespace {

constexpr const char* kResumingText = "Продолжение прерванной гравировки!";

}  // namespace

void T_FormMain::showRestartLabel(const char* text) {
    LabelRestart->setText(QString::fromUtf8(text));
    LabelRestart->adjustSize();
    LabelRestart->show();
}

void T_FormMain::ShowWaitingJob() {
    state_.interruptedJobWaits = !session_->active() && session_->restartFilePending();
    if (state_.interruptedJobWaits) {
        showRestartLabel(kRestartWaitsText);
    } else if (!session_->active()) {
        LabelRestart->hide();
    }
    ActionList1Update();
}

void T_FormMain::ResumeJobExecute() {
    if (session_->active()) return;
    // Asked for now: the announced resume does not come a second time.
    RestrtGravTimer->stop();
    ResumeWaitTimer->stop();
    restoreResumeCursor();
    ResumeRequest request;
    request.portName = SavedPortName();
    request.mode = pictureMachineMode();
    request.choose = [this](const RestartFileState& found) {
        return prompts_.askYesNo(ResumeCommandQuestion(found)) ? ResumeChoice::Resume : ResumeChoice::Later;
    };
    TakeResumeResult(session_->resume(request), request.portName);
}

void T_FormMain::FirstShowResumeCheck() {
    state_.startXYShift = 0;
    const RestartFileState found = session_->checkRestartFile();
    if (found.kind == RestartFileState::Kind::Damaged || found.kind == RestartFileState::Kind::BadCommands) {
        // Never sent, never lost: the operator learns where it went.
        prompts_.warning(RestartRefusedText(found));
        return;
    }
    if (found.kind != RestartFileState::Kind::Resumable) return;
    state_.interruptedJobWaits = true;
    RestrtGravTimer->start();
    if (!resumeCursor_) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        resumeCursor_ = true;
    }
    showRestartLabel(kResumingText);
}

void T_FormMain::restoreResumeCursor() {
    if (!resumeCursor_) return;
    resumeCursor_ = false;
    QGuiApplication::restoreOverrideCursor();
}

void T_FormMain::RestrtGravTimerTimer() {
    if (!shownOnce_) {
        RestrtGravTimer->setInterval(scaledMs(2000));
        return;
    }
    restoreResumeCursor();
    RestrtGravTimer->stop();
    // The controller needs time to start after its power has come back.
    ResumeWaitTimer->start(scaledMs(20000));
}

ResumeResult T_FormMain::ResumeInterruptedJob() {
    ResumeRequest request;
    request.portName = SavedPortName();
    request.mode = pictureMachineMode();
    request.choose = [this](const RestartFileState& found) {
        // Left by another job than the last one: resumed only when the
        // operator, told its date and size, says so.
        if (!found.lastJobs) {
            return prompts_.askYesNo(ForeignRestartQuestion(found)) ? ResumeChoice::Resume : ResumeChoice::SetAside;
        }
        if (AutoGravStart->isChecked()) return ResumeChoice::Resume;
        if (prompts_.askYesNo("Найдены данные для прододжения прерваной пропаданием питания "
                              "гравировки.\nПродолжить?")) {
            return ResumeChoice::Resume;
        }
        return prompts_.askYesNo("Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?")
                   ? ResumeChoice::SetAside
                   : ResumeChoice::Resume;
    };
    return TakeResumeResult(session_->resume(request), request.portName);
}

ResumeResult T_FormMain::TakeResumeResult(ResumeResult result, const std::string& portName) {
    switch (result) {
        case ResumeResult::Started:
            break;
        case ResumeResult::PortUnavailable:
            // An adapter not plugged in yet costs nothing: the file waits.
            prompts_.error(PortUnavailableText(portName, session_->portError()), kPortUnavailableCaption);
            prompts_.message(kRestartKeptText, {}, PromptIcon::Information, PromptButtons::Ok);
            ShowWaitingJob();
            return result;
        case ResumeResult::Refused:
        case ResumeResult::Unreadable:
            prompts_.warning(RestartRefusedText(session_->restartState()));
            ShowWaitingJob();
            return result;
        case ResumeResult::OutOfMemory:
            if (!AutoGravStart->isChecked()) prompts_.error("Не достаточно памяти.");
            ShowWaitingJob();
            return result;
        case ResumeResult::ThreadFailed:
            prompts_.error(kThreadFailedText);
            ShowWaitingJob();
            return result;
        case ResumeResult::AlreadySending:
        case ResumeResult::NothingToResume:
        case ResumeResult::GivenUp:
        case ResumeResult::Declined:
            ShowWaitingJob();
            return result;
    }
    // The loaded job is the window's from now on, its tone table included.
    const SendJob& job = session_->job();
    state_.commandLength = static_cast<std::int32_t>(job.commands.size());
    state_.toneSettings.deviceTones = DecodeDeviceTones(job.deviceTones);
    state_.startXYShift = job.xyShift;
    TakeStartResult(StartResult::Started);
    state_.sessionState = kSending;
    BeginSendState();
    ShowJobStarted(true);
    state_.interruptedJobWaits = false;
    showRestartLabel(kResumingText);
    ActionList1Update();
    return result;
}

}  // namespace melotir
