#pragma once
// What the benchmarks share: prompts that should never be asked, the
// sixteen reference grays the run tree's pictures are drawn in, and a
// reporter that keeps every benchmark's time for the ratios printed at the end.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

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

// Remembers the mean CPU time of every benchmark, under "Name" or
// "Name/argument", so that ratios can be printed when all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                // CPU time: the machine may be shared while the benchmark runs.
                const std::string& args = run.run_name.args;
                seconds[run.run_name.function_name + (args.empty() ? "" : "/" + args)] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace melotir::bench
