// Learning a machine's pace: the factor on the machine's stage found back
// from a job's engraving time, none for a job that is the line's, and the
// median of a machine's last ten finished jobs that gave one.

#include <gtest/gtest.h>

#include "journal/job_journal.h"
#include "journal/machine_pace.h"
#include "link/link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

// A stream of `count` X moves of `length` dots at tone 5.
std::vector<std::uint8_t> movesOf(int count, int length) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < count; ++i)
        stream.insert(stream.end(), {0xFF, 0x05, 0x44, static_cast<std::uint8_t>(length & 0xFF),
                                     static_cast<std::uint8_t>(length >> 8)});
    return stream;
}

DeviceToneTable stepTones() {
    DeviceToneTable tones{};
    for (int t = 0; t < kToneCount; ++t) tones[static_cast<std::size_t>(t)].vCode = static_cast<std::uint16_t>(1728 * (t + 1));
    return tones;
}

double dataSeconds(const std::vector<std::uint8_t>& stream, double factor) {
    JobTiming timing;
    timing.machineFactor = factor;
    return SummarizeJob(stream, JobGrid{}, stepTones(), timing).seconds - kToneTableTakenSeconds;
}

TEST(MachinePace, TheFactorOfAJobIsFoundBackFromItsTime) {
    const struct {
        const char* what;
        std::vector<std::uint8_t> stream;
        double factor;
    } rows[] = {
        {"long moves, a slower machine", movesOf(200, 40), 1.3},
        {"long moves, a faster machine", movesOf(200, 40), 0.6},
        {"short moves, a much slower machine", movesOf(400, 3), 1.8},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto found = FitMachineFactor(row.stream, stepTones(), dataSeconds(row.stream, row.factor));
        ASSERT_TRUE(found);
        EXPECT_NEAR(*found, row.factor, row.factor * 0.002);
    }
}

TEST(MachinePace, AJobOfTheLineOrAnImpossibleTimeTeachesNothing) {
    const auto tiny = movesOf(2000, 0);      // moves of no length: the line's alone
    EXPECT_FALSE(FitMachineFactor(tiny, stepTones(), dataSeconds(tiny, 1.0)));
    const auto moves = movesOf(200, 40);
    EXPECT_FALSE(FitMachineFactor(moves, stepTones(), dataSeconds(moves, 1.0) / 50)) << "faster than any machine";
    EXPECT_FALSE(FitMachineFactor(moves, stepTones(), dataSeconds(moves, 1.0) * 50)) << "slower than any machine";
    EXPECT_FALSE(FitMachineFactor({}, stepTones(), 10.0));
}

TEST(MachinePace, AMachinesPaceIsTheMedianOfItsLastTenFinishedJobs) {
    TempDir folder;
    std::int64_t now = 1773324301;
    JobJournal journal(folder.file("journal.db"), [&now] { return now; });
    ASSERT_TRUE(journal.open());
    EXPECT_EQ(LearnedPace(journal, "Станок 1").jobs, 0);
    EXPECT_EQ(LearnedPace(journal, "Станок 1").factor, 1.0);
    auto add = [&](const char* machine, JournalOutcome outcome, std::optional<double> factor) {
        JournalRecord r;
        r.machine = machine;
        r.outcome = outcome;
        r.machineFactor = factor;
        r.startedAt = now;
        r.endedAt = ++now;
        ASSERT_TRUE(journal.insertRecord(r));
    };
    // Older jobs, pushed out by the last ten.
    for (int i = 0; i < 5; ++i) add("Станок 1", JournalOutcome::Finished, 5.0);
    const double last[] = {1.31, 1.29, 9.0, 1.30, 1.28, 1.32, 0.2, 1.30, 1.27, 1.33};
    for (double f : last) {
        add("Станок 1", JournalOutcome::Finished, f);
        // Never counted: other machines, other outcomes, jobs without a factor.
        add("Станок 2", JournalOutcome::Finished, 3.0);
        add("Станок 1", JournalOutcome::BrokenOff, 4.0);
        add("Станок 1", JournalOutcome::Finished, std::nullopt);
    }
    const MachinePace pace = LearnedPace(journal, "Станок 1");
    EXPECT_EQ(pace.jobs, 10);
    EXPECT_DOUBLE_EQ(pace.factor, 1.30) << "one busy run and one odd one move nothing";
    EXPECT_EQ(LearnedTiming(pace).machineFactor, 1.30);
    EXPECT_EQ(LearnedEstimateText(pace, 7500), "Оценка по журналу (по 10 работам): 2 ч 5 мин");
    EXPECT_EQ(LearnedEstimateText({1.2, 1}, 45), "Оценка по журналу (по 1 работе): 45 с");
    EXPECT_EQ(LearnedEstimateText({}, 45), "");
}

}  // namespace
}  // namespace melotir::test
