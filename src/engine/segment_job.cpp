#include "engine/segment_job.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/classic_job.h"

namespace melotir {

namespace {

constexpr const char* kNoDots = "Нет точек для гравировки.";

// Both searches work on one flag per line, so a band is read once to find
// its segments instead of once per segment.
std::int32_t firstBlockEnd(const std::vector<std::uint8_t>& lineHasDot, std::int32_t start,
                           std::int32_t count) {
    const auto size = static_cast<std::int64_t>(lineHasDot.size());
    if (start < 0 || count <= 0 || static_cast<std::int64_t>(start) + count > size) return -1;
    const std::int32_t end = start + count;
    std::int32_t line = start;
    while (line < end && !lineHasDot[static_cast<std::size_t>(line)]) ++line;
    if (line == end) return start;
    // The line that opens the block is not itself tested for emptiness.
    for (++line; line < end; ++line) {
        if (!lineHasDot[static_cast<std::size_t>(line)]) return line;
    }
    return end;
}

bool rowHasDot(const std::uint8_t* row, std::int32_t width) {
    // Word-wise: most rows of a text picture are blank and read in full.
    std::int32_t x = 0;
    for (; x + 8 <= width; x += 8) {
        std::uint64_t word;
        std::memcpy(&word, row + x, sizeof word);
        if (word != 0) return true;
    }
    for (; x < width; ++x) {
        if (row[x] != 0) return true;
    }
    return false;
}

// Which columns of rows y0..y1-1 hold an engraved dot: the rows are OR-ed
// together, so every dot of the band is read once.
void markColumns(const TGrawerWork& work, const std::vector<std::uint8_t>& rows, std::int32_t y0,
                 std::int32_t y1, std::vector<std::uint8_t>& columns) {
    const auto width = static_cast<std::size_t>(work.MaxRealX);
    columns.assign(width, 0);
    for (std::int32_t y = y0; y < y1; ++y) {
        if (!rows[static_cast<std::size_t>(y)]) continue;
        const std::uint8_t* row = work.Buf1.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* column = columns.data();
        for (std::size_t x = 0; x < width; ++x) column[x] |= row[x];
    }
}

}  // namespace

std::int32_t SearchSegBlackXLine(const std::vector<std::uint8_t>& rowHasDot, std::int32_t y,
                                 std::int32_t h) {
    return firstBlockEnd(rowHasDot, y, h);
}

std::int32_t SearchSegBlackYLine(const std::vector<std::uint8_t>& columnHasDot, std::int32_t x,
                                 std::int32_t w) {
    return firstBlockEnd(columnHasDot, x, w);
}

bool SegmentPasses(TGrawerWork& work, OperatorPrompts& prompts) {
    const std::int32_t maxX = work.MaxRealX;
    const std::int32_t maxY = work.MaxRealY;
    if (maxY > 0 && maxX <= 0) {
        // A grid without columns holds no dot to engrave.
        prompts.error(kNoDots);
        return false;
    }
    const std::size_t width = static_cast<std::size_t>(std::max(maxX, 0));
    const std::size_t height = static_cast<std::size_t>(std::max(maxY, 0));
    if (height > 0 && work.Buf1.size() < width * height) {
        prompts.error("Неожиданная ошибка буфер изображения (Buf1) = NULL.");
        return false;
    }

    std::vector<std::uint8_t> rows(height, 0);
    for (std::size_t y = 0; y < height; ++y) rows[y] = rowHasDot(work.Buf1.data() + y * width, maxX);

    std::vector<std::uint8_t> columns;
    std::int32_t y0 = 0;
    while (y0 < maxY) {
        const std::int32_t y1 = SearchSegBlackXLine(rows, y0, maxY - y0);
        if (y1 == 0) {
            prompts.error(kNoDots);
            return false;
        }
        if (y1 == y0) break;  // no engraved dot below y0

        markColumns(work, rows, y0, y1, columns);
        std::int32_t x0 = 0;
        while (x0 < maxX) {
            const std::int32_t nX1 = SearchSegBlackYLine(columns, x0, maxX - x0);
            if (nX1 == 0) {
                prompts.error("Program logic error (SearchSegBlackYLine - nX1 = 0).");
                return false;
            }
            if (nX1 == x0) break;  // no engraved dot right of x0 in this band
            if (!RasterRect(work, prompts, x0, y0, nX1 - x0, y1 - y0)) return false;
            x0 = nX1;
        }
        y0 = y1;
    }

    if (work.nCmdLen == 0) {
        prompts.error(kNoDots);
        return false;
    }
    return true;
}

bool MakeSegmentJob(TGrawerWork& work, OperatorPrompts& prompts) {
    if (work.bCheckContur) {
        work.bCheckContur = false;
        if (!TraceContur(work, prompts)) return false;
    }
    if (!SegmentPasses(work, prompts)) return false;
    if (work.bReturnToStart) {
        work.bReturnToStart = false;
        if (!GoToStart(work, prompts)) return false;
    }
    return true;
}

}  // namespace melotir
