// What a job's summary and its preview cost against the conversion that made
// the job: a 4995 x 4995-dot classic job of a portrait-like picture and of
// noise (the longest stream), all in one run, so the ratios printed at the
// end compare like with like. Targets: the summary at most half the
// conversion, the preview's plate at most the conversion.
//
//   estimate_bench [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/classic_job.h"
#include "engine/first_pass.h"
#include "engine/job_summary.h"
#include "engine/stream_replay.h"
#include "tones/sample_tone_tables.h"
#include "tones/tone_settings.h"

namespace {

using namespace melotir;
using bench::palette;
using bench::portrait;
using bench::RatioReporter;
using bench::SilentPrompts;

// Measures what reading a finished job costs compared with making it, for a portrait and for
// noise. pictureOf feeds makeJob, and jobOf keeps the two resulting streams with their grid sizes
// for the benchmarks that read them. Conversion repeats the whole making of a job and gives the
// time the others are divided by. main makes the jobs before any timing, runs the benchmarks, then
// prints each job's estimated duration and the ratios for the summary and the preview plate.
constexpr int kSizeMm = 999;  // 4995 x 4995 dots at no correction

PixelSource noise() {
    const GrayPalette p = palette();
    PixelSource picture{1000, 1000, {}};
    // The same seed and drawing order as in engine_bench.cpp, so both programs work on the same
    // noise.
    std::mt19937 random(2);
    std::uniform_int_distribution<int> tone(0, 15);
    for (int i = 0; i < 1000 * 1000; ++i) picture.pixels.push_back(p[static_cast<std::size_t>(tone(random))]);
    return picture;
}

// The index is 0 or 1, and the first call builds both pictures.
const PixelSource& pictureOf(int which) {
    static const PixelSource pictures[] = {portrait(), noise()};
    return pictures[which];
}

const char* nameOf(int which) { return which == 0 ? "portrait" : "noise"; }

// Runs both stages and leaves the stream in the caller's work, to be fetched with TakeCmdBuf.
// False means that one of them failed; the second is not tried after the first has. The tone
// bounds and the palette are made anew in each call, so Conversion's time includes them.
bool convert(const PixelSource& picture, TGrawerWork& work) {
    SilentPrompts prompts;
    return FirstPass(work, picture, MakeSegToneBounds(), palette(), kSizeMm, kSizeMm, 1000, 1000, prompts) &&
           MakeClassicJob(work, prompts);
}

// The job of each picture, converted once for the benchmarks that read it.
struct Job {
    ByteBuffer stream;
    // The size in dots, kept beside the stream because the plate, the replay and the row map are
    // all given it separately.
    JobGrid grid;
};
Job makeJob(int which) {
    TGrawerWork work;
    if (!convert(pictureOf(which), work)) std::fprintf(stderr, "the %s conversion failed\n", nameOf(which));
    // Braced values are evaluated left to right, so the stream is taken out of work before the
    // grid size is read from it.
    return Job{TakeCmdBuf(work), {work.MaxRealX, work.MaxRealY}};
}
// The first call converts both pictures, which would spoil a measurement if it fell inside a timed
// loop.
const Job& jobOf(int which) {
    static const Job jobs[2] = {makeJob(0), makeJob(1)};
    return jobs[which];
}

DeviceToneTable portraitTones() {
    // The device tones are read from the block only after ComputeDeviceTones has worked on it.
    ToneSettings block = SamplePortraitTable();
    ComputeDeviceTones(block);
    return block.deviceTones;
}

void Conversion(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // A fresh work in each iteration, so its buffers are allocated and freed within the
        // measured time, as part of a conversion.
        TGrawerWork work;
        if (!convert(pictureOf(which), work)) {
            state.SkipWithError("conversion failed");
            break;
        }
        ByteBuffer stream = TakeCmdBuf(work);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetLabel(nameOf(which));
    // Counts the stored job, which came from the same picture and settings, at five bytes a
    // command: 5,000,000 bytes would be 1,000,000 commands. The timing has ended by now, so the
    // lookup costs nothing.
    state.counters["commands"] = static_cast<double>(jobOf(which).stream.size() / 5);
}

void Summary(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Job& job = jobOf(which);
    // Worked out once before the loop, so only SummarizeJob is timed.
    const DeviceToneTable tones = portraitTones();
    for (auto _ : state) {
        JobSummary summary = SummarizeJob(job.stream, job.grid, tones);
        benchmark::DoNotOptimize(summary);
    }
    state.SetLabel(nameOf(which));
}

// The preview's plate, drawn into the one grid-sized buffer the preview holds.
void PreviewPlate(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Job& job = jobOf(which);
    // One byte per dot, 24,950,025 bytes for 4995 x 4995. Allocated before the loop, so the
    // plate's time holds the drawing alone, and each iteration draws over the plate of the one
    // before.
    std::vector<std::uint8_t> plate(static_cast<std::size_t>(job.grid.width) * static_cast<std::size_t>(job.grid.height));
    for (auto _ : state) {
        RenderStreamPlate(job.stream, {plate.data(), job.grid.width, job.grid.height, job.grid.width});
        benchmark::DoNotOptimize(plate.data());
    }
    state.SetLabel(nameOf(which));
}

// For comparison: the full replay the tests use (tones, passes, faults).
void FullReplay(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Job& job = jobOf(which);
    for (auto _ : state) {
        const StreamReplay replay = ReplayStream(job.stream, job.grid.width, job.grid.height);
        // Unlike PreviewPlate, this makes a new replay and a new plate each time, and both
        // allocations count.
        std::vector<std::uint8_t> plate = RenderReplayTones(replay, 0);
        benchmark::DoNotOptimize(plate.data());
    }
    state.SetLabel(nameOf(which));
}

// The rows-done map of a progress view.
void RowProgress(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Job& job = jobOf(which);
    for (auto _ : state) {
        // The map is built whole by the constructor, so constructing it is the work being timed.
        const JobRowProgress progress(job.stream, job.grid.height);
        benchmark::DoNotOptimize(progress.rows());
    }
    state.SetLabel(nameOf(which));
}

BENCHMARK(Conversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(Summary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(PreviewPlate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
// The last two appear only in the console table. They take no part in the ratios below and so have
// no minimum time.
BENCHMARK(FullReplay)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RowProgress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (int which = 0; which < 2; ++which) jobOf(which);  // made before any timing
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int which = 0; which < 2; ++which) {
        // An ordinary call after the benchmarks, made for its values. The estimate is therefore
        // printed even when a filter left out the Summary benchmark.
        const JobSummary summary = SummarizeJob(jobOf(which).stream, jobOf(which).grid, portraitTones());
        std::printf("%s: %lld commands, estimated %.1f h at the sample portrait's tones\n", nameOf(which),
                    static_cast<long long>(summary.commands), summary.seconds / 3600.0);
        const std::string arg = "/" + std::to_string(which);
        const auto conversion = reporter.seconds.find("Conversion" + arg);
        // Without a conversion time there is nothing to divide by, so this picture gets its
        // estimate but no ratios.
        if (conversion == reporter.seconds.end()) continue;
        const struct {
            // Must match the registered benchmark's name exactly, since it forms the lookup key:
            // "Summary" and "/0" give "Summary/0". A renamed benchmark would drop its line without
            // a message.
            const char* name;
            const char* what;
            double target;
        } stages[] = {{"Summary", "summary", 0.5}, {"PreviewPlate", "preview plate", 1.0}};
        for (const auto& stage : stages) {
            const auto found = reporter.seconds.find(stage.name + arg);
            if (found == reporter.seconds.end()) continue;
            // A summary of 20 ms against a conversion of 80 ms gives 0.250, within its target of
            // 0.50. A missed target does not change the exit code.
            std::printf("%s: %s %.1f ms, conversion %.1f ms (CPU time), ratio %.3f (target %.2f or less)\n",
                        nameOf(which), stage.what, found->second * 1e3, conversion->second * 1e3,
                        found->second / conversion->second, stage.target);
        }
    }
    benchmark::Shutdown();
    return 0;
}
