#pragma once
// The engraving size of a picture in millimetres: the size proposed when a
// picture is opened, the size fields' input rule, the proportions, and the
// fitting of the picture into the view.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "picture/bitmap_writer.h"

namespace melotir {

inline constexpr std::int32_t kLargestProposedMm = 999;
inline constexpr std::int32_t kLargestSizeMm = 1500;

struct PictureRatios {
    float heightPerWidth = 0.0f;
    float widthPerHeight = 0.0f;
};

PictureRatios RatiosOfPicture(std::int32_t pixelHeight, std::int32_t pixelWidth);

struct SizeMm {
    std::int32_t height = 0;
    std::int32_t width = 0;
};

// One millimetre per pixel, the longer side brought down to 999 mm with the
// other following the picture's proportions.
SizeMm ProposeSize(std::int32_t pixelHeight, std::int32_t pixelWidth, const PictureRatios& ratios);

// Where the size proposed for a picture just opened comes from.
enum class SizeSource { Pixels, Record, Remembered };

struct SizeProposal {
    SizeMm size;
    SizeSource source = SizeSource::Pixels;
    // Not empty: what the operator must be told (Russian): the picture was
    // prepared for another motion correction than the machine's.
    std::string notice;
};

// The size proposed for a picture of pixelHeight x pixelWidth just opened:
// the size remembered for it in the history (when opened from there and its
// pixels are still those), else the plate the file records, else one
// millimetre per pixel (ProposeSize). `widthCorrection` and
// `heightCorrection` are the machine's (1000 + c).
SizeProposal ProposeOpenedPictureSize(std::int32_t pixelHeight, std::int32_t pixelWidth,
                                      const std::optional<PlateRecord>& record,
                                      const std::optional<SizeMm>& remembered, std::int32_t widthCorrection,
                                      std::int32_t heightCorrection);

// The notice for a picture prepared for `record`'s correction opened on a
// machine with another one.
std::string CorrectionDiffersText(const PlateRecord& record, std::int32_t widthCorrection,
                                  std::int32_t heightCorrection);

// The other side of a kept proportion, truncated.
std::int32_t WidthForHeight(std::int32_t heightMm, float widthPerHeight);
std::int32_t HeightForWidth(std::int32_t widthMm, float heightPerWidth);

// A size field's whole text as millimetres: digits only, 0..1500.
std::optional<std::int32_t> ParseSizeField(std::string_view text);

// Whether a typed character may reach a size field: digits and Backspace.
bool IsSizeFieldCharacter(char32_t character);

struct ViewSize {
    int width = 0;
    int height = 0;
};

// The view for a picture area of `areaWidth` x `areaHeight`: the full width
// less a one-pixel margin each side, unless the height then does not fit.
ViewSize FitViewSize(int areaWidth, int areaHeight, const PictureRatios& ratios);

// The view is refitted on resizing only once a picture is shown and while the
// area is at least 10 x 10 pixels.
bool ShouldRefitView(bool pictureShown, int areaWidth, int areaHeight);

}  // namespace melotir
