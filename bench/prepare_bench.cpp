// Picture preparation of a 24-megapixel photo, against the least work any
// preparation must do: one pass that maps each pixel to its nearest tone.
// Also the preview's update on a screen-sized copy against the full size.
// All run in the same program so that the ratios printed at the end compare
// like with like.
//
//   prepare_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.h"
#include "picture/prepare.h"
#include "support/synthetic_photo.h"

namespace {

using namespace melotir;
using bench::RatioReporter;

constexpr int kWidth = 6000, kHeight = 4000;           // 24 megapixels, a camera's 3 : 2
constexpr int kScreenWidth = 1280, kScreenHeight = 1024;  // the copy the preview works on

// The photo as a decoder hands it over: blue, green, red and a spare byte per pixel.
struct Photo {
    std::vector<std::uint8_t> bgrx;
    SourceImage view() const { return {kWidth, kHeight, bgrx.data(), kWidth * 4, PixelLayout::Bgrx8}; }
};

const Photo& photo() {
    static const Photo made = [] {
        const std::vector<std::uint8_t> rgb = test::SyntheticPortrait(kWidth, kHeight);
        Photo p;
        p.bgrx.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
        for (std::size_t i = 0, j = 0; i < rgb.size(); i += 3, j += 4) {
            p.bgrx[j] = rgb[i + 2];
            p.bgrx[j + 1] = rgb[i + 1];
            p.bgrx[j + 2] = rgb[i];
        }
        return p;
    }();
    return made;
}

const GrayCopy& screenCopy() {
    static const GrayCopy made = [] {
        GrayCopy copy;
        std::string reason;
        if (!MakeGrayCopy(photo().view(), kScreenWidth, kScreenHeight, copy, reason)) {
            std::fprintf(stderr, "no copy: %s\n", reason.c_str());
            std::exit(1);
        }
        return copy;
    }();
    return made;
}

const ToneLevels& levels() {
    static const ToneLevels made = ToneLevelsOf(bench::palette());
    return made;
}

// Prepares `source` with the dither the benchmark's argument names, as
// often as the benchmark asks.
void prepareEach(benchmark::State& state, const SourceImage& source) {
    PrepareSettings settings;
    settings.dither = static_cast<Dither>(state.range(0));
    for (auto _ : state) {
        PreparedPicture out;
        std::string reason;
        if (!PreparePicture(source, settings, levels(), out, reason)) {
            state.SkipWithError(reason.c_str());
            break;
        }
        benchmark::DoNotOptimize(out.tones.data());
    }
    state.SetLabel(DitherName(settings.dither));
}

// Everything the window and melotir-cli do to the photo: the gray of each
// pixel, the tone steps and the dither, into a new picture.
void FullPreparation(benchmark::State& state) { prepareEach(state, photo().view()); }

// The plain pass: each pixel's gray, the nearest of the sixteen tones by a
// table, written out. No tone steps, no dither.
void NearestPass(benchmark::State& state) {
    std::uint8_t nearest[256];
    for (int g = 0; g < 256; ++g) nearest[g] = static_cast<std::uint8_t>((g + 8) / 17);
    const std::uint8_t* in = photo().bgrx.data();
    const std::size_t pixels = static_cast<std::size_t>(kWidth) * kHeight;
    for (auto _ : state) {
        std::vector<std::uint8_t> tones(pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint8_t* p = in + 4 * i;
            tones[i] = nearest[(19595u * p[2] + 38470u * p[1] + 7471u * p[0] + 32768u) >> 16];
        }
        benchmark::DoNotOptimize(tones.data());
    }
}

// What the window does while a slider moves: the same preparation on the
// screen-sized copy.
void PreviewUpdate(benchmark::State& state) { prepareEach(state, screenCopy().view()); }

constexpr int kFloydSteinberg = static_cast<int>(Dither::FloydSteinberg);

BENCHMARK(FullPreparation)
    ->Arg(kFloydSteinberg)
    ->Arg(static_cast<int>(Dither::Atkinson))
    ->Arg(static_cast<int>(Dither::Ordered))
    ->Arg(static_cast<int>(Dither::None))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(NearestPass)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PreviewUpdate)->Arg(kFloydSteinberg)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    photo();  // made before any timing
    screenCopy();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& s = reporter.seconds;
    const std::string fs = "/" + std::to_string(kFloydSteinberg);
    const auto full = s.find("FullPreparation" + fs), plain = s.find("NearestPass"),
               preview = s.find("PreviewUpdate" + fs);
    if (full != s.end() && plain != s.end())
        std::printf("24 MP: full preparation with Floyd-Steinberg %.1f ms, nearest-tone pass %.1f ms "
                    "(CPU time), ratio %.2f (target 3.00 or less)\n",
                    full->second * 1e3, plain->second * 1e3, full->second / plain->second);
    if (full != s.end() && preview != s.end())
        std::printf("preview update on a %d x %d copy %.1f ms, full size %.1f ms (CPU time), "
                    "ratio %.3f (target 0.100 or less)\n",
                    screenCopy().width, screenCopy().height, preview->second * 1e3, full->second * 1e3,
                    preview->second / full->second);
    benchmark::Shutdown();
    return 0;
}
