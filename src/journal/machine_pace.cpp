#include "journal/machine_pace.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "journal/job_journal.h"

namespace melotir {

namespace {

constexpr double kLowestFactor = 0.1;
constexpr double kHighestFactor = 10.0;
// How much of a change of the factor the job's time must show, at the
// solution: below this a small error in the measured time becomes a large
// error in the factor.
constexpr double kLeastSensitivity = 0.25;
constexpr double kRelativeTolerance = 1e-4;
constexpr int kMostSteps = 40;

double modelDataSeconds(std::span<const std::uint8_t> stream, const DeviceToneTable& tones, double factor) {
    JobTiming timing;
    timing.machineFactor = factor;
    return SummarizeJob(stream, JobGrid{}, tones, timing).seconds - kToneTableTakenSeconds;
}

// "работе", "работам": "по 1 работе", "по 7 работам".
const char* jobsWord(int jobs) { return jobs % 10 == 1 && jobs % 100 != 11 ? "работе" : "работам"; }

}  // namespace

std::optional<double> FitMachineFactor(std::span<const std::uint8_t> stream, const DeviceToneTable& tones,
                                       double dataSeconds) {
    if (stream.size() < 5 || !(dataSeconds > 0.0)) return std::nullopt;
    // The model's time rises with the factor: the root is bracketed in
    // log(factor), then found by regula falsi with the Illinois step, a few
    // passes over the stream for a smooth model, never more than kMostSteps.
    double lo = std::log(kLowestFactor), hi = std::log(kHighestFactor);
    double fLo = modelDataSeconds(stream, tones, kLowestFactor) - dataSeconds;
    double fHi = modelDataSeconds(stream, tones, kHighestFactor) - dataSeconds;
    if (fLo > 0.0 || fHi < 0.0) return std::nullopt;
    double x = lo;
    int side = 0;
    for (int step = 0; step < kMostSteps; ++step) {
        x = fHi == fLo ? (lo + hi) / 2 : (lo * fHi - hi * fLo) / (fHi - fLo);
        const double fx = modelDataSeconds(stream, tones, std::exp(x)) - dataSeconds;
        if (std::abs(fx) <= kRelativeTolerance * dataSeconds || hi - lo < 1e-6) break;
        if (fx > 0.0) {
            hi = x;
            fHi = fx;
            if (side == -1) fLo /= 2;
            side = -1;
        } else {
            lo = x;
            fLo = fx;
            if (side == 1) fHi /= 2;
            side = 1;
        }
    }
    const double factor = std::exp(x);
    // d ln(time) / d ln(factor) at the solution, over a step of 5 % each way.
    const double step = 1.05;
    const double slope =
        (modelDataSeconds(stream, tones, factor * step) - modelDataSeconds(stream, tones, factor / step)) /
        (dataSeconds * 2 * std::log(step));
    if (slope < kLeastSensitivity) return std::nullopt;
    return factor;
}

MachinePace LearnedPace(JobJournal& journal, const std::string& machine) {
    std::vector<double> factors = journal.recentMachineFactors(machine, kLearnedJobs);
    MachinePace pace;
    pace.jobs = static_cast<int>(factors.size());
    if (factors.empty()) return pace;
    std::sort(factors.begin(), factors.end());
    const std::size_t middle = factors.size() / 2;
    pace.factor = factors.size() % 2 ? factors[middle] : (factors[middle - 1] + factors[middle]) / 2;
    return pace;
}

JobTiming LearnedTiming(const MachinePace& pace, JobTiming base) {
    if (pace.jobs > 0) base.machineFactor *= pace.factor;
    return base;
}

std::string LearnedEstimateText(const MachinePace& pace, double seconds) {
    if (pace.jobs <= 0) return {};
    std::string text = EstimateText(seconds);
    // "Оценка времени: 3 ч" -> "Оценка по журналу (7 работ): 3 ч"
    const std::string head = "Оценка времени: ";
    if (text.rfind(head, 0) == 0) text = text.substr(head.size());
    return "Оценка по журналу (по " + std::to_string(pace.jobs) + " " + jobsWord(pace.jobs) + "): " + text;
}

}  // namespace melotir
