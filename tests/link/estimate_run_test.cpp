// The time estimate held to the machine: what `melotir-cli estimate` says a
// job will take against the time melotir-sim at machine pace takes for the
// same job sent by `melotir-cli send`, for the sample portrait and the sample
// inscription in both modes.
//
// The simulator runs its machine a few times faster so that the test is
// short; the estimate is asked for the same machine (`--speed-up`), while the
// line keeps its 25 ms per command on both sides. A loaded computer can only
// make a run slower than the model: the simulator's clock stands still while
// the simulator itself is kept from running, the transport's delays are
// allowed for as much as the simulator was held up, and of a few tries one
// must come within the tolerance. A run faster than the estimate by more
// than the tolerance fails at once. Runs where the run tree has melotir-cli
// (the build with Qt).

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "common/file_io.h"
#include "link_test_support.h"
#include "support/temp_dir.h"

namespace melotir::test {
namespace {

namespace fs = std::filesystem;

// The value of "key: value" in a program's output; NaN when it is not there.
double valueOf(const std::string& text, const std::string& key) {
    const std::string wanted = key + ": ";
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (text.compare(at, wanted.size(), wanted) == 0) return std::atof(text.c_str() + at + wanted.size());
        at = end + 1;
    }
    return std::nan("");
}

// melotir-sim reports "job time S s from the first poll ... (the simulator
// was held up H s besides)".
double numberAfter(const std::string& text, const std::string& mark) {
    const auto at = text.find(mark);
    return at == std::string::npos ? std::nan("") : std::atof(text.c_str() + at + mark.size());
}

struct Case {
    const char* what;
    const char* picture;
    std::vector<std::string> job;  // size, mode and tone options
    bool textMode;
    double speedUp;
};

struct Outcome {
    std::string problem;  // empty when the case passed
    std::string report;   // estimate against runs, for the log
};

constexpr double kTolerance = 0.05;
constexpr int kTries = 3;

class EstimateAgainstRun : public ::testing::Test {
protected:
    void SetUp() override {
        // A run tree of the test's own, so that the conversion log and the
        // restart files stay in it.
        if (!root.ready() || !fileExists(treePath() + "/Bin/melotir-sim"))
            GTEST_SKIP() << "no melotir-cli in the run tree (a build without Qt)";
    }

    std::string cli() const { return root.cli(); }
    std::string sim() const { return treePath() + "/Bin/melotir-sim"; }

    // Estimate, then up to kTries runs until one is within the tolerance.
    Outcome check(const Case& c, int index) const {
        Outcome outcome;
        const std::string tag = "case" + std::to_string(index);
        const std::string picture = root.file(std::string("Pictures/") + c.picture);
        char speedUp[32];
        std::snprintf(speedUp, sizeof speedUp, "%g", c.speedUp);

        std::vector<std::string> estimate = {cli(), "estimate", picture};
        estimate.insert(estimate.end(), c.job.begin(), c.job.end());
        estimate.insert(estimate.end(), {"--speed-up", speedUp});
        if (waitExit(spawnProgram(estimate, root.file(tag + ".est"), root.file(tag + ".esterr")),
                     std::chrono::seconds(60)) != 0) {
            outcome.problem = "estimate failed: " + root.read(tag + ".esterr");
            return outcome;
        }
        const std::string summary = root.read(tag + ".est");
        const double seconds = valueOf(summary, "seconds");
        const double floor = valueOf(summary, "line_floor_seconds");
        char line[256];
        std::snprintf(line, sizeof line, "%s (%d commands, speed-up %s): estimate %.3f s, line floor %.3f s; runs",
                      c.what, static_cast<int>(valueOf(summary, "commands")), speedUp, seconds, floor);
        outcome.report = line;
        if (!(seconds >= floor)) {
            outcome.problem = "the estimate is below the line floor:\n" + summary;
            return outcome;
        }

        for (int attempt = 0; attempt < kTries; ++attempt) {
            const std::string link = root.file(tag + "-controller");
            std::vector<std::string> simArgs = {sim(), "--link", link, "--pace", "--machine-pace", "--speed-up",
                                                speedUp, "--starting-polls", "0", "--exit-after-job"};
            if (c.textMode) simArgs.insert(simArgs.end(), {"--mode", "text"});
            const pid_t controller = spawnProgram(simArgs, root.file(tag + ".simout"), root.file(tag + ".simerr"));
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!fs::exists(link) && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));

            std::vector<std::string> send = {cli(), "send", picture};
            send.insert(send.end(), c.job.begin(), c.job.end());
            send.insert(send.end(), {"--port", link, "--folder", root.path()});
            if (c.textMode) send.push_back("--text");
            const int sent = waitExit(spawnProgram(send, root.file(tag + ".out"), root.file(tag + ".err")),
                                      std::chrono::seconds(120));
            const int ended = waitExit(controller, std::chrono::seconds(10));
            if (sent != 0 || ended != 0) {
                outcome.problem = "the job did not end: " + root.read(tag + ".err") + root.read(tag + ".simerr");
                return outcome;
            }
            const std::string simulated = root.read(tag + ".simerr");
            const double run = numberAfter(simulated, "job time ");
            const double heldUp = numberAfter(simulated, "held up ");
            std::snprintf(line, sizeof line, " %.3f s (simulator held up %.3f s)", run, heldUp);
            outcome.report += line;
            if (!(run > 0.0) || !(heldUp >= 0.0)) {
                outcome.problem = "no job time from the simulator: " + simulated;
                return outcome;
            }
            if (seconds > run * (1.0 + kTolerance)) {
                outcome.problem = "the machine was faster than the estimate: " + outcome.report;
                return outcome;
            }
            // The computer's delays on the transport's side stay in the run;
            // they come with the same load that held the simulator up, so
            // that much more is allowed (nothing on a computer at rest).
            if (run <= seconds * (1.0 + kTolerance) + heldUp) return outcome;
        }
        outcome.problem = "no run came within 5 % of the estimate: " + outcome.report;
        return outcome;
    }

    ScopedHome home;
    ProgramCopy root;
};

TEST_F(EstimateAgainstRun, SamplePortraitAndInscriptionInBothModes) {
    const std::vector<Case> cases = {
        {"portrait, classic", "Портрет.bmp", {"--width", "80", "--height", "3"}, false, 4.0},
        {"portrait, segment", "Портрет.bmp", {"--width", "20", "--height", "5", "--mode", "segment"}, false, 2.0},
        {"inscription, classic",
         "Надпись.bmp",
         {"--width", "120", "--height", "2", "--tones", root.file("Parameters/Текст1.tnt")},
         true,
         2.0},
        {"inscription, segment, at the machine's own speed",
         "Надпись.bmp",
         {"--width", "60", "--height", "2", "--mode", "segment", "--tones", root.file("Parameters/Текст1.tnt")},
         true,
         1.0},
    };
    // The cases run side by side: each spends its time waiting on its line.
    std::vector<std::future<Outcome>> running;
    for (std::size_t i = 0; i < cases.size(); ++i)
        running.push_back(std::async(std::launch::async, [&, i] { return check(cases[i], static_cast<int>(i)); }));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Outcome outcome = running[i].get();
        std::printf("%s\n", outcome.report.c_str());
        EXPECT_EQ(outcome.problem, "") << cases[i].what;
    }
}

}  // namespace
}  // namespace melotir::test
