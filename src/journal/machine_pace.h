#pragma once
// Estimates that learn the machine. The time model (engine/job_summary.h)
// is a pipeline of two stages, the line and the machine; a real machine runs
// its stage faster or slower than the model, the line keeps its 25 ms per
// command. So what a finished job teaches is the factor on the machine's
// stage that makes the model give the job's measured engraving time, not the
// ratio of whole times (a job of many short commands is the line's, and says
// next to nothing about the machine).
//
// Each finished job that was neither resumed nor hit by a power loss gets
// its own factor, found by solving model(factor) = measured time over its
// own stream; a job whose time hardly moves with the factor (mostly the
// line's) gets none. A machine's pace is the median of the factors of its
// last ten finished jobs that have one: one job slowed by a busy computer or
// a fault on the line does not move it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/job_summary.h"
#include "tones/tone_settings.h"

namespace melotir {

class JobJournal;

// Jobs a machine's pace is taken over.
inline constexpr int kLearnedJobs = 10;

struct MachinePace {
    double factor = 1.0;  // the machine's stage takes this many times the model's time
    int jobs = 0;         // finished jobs it rests on; 0: the model alone
};

// The factor on the machine's stage that makes the model's data phase (from
// the tone table taken to the end of the job) last `dataSeconds`; none when
// the job's time hardly depends on it or lies outside what any factor
// between 0.1 and 10 gives.
std::optional<double> FitMachineFactor(std::span<const std::uint8_t> stream, const DeviceToneTable& tones,
                                       double dataSeconds);

// The machine's pace from its last kLearnedJobs finished jobs in the journal.
MachinePace LearnedPace(JobJournal& journal, const std::string& machine);

// The timing of an estimate on that machine.
JobTiming LearnedTiming(const MachinePace& pace, JobTiming base = {});

// "Оценка по журналу (по 7 работам): 3 ч 40 мин"; empty when it rests on no job.
std::string LearnedEstimateText(const MachinePace& pace, double seconds);

}  // namespace melotir
