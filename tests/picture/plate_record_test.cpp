// The plate a prepared picture records in its bitmap: written and read back
// for every plate size and the usual corrections, only from files the
// program signed, and the picture itself read as any bitmap.

#include <gtest/gtest.h>

#include "picture/bitmap_reader.h"
#include "picture/bitmap_writer.h"
#include "picture/prepare_settings.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Encodes small indexed pictures together with a PlateRecord and decodes the record again, from
// bytes with DecodePlateRecord and from a path with ReadPlateRecord. PlateGrid turns millimetres
// and corrections into the dot size of the pictures in the round trip. Signed files are then
// altered in one place at a time to show that the header mark and the record are both required.
// The last test needs no file: it checks the arithmetic of cropping to a plate's proportions.
Image recordTestPicture(std::int32_t width, std::int32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    for (std::uint32_t t = 0; t < 16; ++t) image.palette.push_back(t * 17 * 0x010101u);
    image.indices.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    // 7 and 16 share no factor, so the indices run 0, 7, 14, 5 and so on through all sixteen
    // before repeating.
    for (std::size_t i = 0; i < image.indices.size(); ++i) image.indices[i] = static_cast<std::uint8_t>(i * 7 % 16);
    return image;
}

TEST(PlateRecord, ThePlatesGridUnderACorrection) {
    // Five dots per millimetre, divided by the correction in thousandths and rounded down: 300 * 5
    // * 1000 / 900 = 1666.7 gives 1666, and 400 mm gives 2222.
    EXPECT_EQ(PlateGrid(300, 400, 900, 900), (PixelSize{1666, 2222}));
    EXPECT_EQ(PlateGrid(300, 400, 1000, 1000), (PixelSize{1500, 2000}));
    EXPECT_EQ(PlateGrid(300, 400, 1100, 950), (PixelSize{1363, 2105}));
    // One zero side or correction makes both sides zero, not just its own.
    EXPECT_EQ(PlateGrid(0, 400, 900, 900), (PixelSize{0, 0}));
    EXPECT_EQ(PlateGrid(300, 400, 0, 900), (PixelSize{0, 0}));
}

TEST(PlateRecord, EveryPlateSizeComesBackFromTheFileUnderTheUsualCorrections) {
    for (int correction : {800, 900, 950, 1000, 1100, 1500}) {
        for (int mm = 1; mm <= 1500; ++mm) {
            const PixelSize grid = PlateGrid(mm, mm, correction, correction);
            if (grid.width <= 0) continue;
            Image image;
            image.width = grid.width;
            image.height = 1;
            image.palette = {0, 0xFFFFFF};
            // A single row keeps the thousands of encoded files small; the widest, 1500 mm at 800,
            // has 9375 dots.
            image.indices.assign(static_cast<std::size_t>(grid.width), 0);
            // The two corrections differ except at 1000 (800 goes with 1200), so a record with
            // them swapped would not compare equal.
            const PlateRecord written{mm, 1, correction, 2000 - correction};
            const std::string file = EncodeIndexedBitmap(image, &written);
            PlateRecord read;
            // The start of the file must be enough: the wider pictures are cut off in the middle
            // of their pixels here.
            ASSERT_TRUE(DecodePlateRecord(file.substr(0, 1100), read)) << mm << " mm at " << correction;
            ASSERT_EQ(read, written) << mm << " mm at " << correction;
        }
    }
}

TEST(PlateRecord, TheSignedPictureIsReadAsAnyBitmapAndKeepsItsPixels) {
    const Image image = recordTestPicture(37, 23);
    const PlateRecord plate{300, 400, 900, 910};
    const std::string file = EncodeIndexedBitmap(image, &plate);
    // Bytes 6 to 9 are the reserved fields of the bitmap file header, so the mark does not move
    // anything else in the file.
    EXPECT_EQ(file.substr(6, 4), "MLTR");
    Image read;
    std::string reason;
    ASSERT_TRUE(DecodeBitmap(file, read, reason)) << reason;
    EXPECT_EQ(read.width, 37);
    EXPECT_EQ(read.height, 23);
    EXPECT_EQ(read.indices, image.indices);
    EXPECT_EQ(read.palette, image.palette);

    test::TempDir dir;
    const std::string path = dir.file("signed.bmp");
    ASSERT_TRUE(WriteIndexedBitmap(path, image, reason, &plate)) << reason;
    PlateRecord back;
    ASSERT_TRUE(ReadPlateRecord(path, back));
    EXPECT_EQ(back.widthCorrection, 900);
    EXPECT_EQ(back.heightCorrection, 910);
}

TEST(PlateRecord, BitmapsWithoutTheSignatureRecordNothing) {
    const Image image = recordTestPicture(1500, 4);
    // The program's own bitmaps before plates were recorded: 96 dots per inch.
    PlateRecord read;
    EXPECT_FALSE(DecodePlateRecord(EncodeIndexedBitmap(image), read));
    // A paint program's file at 72 dots per inch, or one that copied the
    // reserved fields but not the record: still nothing.
    const PlateRecord plate{300, 1, 1000, 1000};
    std::string signedFile = EncodeIndexedBitmap(image, &plate);
    std::string copied = signedFile;
    // Offset 118 comes right after the headers and the sixteen palette entries. The mark at byte 6
    // stays, so it alone must not be enough.
    copied.replace(54 + 64, 8, "Someone!");
    EXPECT_FALSE(DecodePlateRecord(copied, read));
    std::string unsignedFile = signedFile;
    unsignedFile.replace(6, 4, std::string(4, '\0'));
    EXPECT_FALSE(DecodePlateRecord(unsignedFile, read));
    EXPECT_FALSE(DecodePlateRecord("BM", read));
    EXPECT_FALSE(DecodePlateRecord("", read));
    // The unaltered file still decodes, so the refusals above come from the edits.
    ASSERT_TRUE(DecodePlateRecord(signedFile, read));
    EXPECT_EQ(read.widthMm, 300);
    // A zero correction is no record either.
    const PlateRecord none{300, 1, 0, 1000};
    std::string reason;
    test::TempDir dir;
    // The writer refuses the whole file instead of writing the picture without its record.
    EXPECT_FALSE(WriteIndexedBitmap(dir.file("x.bmp"), image, reason, &none));
}

TEST(PlateRecord, TheShapeOfThePlateInAFrame) {
    // A 3:4 plate in a frame 4000 high is 3000 wide, and the 3000 columns left over are split
    // evenly, so the crop starts at 1500.
    EXPECT_EQ(PlateShapedCrop({6000, 4000}, 300, 400), (PixelRect{1500, 0, 3000, 4000}));
    EXPECT_EQ(PlateShapedCrop({4000, 6000}, 400, 300), (PixelRect{0, 1500, 4000, 3000}));
    EXPECT_EQ(PlateShapedCrop({300, 400}, 300, 400), (PixelRect{0, 0, 300, 400}));
    EXPECT_TRUE(HasPlateShape({3000, 4000}, 300, 400));
    EXPECT_TRUE(HasPlateShape({3020, 4000}, 300, 400));   // 0.7 % off
    EXPECT_FALSE(HasPlateShape({3040, 4000}, 300, 400));  // 1.3 % off
    EXPECT_FALSE(HasPlateShape({0, 4000}, 300, 400));
}

}  // namespace
}  // namespace melotir
