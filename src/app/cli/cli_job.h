#pragma once
// What `sd` and `send` share: the options that describe a job, and turning a
// picture into a job with the tone table, corrections and reference grays the
// program would use.

#include <cstdint>
#include <optional>
#include <string>

#include "common/operator_prompts.h"
#include "picture/bitmap_writer.h"
#include "shell/conversion_driver.h"
#include "link/job_description.h"
#include "tones/motion_correction.h"
#include "tones/tone_settings.h"

namespace melotir::cli {

struct JobOptions {
    std::string picture;
    std::optional<std::int32_t> widthMm;
    std::optional<std::int32_t> heightMm;
    std::uint8_t mode = kModeClassic;
    std::optional<std::string> toneFile;  // default: the program's default tone file
    bool checkContur = false;
    bool returnToStart = false;
    std::optional<MotionCorrection> correction;  // default: the selected machine in cor.cor
    bool anyColours = false;
    // The plate the picture records, when its size was taken from there.
    std::optional<PlateRecord> recordedPlate;
};

enum class OptionResult { Taken, NotMine, Bad };

// Takes the option at argv[i] ("--width 10" or "--width=10") when it is one
// of the job's, moving i to its last word. Bad with `error` set when its
// value is missing or malformed. A word that does not start with "--" is the
// picture (only one).
OptionResult TakeJobOption(int argc, char** argv, int& i, JobOptions& options, std::string& error);

// The options every job needs are there: picture, width, height. Width and
// height left out both are taken from the plate the picture records (a
// picture prepared for a plate), which is then kept in `recordedPlate`.
bool CheckJobOptions(JobOptions& options, std::string& error);

struct PreparedJob {
    JobDescription description;  // what the job is, for whoever records or shows it
    ToneSettings toneSettings;
    DeviceToneBytes deviceTones{};
    GrayPalette grayPalette{};  // the reference grays of the program folder
    ConvertedJob job;
};

// Reads the tone table (validated and converted), the corrections, the
// reference grays and the picture, and converts. False after `prompts` has
// reported why.
bool PrepareJob(const JobOptions& options, const std::string& programFolder,
                OperatorPrompts& prompts, PreparedJob& prepared);

}  // namespace melotir::cli
