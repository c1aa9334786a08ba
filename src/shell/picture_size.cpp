/*
 * Turns pixel dimensions, a plate record or a remembered size into whole millimetres, and fits a
 * picture into a view area. RatiosOfPicture supplies the two proportions; ProposeSize, the two
 * side converters and FitViewSize multiply by them and round through one shared helper, so they
 * all cut fractions toward zero. ProposeOpenedPictureSize ties the parts together for a picture
 * just opened. Nothing here keeps state: each result depends on the arguments alone.
 */
#include "shell/picture_size.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace melotir {
namespace {

// Truncation toward zero of a real product, kept inside 32 bits: a needle-thin
// picture can make the other side enormous, and that must not wrap around.
std::int32_t truncated(double value) {
    // NaN has to go first: clamp would pass it through, and casting NaN or an out-of-range double
    // to an integer is undefined. Both 32-bit limits are exact as doubles, so the clamped value
    // always fits.
    if (std::isnan(value)) return 0;
    constexpr double top = std::numeric_limits<std::int32_t>::max();
    constexpr double bottom = std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), bottom, top));
}

}  // namespace

PictureRatios RatiosOfPicture(std::int32_t pixelHeight, std::int32_t pixelWidth) {
    PictureRatios r;
    // Both ratios stay 0 for a picture without area, which avoids dividing by zero; a side later
    // derived from them comes out as 0.
    if (pixelHeight <= 0 || pixelWidth <= 0) return r;
    r.heightPerWidth = static_cast<float>(static_cast<double>(pixelHeight) / pixelWidth);
    r.widthPerHeight = static_cast<float>(static_cast<double>(pixelWidth) / pixelHeight);
    return r;
}

SizeMm ProposeSize(std::int32_t pixelHeight, std::int32_t pixelWidth, const PictureRatios& ratios) {
    SizeMm s{pixelHeight, pixelWidth};
    if (s.height > kLargestProposedMm) {
        s.height = kLargestProposedMm;
        s.width = truncated(kLargestProposedMm * static_cast<double>(ratios.widthPerHeight));
        // Capping the height is not enough for a wide picture: 1500 high and 3000 wide first gives
        // 999 x 1998, so the width is capped instead and the height becomes 499.
        if (s.width > kLargestProposedMm) {
            s.width = kLargestProposedMm;
            s.height = truncated(kLargestProposedMm * static_cast<double>(ratios.heightPerWidth));
        }
    } else if (s.width > kLargestProposedMm) {
        s.width = kLargestProposedMm;
        s.height = truncated(kLargestProposedMm * static_cast<double>(ratios.heightPerWidth));
        if (s.height > kLargestProposedMm) {
            s.height = kLargestProposedMm;
            s.width = truncated(kLargestProposedMm * static_cast<double>(ratios.widthPerHeight));
        }
    }
    return s;
}

std::string CorrectionDiffersText(const PlateRecord& record, std::int32_t widthCorrection,
                                  std::int32_t heightCorrection) {
    return "Изображение подготовлено для пластины " + std::to_string(record.widthMm) + " x " +
           std::to_string(record.heightMm) + " мм при поправке перемещения " + std::to_string(record.widthCorrection) +
           "/" + std::to_string(record.heightCorrection) + ", а у выбранного станка поправка " +
           std::to_string(widthCorrection) + "/" + std::to_string(heightCorrection) +
           ". Размер предложен по пластине, но точки гравировки не совпадут с точками изображения один к одному: "
           "для этого станка подготовьте фото заново.";
}

SizeProposal ProposeOpenedPictureSize(std::int32_t pixelHeight, std::int32_t pixelWidth,
                                      const std::optional<PlateRecord>& record,
                                      const std::optional<SizeMm>& remembered, std::int32_t widthCorrection,
                                      std::int32_t heightCorrection) {
    SizeProposal proposal;
    // Limits a stored size to 1..1500 mm on both sides. This is wider than the 999 mm cap of
    // ProposeSize, so a size of 1200 mm entered earlier is still accepted.
    const auto fits = [](const SizeMm& s) {
        return s.width > 0 && s.height > 0 && s.width <= kLargestSizeMm && s.height <= kLargestSizeMm;
    };
    // An unusable stored size is passed over rather than cut down, and the next source gets its
    // turn. SizeMm takes the height first, hence the swapped order when the record is copied.
    if (remembered && fits(*remembered)) {
        proposal.size = *remembered;
        proposal.source = SizeSource::Remembered;
    } else if (record && fits(SizeMm{record->heightMm, record->widthMm})) {
        proposal.size = SizeMm{record->heightMm, record->widthMm};
        proposal.source = SizeSource::Record;
    } else {
        proposal.size = ProposeSize(pixelHeight, pixelWidth, RatiosOfPicture(pixelHeight, pixelWidth));
    }
    // Tested apart from the choice of size, so a remembered size does not silence the notice. A
    // difference on one axis is enough.
    if (record && (record->widthCorrection != widthCorrection || record->heightCorrection != heightCorrection))
        proposal.notice = CorrectionDiffersText(*record, widthCorrection, heightCorrection);
    return proposal;
}

std::int32_t WidthForHeight(std::int32_t heightMm, float widthPerHeight) {
    // The float is widened first so that the product is formed in double; 301 mm at a ratio of 0.5
    // gives 150.
    return truncated(heightMm * static_cast<double>(widthPerHeight));
}

std::int32_t HeightForWidth(std::int32_t widthMm, float heightPerWidth) {
    return truncated(widthMm * static_cast<double>(heightPerWidth));
}

std::optional<std::int32_t> ParseSizeField(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after each digit also prevents overflow: value is at most 1500 before the next
        // step, so it never exceeds 15009. Leading zeros are accepted, "007" being 7.
        if (value > kLargestSizeMm) return std::nullopt;
    }
    return value;
}

bool IsSizeFieldCharacter(char32_t character) {
    return (character >= U'0' && character <= U'9') || character == U'\b';
}

ViewSize FitViewSize(int areaWidth, int areaHeight, const PictureRatios& ratios) {
    const int aw = areaWidth - 2;
    const int ah = areaHeight - 2;
    ViewSize v;
    v.width = aw;
    v.height = truncated(aw * static_cast<double>(ratios.heightPerWidth));
    // For a square picture in a 402 x 302 area, the full width of 400 would need a height of 400;
    // only 300 is free, so the view becomes 300 x 300.
    if (ah < v.height) {
        v.height = ah;
        v.width = truncated(ah * static_cast<double>(ratios.widthPerHeight));
    }
    // An area narrower than the margins makes the sides negative; they end as 0.
    v.width = std::max(v.width, 0);
    v.height = std::max(v.height, 0);
    return v;
}

bool ShouldRefitView(bool pictureShown, int areaWidth, int areaHeight) {
    return pictureShown && areaWidth >= 10 && areaHeight >= 10;
}

}  // namespace melotir
