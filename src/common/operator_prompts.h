#pragma once
// What the program asks of the operator: message boxes and file choices.
// Code below the windows reports through this interface instead of showing
// dialogs itself; the windows implement it with Qt, tests with a scripted fake
// (tests/support/scripted_prompts.h) that records every text and answers from
// a script.

#include <optional>
#include <string>

namespace melotir {

enum class PromptIcon { Error, Warning, Question, Information, None };

// YesNoDefaultNo: a question whose "Yes" cannot be taken back (breaking off
// a job): Enter, Escape and the close box all answer "No".
enum class PromptButtons { Ok, YesNo, OkCancel, YesNoDefaultNo };

enum class PromptAnswer { Ok, Yes, No, Cancel };

// One file dialog: caption, initial folder, name filter in the Qt form
// ("Tone files (*.tn);;All files (*)"), default suffix without the dot, and
// an initial file name. All texts are UTF-8.
//
// The program's own dialogs take a name as typed: a save dialog replaces an
// existing file without asking (the replacement is atomic, and the operator
// has chosen the name), an open dialog hands on a name that does not exist
// and the caller reports it with its own message. A dialog that wants the
// usual checks asks for them.
struct FileChoice {
    std::string caption;
    std::string folder;
    std::string filter;
    std::string defaultSuffix;
    std::string fileName;
    bool askBeforeReplacing = false;  // save: ask before an existing file is replaced
    bool mustExist = false;           // open: only a file that exists is accepted
};

class OperatorPrompts {
public:
    virtual ~OperatorPrompts() = default;

    // A modal message box. Texts are UTF-8; an empty caption means the
    // application title.
    virtual PromptAnswer message(const std::string& text, const std::string& caption,
                                 PromptIcon icon, PromptButtons buttons) = 0;

    // A file to open, a file to save to, a folder; nothing when cancelled.
    virtual std::optional<std::string> chooseOpenFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> chooseSaveFile(const FileChoice& choice) = 0;
    virtual std::optional<std::string> chooseFolder(const std::string& caption,
                                                    const std::string& folder) = 0;

    // Shorthands for the boxes the program shows most.
    void error(const std::string& text, const std::string& caption = {}) {
        message(text, caption, PromptIcon::Error, PromptButtons::Ok);
    }
    void warning(const std::string& text, const std::string& caption = {}) {
        message(text, caption, PromptIcon::Warning, PromptButtons::Ok);
    }
    bool askYesNo(const std::string& text, const std::string& caption = {}) {
        return message(text, caption, PromptIcon::Question, PromptButtons::YesNo) ==
               PromptAnswer::Yes;
    }
};

}  // namespace melotir
