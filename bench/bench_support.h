#pragma once
// What the benchmarks share: prompts that should never be asked,
// the sixteen reference grays the run tree's pictures are drawn in, a
// portrait-like picture to convert, and a reporter that keeps every
// benchmark's time for the ratios printed at the end.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/operator_prompts.h"
#include "engine/pixel_source.h"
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

// A portrait-like picture of 1000 x 1000 pixels: a bright oval face on a
// dark background with soft shading and a little grain, in the sixteen grays.
inline PixelSource portrait() {
    constexpr int kPixels = 1000;
    const GrayPalette p = palette();
    PixelSource picture{kPixels, kPixels, {}};
    std::mt19937 random(1);
    std::uniform_real_distribution<double> grain(-0.6, 0.6);
    for (int y = 0; y < kPixels; ++y) {
        for (int x = 0; x < kPixels; ++x) {
            const double dx = (x - 500.0) / 330.0, dy = (y - 470.0) / 420.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            double level = r < 1.0 ? 13.0 - 6.0 * r + 2.0 * std::sin(x / 37.0) * std::cos(y / 53.0)
                                   : (y > 850 ? 5.0 : 0.0);
            level += grain(random);
            const int tone = level < 0 ? 0 : level > 15 ? 15 : static_cast<int>(level);
            picture.pixels.push_back(p[static_cast<std::size_t>(tone)]);
        }
    }
    return picture;
}

// Remembers the mean CPU time of every benchmark, by its name and its
// arguments ("Name" or "Name/1"), to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0 && run.run_type == Run::RT_Iteration) {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
                // CPU time: the machine may be shared while the benchmark runs.
                seconds[name] = run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace melotir::bench
