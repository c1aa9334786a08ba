#pragma once
// The auxiliary windows of the program. They are created hidden, once, right
// after the main window, and live for the whole run.

class QWidget;

namespace melotir {

class TTone16;
class TAbout;
class TConForm;
class TCorrectHW;
class TExtPowerTime;
class TTestFormComRab;
class TTone2;
class TGrawModeForm;
class TChooseCom;

struct AppWindows {
    TTone16* tone16 = nullptr;
    TAbout* about = nullptr;
    TConForm* conForm = nullptr;
    TCorrectHW* correctHW = nullptr;
    TExtPowerTime* extPowerTime = nullptr;
    TTestFormComRab* testFormComRab = nullptr;
    TTone2* tone2 = nullptr;
    TGrawModeForm* grawModeForm = nullptr;
    TChooseCom* chooseCom = nullptr;
};

// Creates the nine windows in their fixed order, owned by `owner` (the main
// window), all hidden.
AppWindows CreateAppWindows(QWidget* owner);

}  // namespace melotir
