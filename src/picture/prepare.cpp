/*
 * Turns a photo into a picture of tone numbers. The settings are checked first, since the later
 * steps rely on a crop inside the photo and sane ranges; then the tone curve is planned and rows
 * are pulled, one at a time, through framing, resizing and an optional tone stage into the
 * dithering reducer. Long Floyd-Steinberg results go through several such row streams at once.
 * Results are built in local objects and moved to the caller at the end, so a stop or a lack of
 * memory leaves the caller's picture as it was.
 */
#include "picture/prepare.h"

#include <algorithm>
#include <array>
#include <memory>
#include <cmath>
#include <new>
#include <utility>

#include "picture/dither.h"
#include "picture/picture_file.h"
#include "picture/prepare_rows.h"

namespace melotir {

namespace {

// Rows between two calls of the progress function.
constexpr std::int32_t kProgressRows = 32;

constexpr const char* kNoMemory = "не хватает памяти для подготовки изображения";

std::string number(long long n) { return std::to_string(n); }

// "40 000 000": large numbers in groups of three, as the operator reads them.
std::string grouped(long long n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever the digits still to come are a multiple of three. For 40000000,
        // eight digits, that is before index 2 (six left) and index 5 (three left).
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
        out += digits[i];
    }
    return out;
}

PixelRect wholeOf(std::int32_t width, std::int32_t height) { return {0, 0, width, height}; }

// What the tone steps come to for one preparation: the curve the reducer
// applies, and the stage before it when sharpening or fading (the reducer
// then takes the stage's grays as they are).
struct TonePlan {
    std::vector<std::uint16_t> curve;        // for the stage, or for the reducer
    std::vector<std::uint16_t> identity;     // the reducer's curve behind a stage
    bool staged = false;
    std::uint16_t fadeLevel = 0;

    TonePlan(const SourceImage& source, const PrepareSettings& s, const ToneLevels& levels) {
        std::uint16_t low = 0, high = 65535;
        // The return value can be dropped: when there is nothing to stretch, low and high are the
        // full range, either set so by the call or still as initialised above.
        if (s.autoLevels) AutoLevelGrays(source, s, low, high);
        curve = MakeToneCurve(s, low, high);
        staged = s.sharpen > 0 || s.fade != Fade::None;
        fadeLevel = levels[0];
        // The stage already applies the curve, so the reducer gets a table that maps each of the
        // 65536 grays to itself. Giving it the curve again would apply the tone steps twice.
        if (staged) {
            identity.resize(65536);
            for (std::size_t i = 0; i < identity.size(); ++i) identity[i] = static_cast<std::uint16_t>(i);
        }
    }
    const std::vector<std::uint16_t>& reducerCurve() const { return staged ? identity : curve; }
};

// The rows of the result as one stream: the frame, resized when asked, and
// through the tone stage when the plan has one.
struct ResultRows {
    // Members are built in the order the rows flow, the frame first, since the resizer takes the
    // frame and the stage takes whichever of the two comes last. The margins are given for the
    // unturned crop and have to be turned and mirrored along with it before the resizer can use
    // them.
    ResultRows(const SourceImage& source, const PrepareSettings& settings, PixelSize size, const TonePlan& plan)
        : frame(source, settings.crop.value_or(wholeOf(source.width, source.height)), settings.rotate,
                settings.mirror) {
        // Margins come only with a crop (CheckPrepareSettings).
        const CropMargins margins = FrameMargins(settings.cropMargins, settings.rotate, settings.mirror);
        // Margins force a resize even when the size is unchanged, because the crop's true edges
        // then fall inside pixels and the rows can't be passed on one to one.
        if (size.width != frame.width() || size.height != frame.height() || margins.any())
            resampled.emplace(frame, size.width, size.height, ShrinkFilter::Lanczos3, margins);
        // The stage sits behind the resize, so the sharpening radius and the fade are measured in
        // pixels of the result, not of the photo.
        if (plan.staged)
            stage.emplace(resizedRows(), plan.curve, settings.sharpen, settings.sharpenRadius, settings.fade,
                          settings.feather, plan.fadeLevel);
    }
    RowSource& resizedRows() { return resampled ? static_cast<RowSource&>(*resampled) : frame; }
    RowSource& rows() { return stage ? static_cast<RowSource&>(*stage) : resizedRows(); }
    FrameRows frame;
    std::optional<ResampledRows> resampled;
    std::optional<ToneStageRows> stage;
};

// Floyd-Steinberg in bands worked side by side (see BandedFloydSteinberg):
// worth it from this many rows of the result on.
constexpr std::int32_t kRunInRows = 16;
constexpr std::int32_t kBandedFrom = 16 * kRunInRows;

// Fills out.tones, which must already have its full size, and returns false as soon as the
// progress function asks to stop. The height is split into bands, one per lane, and the lanes
// advance together by one row per step.
bool runBanded(const SourceImage& source, const PrepareSettings& settings, const ToneLevels& levels,
               const TonePlan& plan, PreparedPicture& out, const PrepareProgress& progress) {
    constexpr int K = BandedFloydSteinberg::kLanes;
    const std::int32_t width = out.width, height = out.height;
    // Every lane works through the same number of rows, the run-in included:
    // lane b starts at begin[b] and writes from first[b] to first[b + 1].
    const std::int32_t steps = (height + (K - 1) * kRunInRows + K - 1) / K;
    // If kLanes were 4, a height of 1000 would give steps = (1000 + 48 + 3) / 4 = 262, bands
    // starting at 0, 262, 508 and 754, and lanes starting to read at 0, 246, 492 and 738. The last
    // lane then ends at 738 + 262 = 1000. Lane 0 has no run-in, as there is nothing above it.
    std::array<std::int32_t, K + 1> first{};
    std::array<std::int32_t, K> begin{};
    for (int b = 0; b < K; ++b) {
        first[static_cast<std::size_t>(b)] = b == 0 ? 0 : b * steps - (b - 1) * kRunInRows;
        begin[static_cast<std::size_t>(b)] = b == 0 ? 0 : first[static_cast<std::size_t>(b)] - kRunInRows;
    }
    // The end of the last band is the height itself, not the formula's value: steps is rounded up,
    // so that lane may finish a few rows before the others.
    first[K] = height;
    std::vector<std::unique_ptr<ResultRows>> streams;
    for (int b = 0; b < K; ++b) {
        // Lanes read different rows at the same time, so each needs a stream with its own
        // position, moved to the lane's first run-in row.
        streams.push_back(std::make_unique<ResultRows>(source, settings, PixelSize{width, height}, plan));
        streams.back()->rows().seek(begin[static_cast<std::size_t>(b)]);
    }
    BandedFloydSteinberg reducer(levels, plan.reducerCurve(), width);
    for (std::int32_t i = 0; i < steps; ++i) {
        // One step advances K rows, so the interval is divided by K to report about every
        // kProgressRows rows. Run-in rows are counted in i * K too, which is why the figure is
        // capped at the height.
        if (progress && i % (kProgressRows / K) == 0 && !progress(std::min(height, i * K), height)) return false;
        std::array<std::uint8_t*, K> tones{};
        for (std::size_t b = 0; b < K; ++b) {
            const std::int32_t row = begin[b] + i;
            std::uint16_t* grays = reducer.grays(static_cast<int>(b));
            // Reading has to stop here, since the last lane's stream may have no rows left. The
            // reducer still takes a row for every lane in each step, so the lane gets black, and
            // its entry in tones stays null so that nothing is written.
            if (row >= first[b + 1]) {  // this band is done: the lane idles on black
                std::fill(grays, grays + width, std::uint16_t{0});
                continue;
            }
            streams[b]->rows().readRow(grays);
            // Run-in rows settle the errors only.
            if (row >= first[b])
                tones[b] = out.tones.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width);
        }
        reducer.reduceRows(tones);
    }
    return !progress || progress(height, height);
}

// The one-stream counterpart of runBanded, for any dither. The progress function is asked before
// rows 0, 32, 64 and so on and once more at the end; a refusal at that last call also counts as a
// stop, although the rows are all done.
bool runRows(RowSource& rows, ToneReducer& reducer, PreparedPicture& out,
             const PrepareProgress& progress) {
    const std::int32_t width = rows.width(), height = rows.height();
    std::vector<std::uint16_t> line(static_cast<std::size_t>(width));
    for (std::int32_t y = 0; y < height; ++y) {
        if (progress && y % kProgressRows == 0 && !progress(y, height)) return false;
        rows.readRow(line.data());
        reducer.reduceRow(line.data(),
                          out.tones.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
    }
    return !progress || progress(height, height);
}

// Both directions of the lookup use this table, so a new dither needs just one entry here. Without
// it, DitherName would answer "none" and DitherOfName would refuse the name.
constexpr std::pair<Dither, const char*> kDitherNames[] = {
    {Dither::None, "none"},
    {Dither::FloydSteinberg, "floyd-steinberg"},
    {Dither::Atkinson, "atkinson"},
    {Dither::Ordered, "ordered"},
    {Dither::Stucki, "stucki"},
    {Dither::Jarvis, "jarvis"},
};

constexpr std::pair<Fade, const char*> kFadeNames[] = {
    {Fade::None, "none"},
    {Fade::Oval, "oval"},
    {Fade::Rect, "rect"},
};

// Pixels the fade leaves nothing of are tone 0 whatever the dither carried
// into them: the border is bare stone.
void clearFaded(const PrepareSettings& s, PreparedPicture& out) {
    // Without a fade there is no mask, and the dithered tones stay as they are.
    if (s.fade == Fade::None) return;
    std::vector<float> mask(static_cast<std::size_t>(out.width));
    for (std::int32_t y = 0; y < out.height; ++y) {
        // The mask is computed at the size of the result, one row at a time, so a single row
        // buffer is enough. Pixels with even a little of the picture left keep their dithered
        // tone.
        FadeMaskRow(s.fade, s.feather, out.width, out.height, y, mask.data());
        std::uint8_t* row = out.tones.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width);
        for (std::int32_t x = 0; x < out.width; ++x)
            if (mask[static_cast<std::size_t>(x)] <= 0.0f) row[x] = 0;
    }
}

}  // namespace

const char* DitherName(Dither dither) {
    for (const auto& [d, name] : kDitherNames)
        if (d == dither) return name;
    return "none";
}

const char* FadeName(Fade fade) {
    for (const auto& [f, name] : kFadeNames)
        if (f == fade) return name;
    return "none";
}

// Names must match exactly, case included. For an unknown name, fade is left untouched.
bool FadeOfName(const std::string& name, Fade& fade) {
    for (const auto& [f, known] : kFadeNames) {
        if (name == known) {
            fade = f;
            return true;
        }
    }
    return false;
}

// Builds a histogram of the crop's grays and reads the two clip percentiles from it. Rotation and
// mirroring are left out because they move pixels without changing how many there are of each
// gray. True means low < high; false means there is nothing to stretch.
bool AutoLevelGrays(const SourceImage& source, const PrepareSettings& settings, std::uint16_t& low,
                    std::uint16_t& high) {
    const AutoLevels clip = settings.autoLevels.value_or(AutoLevels{});
    const PixelRect crop = settings.crop.value_or(wholeOf(source.width, source.height));
    if (crop.width <= 0 || crop.height <= 0) return false;
    // A few million pixels, spread evenly over the crop, tell the percentiles
    // as well as all of them.
    constexpr long long kSampled = 4LL * 1000 * 1000;
    const long long pixels = static_cast<long long>(crop.width) * crop.height;
    // A crop of 200 million pixels gives sqrt(50) = 7.07, so every 7th pixel of every 7th row is
    // read, about 4.1 million. Rounding down keeps the step at 1 for crops below 16 million
    // pixels, which are read in full.
    const auto step = static_cast<std::int32_t>(std::max(1.0, std::floor(std::sqrt(static_cast<double>(pixels) / kSampled))));
    std::vector<std::uint32_t> counts(65536, 0);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(crop.width));
    std::uint64_t total = 0;
    for (std::int32_t y = 0; y < crop.height; y += step) {
        // A frame of one row for each sampled row lets the loop jump over the rows between, while
        // the grays are made by the same code as in the preparation itself.
        FrameRows row(source, {crop.x, crop.y + y, crop.width, 1}, 0, false);
        row.readRow(line.data());
        for (std::int32_t x = 0; x < crop.width; x += step) {
            ++counts[line[static_cast<std::size_t>(x)]];
            ++total;
        }
    }
    if (total == 0) return false;
    // Gives the lowest gray at which the running count reaches the wanted share: with 1000 samples
    // and 0.5 percent, the gray of the 5th darkest. The test seen > 0 matters for 0 percent, where
    // gray 0 would otherwise be taken even if no pixel has it.
    const auto at = [&](double percent) {
        const double wanted = std::clamp(percent, 0.0, 100.0) / 100.0 * static_cast<double>(total);
        std::uint64_t seen = 0;
        for (std::size_t g = 0; g < counts.size(); ++g) {
            seen += counts[g];
            if (static_cast<double>(seen) >= wanted && seen > 0) return static_cast<std::uint16_t>(g);
        }
        return std::uint16_t{65535};
    };
    low = at(clip.low);
    high = at(clip.high);
    // Both percentiles can land on one gray, and stretching between them would leave a range of
    // zero width. The full range is handed back instead, so callers may use low and high without
    // looking at the result.
    if (high <= low) {  // a flat photo: nothing to stretch
        low = 0;
        high = 65535;
        return false;
    }
    return true;
}

bool DitherOfName(const std::string& name, Dither& dither) {
    for (const auto& [d, known] : kDitherNames) {
        if (name == known) {
            dither = d;
            return true;
        }
    }
    return false;
}

// The lowest byte of the colour is red, then green, then blue: 0x0000FF is pure red. The colour is
// sent through FrameRows as a picture of one pixel, so that reference colours and photo pixels
// become gray by the same rule and can be compared.
std::uint16_t GrayOfColour(std::uint32_t colour) {
    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(colour & 0xFF),
                                 static_cast<std::uint8_t>((colour >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((colour >> 16) & 0xFF)};
    const SourceImage one{1, 1, rgb, 3, PixelLayout::Rgb8};
    FrameRows rows(one, wholeOf(1, 1), 0, false);
    std::uint16_t gray = 0;
    rows.readRow(&gray);
    return gray;
}

// Levels keep the palette's order, so level i belongs to tone i; nothing is sorted here.
ToneLevels ToneLevelsOf(const GrayPalette& palette) {
    ToneLevels levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] = GrayOfColour(palette[i]);
    return levels;
}

PixelSize PreparedSize(const PrepareSettings& settings, std::int32_t sourceWidth,
                       std::int32_t sourceHeight) {
    // A size that was asked for is taken as the size after turning. Otherwise the size is that of
    // the turned crop, so a 300 x 200 crop turned by 90 degrees gives 200 x 300.
    if (settings.size) return *settings.size;
    const PixelRect crop = settings.crop.value_or(wholeOf(sourceWidth, sourceHeight));
    const FrameMap map{crop.width, crop.height, settings.rotate, settings.mirror};
    return {map.frameWidth(), map.frameHeight()};
}

// Stops at the first rule broken and puts its message in reason; on success reason is not touched.
// The crop is checked before the margins because their test relies on its width and height.
bool CheckPrepareSettings(const PrepareSettings& s, std::int32_t sourceWidth,
                          std::int32_t sourceHeight, std::string& reason) {
    const std::string limit = "наибольший допустимый — " + grouped(kMaxPicturePixels) + " точек";
    if (sourceWidth <= 0 || sourceHeight <= 0) {
        reason = "изображение пустое";
        return false;
    }
    // The product is taken in 64 bits: 50000 x 50000 is 2.5 billion and would overflow a 32-bit
    // integer, letting a huge photo slip past the limit.
    if (static_cast<long long>(sourceWidth) * sourceHeight > kMaxPhotoPixels) {
        reason = PictureTooLargeText(sourceWidth, sourceHeight) + ", наибольший допустимый — " +
                 grouped(kMaxPhotoPixels) + " точек";
        return false;
    }
    if (s.crop) {
        const PixelRect& c = *s.crop;
        if (c.width <= 0 || c.height <= 0) {
            reason = "рамка кадрирования пуста";
            return false;
        }
        // The sums are widened for the same reason. A crop may touch the far edge: x 900 with
        // width 100 fits a photo 1000 wide.
        if (c.x < 0 || c.y < 0 || static_cast<long long>(c.x) + c.width > sourceWidth ||
            static_cast<long long>(c.y) + c.height > sourceHeight) {
            reason = "рамка кадрирования " + number(c.x) + "," + number(c.y) + " " +
                     number(c.width) + " x " + number(c.height) +
                     " выходит за пределы изображения (" + number(sourceWidth) + " x " +
                     number(sourceHeight) + " точек)";
            return false;
        }
    }
    const CropMargins& m = s.cropMargins;
    if (m.any()) {
        const auto fraction = [](double v) { return v >= 0 && v < 1; };
        // Each margin is below 1, so the sums can reach the crop's size only when it is one pixel
        // across or down: margins of 0.6 and 0.5 on one pixel would leave nothing between the
        // edges.
        if (!s.crop || !fraction(m.left) || !fraction(m.top) || !fraction(m.right) || !fraction(m.bottom) ||
            m.left + m.right >= s.crop->width || m.top + m.bottom >= s.crop->height) {
            reason = "края рамки кадрирования заданы неверно";
            return false;
        }
    }
    if (s.rotate != 0 && s.rotate != 90 && s.rotate != 180 && s.rotate != 270) {
        reason = "поворот возможен только на 0, 90, 180 или 270 градусов";
        return false;
    }
    if (s.black < 0 || s.white > 255 || s.black >= s.white) {
        reason = "уровни: нужны чёрная точка меньше белой, обе от 0 до 255";
        return false;
    }
    if (s.brightness < kMinAdjustment || s.brightness > kMaxAdjustment) {
        reason = "яркость задаётся от -100 до 100";
        return false;
    }
    if (s.contrast < kMinAdjustment || s.contrast > kMaxAdjustment) {
        reason = "контрастность задаётся от -100 до 100";
        return false;
    }
    // Written as a negated range so that NaN, for which both comparisons are false, is refused.
    // The percentiles and the sharpening values below are tested the same way.
    if (!(s.gamma >= kMinGamma && s.gamma <= kMaxGamma)) {
        reason = "гамма задаётся от 0,1 до 10";
        return false;
    }
    if (s.autoLevels && !(s.autoLevels->low >= 0 && s.autoLevels->low < s.autoLevels->high &&
                          s.autoLevels->high <= 100)) {
        reason = "автоуровни: нужны доли от 0 до 100 %, нижняя меньше верхней";
        return false;
    }
    if (!(s.sharpen >= 0 && s.sharpen <= kMaxSharpen)) {
        reason = "резкость задаётся от 0 до 5";
        return false;
    }
    if (!(s.sharpenRadius >= kMinSharpenRadius && s.sharpenRadius <= kMaxSharpenRadius)) {
        reason = "радиус резкости задаётся от 0,3 до 10 точек";
        return false;
    }
    if (s.feather < 0 || s.feather > kMaxFeather) {
        reason = "край виньетки задаётся от 0 до 50 % меньшей стороны";
        return false;
    }
    if (s.size) {
        if (s.size->width <= 0 || s.size->height <= 0) {
            reason = "размер результата должен быть не меньше 1 x 1 точки";
            return false;
        }
        if (static_cast<long long>(s.size->width) * s.size->height > kMaxPicturePixels) {
            reason = "размер результата " + number(s.size->width) + " x " +
                     number(s.size->height) + " точек слишком велик, " + limit;
            return false;
        }
    }
    return true;
}

// Steps depend on one another: the size sets the buffer, the plan is shared by whichever path
// runs, and the result is handed over last. On false, reason is set and result is unchanged,
// whether the settings were wrong, progress asked to stop or memory ran out.
bool PreparePicture(const SourceImage& source, const PrepareSettings& settings,
                    const ToneLevels& levels, PreparedPicture& result, std::string& reason,
                    const PrepareProgress& progress) {
    if (!CheckPrepareSettings(settings, source.width, source.height, reason)) return false;
    try {
        const PixelSize size = PreparedSize(settings, source.width, source.height);
        PreparedPicture out;
        out.width = size.width;
        out.height = size.height;
        out.tones.resize(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
        bool done = false;
        const TonePlan plan(source, settings, levels);
        // Bands pay for their run-in rows with extra work, so shorter results take the plain path,
        // as do the other dithers at any height.
        if (settings.dither == Dither::FloydSteinberg && size.height >= kBandedFrom) {
            done = runBanded(source, settings, levels, plan, out, progress);
        } else {
            ResultRows rows(source, settings, size, plan);
            ToneReducer reducer(levels, plan.reducerCurve(), settings.dither, size.width);
            done = runRows(rows.rows(), reducer, out, progress);
        }
        if (!done) {
            reason = kPreparationStopped;
            return false;
        }
        // This has to come before the histogram, or pixels cleared to tone 0 would be counted
        // under the tones the dither gave them.
        clearFaded(settings, out);
        // Every row of the result has been written once.
        out.histogram = CountTones(out.tones.data(), out.tones.size());
        result = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        reason = kNoMemory;
        return false;
    }
}

// Makes an 8-bit gray picture that fits within maxWidth x maxHeight and keeps the proportions. The
// check with default settings serves to refuse an empty or too large source.
bool MakeGrayCopy(const SourceImage& source, std::int32_t maxWidth, std::int32_t maxHeight,
                  GrayCopy& copy, std::string& reason, const PrepareProgress& progress) {
    if (!CheckPrepareSettings(PrepareSettings{}, source.width, source.height, reason)) return false;
    // The 1.0 keeps small photos from being enlarged, and limits below 1 count as 1. A 4000 x 3000
    // photo for 800 x 800 gets min(1, 0.2, 0.267) = 0.2, so the copy is 800 x 600.
    const double scale = std::min({1.0, static_cast<double>(std::max(1, maxWidth)) / source.width,
                                   static_cast<double>(std::max(1, maxHeight)) / source.height});
    // A very long, thin photo can round to nothing on its short side: 10000 x 3 at 0.01 gives
    // 0.03, which is raised to one pixel.
    const auto width = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(source.width * scale)));
    const auto height = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(source.height * scale)));
    try {
        FrameRows frame(source, wholeOf(source.width, source.height), 0, false);
        std::optional<ResampledRows> resampled;
        RowSource* rows = &frame;
        if (width != source.width || height != source.height) {
            resampled.emplace(frame, width, height, ShrinkFilter::Area);
            rows = &*resampled;
        }
        GrayCopy out;
        out.width = width;
        out.height = height;
        out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        std::vector<std::uint16_t> line(static_cast<std::size_t>(width));
        for (std::int32_t y = 0; y < height; ++y) {
            if (progress && y % kProgressRows == 0 && !progress(y, height)) {
                reason = kPreparationStopped;
                return false;
            }
            rows->readRow(line.data());
            std::uint8_t* to = out.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
            // Rounds 16 bits to the nearest of 8, as 65535 = 255 * 257. Gray 128 gives 0, 129
            // gives 1 and 65535 gives 255, so the sum can't go past a byte.
            for (std::int32_t x = 0; x < width; ++x) to[x] = static_cast<std::uint8_t>((line[static_cast<std::size_t>(x)] + 128) / 257);
        }
        copy = std::move(out);
        return true;
    } catch (const std::bad_alloc&) {
        reason = kNoMemory;
        return false;
    }
}

namespace {

// A rectangle's two corner pixels taken through one direction of the map.
template <typename Step>
PixelRect mapCorners(const PixelRect& rect, Step step) {
    // The corners are the first and last pixels inside the rectangle, which must therefore be at
    // least 1 x 1. A turn may swap their order: if (2,3) and (11,7) go to (96,2) and (92,11), the
    // minimum and the distance plus one give x 92, y 2, 5 x 10.
    std::int32_t ax = 0, ay = 0, bx = 0, by = 0;
    step(rect.x, rect.y, ax, ay);
    step(rect.x + rect.width - 1, rect.y + rect.height - 1, bx, by);
    return {std::min(ax, bx), std::min(ay, by), std::abs(bx - ax) + 1, std::abs(by - ay) + 1};
}

}  // namespace

// The whole photo stands in for the crop in the map, so the rectangle is one on the full turned
// photo, and sourceWidth and sourceHeight are the sides before turning.
PixelRect FrameRectToSource(const PixelRect& rect, int rotate, bool mirror,
                            std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const FrameMap map{sourceWidth, sourceHeight, rotate, mirror};
    return mapCorners(rect, [&](auto&&... a) { map.toCrop(a...); });
}

// The inverse of FrameRectToSource when given the same turn, mirroring and source size; here too
// the sides are those before turning.
PixelRect SourceRectToFrame(const PixelRect& rect, int rotate, bool mirror,
                            std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const FrameMap map{sourceWidth, sourceHeight, rotate, mirror};
    return mapCorners(rect, [&](auto&&... a) { map.toFrame(a...); });
}

}  // namespace melotir
