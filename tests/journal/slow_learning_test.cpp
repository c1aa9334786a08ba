// Estimates that learn the machine, end to end: melotir-sim at machine pace
// made 30 % slower than the model (--speed-up 0.77), three finished jobs of
// one sample sent by melotir-cli into a journal, and then the learned
// estimate of the other sample held to its actual time, both ways round.
// The model alone is far off. Machine-paced jobs take minutes: this case
// runs only in ./test --all, and the two ways round run side by side, each
// in a program folder of its own (a machine-paced job mostly waits for the
// machine, so two of them keep their pace together).
//
// A loaded computer can only make a run slower: the simulator reports the
// time it was held up, which is allowed for, and of a few tries one must
// come within the tolerance.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "journal/job_journal.h"
#include "link/link_test_support.h"
#include "shell/machine_identity.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSlowerMachine = "0.77";
constexpr double kTolerance = 0.03;
constexpr int kTries = 3;

double keyValue(const std::string& text, const std::string& key) {
    const std::string wanted = "\n" + key + ": ";
    const auto at = ("\n" + text).find(wanted);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + wanted.size() - 1);
}

double numberAfter(const std::string& text, const std::string& mark) {
    const auto at = text.find(mark);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + mark.size());
}

struct Sample {
    const char* name;
    std::vector<std::string> job;  // picture, size, mode and tone options
    bool textMode;
};

class SlowLearning : public ::testing::Test {
protected:
    void SetUp() override {
        if (!first.ready() || !second.ready() || !fs::exists(treePath() + "/Bin/melotir-sim"))
            GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }

    static Sample portrait(const ProgramCopy& root) {
        return {"portrait", {root.file("Pictures/Портрет.bmp"), "--width", "80", "--height", "2"}, false};
    }
    static Sample inscription(const ProgramCopy& root) {
        return {"inscription",
                {root.file("Pictures/Надпись.bmp"), "--width", "200", "--height", "3", "--tones",
                 root.file("Parameters/Текст1.tnt")},
                true};
    }

    // One job at the slower machine's pace; the simulator's time for it and
    // how long the simulator was held up, or NaN when it did not end.
    static std::pair<double, double> run(const ProgramCopy& root, const Sample& sample, const std::string& journal,
                                         const std::string& tag) {
        const std::string link = root.file(tag + "-controller");
        std::vector<std::string> simArgs = {treePath() + "/Bin/melotir-sim", "--link", link, "--pace",
                                            "--machine-pace", "--speed-up", kSlowerMachine, "--starting-polls", "0",
                                            "--exit-after-job"};
        if (sample.textMode) simArgs.insert(simArgs.end(), {"--mode", "text"});
        const pid_t controller = spawnProgram(simArgs, root.file(tag + ".simout"), root.file(tag + ".simerr"));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(link) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<std::string> send = {root.cli(), "send"};
        send.insert(send.end(), sample.job.begin(), sample.job.end());
        send.insert(send.end(), {"--port", link, "--folder", root.path(), "--journal", journal});
        if (sample.textMode) send.push_back("--text");
        const int sent = waitExit(spawnProgram(send, root.file(tag + ".out"), root.file(tag + ".err")),
                                  std::chrono::seconds(600));
        const int ended = waitExit(controller, std::chrono::seconds(10));
        if (sent != 0 || ended != 0) {
            ADD_FAILURE() << tag << ": the job did not end: " << root.read(tag + ".err") << root.read(tag + ".simerr");
            return {std::nan(""), 0.0};
        }
        const std::string simulated = root.read(tag + ".simerr");
        return {numberAfter(simulated, "job time "), numberAfter(simulated, "held up ")};
    }

    static std::string estimate(const ProgramCopy& root, const Sample& sample, const std::string& journal,
                                const std::string& tag) {
        std::vector<std::string> args = {root.cli(), "estimate"};
        args.insert(args.end(), sample.job.begin(), sample.job.end());
        args.insert(args.end(), {"--journal", journal});
        EXPECT_EQ(waitExit(spawnProgram(args, root.file(tag + ".est"), root.file(tag + ".esterr")),
                           std::chrono::seconds(60)),
                  0)
            << root.read(tag + ".esterr");
        return root.read(tag + ".est");
    }

    // Three finished jobs of `learnFrom`, then `target` estimated and run,
    // all in the program folder `root`.
    static void learnAndPredict(const ProgramCopy& root, const Sample& learnFrom, const Sample& target) {
        const std::string journal = root.file(std::string(learnFrom.name) + ".db");
        for (int i = 0; i < 3; ++i) {
            const auto [seconds, heldUp] =
                run(root, learnFrom, journal, std::string(learnFrom.name) + std::to_string(i));
            ASSERT_TRUE(seconds > 0) << "training job " << i;
        }
        const std::string summary = estimate(root, target, journal, target.name);
        const double model = keyValue(summary, "seconds");
        const double learned = keyValue(summary, "learned_seconds");
        ASSERT_EQ(keyValue(summary, "learned_from"), 3.0) << summary;
        JobJournal look(journal);
        ASSERT_TRUE(look.open());
        const auto factors = look.recentMachineFactors(IdentifyMachine(root.file("Bin/")).name, 10);

        std::string report;
        bool within = false;
        for (int attempt = 0; attempt < kTries && !within; ++attempt) {
            const auto [actual, heldUp] =
                run(root, target, root.file("target.db"), std::string(target.name) + "-target");
            ASSERT_TRUE(actual > 0);
            char line[400];
            std::snprintf(line, sizeof line,
                          "learned from 3 x %s, %s: model %.1f s (%+.1f %%), learned %.1f s (%+.1f %%), actual "
                          "%.1f s (held up %.2f s), factors",
                          learnFrom.name, target.name, model, 100 * (model / actual - 1), learned,
                          100 * (learned / actual - 1), actual, heldUp);
            report = line;
            for (double f : factors) report += " " + std::to_string(f);
            std::printf("%s\n", report.c_str());
            EXPECT_GT(std::abs(model / actual - 1), 0.10) << "the model alone is far off: " << report;
            within = std::abs(learned - actual) <= kTolerance * actual + heldUp;
        }
        EXPECT_TRUE(within) << report;
    }

    ScopedHome home;
    ProgramCopy first;
    ProgramCopy second;
};

// Three portraits teach the inscription's time, and three inscriptions the
// portrait's, at once.
TEST_F(SlowLearning, EachSampleTeachesTheOthersTimeBothWaysAtOnce) {
    std::thread inscriptions([&] { learnAndPredict(second, inscription(second), portrait(second)); });
    learnAndPredict(first, portrait(first), inscription(first));
    inscriptions.join();
}

}  // namespace
}  // namespace melotir::test
