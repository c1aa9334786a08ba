#pragma once
// The engraving size of a picture in millimetres: the size proposed when a
// picture is opened, the size fields' input rule, the proportions, and the
// fitting of the picture into the view.

#include <cstdint>
#include <optional>
#include <string_view>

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
