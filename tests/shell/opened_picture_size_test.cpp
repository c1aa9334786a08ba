// The size proposed for a picture just opened: remembered from the history,
// recorded by the file (a picture prepared for a plate), or one millimetre
// per pixel; the notice when the machine's correction is not the one the
// picture was prepared for; and the section of History.ini that remembers
// the size used for each picture.

#include <gtest/gtest.h>

#include "common/profile_file.h"
#include "shell/picture_history.h"
#include "shell/picture_size.h"
#include "shell/settings.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

TEST(OpenedPictureSize, WithoutARecordPixelsAreMillimetres) {
    const SizeProposal p = ProposeOpenedPictureSize(400, 300, std::nullopt, std::nullopt, 900, 900);
    EXPECT_EQ(p.source, SizeSource::Pixels);
    EXPECT_EQ(p.size.height, 400);
    EXPECT_EQ(p.size.width, 300);
    EXPECT_TRUE(p.notice.empty());
    // Large pictures follow the Part's rule: the longer side at 999 mm.
    const SizeProposal large = ProposeOpenedPictureSize(2222, 1666, std::nullopt, std::nullopt, 900, 900);
    EXPECT_EQ(large.size.height, 999);
}

TEST(OpenedPictureSize, ThePlateTheFileRecordsIsProposed) {
    const PlateRecord plate{300, 400, 900, 900};
    const SizeProposal p = ProposeOpenedPictureSize(2222, 1666, plate, std::nullopt, 900, 900);
    EXPECT_EQ(p.source, SizeSource::Record);
    EXPECT_EQ(p.size.width, 300);
    EXPECT_EQ(p.size.height, 400);
    EXPECT_TRUE(p.notice.empty());
    // Another machine: the same size, and the operator is told why the dots
    // will not match.
    const SizeProposal other = ProposeOpenedPictureSize(2222, 1666, plate, std::nullopt, 1000, 950);
    EXPECT_EQ(other.size.width, 300);
    EXPECT_EQ(other.notice,
              "Изображение подготовлено для пластины 300 x 400 мм при поправке перемещения 900/900, а у выбранного "
              "станка поправка 1000/950. Размер предложен по пластине, но точки гравировки не совпадут с точками "
              "изображения один к одному: для этого станка подготовьте фото заново.");
}

TEST(OpenedPictureSize, TheSizeLastUsedWinsWhenOpenedFromTheHistory) {
    const PlateRecord plate{300, 400, 900, 900};
    const SizeProposal p = ProposeOpenedPictureSize(2222, 1666, plate, SizeMm{200, 150}, 900, 900);
    EXPECT_EQ(p.source, SizeSource::Remembered);
    EXPECT_EQ(p.size.height, 200);
    EXPECT_EQ(p.size.width, 150);
    const SizeProposal plain = ProposeOpenedPictureSize(50, 40, std::nullopt, SizeMm{100, 80}, 900, 900);
    EXPECT_EQ(plain.size.height, 100);
    // A remembered size out of the fields' range is not proposed.
    const SizeProposal odd = ProposeOpenedPictureSize(50, 40, std::nullopt, SizeMm{2000, 80}, 900, 900);
    EXPECT_EQ(odd.source, SizeSource::Pixels);
}

TEST(RememberedSizes, KeptPerPictureInASectionOfTheirOwn) {
    test::TempDir dir;
    dir.write(kSettingsFileName, "[Parameters]\r\nHistoryFilesCnt=1\r\nFile_0=/a.bmp\r\n");
    const std::string folder = dir.path();
    EXPECT_FALSE(RememberedPictureSize(folder, "/a.bmp", 10, 20));
    ASSERT_TRUE(RememberPictureSize(folder, "/a.bmp", SizeMm{200, 150}, 10, 20));
    ASSERT_TRUE(RememberPictureSize(folder, "/фото/b.bmp", SizeMm{400, 300}, 1666, 2222));
    const auto a = RememberedPictureSize(folder, "/a.bmp", 10, 20);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->height, 200);
    EXPECT_EQ(a->width, 150);
    EXPECT_EQ(RememberedPictureSize(folder, "/фото/b.bmp", 1666, 2222)->width, 300);
    // The file was changed since: its pixels differ, nothing is proposed.
    EXPECT_FALSE(RememberedPictureSize(folder, "/a.bmp", 11, 20));
    // The program's own keys stay.
    ProfileFile ini(dir.file(kSettingsFileName));
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString("Parameters", "File_0", ""), "/a.bmp");
    EXPECT_EQ(ini.readString(kPictureSizesSection, "Path_0", ""), "/фото/b.bmp");
    EXPECT_EQ(ini.readString(kPictureSizesSection, "Size_0", ""), "300,400,1666,2222");
    // Used again: the newest size, at the front.
    ASSERT_TRUE(RememberPictureSize(folder, "/a.bmp", SizeMm{100, 75}, 10, 20));
    EXPECT_EQ(RememberedPictureSize(folder, "/a.bmp", 10, 20)->height, 100);
}

TEST(RememberedSizes, NinePicturesAreKeptAndHostileValuesIgnored) {
    test::TempDir dir;
    const std::string folder = dir.path();
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(RememberPictureSize(folder, "/p" + std::to_string(i) + ".bmp", SizeMm{10 + i, 20}, 5, 5));
    EXPECT_FALSE(RememberedPictureSize(folder, "/p2.bmp", 5, 5));
    EXPECT_TRUE(RememberedPictureSize(folder, "/p3.bmp", 5, 5));
    EXPECT_EQ(RememberedPictureSize(folder, "/p11.bmp", 5, 5)->height, 21);
    EXPECT_FALSE(RememberPictureSize(folder, "/bad\npath.bmp", SizeMm{10, 10}, 5, 5));
    EXPECT_FALSE(RememberPictureSize(folder, "/too-large.bmp", SizeMm{10, 2000}, 5, 5));
    dir.write(kSettingsFileName, "[PictureSizes]\r\nPath_0=/x.bmp\r\nSize_0=abc\r\nPath_1=/y.bmp\r\nSize_1=5,-3,1,1\r\n"
                                 "Path_2=/z.bmp\r\nSize_2=30,40,7,8\r\n");
    EXPECT_FALSE(RememberedPictureSize(folder, "/x.bmp", 1, 1));
    EXPECT_FALSE(RememberedPictureSize(folder, "/y.bmp", 1, 1));
    EXPECT_EQ(RememberedPictureSize(folder, "/z.bmp", 7, 8)->width, 30);
}

}  // namespace
}  // namespace melotir
