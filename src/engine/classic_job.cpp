#include "engine/classic_job.h"

#include <cstddef>
#include <vector>

namespace melotir {

namespace {

// Where a run ends, the head is almost always on the scanned row already and
// the buffer has room: the X move is then written straight away. The
// rectangle lies inside the grid, so such a move cannot leave it; every
// other case goes through the checked writers.
inline bool endRun(TGrawerWork& work, OperatorPrompts& prompts, std::int32_t px, std::int32_t py,
                   std::uint8_t tone) {
    const std::int32_t from = work.nCurX;
    const std::int32_t length = px > from ? px - from : from - px;
    if (work.nCurY != py || length == 0 || length > kMaxMoveLength ||
        work.nCmdSize - work.nCmdLen < kCommandSize) {
        return MoveTo(work, prompts, false, px, py, tone);
    }
    const std::uint8_t code = static_cast<std::uint8_t>(
        (px > from ? kCodeMoveX : kCodeMoveX | kCodeMoveXLeft) | (tone != 0 ? kCodeEngrave : 0));
    EncodeCommand(work.pCmdBuf.data() + work.nCmdLen, tone <= kMaxTone ? tone : 0, code, length);
    work.nCmdLen += kCommandSize;
    work.nCurX = px;
    return true;
}

}  // namespace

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
    //
    // Each row is first reduced to the scan positions where the tone changes,
    // without branching on the picture, and only then turned into commands:
    // a busy picture changes tone every few dots, and a branch per change
    // would cost more than everything else together.
    std::vector<std::int32_t> changes(static_cast<std::size_t>(w) + 1);
    std::int32_t* const change = changes.data();
    const std::int32_t right = x + w;
    for (std::int32_t row = 0; row < h; ++row) {
        const std::int32_t py = y + row;
        const std::uint8_t* line =
            work.Buf1.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(work.MaxRealX);
        // On odd rows, running right to left, the scan position is the right
        // edge of the dot sampled.
        const bool leftToRight = row % 2 == 0;
        const std::uint8_t* sampled = leftToRight ? line : line - 1;
        std::size_t count = 0;
        std::uint8_t previous = 0;  // every row starts in the background
        if (leftToRight) {
            for (std::int32_t px = x; px < right; ++px) {
                const std::uint8_t t = line[px];
                change[count] = px;
                count += t != previous;
                previous = t;
            }
        } else {
            for (std::int32_t px = right; px > x; --px) {
                const std::uint8_t t = line[px - 1];
                change[count] = px;
                count += t != previous;
                previous = t;
            }
        }
        std::uint8_t tone = 0;
        for (std::size_t k = 0; k < count; ++k) {
            const std::int32_t px = change[k];
            if (!endRun(work, prompts, px, py, tone)) return false;
            tone = sampled[px];
        }
        if (tone != 0 && !MoveTo(work, prompts, true, leftToRight ? right : x, py + 1, tone)) {
            return false;
        }
    }
    return true;
}

bool MakeClassicJob(TGrawerWork& work, OperatorPrompts& prompts) {
    if (work.bCheckContur) {
        work.bCheckContur = false;
        if (!TraceContur(work, prompts)) return false;
    }
    // The most a raster pass can write is a move for every dot and one more
    // per row, plus a step per row on the way down, the contour and the way
    // back; the pages of that space are used only as the stream reaches them.
    const std::int64_t width = work.MaxRealX > 0 ? work.MaxRealX : 0;
    const std::int64_t height = work.MaxRealY > 0 ? work.MaxRealY : 0;
    ReserveCommands(work, (width + 2) * height + 2 * height + 4);
    if (!RasterRect(work, prompts, 0, 0, work.MaxRealX, work.MaxRealY)) return false;
    if (work.bReturnToStart) {
        work.bReturnToStart = false;
        if (!GoToStart(work, prompts)) return false;
    }
    return true;
}

}  // namespace melotir
