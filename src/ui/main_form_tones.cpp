// The main window's tone commands: "Настройка тонов..." and "Ввод тонов из
// файла...". The picture type chooses the editor: portraits use the
// sixteen-tone table, texts the two-tone table. Both live in the one tone
// block of the state record, so accepting a table of one kind marks the
// other kind as no longer loaded.

#include "ui/main_form.h"
#include "ui/tone16_editor.h"
#include "ui/tone2_editor.h"

namespace melotir {

namespace {

bool EditTones(bool fromFile, MainState& state, bool sending, const AppWindows& windows,
               OperatorPrompts& prompts, const std::string& toneFolder) {
    // No tone table changes under a job being sent.
    if (sending) return false;
    const int type = state.pictureType == kTextPicture ? kTextPicture : kPortraitPicture;
    bool accepted = false;
    if (type == kPortraitPicture) {
        if (!windows.tone16) return false;
        accepted = windows.tone16->EditToneTable(fromFile, state.toneSettings,
                                                 state.defaultToneFile, prompts, toneFolder);
    } else {
        if (!windows.tone2) return false;
        accepted = windows.tone2->EditTwoToneTable(fromFile, state.toneSettings, prompts,
                                                   toneFolder);
    }
    if (!accepted) return false;
    state.toneTableReady[static_cast<std::size_t>(type)] = true;
    state.toneTableReady[static_cast<std::size_t>(1 - type)] = false;
    return true;
}

}  // namespace

void T_FormMain::editToneTable() {
    if (EditTones(false, state_, controller_->status().sending, windows_, prompts_, toneFolder_)) saveSettingsNow();
    updateCommands();
}

void T_FormMain::loadToneTableFromFile() {
    if (EditTones(true, state_, controller_->status().sending, windows_, prompts_, toneFolder_)) saveSettingsNow();
    updateCommands();
}

}  // namespace melotir
