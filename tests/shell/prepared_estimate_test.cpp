// The engraving time the preparation window shows: the job a prepared
// picture makes on its plate's grid, summed up as the preview sums it.

#include <gtest/gtest.h>

#include "shell/prepared_estimate.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

GrayPalette estimateGrays() {
    GrayPalette p{};
    for (std::uint32_t i = 0; i < 16; ++i) p[i] = (i * 17) | ((i * 17) << 8) | ((i * 17) << 16);
    return p;
}

DeviceToneTable estimateTones() {
    DeviceToneTable tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = DeviceTone{static_cast<std::uint8_t>(10 + i), 50};
    return tones;
}

TEST(PreparedEstimate, APictureOnItsPlatesGridGivesThatGridAndATime) {
    PreparedPicture picture;
    picture.width = 100;
    picture.height = 150;
    picture.tones.assign(100 * 150, 0);
    // An oval of tone 9 in the middle: something to engrave.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 100; ++x)
            if ((x - 50) * (x - 50) / 2500.0 + (y - 75) * (y - 75) / 5625.0 < 0.8) picture.tones[y * 100 + x] = 9;
    JobSummary summary;
    ASSERT_TRUE(EstimatePreparedJob(picture, estimateGrays(), 20, 30, 1000, 1000, estimateTones(), summary));
    EXPECT_EQ(summary.grid.width, 100);
    EXPECT_EQ(summary.grid.height, 150);
    EXPECT_GT(summary.seconds, 0.0);
    // Half the tones engraved: a shorter job.
    for (int y = 0; y < 150; ++y)
        for (int x = 50; x < 100; ++x) picture.tones[y * 100 + x] = 0;
    JobSummary half;
    ASSERT_TRUE(EstimatePreparedJob(picture, estimateGrays(), 20, 30, 1000, 1000, estimateTones(), half));
    EXPECT_LT(half.seconds, summary.seconds);
}

TEST(PreparedEstimate, NothingToEngraveOrNoToneTableIsNoEstimate) {
    PreparedPicture blank;
    blank.width = 10;
    blank.height = 10;
    blank.tones.assign(100, 0);
    JobSummary summary;
    EXPECT_FALSE(EstimatePreparedJob(blank, estimateGrays(), 2, 2, 1000, 1000, estimateTones(), summary));
    test::TempDir empty;
    DeviceToneTable tones{};
    EXPECT_FALSE(LoadStartDeviceTones(empty.path(), tones));
}

}  // namespace
}  // namespace melotir
