/*
 * Plays the operator in tests: each call is recorded first and then answered from the front of a
 * queue, or by a fixed refusal or plain Ok once that queue is empty. Message boxes use one queue;
 * the three kinds of file dialog share another, so its paths must stand in the order the dialogs
 * appear.
 */
#include "support/scripted_prompts.h"

namespace melotir::test {

PromptAnswer ScriptedPrompts::message(const std::string& text, const std::string& caption,
                                      PromptIcon icon, PromptButtons buttons) {
    messages.push_back({text, caption, icon, buttons});
    if (!answers.empty()) {
        const PromptAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An unscripted box gets the answer that declines: No, or Cancel for Ok/Cancel. Only a box
    // with nothing to decline gets Ok.
    switch (buttons) {
        case PromptButtons::YesNo:
        case PromptButtons::YesNoDefaultNo: return PromptAnswer::No;
        case PromptButtons::OkCancel: return PromptAnswer::Cancel;
        case PromptButtons::Ok: break;
    }
    return PromptAnswer::Ok;
}

std::optional<std::string> ScriptedPrompts::nextFile() {
    if (files.empty()) return std::nullopt;
    // The entry is itself optional, so a scripted cancel uses up its place in the queue.
    auto next = files.front();
    files.pop_front();
    return next;
}

std::optional<std::string> ScriptedPrompts::chooseOpenFile(const FileChoice& choice) {
    dialogs.push_back({ShownFileDialog::Kind::Open, choice});
    return nextFile();
}

std::optional<std::string> ScriptedPrompts::chooseSaveFile(const FileChoice& choice) {
    dialogs.push_back({ShownFileDialog::Kind::Save, choice});
    return nextFile();
}

std::optional<std::string> ScriptedPrompts::chooseFolder(const std::string& caption,
                                                         const std::string& folder) {
    dialogs.push_back({ShownFileDialog::Kind::Folder, FileChoice{caption, folder, {}, {}, {}}});
    return nextFile();
}

std::vector<std::string> ScriptedPrompts::texts() const {
    std::vector<std::string> result;
    for (const auto& m : messages) result.push_back(m.text);
    return result;
}

}  // namespace melotir::test
