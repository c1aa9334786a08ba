// JPEG photos through libjpeg-turbo: photos this test encodes itself (the
// drawn portrait, baseline and progressive, with every orientation mark)
// decoded in gray at every scale, in parts, upright; cut-short files and
// progressive photos beyond the memory bound refused with their reasons.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "picture/jpeg/jpeg_photo.h"
#include "picture/prepare_rows.h"
#include "support/synthetic_photo.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

struct Encoded {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

// The Exif block that carries only an orientation mark.
std::string exifWithOrientation(int orientation) {
    // The lengths 24 and 6 are given because the data holds zero bytes: built from a bare literal,
    // the string would end at the first zero, after "Exif". The mark goes in between as a single
    // byte, which is enough for the values 1 to 8 used here.
    std::string e("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0", 24);
    e += static_cast<char>(orientation);
    e += std::string("\0\0\0\0\0\0", 6);
    return e;
}

// Writes the portrait of width x height as a JPEG.
std::string writeJpeg(const test::TempDir& dir, const std::string& name, int width, int height, bool progressive,
                      int orientation = 1, int quality = 95) {
    const std::vector<std::uint8_t> rgb = test::SyntheticPortrait(width, height);
    const std::string path = dir.file(name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler has to be in place before jpeg_create_compress, which already reports its
    // own failures through cinfo.err. The standard handler prints the message and ends the
    // process, so an encoding error does not come back here as a return value.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    // The colour space must be set before jpeg_set_defaults, which picks the file's colour space
    // and sampling from it. Quality and progression come after, since the defaults would overwrite
    // them.
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg takes extra markers only between jpeg_start_compress and the first scanline. With
    // orientation 1 no block is written at all, so the plain photos also cover files that carry no
    // mark.
    if (orientation != 1) {
        const std::string exif = exifWithOrientation(orientation);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()),
                          static_cast<unsigned>(exif.size()));
    }
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are packed with no padding, three bytes a pixel: at width 640, row 2 starts at byte
        // 2 * 640 * 3 = 3840. The cast is needed because JSAMPROW is not const, though the encoder
        // only reads the row. Each jpeg_write_scanlines call moves next_scanline on, which ends
        // the loop.
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + static_cast<std::size_t>(cinfo.next_scanline) * width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Finishing writes out what is still buffered and the end marker, so it must come before the
    // file is closed. libjpeg does not close a stdio destination itself.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return path;
}

// Pixels lie row after row with no padding, and nothing is checked here: x and y must lie inside
// the decoded picture, which for a part is smaller than the photo.
std::uint8_t at(const GrayPhoto& p, int x, int y) {
    return p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)];
}

// Scale is in eighths, and no region means the whole photo. EXPECT is used because ASSERT needs a
// function that returns void, so after a failed decode the caller goes on with whatever the photo
// holds.
GrayPhoto decoded(const std::string& path, int scale = 8, std::optional<PixelRect> region = std::nullopt) {
    GrayPhoto photo;
    std::string reason;
    EXPECT_TRUE(DecodeJpegGray(path, scale, region, kJpegMemoryBound, photo, reason)) << reason;
    return photo;
}

TEST(JpegPhoto, GrayIsThePhotosLumaAtEveryScale) {
    test::TempDir dir;
    const std::string path = writeJpeg(dir, "p.jpg", 640, 480, false);
    ASSERT_TRUE(IsJpegFile(path));
    JpegHeader header;
    std::string reason;
    ASSERT_TRUE(ReadJpegHeader(path, header, reason)) << reason;
    EXPECT_EQ(header.width, 640);
    EXPECT_EQ(header.height, 480);
    EXPECT_FALSE(header.progressive);
    // The photo was encoded from RGB, yet gray is expected to be true, so the flag does not mean
    // that the file has a single channel.
    EXPECT_TRUE(header.gray);

    const std::vector<std::uint8_t> rgb = test::SyntheticPortrait(640, 480);
    const GrayPhoto full = decoded(path);
    ASSERT_EQ(full.width, 640);
    ASSERT_EQ(full.height, 480);
    double error = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * 640 + static_cast<std::size_t>(x)) * 3;
            // These are the weights JPEG itself uses for luma: pure red, 255, gives about 76. The
            // decoded gray should therefore match up to the encoding loss, which the average limit
            // below leaves room for.
            error += std::abs(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] - at(full, x, y));
        }
    EXPECT_LT(error / (640.0 * 480), 2.5);

    for (int scale = 1; scale < 8; ++scale) {
        const GrayPhoto small = decoded(path, scale);
        // The size is rounded up, but 640 and 480 are multiples of 8, so here it comes out even:
        // scale 3 gives 240 x 180.
        EXPECT_EQ(small.width, (640 * scale + 7) / 8) << scale;
        EXPECT_EQ(small.height, (480 * scale + 7) / 8) << scale;
        EXPECT_EQ(small.scale, scale);
        // A block of the full picture averages to the scaled pixel.
        const int x = small.width / 2, y = small.height / 3;
        double sum = 0;
        // Whole division makes the block 8, 4, 2 and 2 pixels wide for scales 1 to 4 and a single
        // pixel from 5 up. At scale 3 the small pixel (120, 60) is compared with the 2 x 2 block
        // at (320, 160), though it covers about 2.7 pixels each way; the tolerance of 12 absorbs
        // that.
        const int from = 8 / scale;
        for (int j = 0; j < from; ++j)
            for (int i = 0; i < from; ++i) sum += at(full, x * 8 / scale + i, y * 8 / scale + j);
        EXPECT_NEAR(at(small, x, y), sum / (from * from), 12.0) << scale;
    }
}

TEST(JpegPhoto, APartIsThePixelsOfTheWholeAtTheSamePlace) {
    test::TempDir dir;
    const std::string path = writeJpeg(dir, "p.jpg", 700, 500, false);
    const GrayPhoto whole = decoded(path);
    const PixelRect region{123, 77, 301, 205};
    const GrayPhoto part = decoded(path, 8, region);
    EXPECT_LE(part.width * part.height, 340 * 240);  // only about the part was decoded
    CropMargins margins;
    // The region is given in pixels of the whole photo, and toDecoded finds it inside the part,
    // which may begin earlier than asked. At 8/8 the edges fall on whole pixels, so the margins
    // must be empty.
    const PixelRect inPart = part.toDecoded(region, margins);
    EXPECT_EQ(margins, CropMargins{});
    EXPECT_EQ(inPart.width, 301);
    EXPECT_EQ(inPart.height, 205);
    // Steps of 7 and 5 share no factor with 8, so the samples reach every row and column position
    // within the 8 x 8 blocks.
    for (int y = 0; y < inPart.height; y += 7)
        for (int x = 0; x < inPart.width; x += 5)
            ASSERT_EQ(at(part, inPart.x + x, inPart.y + y), at(whole, region.x + x, region.y + y)) << x << "," << y;
}

// The grays of `crop` (with its margins) of `photo`, resampled to `size`,
// 0..255.
std::vector<double> resampledPart(const GrayPhoto& photo, const PixelRect& crop, const CropMargins& margins,
                                  PixelSize size) {
    const SourceImage view = photo.view();
    FrameRows frame(view, crop, 0, false);
    ResampledRows rows(frame, size.width, size.height, ShrinkFilter::Lanczos3, margins);
    std::vector<std::uint16_t> line(static_cast<std::size_t>(size.width));
    std::vector<double> grays;
    for (int y = 0; y < size.height; ++y) {
        // readRow takes no row number: each call gives the next row down, so the rows must be read
        // in order, once each.
        rows.readRow(line.data());
        // 65535 / 257 is exactly 255, so the 16-bit grays land on the 0..255 scale without
        // rounding.
        for (std::uint16_t g : line) grays.push_back(g / 257.0);
    }
    return grays;
}

TEST(JpegPhoto, APartDecodedSmallerLandsWhereTheSamePartAtFullSizeDoes) {
    // A part whose edges fall inside the decoder's pixels at every scale
    // below 8/8, made a third of its size: the part decoded small must give
    // the picture the part at full size gives, not one shifted by the
    // rounding of its edges to whole pixels (up to half a dot, which on a
    // photo's sharp edges is a plainly worse plate).
    test::TempDir dir;
    const std::string path = writeJpeg(dir, "p.jpg", 1200, 900, false);
    const PixelRect region{301, 93, 603, 453};
    const PixelSize size{201, 151};
    const GrayPhoto whole = decoded(path);
    const std::vector<double> reference = resampledPart(whole, region, {}, size);
    // Scale 3 is the smallest that still shrinks: 603 * 3 / 8 is about 226 dots for the 201
    // wanted, while scale 2 would leave about 151 and have to enlarge.
    for (int scale = 3; scale < 8; ++scale) {
        const GrayPhoto part = decoded(path, scale, region);
        CropMargins margins;
        // The crop is in whole pixels and the margins trim it back to the true edges, so left and
        // top are added below, right and bottom subtracted. At scale 3 the left edge is 301 * 3 /
        // 8 = 112.875, such as pixel 112 with a margin of 0.875.
        const PixelRect crop = part.toDecoded(region, margins);
        // The edges as the decoder's pixels place them, exactly.
        EXPECT_NEAR(part.part.x + crop.x + margins.left, region.x * scale / 8.0, 1e-6) << scale;
        EXPECT_NEAR(part.part.y + crop.y + margins.top, region.y * scale / 8.0, 1e-6) << scale;
        EXPECT_NEAR(part.part.x + crop.x + crop.width - margins.right, (region.x + region.width) * scale / 8.0, 1e-6)
            << scale;
        EXPECT_NEAR(part.part.y + crop.y + crop.height - margins.bottom, (region.y + region.height) * scale / 8.0,
                    1e-6)
            << scale;
        // Both pictures are resampled to the same size, so equal indexes mean the same dot.
        const auto meanDifference = [&](const std::vector<double>& grays) {
            double sum = 0;
            for (std::size_t i = 0; i < grays.size(); ++i) sum += std::abs(grays[i] - reference[i]);
            return sum / static_cast<double>(grays.size());
        };
        const double exact = meanDifference(resampledPart(part, crop, margins, size));
        // Rounded to whole pixels the same part is 0.43 to 2.2 gray levels
        // off on average; exact, 0.1 to 0.35 (what the smaller transform
        // itself loses).
        const double rounded = meanDifference(resampledPart(part, crop, {}, size));
        // Only the exact figure is tested; the rounded one is printed for comparison when the test
        // fails.
        EXPECT_LT(exact, 0.4) << "scale " << scale << "/8; whole pixels: " << rounded;
    }
}

TEST(JpegPhoto, EveryOrientationMarkTurnsThePhotoUpright) {
    test::TempDir dir;
    // The same pixels stored under every mark; the reference is the photo
    // with mark 1 turned here by hand.
    const GrayPhoto stored = decoded(writeJpeg(dir, "1.jpg", 96, 64, false));
    for (int mark = 2; mark <= 8; ++mark) {
        const std::string path = writeJpeg(dir, std::to_string(mark) + ".jpg", 96, 64, false, mark);
        JpegHeader header;
        std::string reason;
        ASSERT_TRUE(ReadJpegHeader(path, header, reason));
        EXPECT_EQ(header.orientation, mark);
        const GrayPhoto upright = decoded(path);
        // Marks 5 to 8 swap the sides, so the stored 96 x 64 becomes 64 x 96. The header is
        // expected to give the upright width too, not the stored one.
        const bool swapped = mark >= 5;
        ASSERT_EQ(upright.width, swapped ? 64 : 96) << mark;
        ASSERT_EQ(upright.height, swapped ? 96 : 64) << mark;
        EXPECT_EQ(header.width, upright.width);
        for (int y = 0; y < upright.height; ++y)
            for (int x = 0; x < upright.width; ++x) {
                // (a, b) is the stored pixel that must appear at upright (x, y). Under mark 6 the
                // upright top left corner (0, 0) comes from stored (0, 63), the bottom left.
                // Equality is exact because the same pixels are compressed the same way under each
                // mark.
                int a = x, b = y;
                const int w = 96, h = 64;
                switch (mark) {
                    case 2: a = w - 1 - x; break;
                    case 3: a = w - 1 - x; b = h - 1 - y; break;
                    case 4: b = h - 1 - y; break;
                    case 5: a = y; b = x; break;
                    case 6: a = y; b = h - 1 - x; break;
                    case 7: a = w - 1 - y; b = h - 1 - x; break;
                    case 8: a = w - 1 - y; b = x; break;
                    default: break;
                }
                ASSERT_EQ(at(upright, x, y), at(stored, a, b)) << "mark " << mark << " at " << x << "," << y;
            }
        // A part of the upright photo is the same part of the whole.
        const PixelRect region{10, 20, 30, 25};
        // The region counts in upright pixels, and its far corner (40, 45) lies inside both 96 x
        // 64 and 64 x 96, so one region serves every mark.
        const GrayPhoto part = decoded(path, 8, region);
        CropMargins margins;
        const PixelRect inPart = part.toDecoded(region, margins);
        for (int y = 0; y < region.height; ++y)
            for (int x = 0; x < region.width; ++x)
                ASSERT_EQ(at(part, inPart.x + x, inPart.y + y), at(upright, region.x + x, region.y + y))
                    << "mark " << mark << " part at " << x << "," << y;
    }
}

TEST(JpegPhoto, ScaleIsTheSmallestThatLeavesThePlatesGrid) {
    // 3000 x 4000 at 4/8 is exactly 1500 x 2000, and equal is enough. One dot column more than
    // that needs the next scale: 5/8 gives 1875 x 2500 for 1666 x 2222.
    EXPECT_EQ(JpegScaleFor({1500, 0, 3000, 4000}, {1500, 2000}), 4);
    EXPECT_EQ(JpegScaleFor({1500, 0, 3000, 4000}, {1666, 2222}), 5);
    EXPECT_EQ(JpegScaleFor({0, 0, 3000, 4000}, {3000, 4000}), 8);
    // A grid larger than the part does not push the scale past 8, and the next case shows the
    // floor of 1, where 16000 x 12000 still leaves 2000 x 1500.
    EXPECT_EQ(JpegScaleFor({0, 0, 3000, 4000}, {3500, 4000}), 8);
    EXPECT_EQ(JpegScaleFor({0, 0, 16000, 12000}, {1500, 1000}), 1);
}

TEST(JpegPhoto, ProgressivePhotosBeyondTheBoundAreRefusedWithTheReason) {
    test::TempDir dir;
    const std::string path = writeJpeg(dir, "prog.jpg", 800, 600, true);
    JpegHeader header;
    std::string reason;
    ASSERT_TRUE(ReadJpegHeader(path, header, reason));
    EXPECT_TRUE(header.progressive);
    EXPECT_GT(header.wholeImageBytes, 800u * 600 * 2);
    GrayPhoto photo;
    // A progressive decoder must hold the coefficients of the whole image, two bytes each, and a
    // small scale does not spare them. With colour stored at half size each way that is 800 * 600
    // * 1.5 * 2 = 1,440,000 bytes, above the 1,048,576 allowed, so even 2/8 is refused.
    EXPECT_FALSE(DecodeJpegGray(path, 2, std::nullopt, 1 << 20, photo, reason));
    EXPECT_NE(reason.find("прогрессивный JPEG 800 x 600 точек не прочитать в пределах памяти"), std::string::npos)
        << reason;
    // Within the bound it decodes as a baseline photo does.
    const GrayPhoto fine = decoded(path, 4);
    EXPECT_EQ(fine.width, 400);
    const GrayPhoto baseline = decoded(writeJpeg(dir, "base.jpg", 800, 600, false), 4);
    double difference = 0;
    for (std::size_t i = 0; i < fine.pixels.size(); ++i) difference += std::abs(fine.pixels[i] - baseline.pixels[i]);
    // Progressive order only changes how the same quantized coefficients are stored, so the two
    // pictures should hardly differ.
    EXPECT_LT(difference / static_cast<double>(fine.pixels.size()), 1.0);
}

TEST(JpegPhoto, DamagedAndCutShortFilesAreRefused) {
    test::TempDir dir;
    const std::string path = writeJpeg(dir, "p.jpg", 320, 240, false);
    const std::string bytes = dir.read("p.jpg");
    // Half the file keeps the headers, so the failure comes only once the pixel data runs out.
    // libjpeg on its own merely warns there and fills in the rest, so the refusal has to be
    // deliberate.
    const std::string cut = dir.write("cut.jpg", bytes.substr(0, bytes.size() / 2));
    GrayPhoto photo;
    std::string reason;
    EXPECT_FALSE(DecodeJpegGray(cut, 8, std::nullopt, kJpegMemoryBound, photo, reason));
    EXPECT_EQ(reason, "файл изображения повреждён или обрезан");
    // This opens with the bytes of a JPEG and goes on as text, so a look at the first bytes is not
    // enough to reject it.
    const std::string junk = dir.write("junk.jpg", std::string("\xFF\xD8\xFF\xE0 not a photo at all", 24));
    EXPECT_FALSE(DecodeJpegGray(junk, 8, std::nullopt, kJpegMemoryBound, photo, reason));
    EXPECT_EQ(reason, "файл изображения повреждён или обрезан");
    EXPECT_FALSE(IsJpegFile(dir.write("text.jpg", "a letter")));
    JpegHeader header;
    // A file that does not exist is reported by a false return, like a damaged one; the wording of
    // its reason is not tested.
    EXPECT_FALSE(ReadJpegHeader(dir.file("missing.jpg"), header, reason));
}

}  // namespace
}  // namespace melotir
