#include "ui/app_windows.h"

#include "ui/about_form.h"
#include "ui/choose_graw_mode.h"
#include "ui/com_choose.h"
#include "ui/control_form.h"
#include "ui/correct_form.h"
#include "ui/ext_power_time_form.h"
#include "ui/form_test_com_rab.h"
#include "ui/mtone16.h"
#include "ui/mtone2.h"

namespace melotir {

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
