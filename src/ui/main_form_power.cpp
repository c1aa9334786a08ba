// The external power watch: the countdown after the machine reported the
// loss of its power, the dialog of the longest time without power, and the
// switch-off of the computer (after the countdown, or after a finished job
// when "Отключение питания компьютера" is checked).

#include <QAction>
#include <QLabel>
#include <QTimer>

#include "shell/status_texts.h"
#include "ui/power_limit_dialog.h"
#include "ui/main_form.h"
#include "ui/system_shutdown.h"

namespace melotir {
namespace {

// The countdown takes this much off per step, whatever the timer's pace in tests.
constexpr std::int32_t kCountdownStepMs = 1000;

}  // namespace

void T_FormMain::ExpPwDlgExecute() {
    if (!windows_.extPowerTime) return;
    state_.powerLossLimitMs = windows_.extPowerTime->EditPowerLossLimit(state_.powerLossLimitMs);
}

void T_FormMain::ExtPowerTimerTimer() {
    if (state_.externalPowerOn) {
        ExtPowerTimer->stop();
        return;
    }
    state_.powerLossLeftMs -= kCountdownStepMs;
    if (state_.powerLossLeftMs > 0) {
        setPowerText(PowerOffText(state_.powerLossLeftMs));
        return;
    }
    ExtPowerTimer->stop();
    StopSending();
    SaveSettings();
    ShutdownComputer();
    TerminateTimer->start();
}

void T_FormMain::SwitchOffAfterJob() {
    if (!PowerOffOn->isChecked()) return;
    SaveSettings();
    ShutdownComputer();
    TerminateTimer->start();
}

void T_FormMain::ShutdownComputer() {
    if (shutdown_) shutdown_->PowerOff();
}

}  // namespace melotir
