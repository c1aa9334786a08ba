// melotir-cli estimate and preview: what a job will do before it is sent.
// Both convert exactly as `sd` and `send` do, then read the stream that
// would go to the machine: `estimate` prints its summary and the time it
// will take, `preview` draws the plate the machine will cut.

#include <QByteArray>
#include <QImage>
#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli_commands.h"
#include "cli_job.h"
#include "cli_journal.h"
#include "cli_prompts.h"
#include "common/program_folder.h"
#include "engine/job_summary.h"
#include "engine/stream_replay.h"
#include "journal/machine_pace.h"

namespace melotir::cli {

namespace {

constexpr const char* kEstimateUsage =
    "usage: melotir-cli estimate PICTURE [--width MM --height MM] [--mode classic|segment]\n"
    "                            [--tones FILE] [--contour] [--return] [--correction W,H]\n"
    "                            [--any-colours] [--speed-up F] [--journal FILE]\n"
    "--speed-up F: the time on a machine F times faster over the same line (to compare\n"
    "with melotir-sim --machine-pace --speed-up F).\n"
    "When the journal holds finished jobs of this machine, learned_seconds is the time at\n"
    "the machine's pace they measured, and learned_from the number of those jobs.\n";
constexpr const char* kPreviewUsage =
    "usage: melotir-cli preview PICTURE [--width MM --height MM] --out PLATE.png\n"
    "                           [--mode classic|segment] [--tones FILE] [--contour] [--return]\n"
    "                           [--correction W,H] [--any-colours]\n";

int usage(const std::string& problem, const char* text) {
    PrintError(problem);
    std::fputs(text, stderr);
    return 2;
}

// "--name VALUE" or "--name=VALUE" at argv[i]; false when argv[i] is not it.
bool takeValue(int argc, char** argv, int& i, const std::string& name, std::string& value,
               std::string& error) {
    const std::string word = argv[i];
    if (word.rfind(name + "=", 0) == 0) {
        value = word.substr(name.size() + 1);
    } else if (word == name && i + 1 < argc) {
        value = argv[++i];
    } else if (word == name) {
        value.clear();
    } else {
        return false;
    }
    if (value.empty()) error = name + " needs a value";
    return true;
}

// The job's options and `own`, the command's one option of its own, in any
// order. -1 when they are all well formed, else the exit status.
int takeArguments(int argc, char** argv, const std::string& own, std::string& ownValue, const char* usageText,
                  JobOptions& options) {
    for (int i = 1; i < argc; ++i) {
        std::string error;
        if (takeValue(argc, argv, i, own, ownValue, error)) {
            if (!error.empty()) return usage(error, usageText);
            continue;
        }
        switch (TakeJobOption(argc, argv, i, options, error)) {
            case OptionResult::Taken:
                continue;
            case OptionResult::Bad:
                return usage(error, usageText);
            case OptionResult::NotMine:
                return usage(std::string("unknown option ") + argv[i], usageText);
        }
    }
    std::string error;
    if (!CheckJobOptions(options, error)) return usage(error, usageText);
    return -1;
}

// Converts the job as `sd` does; 0 with `prepared` filled, or the exit status.
int prepare(const JobOptions& options, PreparedJob& prepared) {
    CliPrompts prompts(options.anyColours);
    if (!PrepareJob(options, programFolder(), prompts, prepared)) {
        if (!prompts.reported()) PrintError("the conversion failed");
        return 1;
    }
    if (prepared.job.commandLength <= 0 || prepared.job.commandBuffer.empty()) {
        PrintError("nothing to engrave: the conversion wrote no command");
        return 1;
    }
    return 0;
}

std::span<const std::uint8_t> streamOf(const PreparedJob& prepared) {
    return {prepared.job.commandBuffer.data(), static_cast<std::size_t>(prepared.job.commandLength)};
}

}  // namespace

int runEstimate(int argc, char** argv) {
    std::optional<std::string> journalPath;
    if (std::string error; !ExtractJournalOption(argc, argv, journalPath, error))
        return usage(error, kEstimateUsage);
    JobOptions options;
    std::string speedUpText = "1";
    if (const int status = takeArguments(argc, argv, "--speed-up", speedUpText, kEstimateUsage, options); status >= 0)
        return status;
    char* end = nullptr;
    errno = 0;
    const double speedUp = std::strtod(speedUpText.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(speedUp) || speedUp <= 0.0)
        return usage("--speed-up takes a number above 0, not \"" + speedUpText + "\"", kEstimateUsage);

    PreparedJob prepared;
    if (const int status = prepare(options, prepared); status != 0) return status;
    JobTiming timing;
    timing.machineSpeedUp = speedUp;
    // The tone table as the machine will receive it.
    const JobSummary summary =
        SummarizeJob(streamOf(prepared), prepared.job.grid, DecodeDeviceTones(prepared.deviceTones), timing);
    std::printf("grid: %dx%d\n", summary.grid.width, summary.grid.height);
    std::printf("grid_mm: %.1fx%.1f\n", summary.widthMm, summary.heightMm);
    std::printf("commands: %lld\n", static_cast<long long>(summary.commands));
    std::printf("bytes: %lld\n", static_cast<long long>(summary.bytes));
    std::printf("engraved_mm: %.1f\n", summary.engravedMm);
    std::printf("travel_mm: %.1f\n", summary.travelMm);
    std::printf("rows: %lld\n", static_cast<long long>(summary.rows));
    std::printf("machine_seconds: %.3f\n", summary.machineSeconds);
    std::printf("line_floor_seconds: %.3f\n", summary.lineFloorSeconds);
    std::printf("seconds: %.3f\n", summary.seconds);
    // The machine's own pace, as its finished jobs in the journal measured it.
    CliJournal journal(journalPath, CliJournal::Use::Reads);
    MachinePace pace;
    double learnedSeconds = 0.0;
    if (JobJournal* on = journal.journal()) pace = LearnedPace(*on, journal.machine().name);
    if (pace.jobs > 0) {
        learnedSeconds = SummarizeJob(streamOf(prepared), prepared.job.grid,
                                      DecodeDeviceTones(prepared.deviceTones), LearnedTiming(pace, timing))
                             .seconds;
        std::printf("learned_seconds: %.3f\n", learnedSeconds);
        std::printf("learned_from: %d\n", pace.jobs);
    }
    std::printf("%s\n", EstimateText(summary.seconds).c_str());
    if (pace.jobs > 0) std::printf("%s\n", LearnedEstimateText(pace, learnedSeconds).c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int runPreview(int argc, char** argv) {
    JobOptions options;
    std::string out;
    if (const int status = takeArguments(argc, argv, "--out", out, kPreviewUsage, options); status >= 0) return status;
    if (out.empty()) return usage("--out is missing", kPreviewUsage);

    PreparedJob prepared;
    if (const int status = prepare(options, prepared); status != 0) return status;
    const JobGrid& grid = prepared.job.grid;
    // One byte per dot, drawn straight into the image: the plate is the only
    // grid-sized buffer the preview holds.
    QImage plate(grid.width, grid.height, QImage::Format_Indexed8);
    if (plate.isNull()) {
        PrintError("not enough memory for a plate of " + std::to_string(grid.width) + "x" +
                   std::to_string(grid.height) + " dots");
        return 1;
    }
    QList<QRgb> grays;
    for (int tone = 0; tone < 256; ++tone) {
        // The palette keeps red in the low byte.
        const std::uint32_t c = prepared.grayPalette[static_cast<std::size_t>(tone & 0x0F)];
        grays.append(qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    }
    plate.setColorTable(grays);
    RenderStreamPlate(streamOf(prepared), {plate.bits(), grid.width, grid.height, plate.bytesPerLine()});

    // Written whole or not at all, like every file the program saves.
    QSaveFile file(QString::fromStdString(out));
    if (!file.open(QIODevice::WriteOnly) || !plate.save(&file, "PNG") || !file.commit()) {
        PrintError("cannot write the plate to " + out);
        return 1;
    }
    std::printf("plate: %dx%d dots written to %s\n", grid.width, grid.height, out.c_str());
    return 0;
}

}  // namespace melotir::cli
