#pragma once
// JPEG photos for preparation, through libjpeg-turbo's own interface rather
// than a general image loader: decoded straight to gray (no colour
// conversion: the luma the decoder has already), scaled in the decoder by
// N/8 (a smaller inverse transform, not a resize afterwards), only the part
// of the photo that will be used, row by row into one gray buffer, and
// turned upright by the photo's orientation mark. A baseline photo of up to
// kMaxPhotoPixels takes no more memory than its gray result and a few rows;
// a progressive one needs the whole photo's coefficients in memory and is
// refused, with a message that says so, when they exceed the bound given.
//
// Colour forms the decoder cannot turn to gray itself (CMYK) are left to the
// general loader: ReadJpegHeader says so.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/prepare.h"

namespace melotir {

// What the headers say, read without decoding anything.
struct JpegHeader {
    std::int32_t width = 0;    // the photo upright (its orientation mark applied), full size
    std::int32_t height = 0;
    int orientation = 1;       // the mark, 1..8 (1: as stored)
    bool progressive = false;
    bool gray = true;          // false: a colour form left to the general loader
    std::uint64_t wholeImageBytes = 0;  // what a progressive photo needs in memory to be decoded
};

// True when the file at `path` begins as a JPEG does.
bool IsJpegFile(const std::string& path);

// Reads the headers. False with a reason for the operator (Russian) when the
// file is no JPEG, damaged, or larger than kMaxPhotoPixels.
bool ReadJpegHeader(const std::string& path, JpegHeader& header, std::string& reason);

// The memory a preparation of a JPEG may take for decoding: a baseline photo
// takes rows, a progressive one its whole coefficients.
inline constexpr std::uint64_t kJpegMemoryBound = 160ull * 1024 * 1024;

// Of the decoder's scales N/8 (N = 1..8), the smallest that still leaves at
// least `need` pixels across and down for the part `region` of the photo
// (upright, full-size pixels); 8 when even the full size does not.
int JpegScaleFor(const PixelRect& region, PixelSize need);

// A JPEG decoded in gray: the part of the photo asked for, a little more
// where the decoder works in blocks, upright, at N/8 of the full size.
struct GrayPhoto {
    std::int32_t width = 0;        // the decoded part, upright, scaled
    std::int32_t height = 0;
    std::int32_t fullWidth = 0;    // the whole photo, upright, unscaled
    std::int32_t fullHeight = 0;
    int scale = 8;                 // eighths of the full size
    PixelRect part;                // the decoded part within the whole photo, upright and scaled
    std::vector<std::uint8_t> pixels;  // width * height, rows from the top
    SourceImage view() const { return {width, height, pixels.data(), width, PixelLayout::Gray8}; }
    // A rectangle of the upright full-size photo in this picture's pixels:
    // the whole pixels that hold it, and in `margins` where in them its
    // edges fall (at a scale below 8/8 they rarely fall on whole pixels).
    PixelRect toDecoded(const PixelRect& full, CropMargins& margins) const;
};

// Decodes the upright full-size rectangle `region` (none: all) of the photo
// at `scale`/8 in gray. `memoryBound`: the most the decoder may hold at
// once. False with a reason for the operator (Russian) when the file is
// damaged or cut short, or a progressive photo needs more memory than the
// bound.
bool DecodeJpegGray(const std::string& path, int scale, const std::optional<PixelRect>& region,
                    std::uint64_t memoryBound, GrayPhoto& photo, std::string& reason);

}  // namespace melotir
