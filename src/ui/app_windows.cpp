/*
 * Creates the auxiliary windows in one go and returns plain pointers to them.
 */
#include "ui/app_windows.h"

#include "ui/about_form.h"
#include "ui/sd_mode_dialog.h"
#include "ui/port_mode_dialog.h"
#include "ui/conversion_log_window.h"
#include "ui/motion_correction_dialog.h"
#include "ui/power_limit_dialog.h"
#include "ui/diagnostic_window.h"
#include "ui/tone16_editor.h"
#include "ui/tone2_editor.h"

namespace melotir {

// The pointers do not own anything: the windows are deleted with their parent, so callers must
// neither delete them nor use them after the owner is gone.
AppWindows CreateAppWindows(QWidget* owner) {
    AppWindows w;
    w.tone16 = new TTone16(owner);
    w.about = new TAbout(owner);
    w.conForm = new TConForm(owner);
    w.correctHW = new TCorrectHW(owner);
    w.extPowerTime = new TExtPowerTime(owner);
    w.testFormComRab = new TTestFormComRab(owner);
    w.tone2 = new TTone2(owner);
    w.grawModeForm = new TGrawModeForm(owner);
    w.chooseCom = new TChooseCom(owner);
    return w;
}

}  // namespace melotir
