#pragma once
// What both conversion benchmarks need: prompts that should never be asked,
// and the sixteen reference grays the run tree's pictures are drawn in.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "common/operator_prompts.h"
#include "engine/tone_bounds.h"

namespace melotir::bench {

// A benchmark conversion that asks anything has gone wrong: say so.
class SilentPrompts final : public OperatorPrompts {
public:
    PromptAnswer message(const std::string& text, const std::string&, PromptIcon,
                         PromptButtons) override {
        std::fprintf(stderr, "unexpected message: %s\n", text.c_str());
        return PromptAnswer::No;
    }
    std::optional<std::string> chooseOpenFile(const FileChoice&) override { return {}; }
    std::optional<std::string> chooseSaveFile(const FileChoice&) override { return {}; }
    std::optional<std::string> chooseFolder(const std::string&, const std::string&) override {
        return {};
    }
};

// Tone i is gray 17 * i in every channel, red in the low byte.
inline GrayPalette palette() {
    GrayPalette p{};
    for (std::uint32_t i = 0; i < 16; ++i) p[i] = (i * 17) | ((i * 17) << 8) | ((i * 17) << 16);
    return p;
}

}  // namespace melotir::bench
