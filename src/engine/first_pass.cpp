#include "engine/first_pass.h"

#include "engine/format_text.h"
#include "engine/memory_advice.h"

#include <cfloat>
#include <cstring>
#include <exception>
#include <limits>
#include <string>

namespace melotir {

// The running sums below must be rounded to float after every addition;
// wider intermediates would change which source dot a target dot samples.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in float");

namespace {

constexpr const char* kNoMemoryTones =
    "Не хватает памяти для буфера 1-го прохода(1). Освободите память";
constexpr const char* kNoMemoryGrid =
    "Не хватает памяти для буфера 1-го прохода(3). Освободите память";
constexpr const char* kNotPaletteQuestion =
    "Не пастиризованное изображение (16 градаций серого тона), или формат не bitmat-8bit. "
    "Продолжить ?";

// Refuses, before any buffer is filled, a field the command stream cannot
// describe: a correction that would divide by zero or mirror the picture, a
// field with no dots, or one wider than a single move can cross.
bool checkGrid(std::int32_t widthMm, std::int32_t heightMm, std::int32_t widthCorrection,
               std::int32_t heightCorrection, OperatorPrompts& prompts) {
    if (widthCorrection <= 0 || heightCorrection <= 0) {
        prompts.error(FormatText("Неверная поправка перемещения станка (ширина %d, высота %d): "
                             "поправка должна быть больше 0.",
                             widthCorrection, heightCorrection));
        return false;
    }
    const std::int64_t dotsX = GridDots(widthMm, widthCorrection);
    const std::int64_t dotsY = GridDots(heightMm, heightCorrection);
    if (dotsX <= 0 || dotsY <= 0) {
        prompts.error(FormatText("Поле гравировки %d x %d мм не содержит ни одной точки. "
                             "Увеличьте ширину и высоту гравировки.",
                             widthMm, heightMm));
        return false;
    }
    if (dotsX > kMaxMoveLength) {
        prompts.error(FormatText("Ширина гравировки %d мм (%lld точек) больше %d точек. "
                             "Уменьшите ширину гравировки.",
                             widthMm, static_cast<long long>(dotsX), kMaxMoveLength));
        return false;
    }
    if (dotsY > std::numeric_limits<std::int32_t>::max()) {
        prompts.error(FormatText("Высота гравировки %d мм (%lld точек) слишком велика. "
                             "Уменьшите высоту гравировки.",
                             heightMm, static_cast<long long>(dotsY)));
        return false;
    }
    return true;
}

bool checkPicture(const PixelSource& picture, OperatorPrompts& prompts) {
    const bool sane =
        picture.width > 0 && picture.height > 0 &&
        std::int64_t{picture.width} * 5 <= std::numeric_limits<std::int32_t>::max() &&
        std::int64_t{picture.height} * 5 <= std::numeric_limits<std::int32_t>::max() &&
        picture.pixels.size() ==
            static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    if (!sane) {
        prompts.error(FormatText("Неожиданная ошибка изображения: %d x %d точек, прочитано %llu.",
                             picture.width, picture.height,
                             static_cast<unsigned long long>(picture.pixels.size())));
    }
    return sane;
}

// Turns every pixel into a tone, asking once before classifying colours
// that are not among the reference grays by their brightness.
bool classify(const PixelSource& picture, const SegToneBounds& segToneBounds,
              const GrayPalette& grayPalette, std::uint8_t* tones, OperatorPrompts& prompts) {
    bool agreed = false;
    // Pictures are drawn in few colours: a small cache of the colours met so
    // far saves the palette search for nearly every pixel. Only answers that
    // no longer depend on the question are cached.
    struct Slot {
        std::uint32_t colour;
        std::uint8_t tone;
        bool used;
    };
    Slot cache[256] = {};
    const std::size_t count = picture.pixels.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t colour = picture.pixels[i];
        Slot& slot = cache[(colour * 0x9E3779B1u) >> 24];
        if (slot.used && slot.colour == colour) {
            tones[i] = slot.tone;
            continue;
        }
        int tone = -1;
        for (int t = 0; t < 16; ++t) {
            if (grayPalette[static_cast<std::size_t>(t)] == colour) {
                tone = t;
                break;
            }
        }
        if (tone < 0) {
            if (!agreed) {
                if (!prompts.askYesNo(kNotPaletteQuestion)) return false;
                agreed = true;
            }
            tone = ToneOfColor(colour, segToneBounds);
        }
        tones[i] = static_cast<std::uint8_t>(tone);
        slot = {colour, static_cast<std::uint8_t>(tone), true};
    }
    return true;
}

}  // namespace

std::uint8_t ToneOfColor(std::uint32_t colour, const SegToneBounds& segToneBounds) {
    const int gray =
        static_cast<int>((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3;
    const double level = gray;
    for (std::size_t i = 0; i < 16; ++i) {
        if (segToneBounds[i] <= level && level < segToneBounds[i + 1]) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return 16;
}

std::int64_t GridDots(std::int32_t sizeMm, std::int32_t correction) {
    const long double dots =
        (static_cast<long double>(sizeMm) * 40.0L / 8.0L) / (static_cast<long double>(correction) * 0.001L);
    if (!(dots < 9.0e18L && dots > -9.0e18L)) return dots > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return static_cast<std::int64_t>(dots);  // truncation toward zero
}

std::vector<std::int32_t> ResampleAxis(std::int32_t sourceDots, std::int32_t targetDots) {
    std::vector<std::int32_t> map(static_cast<std::size_t>(targetDots > 0 ? targetDots : 0), -1);
    if (sourceDots <= 0 || targetDots <= 0) return map;
    const float ratio = static_cast<float>(static_cast<double>(targetDots) / sourceDots);
    // The counter is compared exactly with the float sum, hence the doubles.
    std::int64_t v = 0;
    if (sourceDots <= targetDots) {
        float sum = ratio;
        for (std::int32_t n = 0; n < sourceDots; ++n) {
            while (static_cast<double>(v) < static_cast<double>(sum) && v < targetDots) {
                map[static_cast<std::size_t>(v++)] = n;
            }
            sum = ratio + sum;
        }
    } else {
        // The sum drifts on long axes and may keep reaching new targets after
        // the last one; those are dropped, never written past the grid.
        float sum = 0.0f;
        for (std::int32_t n = 0; n < sourceDots; ++n) {
            if (static_cast<double>(v) <= static_cast<double>(sum)) {
                if (v < targetDots) map[static_cast<std::size_t>(v)] = n;
                ++v;
            }
            sum = ratio + sum;
        }
    }
    return map;
}

bool FirstPass(TGrawerWork& work, const PixelSource& picture, const SegToneBounds& segToneBounds,
               const GrayPalette& grayPalette, std::int32_t widthMm, std::int32_t heightMm,
               std::int32_t widthCorrection, std::int32_t heightCorrection,
               OperatorPrompts& prompts) {
    work.Buf1 = ByteBuffer();
    work.Buf2 = ByteBuffer();
    if (!checkGrid(widthMm, heightMm, widthCorrection, heightCorrection, prompts)) return false;
    if (!checkPicture(picture, prompts)) return false;

    work.nPicHeight = picture.height;
    work.nPicWidth = picture.width;
    const std::size_t width = static_cast<std::size_t>(picture.width);
    try {
        work.Buf1.assign(picture.pixels.size(), 0);
    } catch (const std::exception&) {
        work.Buf1 = ByteBuffer();
        prompts.error(kNoMemoryTones);
        return false;
    }
    if (!classify(picture, segToneBounds, grayPalette, work.Buf1.data(), prompts)) {
        work.Buf1 = ByteBuffer();
        return false;
    }

    // Each pixel stands for a block of 5 x 5 dots before scaling. The
    // enlarged picture itself is never built: every dot's source index along
    // each axis is worked out once and divided back down to a pixel.
    work.nPicHeight5 = static_cast<std::int32_t>(std::int64_t{work.nPicHeight} * 40 / 8);
    work.nPicWidth5 = static_cast<std::int32_t>(std::int64_t{work.nPicWidth} * 40 / 8);
    work.MaxRealX = static_cast<std::int32_t>(GridDots(widthMm, widthCorrection));
    work.MaxRealY = static_cast<std::int32_t>(GridDots(heightMm, heightCorrection));
    const std::size_t gridWidth = static_cast<std::size_t>(work.MaxRealX);
    const std::size_t gridHeight = static_cast<std::size_t>(work.MaxRealY);

    std::vector<std::int32_t> columns, rows;
    try {
        if (gridHeight > std::numeric_limits<std::size_t>::max() / gridWidth) throw std::bad_alloc();
        work.Buf2.reserve(gridWidth * gridHeight);
        AdviseLargePages(work.Buf2.data(), work.Buf2.capacity());
        work.Buf2.assign(gridWidth * gridHeight, 0);
        columns = ResampleAxis(work.nPicWidth5, work.MaxRealX);
        rows = ResampleAxis(work.nPicHeight5, work.MaxRealY);
    } catch (const std::exception&) {
        work.Buf1 = ByteBuffer();
        work.Buf2 = ByteBuffer();
        prompts.error(kNoMemoryGrid);
        return false;
    }

    // Dots no source reaches lie only at the end of an axis: they keep tone 0.
    std::size_t reached = 0;
    for (std::int32_t& column : columns) {
        if (column < 0) break;
        column /= 5;
        ++reached;
    }
    const std::uint8_t* tones = work.Buf1.data();
    std::uint8_t* grid = work.Buf2.data();
    const std::uint8_t* previousRow = nullptr;
    std::int32_t previousPixelRow = -1;
    for (std::size_t u = 0; u < gridHeight; ++u) {
        if (rows[u] < 0) break;
        const std::int32_t pixelRow = rows[u] / 5;
        std::uint8_t* row = grid + u * gridWidth;
        if (pixelRow == previousPixelRow) {
            std::memcpy(row, previousRow, reached);
        } else {
            const std::uint8_t* source = tones + static_cast<std::size_t>(pixelRow) * width;
            for (std::size_t v = 0; v < reached; ++v) row[v] = source[columns[v]];
        }
        previousRow = row;
        previousPixelRow = pixelRow;
    }

    work.Buf1 = std::move(work.Buf2);
    work.Buf2 = ByteBuffer();
    return true;
}

}  // namespace melotir
