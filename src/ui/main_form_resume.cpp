// The resume of a job interrupted by a power loss at the machine. The first
// showing of the window announces a restart file (label, busy cursor,
// RestrtGravTimer); some twenty seconds later the resume waits twenty more
// for the controller to come up, asks the operator (unless "Автостарт
// гравировки" is checked), loads what is left of the job and sends it. Both
// waits run on timers, so the window keeps painting and answering meanwhile.

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>
#include <new>

#include "link/port_names.h"
#include "link/restart_file.h"
#include "shell/notice_rules.h"
#include "ui/main_form.h"

namespace melotir {

void T_FormMain::FirstShowResumeCheck() {
    state_.startXYShift = 0;
    if (ResumeInterruptedJob(true) != 1) return;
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

int T_FormMain::ResumeInterruptedJob(bool checkOnly) {
    if (checkOnly) return checkRestartFile(programFolder_) ? 1 : 0;

    // A job being sent keeps its commands, tone table and port; the restart
    // file stays for the next start.
    if (state_.transport) {
        LabelRestart->hide();
        return -1;
    }
    if (!checkRestartFile(programFolder_)) {
        LabelRestart->hide();
        return 0;
    }
    bool keep = true;
    if (!AutoGravStart->isChecked()) {
        if (!prompts_.askYesNo("Найдены данные для прододжения прерваной пропаданием питания "
                               "гравировки.\nПродолжить?")) {
            keep = !prompts_.askYesNo(
                "Данные для продолжения прерванной гравировки будут утеряны.\nПородолжить?");
        }
    }
    // Loading copies the file to its backup and deletes it, whether the job
    // is kept or given up.
    std::optional<RestartJob> job;
    try {
        job = loadRestartFile(programFolder_);
    } catch (const std::bad_alloc&) {
        if (!AutoGravStart->isChecked()) prompts_.error("Не достаточно памяти.");
        std::remove(restartFilePath(programFolder_).c_str());
        job.reset();
    }
    if (!keep || !job || job->commands.empty()) {
        LabelRestart->hide();
        return 0;
    }
    state_.commandLength = static_cast<std::int32_t>(job->commands.size());
    state_.commandBuffer = std::move(job->commands);
    state_.toneSettings.deviceTones = DecodeDeviceTones(job->deviceTones);
    state_.startXYShift = job->xyShift;
    // The label is up, so the start keeps the loaded nXYShift.
    LabelRestart->show();
    const int started = StartTransport(SavedPortName());
    if (started == -3) return -1;
    if (started < 0) {
        prompts_.error(kResumeFailedText);
        ReleaseJob(state_);
        LabelRestart->hide();
        ActionList1Update();
        return -1;
    }
    state_.sessionState = kSending;
    BeginSendState();
    LabelRestart->show();
    ActionList1Update();
    return 1;
}

}  // namespace melotir
