#pragma once
// What the three status bar panels show, as plain values: panel 0 the power
// text, panel 1 the link picture and error count, panel 2 the progress bar,
// percentage and time left. The window only draws these.

#include <cstdint>
#include <optional>
#include <string>

#include "shell/job_status.h"

namespace melotir {

// Panel 0.
std::string PowerUnknownText();                       // at start
std::string PowerStoppedText();                       // when sending stops
std::string PowerOnText();                            // the machine reports power
std::string PowerOffText(std::int32_t powerLossLeftMs);  // counting down

struct LinkPanel {
    LinkState link = LinkState::Idle;  // the picture to draw
    std::optional<std::string> text;   // "Ошибок: n" while sending
};

LinkPanel ComputeLinkPanel(const JobStatus& job);

struct TimeLeft {
    int hours = 0;    // modulo 24
    int minutes = 0;
    int seconds = 0;
};

struct ProgressFigures {
    int percent = 0;
    std::optional<TimeLeft> timeLeft;  // none until the first bytes are reported
};

// Progress of a job of `commandLength` bytes with `sentBytes` executed, sending
// started at `sendStartSeconds` and the clock now at `nowMs`. Products are
// formed in 64 bits: a job of millions of bytes does not overflow.
ProgressFigures ComputeProgress(std::int32_t commandLength, std::int32_t sentBytes,
                                std::int32_t sendStartSeconds, std::int64_t nowMs);

// "07%", "100%", "42% (01:15:09)".
std::string ProgressText(const ProgressFigures& figures);

struct ProgressPanel {
    bool drawn = false;     // only while sending
    std::string text;
    int barWidth = 0;       // pixels from the left edge, 0..panelWidth
    bool powered = true;    // lime bar with external power, aqua without
};

ProgressPanel ComputeProgressPanel(const JobStatus& job, std::int64_t nowMs, int panelWidth);

// The message panel beside them: that the link is down and being reopened
// while a job is sent, how the last job ended once it has; empty otherwise.
std::string SendStatusText(const JobStatus& job);

// What the status bar says for a while after the SD card files of a job of
// `commands` commands were written into `folder`: each file with its size,
// so that the operator can check the card against it.
std::string SdExportDoneText(const std::string& folder, std::uint64_t headBytes, std::uint64_t dataBytes,
                             std::uint64_t commands);

}  // namespace melotir
