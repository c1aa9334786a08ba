#pragma once
// The row streams of picture preparation: the photo's pixels as grays in the
// frame the operator chose (crop, rotation, mirror), and the same rows
// resampled to another size. Grays are 0..65535.

#include <cstdint>
#include <vector>

#include "picture/prepare.h"

namespace melotir {

// A picture handed over one row at a time, downwards, each row once, from
// the top or from the row last sought.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual std::int32_t width() const = 0;
    virtual std::int32_t height() const = 0;
    // The next row read is `row`; only before the first read.
    virtual void seek(std::int32_t row) = 0;
    // Writes the next row's width() grays to out[0], out[stride], ...
    virtual void readRow(std::uint16_t* out, std::ptrdiff_t stride = 1) = 0;
};

// Where pixel (x, y) of a crop of `cropWidth` x `cropHeight` pixels lands
// after rotating it clockwise by `rotate` degrees and then mirroring it, and
// back. Sizes are those of the crop; rotations other than 0, 90, 180 and 270
// count as 0.
struct FrameMap {
    std::int32_t cropWidth = 0;
    std::int32_t cropHeight = 0;
    int rotate = 0;
    bool mirror = false;

    std::int32_t frameWidth() const;
    std::int32_t frameHeight() const;
    // Frame pixel to crop pixel.
    void toCrop(std::int32_t x, std::int32_t y, std::int32_t& cx, std::int32_t& cy) const;
    // Crop pixel to frame pixel.
    void toFrame(std::int32_t cx, std::int32_t cy, std::int32_t& x, std::int32_t& y) const;
};

// The source's pixels inside `crop`, rotated and mirrored, as grays.
class FrameRows final : public RowSource {
public:
    FrameRows(const SourceImage& source, const PixelRect& crop, int rotate, bool mirror);
    std::int32_t width() const override { return map_.frameWidth(); }
    std::int32_t height() const override { return map_.frameHeight(); }
    void seek(std::int32_t row) override { row_ = row; }
    void readRow(std::uint16_t* out, std::ptrdiff_t stride = 1) override;

private:
    const SourceImage& source_;
    PixelRect crop_;
    FrameMap map_;
    std::int32_t row_ = 0;
};

// How a picture is made smaller. The preparation uses Lanczos: of the usual
// filters the one that keeps a photo's fine detail best without showing
// its pixels. The window's copy of the photo, only looked at, averages the
// area each pixel covers, which costs less when the copy is much smaller.
enum class ShrinkFilter { Lanczos3, Area };

// For each target index along one axis, the source indices it draws on and
// their weights (summing to 1). The target's `to` pixels cover the source
// span [begin, begin + extent) (extent 0: the whole axis, `from` pixels);
// shrinking takes `shrink`, enlarging the Mitchell-Netravali cubic over the
// four nearest source pixels; a filter's taps beyond the edges are left out
// and the rest weighed up to a whole.
struct ResampleAxis {
    std::vector<std::int32_t> first;   // per target index: first source index
    std::vector<std::int32_t> count;   // per target index: how many source indices
    std::vector<std::size_t> offset;   // per target index: where its weights start
    std::vector<float> weights;
    std::int32_t widest = 0;           // the largest count
};
ResampleAxis MakeResampleAxis(std::int32_t from, std::int32_t to, ShrinkFilter shrink = ShrinkFilter::Lanczos3,
                              double begin = 0, double extent = 0);

// `rows` resampled to `width` x `height`; with `margins`, only the part of
// `rows` inside them (in fractions of the outer pixels, the frame's way up).
class ResampledRows final : public RowSource {
public:
    ResampledRows(RowSource& rows, std::int32_t width, std::int32_t height, ShrinkFilter shrink,
                  const CropMargins& margins = {});
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    void seek(std::int32_t row) override;
    void readRow(std::uint16_t* out, std::ptrdiff_t stride = 1) override;

private:
    // The source row `index`, resampled across, from a ring of the rows the
    // current target rows need.
    const float* across(std::int32_t index);

    RowSource& rows_;
    std::int32_t width_;
    std::int32_t height_;
    ResampleAxis x_;
    ResampleAxis y_;
    std::vector<std::uint16_t> sourceRow_;
    std::vector<float> ring_;         // ringRows_ rows of width_ values
    std::int32_t ringRows_ = 0;
    std::int32_t pulled_ = 0;         // source rows read so far
    std::int32_t row_ = 0;            // next target row
    std::vector<float> sum_;
};

// The margins of a crop (as CropMargins, in the photo's way up) in the
// frame's way up, after rotating clockwise by `rotate` and mirroring.
CropMargins FrameMargins(const CropMargins& margins, int rotate, bool mirror);

// The tone steps that look beyond one pixel, on rows already resized: the
// tone curve (every step from the automatic levels to the invert), then the
// unsharp mask (its radius in pixels of these rows, the result's dots), then
// the fade to `fadeLevel`, the gray of tone 0, outside the fade's shape.
// The grays handed on are those after the curve.
class ToneStageRows final : public RowSource {
public:
    ToneStageRows(RowSource& rows, const std::vector<std::uint16_t>& curve, double sharpen, double radius,
                  Fade fade, int feather, std::uint16_t fadeLevel);
    std::int32_t width() const override { return rows_.width(); }
    std::int32_t height() const override { return rows_.height(); }
    void seek(std::int32_t row) override;
    void readRow(std::uint16_t* out, std::ptrdiff_t stride = 1) override;

private:
    // Source row `index` after the curve (and blurred across when
    // sharpening), from the ring.
    const float* curved(std::int32_t index);
    const float* blurred(std::int32_t index);

    RowSource& rows_;
    const std::vector<std::uint16_t>& curve_;
    double sharpen_;
    Fade fade_;
    int feather_;
    float fadeLevel_;
    std::vector<float> kernel_;  // the blur's weights, 2 * reach_ + 1
    std::int32_t reach_ = 0;
    std::int32_t ringRows_ = 1;
    std::vector<float> values_;   // ring of curved rows
    std::vector<float> across_;   // ring of the same rows blurred across
    std::vector<std::uint16_t> line_;
    std::vector<float> mask_;
    std::int32_t pulled_ = 0;     // source rows read so far
    std::int32_t row_ = 0;        // next row handed on
};

// How much of each pixel of row `y` of a `width` x `height` picture stays
// under the fade (1 inside the shape, 0 outside, a soft edge of `feather` %
// of the smaller side between), into mask[0 .. width).
void FadeMaskRow(Fade fade, int feather, std::int32_t width, std::int32_t height, std::int32_t y, float* mask);

}  // namespace melotir
