// The segment (text) mode against the classic mode on the same text picture:
// thousands of letters in lines, each letter its own segment. Both run in the
// same program and the ratio is printed at the end.
//
//   segment_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "common/operator_prompts.h"
#include "engine/classic_job.h"
#include "engine/first_pass.h"
#include "engine/segment_job.h"
#include "engine/tone_bounds.h"

namespace {

using namespace melotir;

constexpr int kWidthPixels = 1000;
constexpr int kHeightPixels = 600;
constexpr int kWidthMm = 999;   // 4995 dots
constexpr int kHeightMm = 599;  // 2995 dots

using bench::RatioReporter;
using bench::SilentPrompts;
using bench::palette;

// Lines of 5 x 7 pixel letters in white (tone 15) on black: one to three
// pixels between letters, five to eight between words, five between lines.
// Every column of a letter holds a dot, except the middle one of a few
// two-stroke letters, so each letter is one segment or two.
PixelSource textPicture(int& letters) {
    const GrayPalette p = palette();
    PixelSource picture{kWidthPixels, kHeightPixels, {}};
    picture.pixels.assign(static_cast<std::size_t>(kWidthPixels * kHeightPixels), p[0]);
    std::mt19937 random(3);
    std::uniform_int_distribution<int> percent(0, 99);
    letters = 0;
    for (int top = 4; top + 7 <= kHeightPixels; top += 12) {
        int left = 4;
        while (left + 5 <= kWidthPixels - 4) {
            const bool twoStrokes = percent(random) < 10;
            for (int c = 0; c < 5; ++c) {
                if (twoStrokes && c == 2) continue;
                bool any = false;
                for (int r = 0; r < 7; ++r) {
                    if (percent(random) < 45 || (r == 6 && !any)) {
                        any = true;
                        picture.pixels[static_cast<std::size_t>((top + r) * kWidthPixels + left + c)] = p[15];
                    }
                }
            }
            ++letters;
            left += 5 + (percent(random) < 15 ? 5 + percent(random) % 4 : 1 + percent(random) % 3);
        }
    }
    return picture;
}

const PixelSource& picture() {
    static int letters = 0;
    static const PixelSource text = textPicture(letters);
    return text;
}

const TGrawerWork& grid() {
    static const TGrawerWork made = [] {
        TGrawerWork work;
        SilentPrompts prompts;
        FirstPass(work, picture(), MakeSegToneBounds(), palette(), kWidthMm, kHeightMm, 1000, 1000,
                  prompts);
        return work;
    }();
    return made;
}

using Generator = bool (*)(TGrawerWork&, OperatorPrompts&);

void Conversion(benchmark::State& state, Generator generator) {
    const SegToneBounds bounds = MakeSegToneBounds();
    const GrayPalette p = palette();
    SilentPrompts prompts;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        TGrawerWork work;
        if (!FirstPass(work, picture(), bounds, p, kWidthMm, kHeightMm, 1000, 1000, prompts) ||
            !generator(work, prompts)) {
            state.SkipWithError("conversion failed");
            break;
        }
        ByteBuffer job = TakeCmdBuf(work);
        bytes = GetJobLength(work);
        benchmark::DoNotOptimize(job.data());
    }
    state.counters["commands"] = static_cast<double>(bytes / 5);
}

// The generator alone on a copy of the grid made outside the timing.
void GeneratorOnly(benchmark::State& state, Generator generator) {
    SilentPrompts prompts;
    for (auto _ : state) {
        state.PauseTiming();
        TGrawerWork work;
        work.MaxRealX = grid().MaxRealX;
        work.MaxRealY = grid().MaxRealY;
        work.Buf1 = grid().Buf1;
        state.ResumeTiming();
        if (!generator(work, prompts)) {
            state.SkipWithError("generator failed");
            break;
        }
        ByteBuffer job = TakeCmdBuf(work);
        benchmark::DoNotOptimize(job.data());
    }
}

BENCHMARK_CAPTURE(Conversion, classic, MakeClassicJob)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(Conversion, segment, MakeSegmentJob)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(GeneratorOnly, classic, MakeClassicJob)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_CAPTURE(GeneratorOnly, segment, MakeSegmentJob)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Bands and segments of the grid, counted the plain way, for the report.
void countSegments(int& bands, int& segments) {
    const TGrawerWork& g = grid();
    const auto width = static_cast<std::size_t>(g.MaxRealX);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(g.MaxRealY));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < width; ++x) rows[y] |= g.Buf1[y * width + x];
    bands = segments = 0;
    std::size_t y = 0;
    while (y < rows.size()) {
        while (y < rows.size() && !rows[y]) ++y;
        if (y == rows.size()) break;
        const std::size_t top = y;
        while (y < rows.size() && rows[y]) ++y;
        ++bands;
        std::vector<std::uint8_t> columns(width);
        for (std::size_t r = top; r < y; ++r)
            for (std::size_t x = 0; x < width; ++x) columns[x] |= g.Buf1[r * width + x];
        for (std::size_t x = 0; x < width; ++x)
            if (columns[x] && (x == 0 || !columns[x - 1])) ++segments;
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    int bands = 0, segments = 0;
    countSegments(bands, segments);  // also builds the picture and grid before any timing
    std::printf("text picture %d x %d pixels, grid %d x %d dots: %d bands, %d segments\n",
                kWidthPixels, kHeightPixels, grid().MaxRealX, grid().MaxRealY, bands, segments);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* stages[] = {"Conversion", "GeneratorOnly"};
    for (const char* stage : stages) {
        const auto classic = reporter.seconds.find(std::string(stage) + "/classic");
        const auto segment = reporter.seconds.find(std::string(stage) + "/segment");
        if (classic == reporter.seconds.end() || segment == reporter.seconds.end()) continue;
        std::printf("%s: segment %.1f ms, classic %.1f ms (CPU time), ratio %.2f (target 3.00 or less)\n",
                    stage, segment->second * 1e3, classic->second * 1e3,
                    segment->second / classic->second);
    }
    benchmark::Shutdown();
    return 0;
}
