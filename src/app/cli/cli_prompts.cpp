/*
 * Picks each answer from the button set and the preset Yes alone; whatever message() prints also
 * sets reported_, which lets callers skip a second, general error.
 */
#include "cli_prompts.h"

#include <cstdio>

namespace melotir::cli {

void PrintError(const std::string& text) {
    std::fprintf(stderr, "melotir-cli: %s\n", text.c_str());
}

PromptAnswer CliPrompts::message(const std::string& text, const std::string&, PromptIcon,
                                 PromptButtons buttons) {
    switch (buttons) {
        case PromptButtons::YesNo:
        case PromptButtons::YesNoDefaultNo:
            // Returns before printing, so an agreed question leaves reported_ unchanged.
            if (answerYes_) return PromptAnswer::Yes;
            PrintError(text);
            reported_ = true;
            return PromptAnswer::No;
        // answerYes_ is not consulted here: OK/Cancel gets Cancel even with --any-colours.
        case PromptButtons::OkCancel:
            PrintError(text);
            reported_ = true;
            return PromptAnswer::Cancel;
        case PromptButtons::Ok:
            break;
    }
    PrintError(text);
    reported_ = true;
    return PromptAnswer::Ok;
}

}  // namespace melotir::cli
