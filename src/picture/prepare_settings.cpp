/*
 * Turns plate millimetres and frame pixels into sizes and crops, and carries the preparation's
 * choices to and from one section of a settings file. The size functions are plain arithmetic and
 * answer non-positive input with a fixed value before any division. Loading starts from defaults
 * and lets a key replace one only after its check passes. Saving loads the file first and then
 * overwrites the section's keys, so key names, value names and number format must agree in both
 * directions.
 */
#include "picture/prepare_settings.h"

#include <algorithm>
#include <charconv>
#include <utility>
#include <cmath>

#include "common/profile_file.h"
#include "engine/first_pass.h"
#include "picture/picture_file.h"

namespace melotir {

namespace {

// A whole number from the file when it lies in [low, high]; else `fallback`.
int intIn(const ProfileFile& ini, const char* key, int low, int high, int fallback) {
    const int v = ini.readInt(kPrepareSection, key, fallback);
    // Out-of-range values are not clamped: Black = 300 gives the default, not 254. The fallback
    // may itself lie outside the range, as the 0 for Width does to mark "not given".
    return v >= low && v <= high ? v : fallback;
}

bool flag(const ProfileFile& ini, const char* key, bool fallback) {
    return ini.readInt(kPrepareSection, key, fallback ? 1 : 0) != 0;
}

constexpr int kMaxPlateMm = 1500;

// Read in both directions: renaming an entry makes files saved under the old name load with the
// default sizing.
constexpr std::pair<ResultSizing, const char*> kSizingNames[] = {
    {ResultSizing::Frame, "frame"}, {ResultSizing::Plate, "plate"}, {ResultSizing::Typed, "typed"}};

}  // namespace

PixelSize PlateFitSize(int plateWidthMm, int plateHeightMm, PixelSize frame) {
    if (frame.width <= 0 || frame.height <= 0 || plateWidthMm <= 0 || plateHeightMm <= 0) return {1, 1};
    // The smaller scale lets both sides fit. A 300 x 400 mm plate holds 1500 x 2000 dots, so a
    // 3000 x 2000 frame gets min(0.5, 1.0) and becomes 1500 x 1000.
    const double scale = std::min(static_cast<double>(plateWidthMm) * kDotsPerMm / frame.width,
                                  static_cast<double>(plateHeightMm) * kDotsPerMm / frame.height);
    // A very thin frame can round to nothing: 10000 x 1 on that plate scales by 0.15, and the
    // height 0 is raised to 1.
    return {std::max(1, static_cast<int>(std::lround(frame.width * scale))),
            std::max(1, static_cast<int>(std::lround(frame.height * scale)))};
}

PixelSize PlateGrid(int plateWidthMm, int plateHeightMm, int widthCorrection, int heightCorrection) {
    if (plateWidthMm <= 0 || plateHeightMm <= 0 || widthCorrection <= 0 || heightCorrection <= 0) return {};
    const std::int64_t w = GridDots(plateWidthMm, widthCorrection);
    const std::int64_t h = GridDots(plateHeightMm, heightCorrection);
    // The range is checked in 64 bits, before the casts below narrow the values.
    if (w <= 0 || h <= 0 || w > (1 << 30) || h > (1 << 30)) return {};
    return {static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)};
}

PixelRect PlateShapedCrop(PixelSize frame, int plateWidthMm, int plateHeightMm) {
    if (frame.width <= 0 || frame.height <= 0 || plateWidthMm <= 0 || plateHeightMm <= 0)
        return {0, 0, std::max(frame.width, 0), std::max(frame.height, 0)};
    const double shape = static_cast<double>(plateWidthMm) / plateHeightMm;
    std::int32_t w = frame.width;
    // Tries the full width first and falls back to the full height. For a 4000 x 3000 frame and a
    // 300 x 400 plate the height would be 5333, so it becomes 3000 and the width 2250, placed at x
    // = 875.
    auto h = static_cast<std::int32_t>(std::lround(w / shape));
    if (h > frame.height) {
        h = frame.height;
        w = static_cast<std::int32_t>(std::lround(h * shape));
    }
    // Rounding can reach 0: a frame one pixel wide under a 400 x 100 plate gives a height of
    // lround(0.25).
    w = std::clamp(w, 1, frame.width);
    h = std::clamp(h, 1, frame.height);
    return {(frame.width - w) / 2, (frame.height - h) / 2, w, h};
}

bool HasPlateShape(PixelSize frame, int plateWidthMm, int plateHeightMm, double tolerance) {
    if (frame.width <= 0 || frame.height <= 0 || plateWidthMm <= 0 || plateHeightMm <= 0) return false;
    // Dividing one proportion by the other makes the deviation relative, whatever the sizes. 3000
    // x 4050 against 300 x 400 gives about 0.988, which a tolerance of 0.01 refuses.
    const double ratio = (static_cast<double>(frame.width) / frame.height) /
                         (static_cast<double>(plateWidthMm) / plateHeightMm);
    return std::abs(ratio - 1.0) <= tolerance;
}

bool ParseDecimal(const std::string& text, double& value) {
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (*begin == '+') ++begin;  // from_chars takes only a minus
    double parsed = 0;
    const auto [stop, error] = std::from_chars(begin, end, parsed, std::chars_format::fixed);
    // The whole text must be used up, so "2,5" and "1e3" fail. from_chars also accepts "inf" and
    // "nan", hence the finite check. On failure `value` keeps what it held.
    if (error != std::errc{} || stop != end || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// Two decimals are kept, so 1.256 comes back from the file as 1.26. A number too long for the
// buffer becomes "1.00".
std::string DecimalText(double value) {
    char buffer[32];
    const auto [stop, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                             std::chars_format::fixed, 2);
    if (error != std::errc{}) return "1.00";
    return std::string(buffer, stop);
}

bool LoadPrepareChoices(const std::string& path, PrepareChoices& choices) {
    ProfileFile ini(path);
    if (!ini.load()) return false;
    const PrepareChoices defaults;
    // Filled apart from `choices`, which is assigned once at the end.
    PrepareChoices read;
    PrepareSettings& s = read.settings;
    s.black = intIn(ini, "Black", 0, 254, defaults.settings.black);
    s.white = intIn(ini, "White", 1, 255, defaults.settings.white);
    // Each value can be in range and the pair still be reversed, as with Black 200 and White 100.
    // Both then return to their defaults, which belong together.
    if (s.black >= s.white) {
        s.black = defaults.settings.black;
        s.white = defaults.settings.white;
    }
    s.brightness = intIn(ini, "Brightness", kMinAdjustment, kMaxAdjustment, 0);
    s.contrast = intIn(ini, "Contrast", kMinAdjustment, kMaxAdjustment, 0);
    double gamma = 1.0;
    // A missing key reads as empty text, which ParseDecimal refuses, so the default stays.
    if (ParseDecimal(ini.readString(kPrepareSection, "Gamma", ""), gamma) && gamma >= kMinGamma &&
        gamma <= kMaxGamma)
        s.gamma = gamma;
    s.invert = flag(ini, "Invert", false);
    s.mirror = flag(ini, "Mirror", false);
    // The file holds only whether automatic levels are on; their details come back as a default
    // AutoLevels.
    if (flag(ini, "AutoLevels", false)) s.autoLevels = AutoLevels{};
    double amount = 0, radius = 1;
    if (ParseDecimal(ini.readString(kPrepareSection, "Sharpen", ""), amount) && amount >= 0 && amount <= kMaxSharpen)
        s.sharpen = amount;
    if (ParseDecimal(ini.readString(kPrepareSection, "SharpenRadius", ""), radius) && radius >= kMinSharpenRadius &&
        radius <= kMaxSharpenRadius)
        s.sharpenRadius = radius;
    Fade fade = Fade::None;
    if (FadeOfName(ini.readString(kPrepareSection, "Fade", ""), fade)) s.fade = fade;
    s.feather = intIn(ini, "Feather", 0, kMaxFeather, defaults.settings.feather);
    Dither dither = defaults.settings.dither;
    if (DitherOfName(ini.readString(kPrepareSection, "Dither", ""), dither)) s.dither = dither;
    const std::string sizing = ini.readString(kPrepareSection, "Sizing", "");
    for (const auto& [value, name] : kSizingNames)
        if (sizing == name) read.sizing = value;
    if (flag(ini, "Resize", false)) {
        const int width = intIn(ini, "Width", 1, 1 << 30, 0);
        const int height = intIn(ini, "Height", 1, 1 << 30, 0);
        // Each side may be up to 2^30, so the product needs 64 bits. If either side is missing or
        // the area too large, no size is set at all.
        if (width > 0 && height > 0 && static_cast<long long>(width) * height <= kMaxPicturePixels)
            s.size = PixelSize{width, height};
    }
    read.plateWidthMm = intIn(ini, "PlateWidth", 1, kMaxPlateMm, defaults.plateWidthMm);
    read.plateHeightMm = intIn(ini, "PlateHeight", 1, kMaxPlateMm, defaults.plateHeightMm);
    read.plateShape = flag(ini, "PlateShape", false);
    read.photoFolder = ini.readString(kPrepareSection, "PhotoFolder", "");
    choices = read;
    return true;
}

bool SavePrepareChoices(const std::string& path, const PrepareChoices& choices) {
    ProfileFile ini(path);
    // Loading before writing is what keeps the other keys; if it fails, nothing is saved.
    if (!ini.load()) return false;
    const PrepareSettings& s = choices.settings;
    ini.writeInt(kPrepareSection, "Black", s.black);
    ini.writeInt(kPrepareSection, "White", s.white);
    ini.writeInt(kPrepareSection, "Brightness", s.brightness);
    ini.writeInt(kPrepareSection, "Contrast", s.contrast);
    ini.writeString(kPrepareSection, "Gamma", DecimalText(s.gamma));
    ini.writeInt(kPrepareSection, "Invert", s.invert ? 1 : 0);
    ini.writeInt(kPrepareSection, "Mirror", s.mirror ? 1 : 0);
    ini.writeInt(kPrepareSection, "AutoLevels", s.autoLevels ? 1 : 0);
    ini.writeString(kPrepareSection, "Sharpen", DecimalText(s.sharpen));
    ini.writeString(kPrepareSection, "SharpenRadius", DecimalText(s.sharpenRadius));
    ini.writeString(kPrepareSection, "Fade", FadeName(s.fade));
    ini.writeInt(kPrepareSection, "Feather", s.feather);
    ini.writeString(kPrepareSection, "Dither", DitherName(s.dither));
    for (const auto& [value, name] : kSizingNames)
        if (choices.sizing == value) ini.writeString(kPrepareSection, "Sizing", name);
    // Without a size, Width and Height are not written; values left from earlier do no harm
    // because the loader looks at them only when Resize is set.
    ini.writeInt(kPrepareSection, "Resize", s.size ? 1 : 0);
    if (s.size) {
        ini.writeInt(kPrepareSection, "Width", s.size->width);
        ini.writeInt(kPrepareSection, "Height", s.size->height);
    }
    ini.writeInt(kPrepareSection, "PlateWidth", choices.plateWidthMm);
    ini.writeInt(kPrepareSection, "PlateHeight", choices.plateHeightMm);
    ini.writeInt(kPrepareSection, "PlateShape", choices.plateShape ? 1 : 0);
    ini.writeString(kPrepareSection, "PhotoFolder", choices.photoFolder);
    return ini.save();
}

}  // namespace melotir
