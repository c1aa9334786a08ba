// The preparation window's section of History.ini: written beside the
// program's own keys without disturbing them, read back whole, and hostile
// values falling back to the defaults.

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>

#include "common/cp1251.h"
#include "common/profile_file.h"
#include "picture/prepare_settings.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Saves PrepareChoices to an ini file and loads them into a fresh object, comparing the two as a
// whole, so a field lost on either way shows. Hand-written [Prepare] sections check the reading
// side alone: a bad value costs only itself or its group, and the load still succeeds. A load
// fails only in the case of a file that exists but cannot be read, and then the caller's object
// stays as it was. The remaining tests cover the plate fitting and the decimal text that need no
// file.
TEST(PrepareChoicesFile, RoundTripKeepsTheProgramsOwnKeys) {
    test::TempDir dir;
    // The path is stored in code page 1251 but is expected back as UTF-8 below, so saving must not
    // damage bytes in sections it does not own.
    const std::string ini = dir.write("History.ini",
                                      "[Parameters]\r\nHistoryFilesCnt=1\r\nFile_0=" +
                                          utf8ToCp1251("/фото/Портрет.bmp") + "\r\n");
    PrepareChoices choices;
    choices.settings.black = 12;
    choices.settings.white = 240;
    choices.settings.brightness = -35;
    choices.settings.contrast = 60;
    choices.settings.gamma = 1.8;
    choices.settings.invert = true;
    choices.settings.mirror = true;
    choices.settings.dither = Dither::Atkinson;
    choices.settings.size = PixelSize{1000, 1400};
    choices.sizing = ResultSizing::Typed;
    choices.plateWidthMm = 200;
    choices.plateHeightMm = 280;
    choices.plateShape = true;
    choices.photoFolder = "/home/мастер/Фото";
    ASSERT_TRUE(SavePrepareChoices(ini, choices));

    PrepareChoices read;
    ASSERT_TRUE(LoadPrepareChoices(ini, read));
    EXPECT_EQ(read, choices);

    // A separate reader opens the saved file, so the foreign keys are checked without going
    // through LoadPrepareChoices.
    ProfileFile file(ini);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.readString("Parameters", "File_0", ""), "/фото/Портрет.bmp");
    EXPECT_EQ(file.readInt("Parameters", "HistoryFilesCnt", 0), 1);
}

TEST(PrepareChoicesFile, TheCropAndTheRotationAreNotKept) {
    test::TempDir dir;
    PrepareChoices choices;
    // Both are set to something other than their defaults, so finding no crop and rotation 0 after
    // loading proves they were not stored.
    choices.settings.crop = PixelRect{1, 2, 3, 4};
    choices.settings.rotate = 90;
    ASSERT_TRUE(SavePrepareChoices(dir.file("History.ini"), choices));
    PrepareChoices read;
    ASSERT_TRUE(LoadPrepareChoices(dir.file("History.ini"), read));
    EXPECT_FALSE(read.settings.crop);
    EXPECT_EQ(read.settings.rotate, 0);
}

TEST(PrepareChoicesFile, GammaIsWrittenWithAPointUnderACommaLocale) {
    test::TempDir dir;
    // Copied into a string because a later setlocale call may overwrite the text the returned
    // pointer refers to.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "ru_RU.UTF-8")) GTEST_SKIP() << "no ru_RU.UTF-8 locale";
    PrepareChoices choices;
    choices.settings.gamma = 2.5;
    // The results are kept and asserted only after the old locale is back: a failing ASSERT leaves
    // the test at once and would pass the Russian locale on to the tests that follow.
    const bool saved = SavePrepareChoices(dir.file("History.ini"), choices);
    PrepareChoices read;
    const bool loaded = LoadPrepareChoices(dir.file("History.ini"), read);
    std::setlocale(LC_ALL, old.c_str());
    ASSERT_TRUE(saved && loaded);
    EXPECT_NE(dir.read("History.ini").find("Gamma=2.50"), std::string::npos);
    EXPECT_EQ(read.settings.gamma, 2.5);
}

TEST(PrepareChoicesFile, HostileValuesFallBackToTheDefaults) {
    const PrepareChoices defaults;
    struct Case {
        const char* what;
        std::string lines;
    };
    // Some values are wrong only together: Black=200 and White=100 are each within 0 to 255, yet
    // both must fall back because black is not below white.
    const Case cases[] = {
        {"levels out of range", "Black=-5\r\nWhite=300\r\n"},
        {"black above white", "Black=200\r\nWhite=100\r\n"},
        {"brightness and contrast out of range", "Brightness=101\r\nContrast=-1000\r\n"},
        {"gamma with a comma", "Gamma=2,5\r\n"},
        {"gamma out of range", "Gamma=0.01\r\n"},
        {"gamma not a number", "Gamma=nan\r\n"},
        {"gamma in exponent form", "Gamma=1e400\r\n"},
        {"an unknown dither", "Dither=random\r\n"},
        {"an unknown sizing", "Sizing=huge\r\n"},
        {"a size of zero", "Resize=1\r\nWidth=0\r\nHeight=10\r\n"},
        {"a size above the pixel limit", "Resize=1\r\nWidth=100000\r\nHeight=100000\r\n"},
        {"a plate of no size", "PlateWidth=0\r\nPlateHeight=-3\r\n"},
        {"a plate beyond any machine", "PlateWidth=99999\r\n"},
        {"garbage", "Black=abc\r\nWhite=\r\nBrightness=\xff\xfe\r\n"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        const std::string ini = dir.write("History.ini", std::string("[Prepare]\r\n") + c.lines);
        PrepareChoices read;
        read.plateShape = true;  // every value is read anew
        ASSERT_TRUE(LoadPrepareChoices(ini, read)) << c.what;
        EXPECT_EQ(read, defaults) << c.what;
    }
}

TEST(PrepareChoicesFile, AMissingFileGivesTheDefaultsAnUnreadableOneNothing) {
    test::TempDir dir;
    PrepareChoices read;
    // 7 marks the object: a missing file counts as success and must replace it with the default.
    read.plateWidthMm = 7;
    ASSERT_TRUE(LoadPrepareChoices(dir.file("History.ini"), read));
    EXPECT_EQ(read, PrepareChoices{});

    // A folder in the file's place cannot be read, not even by root.
    std::filesystem::create_directory(dir.file("Folder.ini"));
    // Marked again because the successful load above reset it; this time the failed load must
    // leave the 7 in place.
    read.plateWidthMm = 7;
    EXPECT_FALSE(LoadPrepareChoices(dir.file("Folder.ini"), read));
    EXPECT_EQ(read.plateWidthMm, 7);
    EXPECT_FALSE(SavePrepareChoices(dir.file("Folder.ini"), read));
}

TEST(PreparePlateSize, TheResultFitsThePlateAtFiveDotsPerMillimetre) {
    struct Case {
        const char* what;
        int widthMm, heightMm;
        PixelSize frame, expected;
    };
    // The plate in dots is its millimetres times five, and the frame is scaled by the smaller of
    // the two ratios. For 4000 x 1000 on 1500 x 2000 these are 0.375 and 2, giving 1500 x 375. A
    // side that would shrink to nothing, such as 1 * 0.005, is held at one pixel.
    const Case cases[] = {
        {"the plate's own shape", 300, 400, {3000, 4000}, {1500, 2000}},
        {"a crop taller than the plate: the height decides", 300, 400, {1000, 2000}, {1000, 2000}},
        {"a crop wider than the plate: the width decides", 300, 400, {4000, 1000}, {1500, 375}},
        {"a small crop is enlarged", 100, 100, {50, 25}, {500, 250}},
        {"a sliver keeps one pixel", 100, 100, {100000, 1}, {500, 1}},
        {"nothing to fit", 100, 100, {0, 0}, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(PlateFitSize(c.widthMm, c.heightMm, c.frame), c.expected) << c.what;
}

TEST(PrepareDecimal, ReadsPointDecimalsOnly) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    // The whole text must be an optional sign, digits and a point. A leading space, an exponent
    // and "inf" are refused although strtod would take them, so it cannot simply replace this
    // parser.
    for (const Case c : {Case{"2.5", true, 2.5}, Case{"+0.75", true, 0.75}, Case{"10", true, 10},
                         Case{"-1.5", true, -1.5}, Case{"2,5", false, 0}, Case{"", false, 0},
                         Case{"1.5x", false, 0}, Case{"inf", false, 0}, Case{"1e3", false, 0},
                         Case{" 1", false, 0}}) {
        double value = 0;
        EXPECT_EQ(ParseDecimal(c.text, value), c.ok) << c.text;
        // Nothing is checked about the value after a refusal, so callers should go by the result.
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(DecimalText(1.8), "1.80");
}

}  // namespace
}  // namespace melotir
