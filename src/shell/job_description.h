#pragma once
// What a job is beyond its commands, as its front end knew it at the start:
// the picture, the plate size, the mode, the tone table and the estimate. It
// travels with the job through the job controller to whoever records or
// shows a job (the job journal, the status page, the send journal); the
// transport never needs it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "tones/tone_settings.h"

namespace melotir {

struct JobDescription {
    std::string picturePath;  // as opened; empty for a job loaded from a restart file
    std::string pictureName;  // the file name the operator knows it by
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::uint8_t conversionMode = 0;  // kModeClassic, kModeSegment, kModeSegmentBorder; 0 unknown
    std::string toneTableName;        // the tone file it came from; empty when unknown
    std::array<ToneEntry, 16> tones{};  // speed and percentage of each tone as converted
    std::optional<double> estimatedSeconds;  // the job summary's time, when it was made
};

}  // namespace melotir
