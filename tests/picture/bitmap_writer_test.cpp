// Writing palette pictures as 8-bit bitmaps, and reading the reference grays
// back from such a file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "picture/bitmap_builder.h"
#include "picture/bitmap_reader.h"
#include "picture/bitmap_writer.h"
#include "picture/picture_file.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// 5 x 3 pixels in the sixteen grays: odd rows need padding; the bottom and
// top rows differ, so a file written upside down reads back differently.
Image grayPicture() {
    Image image;
    image.width = 5;
    image.height = 3;
    image.palette = test::sixteenGrays();
    // Fifteen indices, row by row from the top, so the last five, 7 7 0 7 7, are the bottom row
    // that the file must hold first.
    image.indices = {0, 1, 2, 3, 4, 15, 14, 13, 12, 11, 7, 7, 0, 7, 7};
    return image;
}

// Reads four bytes as a little-endian number, starting from the highest byte so that each shift
// makes room for the next. The cast to unsigned char matters: the 142-byte file has the size byte
// 0x8E, which a signed char would extend to 0xFFFFFF8E. The caller must keep at + 3 inside b.
std::uint32_t u32At(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(BitmapWriter, WritesAnUncompressedEightBitBitmapThatReadsBackTheSame) {
    test::TempDir dir;
    const Image picture = grayPicture();
    std::string reason;
    ASSERT_TRUE(WriteIndexedBitmap(dir.file("gray.bmp"), picture, reason)) << reason;
    const std::string file = dir.read("gray.bmp");

    EXPECT_EQ(file, EncodeIndexedBitmap(picture));
    // File header 14, info header 40, sixteen palette entries of 4 bytes, and three rows of 5
    // pixels padded to 8 bytes: 14 + 40 + 64 + 24 = 142.
    EXPECT_EQ(file.size(), 14u + 40 + 16 * 4 + 3 * 8);
    EXPECT_EQ(u32At(file, 2), file.size());
    EXPECT_EQ(u32At(file, 10), 14u + 40 + 16 * 4);  // pixels right after the palette
    // Bitmaps stored from the top down carry a negative height; the cast to int would show that as
    // -3.
    EXPECT_EQ(static_cast<int>(u32At(file, 22)), 3) << "rows from the bottom";
    EXPECT_EQ(file[28], 8) << "bits per pixel";
    EXPECT_EQ(u32At(file, 30), 0u) << "no compression";
    EXPECT_EQ(u32At(file, 46), 16u) << "colours in the palette";
    EXPECT_EQ(file.substr(14 + 40 + 16 * 4, 8), test::bytes({7, 7, 0, 7, 7, 0, 0, 0}))
        << "the bottom row comes first";

    Image back;
    ASSERT_TRUE(ReadBitmapFile(dir.file("gray.bmp"), back, reason)) << reason;
    EXPECT_EQ(back.width, picture.width);
    EXPECT_EQ(back.height, picture.height);
    EXPECT_EQ(back.palette, picture.palette);
    EXPECT_EQ(back.indices, picture.indices);
}

TEST(BitmapWriter, ReplacesAnOldFileWholeOrLeavesItAsItWas) {
    test::TempDir dir;
    const std::string path = dir.write("picture.bmp", "the old picture");
    std::string reason;
    ASSERT_TRUE(WriteIndexedBitmap(path, grayPicture(), reason)) << reason;
    EXPECT_EQ(dir.read("picture.bmp"), EncodeIndexedBitmap(grayPicture()));

    Image colour;
    colour.width = 1;
    colour.height = 1;
    colour.colours = {0x123456};
    // The palette is cut to four entries while the pixels still use indices up to 15.
    Image outside = grayPicture();
    outside.palette.resize(4);
    Image shortRows = grayPicture();
    shortRows.indices.pop_back();
    Image empty;
    empty.palette = {0};
    struct Case {
        const char* name;
        std::string path;
        Image image;
    } cases[] = {
        {"a colour picture", path, colour},
        {"an index past the palette", path, outside},
        {"fewer indices than pixels", path, shortRows},
        {"no pixels", path, empty},
        {"a folder that does not exist", dir.file("missing/picture.bmp"), grayPicture()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared so that a message left by an earlier case cannot pass for this one's.
        reason.clear();
        EXPECT_FALSE(WriteIndexedBitmap(c.path, c.image, reason));
        EXPECT_FALSE(reason.empty());
        // Four of the cases aim at this very file, so a writer that opened it for writing before
        // checking the picture would have emptied it by now.
        EXPECT_EQ(dir.read("picture.bmp"), EncodeIndexedBitmap(grayPicture()));
        EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left behind";
}

TEST(GrayPaletteFile, ReadsTheSixteenGraysOfABitmap) {
    test::TempDir dir;
    Image strip;
    strip.width = 16;
    strip.height = 2;
    // Not the gray palette of the program: the order must come from the
    // pixels, not from the palette's order.
    for (int t = 15; t >= 0; --t) strip.palette.push_back(test::grayOf(t) ^ 0x000100u);
    // Column t gets index 15 - t, and the palette was filled from tone 15 down, so column 0 uses
    // entry 15, which holds tone 0. Taking palette entries in order would give the tones reversed.
    for (int i = 0; i < 32; ++i) strip.indices.push_back(static_cast<std::uint8_t>(15 - i % 16));
    std::string reason;
    ASSERT_TRUE(WriteIndexedBitmap(dir.file("Gray16.bmp"), strip, reason)) << reason;

    GrayPalette palette{};
    ASSERT_TRUE(ReadGrayPalette(dir.file("Gray16.bmp"), palette, reason)) << reason;
    for (int t = 0; t < 16; ++t) EXPECT_EQ(palette[static_cast<std::size_t>(t)], test::grayOf(t) ^ 0x000100u);

    // Fifteen columns by two rows make 30 indices, still a valid bitmap: the writer accepts it and
    // the palette reader refuses it.
    strip.width = 15;
    strip.indices.resize(30);
    ASSERT_TRUE(WriteIndexedBitmap(dir.file("narrow.bmp"), strip, reason)) << reason;
    EXPECT_FALSE(ReadGrayPalette(dir.file("narrow.bmp"), palette, reason));
    EXPECT_EQ(reason, "в первой строке меньше 16 точек");
    EXPECT_FALSE(ReadGrayPalette(dir.write("text.bmp", "BM this is not a bitmap"), palette, reason));
    EXPECT_FALSE(ReadGrayPalette(dir.file("missing.bmp"), palette, reason));
    EXPECT_EQ(reason, "файл не найден");
}

}  // namespace
}  // namespace melotir
