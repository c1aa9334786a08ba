/*
 * Turns a job's status and the current time into the texts and figures of the status bar.
 * ComputeProgressPanel takes percentage and time left from ComputeProgress, has ProgressText word
 * them, and scales the bar to the panel. With no job being sent, the link and progress panels keep
 * their default values and SendStatusText tells how the last job ended. Nothing is remembered
 * between calls, and the clock comes in as an argument.
 */
#include "shell/status_texts.h"

#include <algorithm>
#include <cstdio>

#include "shell/send_texts.h"

namespace melotir {

std::string PowerUnknownText() { return "  Питание: ---"; }
std::string PowerStoppedText() { return " Пит: ---"; }
std::string PowerOnText() { return " Пит: Вкл"; }

std::string SdExportDoneText(const std::string& folder, std::uint64_t headBytes, std::uint64_t dataBytes,
                             std::uint64_t commands) {
    return "Файлы для SD карты записаны в " + folder + ": sd_head.sd — " + std::to_string(headBytes) +
           " байт, sd_data.sd — " + std::to_string(dataBytes) + " байт (команд: " + std::to_string(commands) +
           ")";
}

std::string PowerOffText(std::int32_t powerLossLeftMs) {
    // An overdue timer shows 00:00:00 instead of negative digits. Part seconds are dropped:
    // 3725900 ms gives 3725 s, shown as 01:02:05.
    const std::int64_t totalSeconds = std::max<std::int64_t>(0, powerLossLeftMs) / 1000;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, " Пит: Откл (таймер %02d:%02d:%02d)",
                  static_cast<int>((totalSeconds / 3600) % 24),
                  static_cast<int>((totalSeconds / 60) % 60), static_cast<int>(totalSeconds % 60));
    return buffer;
}

LinkPanel ComputeLinkPanel(const JobStatus& job) {
    LinkPanel panel;
    // The text stays unset, which differs from the "Ошибок: 0" of a running job without errors.
    if (!job.sending) return panel;
    panel.link = job.linkState;
    panel.text = "Ошибок: " + std::to_string(job.errorCount);
    return panel;
}

ProgressFigures ComputeProgress(std::int32_t commandLength, std::int32_t sentBytes,
                                std::int32_t sendStartSeconds, std::int64_t nowMs) {
    ProgressFigures figures;
    // Without reported bytes there is no rate to estimate from, and the division below would be by
    // zero.
    if (sentBytes > 0) {
        const std::int64_t now = nowMs / 1000;
        // The distance is taken without sign, so a clock standing before the start still gives a
        // usable elapsed time.
        const std::int64_t elapsed = now >= sendStartSeconds ? now - sendStartSeconds
                                                             : sendStartSeconds - now;
        // More reported than the job holds would give a negative estimate;
        // there is nothing left then.
        const std::int64_t left =
            std::max<std::int64_t>(0, elapsed * commandLength / sentBytes - elapsed);
        // The estimate assumes a steady rate: 250 of 1000 bytes in 60 s put the whole job at 240
        // s, so 180 s are left, or 0, 3, 0.
        figures.timeLeft = TimeLeft{static_cast<int>((left / 3600) % 24),
                                    static_cast<int>((left / 60) % 60), static_cast<int>(left % 60)};
    }
    // An empty job stays at 0 percent. The quotient is cut, not rounded, so 999 of 1000 is 99, and
    // it is not capped: 1100 of 1000 gives 110.
    if (commandLength != 0) {
        figures.percent =
            static_cast<int>(static_cast<std::int64_t>(sentBytes) * 100 / commandLength);
    }
    return figures;
}

std::string ProgressText(const ProgressFigures& figures) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02d%%", figures.percent);
    std::string text = buffer;
    if (figures.timeLeft) {
        std::snprintf(buffer, sizeof buffer, " (%02d:%02d:%02d)", figures.timeLeft->hours,
                      figures.timeLeft->minutes, figures.timeLeft->seconds);
        text += buffer;
    }
    return text;
}

ProgressPanel ComputeProgressPanel(const JobStatus& job, std::int64_t nowMs, int panelWidth) {
    ProgressPanel panel;
    if (!job.sending) return panel;
    const ProgressFigures figures = ComputeProgress(job.commandLength, job.sentBytes, job.sendStartSeconds, nowMs);
    panel.drawn = true;
    // Only the text gives way when the link is down; the bar keeps its last progress.
    panel.text = job.linkDown ? kNoLinkProgressText : ProgressText(figures);
    const std::int64_t bar = static_cast<std::int64_t>(panelWidth) * figures.percent / 100;
    // Percentages above 100 fill the panel and go no further. The inner max keeps the upper bound
    // from falling below 0, which std::clamp requires.
    panel.barWidth = static_cast<int>(std::clamp<std::int64_t>(bar, 0, std::max(panelWidth, 0)));
    panel.powered = job.externalPowerOn;
    return panel;
}

std::string SendStatusText(const JobStatus& job) {
    // A job being sent hides the previous job's result, even when the link is up and there is
    // nothing to say.
    if (job.sending) return job.linkDown ? kReconnectingText : std::string();
    const JobStatus::JobEnd& end = job.lastJobEnd;
    return end.known ? JobEndText(end.finished, end.executed, end.total) : std::string();
}

}  // namespace melotir
