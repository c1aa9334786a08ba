/*
 * Folds the main state and the job's status into one session state, then derives every property
 * from the flags sending, idle and loaded. Conversion, saving and preview depend further on the
 * tone table of the current picture type, and share one reason text worked out beside them.
 */
#include "shell/availability.h"

namespace melotir {

namespace {

// Sending is tested first because the session state is a single value: during a send loaded is
// false, and without this order the operator would be told that no picture is open. An empty
// result means nothing stands in the way.
std::string ConversionUnavailableReason(bool sending, bool loaded, bool tableReady) {
    if (sending) return "Недоступно: идёт отправка задания";
    if (!loaded && !tableReady) return "Недоступно: не открыто изображение и не загружена таблица тонов";
    if (!loaded) return "Недоступно: не открыто изображение";
    if (!tableReady) {
        return "Недоступно: не загружена таблица тонов "
               "(\"Ввод тонов из файла...\" или \"Настройка тонов...\")";
    }
    return {};
}

}  // namespace

Availability ComputeAvailability(const MainState& state, const JobStatus& job) {
    Availability a;
    const std::int32_t sessionState = SessionStateOf(state, job);
    const bool sending = sessionState == kSending;
    const bool idle = !sending;
    const bool loaded = sessionState == kPictureLoaded;
    // Any value other than kTextPicture counts as portrait, so the table index below is one of two
    // known values.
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

    const bool tableReady = state.toneTableReady[static_cast<std::size_t>(type)];
    const bool canConvert = loaded && tableReady;
    a[Command::ConvertToCom].enabled = canConvert;
    a[Command::SaveSdFile].enabled = canConvert;
    a[Command::Preview].enabled = canConvert;
    const std::string why = ConversionUnavailableReason(sending, loaded, tableReady);
    a[Command::ConvertToCom].why = why;
    a[Command::SaveSdFile].why = why;
    a[Command::Preview].why = why;

    a.sizeGroupEnabled = loaded;

    a[Command::SendPause].visible = sending;
    a[Command::SendBreak].visible = sending;

    // A job interrupted earlier is resumed from the menu once nothing else is sent.
    a[Command::ResumeJob].visible = job.interruptedJobWaits;
    // While another job is sent the command stays visible but cannot be chosen.
    a[Command::ResumeJob].enabled = job.interruptedJobWaits && idle;
    return a;
}

}  // namespace melotir
