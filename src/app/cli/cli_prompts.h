#pragma once
// The operator of melotir-cli is not there to answer: every message goes to
// standard error, and questions get the answer given on the command line.

#include "common/operator_prompts.h"

namespace melotir::cli {

class CliPrompts final : public OperatorPrompts {
public:
    // `answerYes`: the Yes given beforehand (--any-colours) to the questions
    // of the run; without it a question is printed as the error that ends it.
    explicit CliPrompts(bool answerYes) : answerYes_(answerYes) {}

    PromptAnswer message(const std::string& text, const std::string& caption, PromptIcon icon,
                         PromptButtons buttons) override;
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return std::nullopt; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return std::nullopt;
    }

    // True once any message or unanswered question has been printed.
    bool reported() const { return reported_; }

private:
    bool answerYes_;
    bool reported_ = false;
};

// Prints one line "melotir-cli: <text>" to standard error.
void PrintError(const std::string& text);

}  // namespace melotir::cli
