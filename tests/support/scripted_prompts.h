#pragma once
// A scripted stand-in for the operator: records every box and dialog the code
// shows, and answers from a script given by the test.

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "common/operator_prompts.h"

namespace melotir::test {

struct ShownMessage {
    std::string text;
    std::string caption;
    PromptIcon icon;
    PromptButtons buttons;
};

struct ShownFileDialog {
    enum class Kind { Open, Save, Folder } kind;
    FileChoice choice;
};

class ScriptedPrompts final : public OperatorPrompts {
public:
    // Answers for message boxes, in order; when the script runs out, boxes
    // with Yes/No are answered No and the others Ok.
    std::deque<PromptAnswer> answers;
    // Paths for file and folder dialogs, in order; nullopt means "cancelled".
    // When the script runs out, dialogs are cancelled.
    std::deque<std::optional<std::string>> files;

    std::vector<ShownMessage> messages;
    std::vector<ShownFileDialog> dialogs;

    PromptAnswer message(const std::string& text, const std::string& caption, PromptIcon icon,
                         PromptButtons buttons) override;
    std::optional<std::string> chooseOpenFile(const FileChoice& choice) override;
    std::optional<std::string> chooseSaveFile(const FileChoice& choice) override;
    std::optional<std::string> chooseFolder(const std::string& caption,
                                            const std::string& folder) override;

    // The texts of every message box shown, in order.
    std::vector<std::string> texts() const;

private:
    std::optional<std::string> nextFile();
};

}  // namespace melotir::test
