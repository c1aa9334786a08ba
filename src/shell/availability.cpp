#include "shell/availability.h"

namespace melotir {

Availability ComputeAvailability(const MainState& state) {
    Availability a;
    const bool sending = state.sessionState == kSending;
    const bool idle = !sending;
    const bool loaded = state.sessionState == kPictureLoaded;
    const int type = state.pictureType == kTextPicture ? kTextPicture : kPortraitPicture;

    a[Command::Abaud].enabled = true;
    a[Command::Control].enabled = true;
    a[Command::Exit].enabled = true;

    a[Command::PicOpen].enabled = idle;
    a[Command::PicType].enabled = idle;
    a.picTypeSelectorEnabled = idle;
    a.historyEnabled = idle;
    a[Command::ToneControl].enabled = idle;
    a[Command::ToneFromFile].enabled = idle;
    a[Command::MoveCorrect].enabled = idle;
    a[Command::ExpPwDlg].enabled = idle;

    const bool canConvert = loaded && state.toneTableReady[static_cast<std::size_t>(type)];
    a[Command::ConvertToCom].enabled = canConvert;
    a[Command::SaveSdFile].enabled = canConvert;
    a[Command::Preview].enabled = canConvert;

    a.sizeGroupEnabled = loaded;

    a[Command::SendPause].visible = sending;
    a[Command::SendBreak].visible = sending;

    // A job interrupted earlier is resumed from the menu once nothing else is sent.
    a[Command::ResumeJob].visible = state.interruptedJobWaits;
    a[Command::ResumeJob].enabled = state.interruptedJobWaits && idle;
    return a;
}

}  // namespace melotir
