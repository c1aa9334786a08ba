/*
 * Converts small pictures in a temporary folder and compares each resulting job with the stream
 * that the first pass and the mode's generator give when called directly. The fixture supplies the
 * picture, default inputs with a fixed clock, and a job prefilled with marker bytes, so a replaced
 * job can be told from one left alone. The log in the same folder is the other thing observed: a
 * logged conversion adds a numbered line there, while a refused or unlogged one leaves no file.
 */
#include "shell/conversion_driver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/classic_job.h"
#include "engine/first_pass.h"
#include "engine/segment_job.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

GrayPalette testPalette() {
    GrayPalette palette{};
    for (int i = 0; i < 16; ++i) {
        // A step of 17 spreads the sixteen tones evenly from 0 to 255. Tone 5 is 85, or 0x55, and
        // becomes 0x00555555; with the three channels equal, their order in the word does not
        // matter.
        const std::uint32_t level = static_cast<std::uint32_t>(i * 17);
        palette[static_cast<std::size_t>(i)] = level | level << 8 | level << 16;
    }
    return palette;
}

// A 4 x 3 pixel picture in palette tones (0 = background).
PixelSource pictureOfTones(const std::vector<std::vector<int>>& tones) {
    const GrayPalette palette = testPalette();
    PixelSource picture;
    picture.height = static_cast<std::int32_t>(tones.size());
    // The width comes from the first row alone, so callers must pass at least one row, and rows of
    // equal length.
    picture.width = static_cast<std::int32_t>(tones[0].size());
    for (const auto& row : tones)
        for (int t : row) picture.pixels.push_back(palette[static_cast<std::size_t>(t)]);
    return picture;
}

class ConversionDriver : public ::testing::Test {
protected:
    test::TempDir folder;
    test::ScriptedPrompts prompts;
    PixelSource picture = pictureOfTones({{0, 5, 0, 9}, {0, 0, 0, 0}, {3, 3, 0, 0}});
    ConversionInputs inputs;
    ConvertedJob job;

    void SetUp() override {
        // The inputs hold a pointer, so whichever picture is set here or in a test has to stay
        // alive until the conversion returns.
        inputs.picture = &picture;
        inputs.segToneBounds = MakeSegToneBounds();
        inputs.grayPalette = testPalette();
        inputs.widthMm = 4;
        inputs.heightMm = 3;
        inputs.picturePath = "/pictures/слово.bmp";
        inputs.programFolder = folder.path();
        // A fixed moment makes the end of each log line predictable: 7 March 2024, 9:15:00.
        inputs.now = [] { return LogTime{2024, 3, 7, 9, 15, 0}; };
        // Marker bytes with a matching length. Tests of refused conversions look for exactly these
        // values afterwards.
        job.commandBuffer = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
        job.commandLength = 5;
    }

    // The stream the generator makes on its own from the same grid.
    ByteBuffer expectedStream(bool (*generator)(TGrawerWork&, OperatorPrompts&)) {
        TGrawerWork work;
        // A separate set of prompts keeps anything asked here out of the messages that the test
        // counts for the driver.
        test::ScriptedPrompts quiet;
        // EXPECT is needed because the ASSERT macros return without a value, which does not
        // compile in a function that returns a buffer.
        EXPECT_TRUE(FirstPass(work, picture, inputs.segToneBounds, inputs.grayPalette, inputs.widthMm,
                              inputs.heightMm, inputs.widthCorrection, inputs.heightCorrection, quiet));
        // The generator is handed only the work record and the prompts, so both options must be in
        // the record before it runs.
        work.bCheckContur = inputs.checkContur;
        work.bReturnToStart = inputs.returnToStart;
        EXPECT_TRUE(generator(work, quiet));
        return TakeCmdBuf(work);
    }

    std::string log() const { return folder.read("grdata.dgr"); }
    // Compares both the bytes and the length, since a conversion that gave up halfway could have
    // changed just one of them.
    void expectJobUntouched() const {
        EXPECT_EQ(job.commandBuffer, (ByteBuffer{0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
        EXPECT_EQ(job.commandLength, 5);
    }
};

// The job and the log are carried from case to case. Each conversion must therefore replace the
// whole previous stream, while the log grows by one line each time, numbered 1 to 4.
TEST_F(ConversionDriver, EachModeRunsItsGeneratorAndIsLogged) {
    struct Case {
        const char* what;
        std::uint8_t mode;
        bool contour, back;
        bool (*generator)(TGrawerWork&, OperatorPrompts&);
    } cases[] = {
        {"classic", kModeClassic, false, false, MakeClassicJob},
        {"classic with contour and return", kModeClassic, true, true, MakeClassicJob},
        {"segment", kModeSegment, false, false, MakeSegmentJob},
        {"segment with contour and return", kModeSegment, true, true, MakeSegmentJob},
    };
    int lines = 0;
    for (const auto& c : cases) {
        inputs.checkContur = c.contour;
        inputs.returnToStart = c.back;
        ASSERT_TRUE(ConvertPicture(c.mode, inputs, job, prompts)) << c.what;
        EXPECT_EQ(job.commandBuffer, expectedStream(c.generator)) << c.what;
        EXPECT_EQ(job.commandLength, static_cast<std::int32_t>(job.commandBuffer.size())) << c.what;
        EXPECT_TRUE(prompts.messages.empty()) << c.what;
        ++lines;
        // The sought text begins with the running number and ends with the line break, so for the
        // second case it is "2.  /pictures/слово.bmp ..." through "9:15:00\r\n".
        EXPECT_NE(ReadConversionLog(folder.path())->find(std::to_string(lines) +
                                                         ".  /pictures/слово.bmp   преобразован  07.03.2024 в 9:15:00\r\n"),
                  std::string::npos)
            << c.what;
    }
    // For the same picture and options the two generators must differ; otherwise the comparisons
    // above could not show that the driver picked the right one.
    EXPECT_NE(expectedStream(MakeClassicJob), expectedStream(MakeSegmentJob));
}

// A job made only to be looked at (its estimate) is the same job, and leaves
// the log as it was.
TEST_F(ConversionDriver, TheUnloggedConversionMakesTheSameJobAndNoLine) {
    for (const std::uint8_t mode : {kModeClassic, kModeSegment}) {
        ConvertedJob looked;
        // The unlogged conversion goes first, while there is no log file yet, so the file's
        // absence afterwards proves that it wrote nothing.
        ASSERT_TRUE(ConvertPictureUnlogged(mode, inputs, looked, prompts)) << int{mode};
        EXPECT_FALSE(ReadConversionLog(folder.path()).has_value()) << int{mode};
        ASSERT_TRUE(ConvertPicture(mode, inputs, job, prompts)) << int{mode};
        EXPECT_EQ(looked.commandBuffer, job.commandBuffer) << int{mode};
        EXPECT_EQ(looked.commandLength, job.commandLength) << int{mode};
        // The logged conversion has just created the file. It must go before the next mode, whose
        // check expects no log at all.
        std::filesystem::remove(folder.path() + "grdata.dgr");
    }
    ConvertedJob none;
    // A cancelled mode is refused here as in the logged call, and the empty job stays empty.
    EXPECT_FALSE(ConvertPictureUnlogged(kModeCancelled, inputs, none, prompts));
    EXPECT_TRUE(none.commandBuffer.empty());
}

// The job says which grid and corrections its stream was made for, so its
// summary and preview need nothing but the job itself.
TEST_F(ConversionDriver, TheJobCarriesItsGridAndCorrections) {
    inputs.widthMm = 7;
    inputs.heightMm = 5;
    // The sides get different sizes and different corrections, so a swap shows: the width must
    // come from 7 with 900 and the height from 5 with 1100.
    inputs.widthCorrection = 900;
    inputs.heightCorrection = 1100;
    for (const std::uint8_t mode : {kModeClassic, kModeSegment}) {
        ASSERT_TRUE(ConvertPicture(mode, inputs, job, prompts));
        EXPECT_EQ(job.grid.width, GridDots(7, 900)) << int{mode};
        EXPECT_EQ(job.grid.height, GridDots(5, 1100)) << int{mode};
        EXPECT_EQ(job.grid.widthCorrection, 900);
        EXPECT_EQ(job.grid.heightCorrection, 1100);
    }
}

TEST_F(ConversionDriver, NothingHappensWithoutAConversion) {
    // Each case carries its own picture and the exact messages expected. The first two are refused
    // without a word, the third after a question and the last after a notice.
    struct Case {
        const char* what;
        std::uint8_t mode;
        PixelSource picture;
        std::vector<std::string> messages;
    } cases[] = {
        {"mode dialog cancelled", kModeCancelled, picture, {}},
        {"a code no dialog offers", 3, picture, {}},
        {"colour question declined", kModeClassic,
         [] {
             PixelSource p = pictureOfTones({{1, 2}});
             // The three channels of 0x00123456 differ, so it cannot be one of the grays, and this
             // single pixel is enough to raise the question.
             p.pixels[1] = 0x00123456;
             return p;
         }(),
         {"Не пастиризованное изображение (16 градаций серого тона), или формат не bitmat-8bit. "
          "Продолжить ?"}},
        {"segment mode with nothing to engrave", kModeSegment, pictureOfTones({{0, 0}, {0, 0}}),
         {"Нет точек для гравировки."}},
    };
    for (auto& c : cases) {
        // Fresh prompts for each case, so the list compared below holds only that case's messages.
        // No answer is scripted, and the colour question must then count as declined.
        test::ScriptedPrompts local;
        inputs.picture = &c.picture;
        EXPECT_FALSE(ConvertPicture(c.mode, inputs, job, local)) << c.what;
        EXPECT_EQ(local.texts(), c.messages) << c.what;
        // The same marker job passes through all the cases, so none of them may write to it before
        // refusing.
        expectJobUntouched();
        EXPECT_FALSE(ReadConversionLog(folder.path()).has_value()) << c.what;
    }
}

TEST_F(ConversionDriver, ABlankClassicPictureIsLoggedWithoutAJob) {
    PixelSource blank = pictureOfTones({{0, 0, 0}});
    inputs.picture = &blank;
    // An all-background picture succeeds in classic mode, whereas segment mode refuses one with a
    // message. The marker bytes must give way to an empty stream of length 0, and the log still
    // gets its line.
    ASSERT_TRUE(ConvertPicture(kModeClassic, inputs, job, prompts));
    EXPECT_TRUE(job.commandBuffer.empty());
    EXPECT_EQ(job.commandLength, 0);
    EXPECT_EQ(ReadConversionLog(folder.path())->substr(0, 4), "1.  ");
}

TEST_F(ConversionDriver, AColourOutsideThePaletteIsConvertedAfterYes) {
    PixelSource mixed = pictureOfTones({{0, 5}});
    // 0xF0 is 240, which lies between tone 14 at 238 and tone 15 at 255, so it matches no palette
    // entry and the question is asked.
    mixed.pixels[0] = 0x00F0F0F0;  // bright: the top tone
    inputs.picture = &mixed;
    // The answer has to be queued before the conversion, which asks while it runs.
    prompts.answers.push_back(PromptAnswer::Yes);
    ASSERT_TRUE(ConvertPicture(kModeClassic, inputs, job, prompts));
    EXPECT_EQ(prompts.messages.size(), 1u);
    // Asserted rather than expected, because the next check reads the byte at index 1.
    ASSERT_GE(job.commandBuffer.size(), 5u);
    EXPECT_EQ(job.commandBuffer[1], 15);  // the first run is the bright pixel
}

TEST_F(ConversionDriver, AnUnwritableLogDoesNotUndoTheConversion) {
    // Writing a file below grdata.dgr turns that name into a folder, so the log cannot be opened
    // as a file.
    folder.write("grdata.dgr/blocker", "x");
    EXPECT_TRUE(ConvertPicture(kModeSegment, inputs, job, prompts));
    EXPECT_FALSE(job.commandBuffer.empty());
    EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace melotir
