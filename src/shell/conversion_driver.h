#pragma once
// The one entry into the conversion: the current picture and settings in,
// the engraving job out, and a line in the conversion log for every success.
// The window shows its busy cursor around the call.

#include <cstdint>
#include <functional>
#include <string>

#include "common/operator_prompts.h"
#include "engine/command_stream.h"
#include "engine/job_summary.h"
#include "engine/pixel_source.h"
#include "engine/tone_bounds.h"
#include "shell/conversion_log.h"

namespace melotir {

// Mode codes as the mode dialogs hand them over.
inline constexpr std::uint8_t kModeClassic = 1;
inline constexpr std::uint8_t kModeSegment = 2;
inline constexpr std::uint8_t kModeCancelled = 255;

// What a conversion reads; copied from the main window's state at the moment
// of the conversion, so later changes of the options do not touch a job
// already made.
struct ConversionInputs {
    const PixelSource* picture = nullptr;
    SegToneBounds segToneBounds{};
    GrayPalette grayPalette{};
    std::int32_t widthMm = 0;
    std::int32_t heightMm = 0;
    std::int32_t widthCorrection = 1000;
    std::int32_t heightCorrection = 1000;
    bool checkContur = false;    // "Проверить контур гравировки"
    bool returnToStart = false;  // "Вернуться к началу"
    std::string picturePath;     // named in the log
    std::string programFolder;   // where the log lies
    // The moment the log line names; the clock of the system when unset.
    std::function<LogTime()> now;
};

// The finished job: the command stream, every command written. Empty when a
// successful classic conversion found nothing to engrave.
struct ConvertedJob {
    ByteBuffer commandBuffer;
    std::int32_t commandLength = 0;
    JobGrid grid;  // the grid and corrections the stream was made for
};

// Converts in the mode of the code (1 classic, 2 segment). Any other code,
// the cancelled dialog's 255 among them, converts nothing. On success `job`
// is replaced and the conversion is logged; on failure `job` stays as it was
// and nothing is logged (every failure has told the operator already, or the
// operator declined).
bool ConvertPicture(std::uint8_t mode, const ConversionInputs& inputs, ConvertedJob& job,
                    OperatorPrompts& prompts);

// The same conversion without the log line: for a job that is only looked
// at (its estimate before the operator decides), never sent or written.
bool ConvertPictureUnlogged(std::uint8_t mode, const ConversionInputs& inputs, ConvertedJob& job,
                            OperatorPrompts& prompts);

}  // namespace melotir
