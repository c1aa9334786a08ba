// The resume of a job interrupted by a power loss at the machine. The first
// showing of the window announces a restart file (label, busy cursor,
// RestrtGravTimer); some twenty seconds later the resume waits twenty more
// for the controller to come up, asks the operator (unless "Автостарт
// гравировки" is checked), and the send session loads what is left of the
// job and sends it. Both waits run on timers, so the window keeps painting
// and answering meanwhile.

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include "link/port_names.h"
#include "shell/notice_rules.h"
#include "ui/main_form.h"

namespace melotir {

void T_FormMain::FirstShowResumeCheck() {
    state_.startXYShift = 0;
    if (!session_->restartFilePending()) return;
    RestrtGravTimer->start();
    if (!resumeCursor_) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        resumeCursor_ = true;
    }
    LabelRestart->show();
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
    request.keepJob = [this] {
        if (AutoGravStart->isChecked()) return true;
        if (prompts_.askYesNo("Найдены данные для прододжения прерваной пропаданием питания "
                              "гравировки.\nПродолжить?")) {
            return true;
        }
        return !prompts_.askYesNo(
            "Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?");
    };
    // The port first: one that cannot be used (a device that is not there, a
    // mapping that names none) must not cost the job.
    request.openPortFirst = true;
    const ResumeResult result = session_->resume(request);
    switch (result) {
        case ResumeResult::Started:
        case ResumeResult::ThreadFailed:
            break;
        case ResumeResult::PortUnavailable:
            prompts_.error(WithPortMappingProblem(kPortUnavailableText, request.portName) + "\n" +
                               kResumeKeptText,
                           kPortUnavailableCaption);
            LabelRestart->hide();
            return result;
        case ResumeResult::OutOfMemory:
            if (!AutoGravStart->isChecked()) prompts_.error("Не достаточно памяти.");
            LabelRestart->hide();
            return result;
        case ResumeResult::AlreadySending:
        case ResumeResult::NothingToResume:
        case ResumeResult::GivenUp:
        case ResumeResult::Unreadable:
            LabelRestart->hide();
            return result;
    }
    // The loaded job is the window's from now on, its tone table included,
    // whether or not it could be started.
    const SendJob& job = session_->job();
    state_.commandLength = static_cast<std::int32_t>(job.commands.size());
    state_.toneSettings.deviceTones = DecodeDeviceTones(job.deviceTones);
    state_.startXYShift = job.xyShift;
    TakeStartResult(result == ResumeResult::Started ? StartResult::Started : StartResult::ThreadFailed);
    if (result != ResumeResult::Started) {
        prompts_.error(kResumeFailedText);
        ReleaseJob(state_);
        LabelRestart->hide();
        ActionList1Update();
        return result;
    }
    state_.sessionState = kSending;
    BeginSendState();
    LabelRestart->show();
    ActionList1Update();
    return result;
}

}  // namespace melotir
