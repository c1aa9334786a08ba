// Writes the run tree's tone tables into <tree>/Parameters: the default
// sixteen-tone portrait table and a two-tone text table.

#include <cstdio>
#include <string>

#include "tones/sample_tone_tables.h"
#include "common/operator_prompts.h"

namespace {

// Reports a failed write on standard error.
class ConsolePrompts final : public melotir::OperatorPrompts {
public:
    melotir::PromptAnswer message(const std::string& text, const std::string&, melotir::PromptIcon,
                                  melotir::PromptButtons) override {
        std::fprintf(stderr, "make_tone_files: %s\n", text.c_str());
        return melotir::PromptAnswer::Ok;
    }
    std::optional<std::string> chooseOpenFile(const melotir::FileChoice&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const melotir::FileChoice&) override { return {}; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return {};
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_tone_files TREE\n", stderr);
        return 2;
    }
    // The files are written in the C locale (a decimal point) whatever the
    // builder's settings; the program reads either separator.
    ConsolePrompts prompts;
    return melotir::WriteSampleToneFiles(argv[1], &prompts) ? 0 : 1;
}
