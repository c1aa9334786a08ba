// Classic conversion against the least work any converter must do: one pass
// over the same grid that only counts its runs. Both run in the same program
// so that the ratio printed at the end compares like with like.
//
//   engine_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cmath>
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
#include "engine/tone_bounds.h"

namespace {

using namespace melotir;

// Times the classic conversion and a bare run count on the same two 1000 x 1000 pictures, a
// portrait and noise, and prints the ratio of their CPU times. Each benchmark takes a picture
// number, 0 or 1, which selects a shared picture. FirstPass fills a TGrawerWork with the dot grid,
// MakeClassicJob makes the command stream from it, and TakeCmdBuf hands the stream over; two
// further benchmarks time these stages apart. main builds the pictures first, then looks up the
// times the RatioReporter kept by benchmark name.
constexpr int kPixels = 1000;
// Five dots to the millimetre, so each of the 1000 pixels covers about five dots each way.
constexpr int kSizeMm = 999;  // 4995 x 4995 dots

using bench::RatioReporter;
using bench::SilentPrompts;
using bench::palette;

// A portrait-like picture: a bright oval face on a dark background with soft
// shading and a little grain, in the sixteen grays.
PixelSource portrait() {
    const GrayPalette p = palette();
    PixelSource picture{kPixels, kPixels, {}};
    // The fixed seed repeats the same grain in every run, so times from separate runs can be
    // compared.
    std::mt19937 random(1);
    std::uniform_real_distribution<double> grain(-0.6, 0.6);
    for (int y = 0; y < kPixels; ++y) {
        for (int x = 0; x < kPixels; ++x) {
            const double dx = (x - 500.0) / 330.0, dy = (y - 470.0) / 420.0;
            const double r = std::sqrt(dx * dx + dy * dy);
            // At x 500, y 470 r is 0 and the shading about -1.4, so the level is near 11.6 and the
            // grain makes it tone 11 or 12.
            double level = r < 1.0 ? 13.0 - 6.0 * r + 2.0 * std::sin(x / 37.0) * std::cos(y / 53.0)
                                   : (y > 850 ? 5.0 : 0.0);
            level += grain(random);
            // The cast cuts toward zero, so grain around level 0 stays tone 0 and the background
            // is even, while the strip at level 5 varies between 4 and 5. Inside the oval the
            // level can reach nearly 15.6, which the upper limit holds at 15, the last palette
            // index.
            const int tone = level < 0 ? 0 : level > 15 ? 15 : static_cast<int>(level);
            picture.pixels.push_back(p[static_cast<std::size_t>(tone)]);
        }
    }
    return picture;
}

// The worst case for the stream: every pixel an independent tone.
PixelSource noise() {
    const GrayPalette p = palette();
    PixelSource picture{kPixels, kPixels, {}};
    std::mt19937 random(2);
    std::uniform_int_distribution<int> tone(0, 15);
    for (int i = 0; i < kPixels * kPixels; ++i)
        picture.pixels.push_back(p[static_cast<std::size_t>(tone(random))]);
    return picture;
}

// Both pictures are built on the first call, whichever is asked for, and live until the program
// ends. The index must be 0 or 1.
const PixelSource& pictureOf(int which) {
    static const PixelSource pictures[] = {portrait(), noise()};
    return pictures[which];
}

const char* nameOf(int which) { return which == 0 ? "portrait" : "noise"; }

void ClassicConversion(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const PixelSource& picture = pictureOf(which);
    const SegToneBounds bounds = MakeSegToneBounds();
    const GrayPalette p = palette();
    SilentPrompts prompts;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        TGrawerWork work;
        // The second stage runs only when the first succeeded, since it works on the grid the
        // first leaves in work.
        if (!FirstPass(work, picture, bounds, p, kSizeMm, kSizeMm, 1000, 1000, prompts) ||
            !MakeClassicJob(work, prompts)) {
            state.SkipWithError("conversion failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        ByteBuffer job = TakeCmdBuf(work);
        bytes = GetJobLength(work);
        benchmark::DoNotOptimize(job.data());
    }
    state.SetLabel(nameOf(which));
    // A command takes five bytes. The length is that of the last conversion, not a sum over the
    // iterations.
    state.counters["commands"] = static_cast<double>(bytes / 5);
}

// The grid of the same conversion, made once; only the counting is timed.
void CountRuns(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    SilentPrompts prompts;
    TGrawerWork work;
    // This stands before the loop and so outside the timing, though the library may call the whole
    // function again while it settles the number of iterations.
    if (!FirstPass(work, pictureOf(which), MakeSegToneBounds(), palette(), kSizeMm, kSizeMm, 1000,
                   1000, prompts)) {
        state.SkipWithError("first pass failed");
        return;
    }
    const std::uint8_t* grid = work.Buf1.data();
    const std::size_t width = static_cast<std::size_t>(work.MaxRealX);
    const std::size_t height = static_cast<std::size_t>(work.MaxRealY);
    std::int64_t runs = 0;
    for (auto _ : state) {
        // Cleared in each iteration, so the counter reports the runs of one grid.
        runs = 0;
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = grid + y * width;
            // Tone 0 is blank and is not counted. Each row starts blank, so no run carries over
            // from the row above.
            std::uint8_t tone = 0;
            for (std::size_t x = 0; x < width; ++x) {
                if (row[x] != tone) {
                    // A run is counted where it ends. The row 0 0 3 3 5 0 7 adds one at the 5, one
                    // at the following 0, and the last one after the loop, three in all.
                    runs += tone != 0;
                    tone = row[x];
                }
            }
            runs += tone != 0;
        }
        benchmark::DoNotOptimize(runs);
    }
    state.SetLabel(nameOf(which));
    state.counters["runs"] = static_cast<double>(runs);
}

// The two stages of the conversion by themselves, to see where time goes.
void FirstPassOnly(benchmark::State& state) {
    const PixelSource& picture = pictureOf(static_cast<int>(state.range(0)));
    SilentPrompts prompts;
    for (auto _ : state) {
        TGrawerWork work;
        FirstPass(work, picture, MakeSegToneBounds(), palette(), kSizeMm, kSizeMm, 1000, 1000, prompts);
        benchmark::DoNotOptimize(work.Buf1.data());
    }
}

void RasterOnly(benchmark::State& state) {
    SilentPrompts prompts;
    TGrawerWork grid;
    FirstPass(grid, pictureOf(static_cast<int>(state.range(0))), MakeSegToneBounds(), palette(),
              kSizeMm, kSizeMm, 1000, 1000, prompts);
    for (auto _ : state) {
        // The pause keeps the copying of the grid out of the raster time.
        state.PauseTiming();
        TGrawerWork work;
        // The raster stage gets a fresh work with just the grid and its size. Should it come to
        // need another result of the first pass, that must be copied here too.
        work.MaxRealX = grid.MaxRealX;
        work.MaxRealY = grid.MaxRealY;
        work.Buf1 = grid.Buf1;
        state.ResumeTiming();
        MakeClassicJob(work, prompts);
        ByteBuffer job = TakeCmdBuf(work);
        benchmark::DoNotOptimize(job.data());
    }
}

BENCHMARK(FirstPassOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RasterOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The two benchmarks whose ratio is printed run for at least a second each, for steadier means.
BENCHMARK(ClassicConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(CountRuns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (int which = 0; which < 2; ++which) pictureOf(which);  // built before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int which = 0; which < 2; ++which) {
        const std::string arg = "/" + std::to_string(which);
        const auto convert = reporter.seconds.find("ClassicConversion" + arg);
        const auto count = reporter.seconds.find("CountRuns" + arg);
        // A filter on the command line may have left out either benchmark, and then there is no
        // ratio to print.
        if (convert == reporter.seconds.end() || count == reporter.seconds.end()) continue;
        // The target is only printed: the program returns 0 whether or not the ratio meets it.
        std::printf("%s: classic conversion %.1f ms, run count %.1f ms (CPU time), ratio %.2f (target 3.00 or less)\n",
                    nameOf(which), convert->second * 1e3, count->second * 1e3,
                    convert->second / count->second);
    }
    benchmark::Shutdown();
    return 0;
}
