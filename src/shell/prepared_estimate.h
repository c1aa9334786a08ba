#pragma once
// The engraving time of a picture prepared in the preparation window, before
// it is saved: converted as a portrait (the classic job) on the plate's grid
// and summed up as the preview does (engine/job_summary.h). No log line is
// written and nothing is asked: the picture is in the reference grays.

#include <cstdint>
#include <string>

#include "engine/job_summary.h"
#include "engine/tone_bounds.h"
#include "picture/prepare.h"
#include "tones/tone_settings.h"

namespace melotir {

// The tone table the main window starts with: History.ini's default tone
// file, else the program's shipped one, as device speeds. False when neither
// can be read.
bool LoadStartDeviceTones(const std::string& programFolder, DeviceToneTable& tones);

// The summary of the job `picture` makes on a plate of widthMm x heightMm
// under the corrections (1000 + c). False when the conversion refuses (no
// memory, a plate without dots) or the picture has nothing to engrave.
bool EstimatePreparedJob(const PreparedPicture& picture, const GrayPalette& palette, std::int32_t widthMm,
                         std::int32_t heightMm, std::int32_t widthCorrection, std::int32_t heightCorrection,
                         const DeviceToneTable& tones, JobSummary& summary);

}  // namespace melotir
