// The sixteen reference grays taken from a picture: row 0, columns 0..15.

#include <gtest/gtest.h>

#include "picture/picture_file.h"

namespace melotir {
namespace {

// Builds pictures whose pixels hold their own position, y << 16 | x, and has GrayPaletteOf pick
// sixteen of them, so a wrong row or column shows in the value: column 5 of row 2 would read
// 0x20005 instead of 5.
PixelSource pictureOf(int width, int height) {
    PixelSource picture;
    picture.width = width;
    picture.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels.push_back(static_cast<std::uint32_t>(y << 16 | x));
    return picture;
}

TEST(GrayPalette, TakesColumnIOfTheTopRowForToneI) {
    GrayPalette palette{};
    std::string reason;
    ASSERT_TRUE(GrayPaletteOf(pictureOf(20, 3), palette, reason));
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(palette[i], i) << "tone " << i;
}

TEST(GrayPalette, RefusesAPictureWithoutSixteenColumnsOrARow) {
    // 15 x 16 has plenty of pixels but one column too few; the pictures of height 0 have no pixels
    // at all to read.
    for (const auto& [width, height] : {std::pair{15, 16}, std::pair{16, 0}, std::pair{0, 0}}) {
        GrayPalette palette{};
        palette.fill(0xABCDEF);
        std::string reason;
        EXPECT_FALSE(GrayPaletteOf(pictureOf(width, height), palette, reason)) << width << " x " << height;
        EXPECT_EQ(reason, "в первой строке меньше 16 точек");
        EXPECT_EQ(palette[0], 0xABCDEFu) << "the palette stays as it was";
    }
}

}  // namespace
}  // namespace melotir
