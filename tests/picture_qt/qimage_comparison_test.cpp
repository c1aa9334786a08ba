// The program's own bitmap reader against QImage, which read every picture
// before: on every well-formed kind of bitmap both give the same pixels and
// the conversion the same SD files. And the loader of the window and of
// melotir-cli takes bitmaps to its own reader, other formats to QImage.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture/bitmap_builder.h"
#include "picture/bitmap_reader.h"
#include "picture/qt/picture_loader.h"
#include "shell/conversion_driver.h"
#include "shell/sd_export.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// The pixels as the program read a bitmap before: QImage, then the engine's form.
PixelSource throughQImage(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setDecideFormatFromContent(true);
    QImage image;
    if (!reader.read(&image)) return {};
    return PixelSourceOfImage(image);
}

// The SD files of a conversion of `picture` (one pixel per millimetre and a
// half) in the sixteen grays; a colour outside them is accepted as the
// operator's Yes accepts it.
std::vector<std::uint8_t> sdFilesOf(const PixelSource& picture, std::uint8_t mode,
                                    const test::TempDir& folder) {
    ConversionInputs inputs;
    inputs.picture = &picture;
    inputs.segToneBounds = MakeSegToneBounds();
    for (int t = 0; t < 16; ++t) inputs.grayPalette[static_cast<std::size_t>(t)] = test::grayOf(t);
    inputs.widthMm = picture.width * 3 / 2 + 1;
    inputs.heightMm = picture.height * 3 / 2 + 1;
    inputs.checkContur = mode == kModeSegment;
    inputs.programFolder = folder.path();
    test::ScriptedPrompts yes;
    yes.answers.assign(4, PromptAnswer::Yes);
    ConvertedJob job;
    if (!ConvertPicture(mode, inputs, job, yes) || job.commandLength == 0) return {};
    std::array<std::uint8_t, kDeviceToneTableBytes> tones{};
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<std::uint8_t>(i * 3);
    const SdFiles files = BuildSdFiles(
        tones, std::span<const std::uint8_t>(job.commandBuffer.data(),
                                              static_cast<std::size_t>(job.commandLength)));
    std::vector<std::uint8_t> both = files.head;
    both.insert(both.end(), files.data.begin(), files.data.end());
    return both;
}

void expectSameAsQImage(const std::string& path, const test::TempDir& dir) {
    const PixelSource before = throughQImage(path);
    ASSERT_GT(before.width, 0) << "QImage reads the file";
    PixelSource now;
    std::string reason;
    ASSERT_TRUE(LoadPictureFile(path, now, reason)) << reason;
    ASSERT_EQ(now.width, before.width);
    ASSERT_EQ(now.height, before.height);
    ASSERT_EQ(now.pixels, before.pixels);
    for (const std::uint8_t mode : {kModeClassic, kModeSegment}) {
        const std::vector<std::uint8_t> sd = sdFilesOf(before, mode, dir);
        ASSERT_FALSE(sd.empty());
        EXPECT_EQ(sdFilesOf(now, mode, dir), sd) << "mode " << int{mode};
    }
}

TEST(QImageComparison, EveryWellFormedKindGivesTheSamePixelsAndSdFiles) {
    test::TempDir dir;
    for (const test::BitmapCase& c : test::wellFormedBitmaps()) {
        if (!c.sameInQImage) continue;
        SCOPED_TRACE(c.name);
        expectSameAsQImage(dir.write("case.bmp", c.file), dir);
    }
}

// RLE streams of encoded runs only, as a paint program writes them.
std::string rleRows(const Image& image, bool nibbles) {
    std::string out;
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width;) {
            const std::uint8_t index = image.indices[image.at(x, y)];
            int run = 1;
            while (x + run < image.width && run < 255 && image.indices[image.at(x + run, y)] == index) ++run;
            out += test::bytes({run, nibbles ? (index << 4 | index) : index});
            x += run;
        }
        out += test::bytes({0, 0});
    }
    return out + test::bytes({0, 1});
}

// The run tree's sample pictures stored in every kind the reader knows.
TEST(QImageComparison, TheSamplePicturesInEveryKindGiveTheSameSdFiles) {
    const char* tree = std::getenv("MELOTIR_TREE");
    ASSERT_NE(tree, nullptr);
    test::TempDir dir;
    for (const char* name : {"Портрет.bmp", "Надпись.bmp"}) {
        Image sample;
        std::string reason;
        ASSERT_TRUE(ReadBitmapFile(std::string(tree) + "/Pictures/" + name, sample, reason)) << reason;
        ASSERT_TRUE(sample.indexed());
        const auto index = [&](int x, int y) { return std::uint32_t{sample.indices[sample.at(x, y)]}; };
        const auto colour = [&](int x, int y) { return sample.colourAt(x, y); };
        // The engine's colour (red low) as a file stores it (blue low).
        const auto stored = [&](int x, int y) {
            const std::uint32_t c = colour(x, y);
            return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
        };
        std::vector<std::uint32_t> sixteen(sample.palette.begin(), sample.palette.begin() + 16);
        const auto spec = [&](std::uint32_t headerSize, std::uint16_t bits, std::uint32_t compression) {
            return test::specOf(sample.width, sample.height, bits, compression, {}, headerSize);
        };
        struct Kind {
            std::string name;
            test::BitmapSpec spec;
        };
        std::vector<Kind> kinds;
        {
            auto s = spec(40, 4, 0);
            s.palette = sixteen;
            s.data = test::storedRows(s.width, s.height, 4, index);
            kinds.push_back({"4 bits", s});
            s.compression = 2;
            s.data = rleRows(sample, true);
            kinds.push_back({"RLE4", s});
        }
        {
            auto s = spec(40, 8, 1);
            s.palette = sample.palette;
            s.data = rleRows(sample, false);
            kinds.push_back({"RLE8", s});
            s = spec(12, 8, 0);
            s.palette = sample.palette;
            s.data = test::storedRows(s.width, s.height, 8, index);
            kinds.push_back({"OS/2 header, 8 bits", s});
            s = spec(40, 8, 0);
            s.height = -s.height;
            s.palette = sample.palette;
            s.data = test::storedRows(s.width, sample.height, 8, index, true);
            kinds.push_back({"8 bits, rows from the top", s});
        }
        for (const std::uint16_t bits : {std::uint16_t{24}, std::uint16_t{32}}) {
            auto s = spec(bits == 24 ? 40 : 124, bits, 0);
            s.data = test::storedRows(s.width, s.height, bits, stored);
            kinds.push_back({std::to_string(bits) + " bits", s});
        }
        {
            auto s = spec(40, 16, 0);
            s.data = test::storedRows(s.width, s.height, 16, [&](int x, int y) {
                const std::uint32_t c = stored(x, y);
                return (c >> 19 & 0x1F) << 10 | (c >> 11 & 0x1F) << 5 | (c >> 3 & 0x1F);
            });
            kinds.push_back({"16 bits", s});
        }
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(name) + ", " + kind.name);
            expectSameAsQImage(dir.write("sample.bmp", test::buildBitmap(kind.spec)), dir);
        }
    }
}

TEST(PictureLoader, TakesBitmapsToItsOwnReaderAndOtherFormatsToQImage) {
    test::TempDir dir;
    // A PNG of three pixels in three of the grays.
    QImage png(3, 1, QImage::Format_RGB32);
    for (int x = 0; x < 3; ++x) {
        const int level = 17 * (4 * x + 1);
        png.setPixel(x, 0, qRgb(level, level, level));
    }
    ASSERT_TRUE(png.save(QString::fromStdString(dir.file("gray.png")), "PNG"));
    PixelSource picture;
    std::string reason;
    ASSERT_TRUE(LoadPictureFile(dir.file("gray.png"), picture, reason)) << reason;
    EXPECT_EQ(picture.pixels, (std::vector<std::uint32_t>{test::grayOf(1), test::grayOf(5), test::grayOf(9)}));

    // A bitmap QImage reads with pixels left unset: only the end mark. Ours
    // gives palette index 0 everywhere, every time, in both forms.
    test::BitmapSpec spec = test::specOf(6, 4, 8, 1, {test::grayOf(3), test::grayOf(12)});
    spec.data = test::bytes({0, 1});
    const std::string endMark = dir.write("end-mark.bmp", test::buildBitmap(spec));
    for (int round = 0; round < 4; ++round) {
        ASSERT_TRUE(LoadPictureFile(endMark, picture, reason)) << reason;
        EXPECT_EQ(picture.pixels, std::vector<std::uint32_t>(24, test::grayOf(3)));
        QImage image;
        ASSERT_TRUE(LoadPictureImage(endMark, image, reason)) << reason;
        EXPECT_EQ(PixelSourceOfImage(image).pixels, picture.pixels);
    }

    // Refusals keep the reader's reasons.
    spec.data = test::bytes({6, 1, 0, 0});
    EXPECT_FALSE(LoadPictureFile(dir.write("cut.bmp", test::buildBitmap(spec)), picture, reason));
    EXPECT_EQ(reason, "файл изображения обрезан");
    QImage image;
    EXPECT_FALSE(LoadPictureImage(dir.file("cut.bmp"), image, reason));
    EXPECT_EQ(reason, "файл изображения обрезан");
    EXPECT_FALSE(LoadPictureFile(dir.write("text.png", "plain text"), picture, reason));
    EXPECT_EQ(reason, "файл не является изображением");
    EXPECT_FALSE(LoadPictureFile(dir.path(), picture, reason));
    EXPECT_EQ(reason, "это не файл");
}

}  // namespace
}  // namespace melotir
