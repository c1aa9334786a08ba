/*
 * Checks the arithmetic that turns a picture's pixels into millimetres for the plate and into a
 * size for the view. RatiosOfPicture yields the two proportions, which ProposeSize,
 * WidthForHeight, HeightForWidth and FitViewSize then use to derive one side from the other.
 * Derived sides are cut to whole numbers, not rounded. The text of the size fields and the
 * condition for refitting the view are checked separately.
 */
#include <gtest/gtest.h>

#include "shell/picture_size.h"

namespace melotir {
namespace {

// The pixels are given width first but the expected millimetres height first, so a picture 500
// wide and 300 high reads 500, 300, 300, 500.
struct ProposalCase {
    int pixelWidth;
    int pixelHeight;
    int height;
    int width;
};

class SizeProposal : public ::testing::TestWithParam<ProposalCase> {};

TEST_P(SizeProposal, LongerSideComesDownTo999) {
    const ProposalCase& c = GetParam();
    const PictureRatios r = RatiosOfPicture(c.pixelHeight, c.pixelWidth);
    const SizeMm s = ProposeSize(c.pixelHeight, c.pixelWidth, r);
    EXPECT_EQ(s.height, c.height);
    EXPECT_EQ(s.width, c.width);
}

// For 2000 x 1000 the width becomes 999 and the height 499.5, cut to 499. In the last row 999 /
// 60000 is below one, so the width comes out as 0.
INSTANTIATE_TEST_SUITE_P(Table, SizeProposal,
                         ::testing::Values(ProposalCase{500, 300, 300, 500},
                                           ProposalCase{2000, 1000, 499, 999},
                                           ProposalCase{3000, 1000, 333, 999},
                                           ProposalCase{1000, 3000, 999, 333},
                                           ProposalCase{999, 999, 999, 999},
                                           ProposalCase{1000, 1000, 999, 999},
                                           ProposalCase{1, 60000, 999, 0}));

TEST(Proportions, KeptSideIsTruncated) {
    const PictureRatios twoToOne = RatiosOfPicture(100, 200);
    EXPECT_EQ(WidthForHeight(300, twoToOne.widthPerHeight), 600);
    EXPECT_EQ(HeightForWidth(301, twoToOne.heightPerWidth), 150);
    const PictureRatios third = RatiosOfPicture(1000, 3000);
    // One third has no exact binary form; a product a hair below 333 would be cut to 332.
    EXPECT_EQ(HeightForWidth(999, third.heightPerWidth), 333);
}

TEST(Proportions, ExtremePictureDoesNotWrapAround) {
    const PictureRatios needle = RatiosOfPicture(1, 2000000000);
    // 1500 times 2000000000 is far beyond an int, so the result stops at the largest int instead
    // of turning negative.
    EXPECT_EQ(WidthForHeight(1500, needle.widthPerHeight), 2147483647);
}

TEST(SizeField, DigitsOnlyUpTo1500) {
    EXPECT_EQ(ParseSizeField("0"), 0);
    EXPECT_EQ(ParseSizeField("1500"), 1500);
    // Leading zeros are read as decimal; an octal reading would give 34.
    EXPECT_EQ(ParseSizeField("0042"), 42);
    for (const char* bad : {"", "1501", "99999999999999999999", "-5", "+5", " 5", "5 ", "1e3",
                            "12a"}) {
        EXPECT_FALSE(ParseSizeField(bad).has_value()) << bad;
    }
    EXPECT_TRUE(IsSizeFieldCharacter(U'7'));
    // Backspace has to pass the filter or typed digits could not be erased.
    EXPECT_TRUE(IsSizeFieldCharacter(U'\b'));
    EXPECT_FALSE(IsSizeFieldCharacter(U'-'));
    EXPECT_FALSE(IsSizeFieldCharacter(U'\r'));
    EXPECT_FALSE(IsSizeFieldCharacter(U'٣'));  // a digit of another script
}

TEST(ViewFit, FullWidthUnlessTheHeightDoesNotFit) {
    const PictureRatios wide = RatiosOfPicture(100, 200);
    ViewSize v = FitViewSize(402, 1000, wide);
    // Two pixels of the area's width stay free: 402 gives 400, and the 2:1 picture is then 200
    // high.
    EXPECT_EQ(v.width, 400);
    EXPECT_EQ(v.height, 200);
    const PictureRatios tall = RatiosOfPicture(400, 300);
    v = FitViewSize(602, 402, tall);
    // At the full width of 600 this picture would need a height of 800. Only 400 is available, so
    // the height decides and the width becomes 300.
    EXPECT_EQ(v.height, 400);
    EXPECT_EQ(v.width, 300);
}

TEST(ViewFit, RefitOnlyWithAPictureAndAUsableArea) {
    EXPECT_FALSE(ShouldRefitView(false, 500, 500));
    EXPECT_FALSE(ShouldRefitView(true, 9, 500));
    EXPECT_FALSE(ShouldRefitView(true, 500, 9));
    EXPECT_TRUE(ShouldRefitView(true, 10, 10));
}

}  // namespace
}  // namespace melotir
