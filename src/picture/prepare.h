#pragma once
// Picture preparation: from a photo in memory to a picture in the sixteen
// engraving tones. The steps run in a fixed order: crop, rotate, mirror,
// resize (optional), automatic levels, levels, brightness, contrast, gamma,
// invert, sharpening, the fade to bare stone, and the reduction to the
// sixteen tones by nearest tone or by a dither. The photo's own orientation
// mark is applied by whoever decoded it.
//
// The work streams row by row: besides the result (one byte per pixel) it
// holds a few rows, so a 24-megapixel photo needs little more memory than
// the photo itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/tone_bounds.h"

namespace melotir {

// How the pixels of a source image lie in memory. Multi-byte channels are in
// the machine's own byte order.
enum class PixelLayout {
    Gray8,   // one byte per pixel
    Gray16,  // one 16-bit value per pixel
    Rgb8,    // bytes R, G, B
    Rgba8,   // bytes R, G, B, A (A not premultiplied)
    Bgrx8,   // bytes B, G, R, unused
    Bgra8,   // bytes B, G, R, A (A not premultiplied)
    Rgba16,  // 16-bit R, G, B, A (A not premultiplied)
};

// A photo in memory, read only. Transparent parts become the background:
// black, tone 0, which is never engraved.
struct SourceImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    const void* pixels = nullptr;
    std::ptrdiff_t stride = 0;  // bytes from one row to the next
    PixelLayout layout = PixelLayout::Gray8;
};

enum class Dither { None, FloydSteinberg, Atkinson, Ordered, Stucki, Jarvis };

// The fade to tone 0 (bare stone, never engraved) outside a shape inscribed
// in the picture: an ellipse, or a rectangle with rounded corners (their
// radius a fifth of the smaller side).
enum class Fade { None, Oval, Rect };

// The names of the dithers on the command line and in the settings file:
// "none", "floyd-steinberg", "atkinson", "ordered", "stucki", "jarvis".
const char* DitherName(Dither dither);
bool DitherOfName(const std::string& name, Dither& dither);

// The names of the fades: "none", "oval", "rect".
const char* FadeName(Fade fade);
bool FadeOfName(const std::string& name, Fade& fade);

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

inline constexpr int kMinAdjustment = -100;
inline constexpr int kMaxAdjustment = 100;
inline constexpr double kMinGamma = 0.1;
inline constexpr double kMaxGamma = 10.0;
inline constexpr double kMaxSharpen = 5.0;        // amount: 1 adds the detail once
inline constexpr double kMinSharpenRadius = 0.3;  // in dots of the result
inline constexpr double kMaxSharpenRadius = 10.0;
inline constexpr int kMaxFeather = 50;            // % of the smaller side

// Automatic levels: the grays of the photo (inside the crop) at these
// percentiles become black and white before the levels proper.
struct AutoLevels {
    double low = 0.5;
    double high = 99.5;
    bool operator==(const AutoLevels&) const = default;
};

// How far a crop's edges lie inside its outer pixels, in fractions of a
// pixel of the photo (before rotating), each from 0 up to but not including
// 1. A crop worked out on the full-size photo and applied to one decoded
// at a smaller scale rarely falls on whole pixels: the crop is then the
// whole pixels that hold it, and these margins say where in them it begins
// and ends, so the result shows exactly the part chosen.
struct CropMargins {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool any() const { return left != 0 || top != 0 || right != 0 || bottom != 0; }
    bool operator==(const CropMargins&) const = default;
};

struct PrepareSettings {
    std::optional<PixelRect> crop;  // in the photo's pixels, before rotating; none: all of it
    CropMargins cropMargins;        // only with a crop and a size: see CropMargins
    int rotate = 0;                 // clockwise: 0, 90, 180 or 270
    bool mirror = false;            // left and right swapped, after rotating
    std::optional<PixelSize> size;  // the result's size; none: the size of the (rotated) crop
    int black = 0;                  // levels: this gray and darker become black
    int white = 255;                //         this gray and lighter become white
    int brightness = 0;             // -100 (black) .. 100 (white)
    int contrast = 0;               // -100 (flat gray) .. 100 (black and white only)
    double gamma = 1.0;             // 0.1 .. 10; above 1 lightens the middle grays
    bool invert = false;
    std::optional<AutoLevels> autoLevels;  // none: the levels alone
    double sharpen = 0.0;           // unsharp mask amount, 0 (none) .. 5
    double sharpenRadius = 1.0;     // its radius in dots of the result
    Fade fade = Fade::None;
    int feather = 10;               // the fade's soft edge, % of the smaller side
    Dither dither = Dither::FloydSteinberg;
    bool operator==(const PrepareSettings&) const = default;
};

// The gray of each of the sixteen tones on a scale of 0..65535.
using ToneLevels = std::array<std::uint16_t, 16>;

// The levels of the reference gray colours (tone i has colour palette[i]).
ToneLevels ToneLevelsOf(const GrayPalette& palette);

// The gray of a colour 0x00BBGGRR on a scale of 0..65535, weighted as the eye
// sees it; the same rule the preparation applies to every pixel.
std::uint16_t GrayOfColour(std::uint32_t colour);

struct PreparedPicture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> tones;           // 0..15, row by row from the top
    std::array<std::uint64_t, 16> histogram{};  // pixels per tone
};

// Called now and then with the rows done so far; returning false stops the
// work, which then fails with the reason kPreparationStopped.
using PrepareProgress = std::function<bool(std::int32_t rowsDone, std::int32_t rows)>;

inline constexpr const char* kPreparationStopped = "подготовка прервана";

// The size of the result for a source of `sourceWidth` x `sourceHeight`
// pixels (the settings being valid for it).
PixelSize PreparedSize(const PrepareSettings& settings, std::int32_t sourceWidth,
                       std::int32_t sourceHeight);

// Whether the settings can be applied to a source of that size. False with a
// reason for the operator (Russian) otherwise.
bool CheckPrepareSettings(const PrepareSettings& settings, std::int32_t sourceWidth,
                          std::int32_t sourceHeight, std::string& reason);

// The grays (0..65535) at the automatic levels' percentiles (the defaults
// when the settings have none) of the photo inside the crop, from an even
// sample of its pixels. False, with 0 and 65535, for a flat photo.
bool AutoLevelGrays(const SourceImage& source, const PrepareSettings& settings, std::uint16_t& low,
                    std::uint16_t& high);

// Prepares the picture. False with a reason when the settings do not fit the
// source, memory runs out, or `progress` asked to stop; `result` is then
// left as it was.
bool PreparePicture(const SourceImage& source, const PrepareSettings& settings,
                    const ToneLevels& levels, PreparedPicture& result, std::string& reason,
                    const PrepareProgress& progress = {});

// A gray copy of the whole source no larger than maxWidth x maxHeight
// (area-averaged, proportions kept; never enlarged), for working on a
// screen-sized picture. Its pixels are Gray8 rows without padding.
struct GrayCopy {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> pixels;
    SourceImage view() const {
        return {width, height, pixels.data(), width, PixelLayout::Gray8};
    }
};
bool MakeGrayCopy(const SourceImage& source, std::int32_t maxWidth, std::int32_t maxHeight,
                  GrayCopy& copy, std::string& reason, const PrepareProgress& progress = {});

// The frame is the source after rotating and mirroring, uncropped: what the
// operator sees when choosing the crop. These map a rectangle between the
// frame and the source of `sourceWidth` x `sourceHeight` pixels.
PixelRect FrameRectToSource(const PixelRect& rect, int rotate, bool mirror,
                            std::int32_t sourceWidth, std::int32_t sourceHeight);
PixelRect SourceRectToFrame(const PixelRect& rect, int rotate, bool mirror,
                            std::int32_t sourceWidth, std::int32_t sourceHeight);

}  // namespace melotir
