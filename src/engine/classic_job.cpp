#include "engine/classic_job.h"

#include <cstddef>

namespace melotir {

bool RasterRect(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t x, std::int32_t y,
                std::int32_t w, std::int32_t h) {
    const std::size_t gridBytes =
        static_cast<std::size_t>(work.MaxRealX > 0 ? work.MaxRealX : 0) *
        static_cast<std::size_t>(work.MaxRealY > 0 ? work.MaxRealY : 0);
    if (work.Buf1.empty() || work.Buf1.size() < gridBytes) {
        prompts.error("Неожиданная ошибка буфер изображения (Buf1) = NULL.");
        return false;
    }
    if (!(x >= 0 && w > 0 && std::int64_t{x} + w <= work.MaxRealX && y >= 0 && h > 0 &&
          std::int64_t{y} + h <= work.MaxRealY)) {
        prompts.error("Неожиданная ошибка сегмента изображения (0).");
        return false;
    }

    // The head lags behind the scan: a run is written only when the next
    // tone begins, so a run of n equal dots costs one command, and the
    // background after the last run of a row costs nothing.
    const std::int32_t right = x + w;
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int32_t py = y + row;
        const std::uint8_t* line =
            work.Buf1.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(work.MaxRealX);
        std::uint8_t tone = 0;
        std::int32_t end;  // the scan position where the row is done
        if (row % 2 == 0) {
            for (std::int32_t px = x; px < right; ++px) {
                const std::uint8_t t = line[px];
                if (t == tone) continue;
                if (!MoveTo(work, prompts, false, px, py, tone)) return false;
                tone = t;
            }
            end = right;
        } else {
            // Right to left, the scan position is the right edge of the dot sampled.
            for (std::int32_t px = right; px > x; --px) {
                const std::uint8_t t = line[px - 1];
                if (t == tone) continue;
                if (!MoveTo(work, prompts, false, px, py, tone)) return false;
                tone = t;
            }
            end = x;
        }
        if (tone != 0 && !MoveTo(work, prompts, true, end, py + 1, tone)) return false;
    }
    return true;
}

bool MakeClassicJob(TGrawerWork& work, OperatorPrompts& prompts) {
    if (work.bCheckContur) {
        work.bCheckContur = false;
        if (!TraceContur(work, prompts)) return false;
    }
    if (!RasterRect(work, prompts, 0, 0, work.MaxRealX, work.MaxRealY)) return false;
    if (work.bReturnToStart) {
        work.bReturnToStart = false;
        if (!GoToStart(work, prompts)) return false;
    }
    return true;
}

}  // namespace melotir
