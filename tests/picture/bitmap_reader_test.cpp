// The program's own bitmap reader on hand-built files: every kind it reads,
// RLE streams that leave pixels unset, truncated and damaged files, and
// files that are not regular files.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "picture/bitmap_builder.h"
#include "picture/bitmap_reader.h"
#include "picture/picture_file.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

using test::BitmapSpec;
using test::buildBitmap;
using test::bytes;
using test::grayOf;

// Compares indexed and direct pictures alike: PixelsOfImage gives one flat list of colours, which
// the tests hold against values written 0x00BBGGRR, row by row from the top.
std::vector<std::uint32_t> coloursOf(const Image& image) {
    return PixelsOfImage(image).pixels;
}

// The whole message is compared, not just the refusal, so rewording a reason in the reader means
// changing the expected strings here too. The image is local and dropped, so nothing is asserted
// about what a refused file leaves in it.
void expectRefused(std::string_view file, const std::string& expected) {
    Image image;
    std::string reason;
    EXPECT_FALSE(DecodeBitmap(file, image, reason));
    EXPECT_EQ(reason, expected);
}

TEST(BitmapReader, ReadsEveryWellFormedKind) {
    for (const test::BitmapCase& c : test::wellFormedBitmaps()) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string reason;
        // ASSERT leaves the whole test at the first kind that fails, because the checks below
        // would only compare an image that was never filled. The EXPECT lines after it let the
        // loop go on to the next kind.
        ASSERT_TRUE(DecodeBitmap(c.file, image, reason)) << reason;
        // Only the product is checked: 15 for the 5 x 3 pictures and 4 for the single 4 x 1 row.
        EXPECT_EQ(image.width * image.height, static_cast<int>(c.colours.size()));
        EXPECT_EQ(image.indexed(), c.indexed);
        EXPECT_EQ(coloursOf(image), c.colours);
    }
}

// An 8-bit RLE picture of 4 x 3 pixels whose palette's index 0 is a gray, so
// that pixels left at index 0 are told apart from black.
std::string rle8(const std::string& stream, int width = 4, int height = 3) {
    // Three palette entries, so indices 0 to 2 are valid and 3 is the first one outside; the
    // palette test below relies on that. Compression 1 with 8 bits means each stream byte that
    // carries a colour is one whole index.
    BitmapSpec spec = test::specOf(width, height, 8, 1, {grayOf(5), grayOf(9), grayOf(15)});
    spec.data = stream;
    return buildBitmap(spec);
}

// The 4-bit twin of rle8, with the same palette and default size. Here a colour byte carries two
// indices, the high half first: the run 2, 0x12 gives index 1 and then index 2.
std::string rle4(const std::string& stream, int width = 4, int height = 3) {
    BitmapSpec spec = test::specOf(width, height, 4, 2, {grayOf(5), grayOf(9), grayOf(15)});
    spec.data = stream;
    return buildBitmap(spec);
}

TEST(BitmapReader, PixelsAnRleStreamLeavesUnsetShowPaletteIndexZero) {
    // The letters stand for indices 0, 1 and 2. In the first case, 1, 1 puts a at the left of the
    // bottom row; the delta 0, 2, 2, 1 moves from column 1 to column 3, one row up; 1, 2 puts b
    // there; 0, 0 ends that row and 4, 2 fills the top one. The five pixels passed over must come
    // out as o.
    const std::uint32_t o = grayOf(5), a = grayOf(9), b = grayOf(15);
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::uint32_t> colours;  // rows from the top
    } cases[] = {
        {"a delta skips the rest of the bottom row and most of the next",
         rle8(bytes({1, 1, 0, 2, 2, 1, 1, 2, 0, 0, 4, 2, 0, 1})),
         {b, b, b, b, o, o, o, b, a, o, o, o}},
        {"an end mark after the first row", rle8(bytes({4, 1, 0, 1})),
         {o, o, o, o, o, o, o, o, a, a, a, a}},
        {"an end mark in the middle of a row", rle8(bytes({2, 2, 0, 1})),
         {o, o, o, o, o, o, o, o, b, b, o, o}},
        {"nothing but the end mark", rle8(bytes({0, 1})),
         {o, o, o, o, o, o, o, o, o, o, o, o}},
        {"end-of-row marks only", rle8(bytes({0, 0, 0, 0, 0, 0})),
         {o, o, o, o, o, o, o, o, o, o, o, o}},
        {"a delta past the last row ends the picture", rle8(bytes({1, 2, 0, 2, 0, 9, 4, 1, 0, 1})),
         {o, o, o, o, o, o, o, o, b, o, o, o}},
        {"runs past the right edge are dropped, not carried to the next row",
         rle8(bytes({6, 1, 0, 0, 0, 6, 2, 2, 2, 2, 2, 2, 0, 0, 0, 1})),
         {o, o, o, o, b, b, b, b, a, a, a, a}},
        {"RLE4: a delta, then an early end mark", rle4(bytes({2, 0x12, 0, 2, 1, 1, 1, 0x20, 0, 1})),
         {o, o, o, o, o, o, o, b, a, b, o, o}},
        {"RLE4: nothing but the end mark", rle4(bytes({0, 1})),
         {o, o, o, o, o, o, o, o, o, o, o, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read into an image that held another picture: nothing of it may
        // show through, however often the file is read.
        Image image;
        // The old picture has the same size as the cases, so a reader that merely resizes its
        // buffer would keep the old indices. Index 2 is white in the old palette and in the new
        // one, so a leftover pixel shows as white where the gray o is expected.
        image.width = 4;
        image.height = 3;
        image.palette = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
        image.indices.assign(12, 2);
        // The first round decodes over the foreign picture, the later ones over the reader's own
        // result.
        for (int round = 0; round < 3; ++round) {
            std::string reason;
            ASSERT_TRUE(DecodeBitmap(c.file, image, reason)) << reason;
            ASSERT_EQ(coloursOf(image), c.colours) << "round " << round;
        }
    }
}

TEST(BitmapReader, RefusesAFileWhoseDataEndsBeforeItsLastRow) {
    // Uncompressed: 5 x 3 at 8 bits is three rows of 8 bytes.
    BitmapSpec plain = test::specOf(5, 3, 8, 0, test::sixteenGrays());
    // Index 1 lies inside the sixteen-colour palette, so the shortened copies can be refused only
    // for their length.
    plain.data = std::string(24, '\x01');
    const std::string whole = buildBitmap(plain);
    // The file header takes 14 bytes, the info header 40 and the palette 16 * 4 = 64, so the
    // pixels start at 118 and the whole file has 142 bytes. The cuts are measured from this point:
    // 10 bytes before it is still inside the palette, 3 bytes after it is inside the first stored
    // row.
    const std::size_t pixelsAt = whole.size() - 24;

    struct Case {
        const char* name;
        std::string file;
    } cases[] = {
        {"cut in the file header", whole.substr(0, 10)},
        {"cut in the info header", whole.substr(0, 30)},
        {"cut in the palette", whole.substr(0, pixelsAt - 10)},
        {"no pixels at all", whole.substr(0, pixelsAt)},
        {"cut in the first row", whole.substr(0, pixelsAt + 3)},
        {"the last row's padding missing", whole.substr(0, whole.size() - 1)},
        {"RLE8: rows missing", rle8(bytes({4, 1, 0, 0}))},
        {"RLE8: nothing after the palette", rle8("")},
        {"RLE8: cut inside a run", rle8(bytes({4, 1, 0, 0, 4, 2, 0, 0, 4}))},
        {"RLE8: cut inside stored pixels", rle8(bytes({0, 4, 1, 1}))},
        {"RLE8: cut inside a delta", rle8(bytes({4, 1, 0, 2, 1}))},
        {"RLE8: the last row half given", rle8(bytes({4, 1, 0, 0, 4, 2, 0, 0, 2, 1}))},
        {"RLE4: rows missing", rle4(bytes({4, 0x11, 0, 0}))},
        {"RLE4: cut inside stored pixels", rle4(bytes({0, 4, 0x12}))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message says that the image file is truncated. It has to be the same wherever the
        // cut falls: headers, palette, plain rows or an RLE stream.
        expectRefused(c.file, "файл изображения обрезан");
    }

    // A stream whose last row is whole may end without its marks.
    Image image;
    std::string reason;
    // Three runs of 4 fill all three rows of the 4 x 3 picture, and the last has neither an
    // end-of-row nor an end mark. Compare the refused case above whose last run covers only 2 of
    // the 4 pixels.
    EXPECT_TRUE(DecodeBitmap(rle8(bytes({4, 1, 0, 0, 4, 1, 0, 0, 4, 2})), image, reason)) << reason;
}

TEST(BitmapReader, RefusesAPixelIndexPastThePaletteAsDamaged) {
    // Builds a 3 x 2 picture in which every pixel is index 0 except the right one of the bottom
    // row, which holds the given value. All palette entries share one gray, since these cases look
    // at acceptance and not at colours.
    const auto indexed = [](std::uint16_t bits, std::uint32_t colours, std::uint32_t stored) {
        BitmapSpec spec = test::specOf(3, 2, bits, 0, std::vector<std::uint32_t>(colours, grayOf(3)));
        // At 1 and 4 bits the odd pixel shares its byte with unused bits. With 4 bits, index 3 in
        // column 2 is stored as 0x30 in the row's second byte, so the reader has to take the right
        // half to see it.
        spec.data = test::storedRows(3, 2, bits, [&](int x, int y) {
            return x == 2 && y == 1 ? stored : 0u;
        });
        return buildBitmap(spec);
    };
    // Each limit is the number of colours in the palette, not what the depth could hold: with 16
    // colours at 8 bits, 15 passes and 16 does not. In the last case a run of 4 has already filled
    // the row, so the run of index 3 falls outside the picture and must not cause a refusal.
    struct Case {
        const char* name;
        std::string file;
        bool accepted;
    } cases[] = {
        {"8 bits, 16 colours, index 15", indexed(8, 16, 15), true},
        {"8 bits, 16 colours, index 16", indexed(8, 16, 16), false},
        {"4 bits, 3 colours, index 3", indexed(4, 3, 3), false},
        {"1 bit, 1 colour, index 1", indexed(1, 1, 1), false},
        {"RLE8, 3 colours, a run of index 3", rle8(bytes({4, 3, 0, 1})), false},
        {"RLE8, 3 colours, index 3 stored", rle8(bytes({0, 3, 0, 1, 3, 0, 0, 1})), false},
        {"RLE4, 3 colours, index 7 in a run", rle4(bytes({2, 0x17, 0, 1})), false},
        {"RLE8, index 3 past the right edge is never shown", rle8(bytes({4, 1, 1, 3, 0, 1})), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image;
        std::string reason;
        EXPECT_EQ(DecodeBitmap(c.file, image, reason), c.accepted) << reason;
        if (!c.accepted) {
            // The message says that the file is damaged because a pixel's colour number is outside
            // the palette, which keeps this apart from a truncated file.
            EXPECT_EQ(reason, "файл изображения повреждён: номер цвета точки вне палитры");
        }
    }
}

TEST(BitmapReader, RefusesHeadersItCannotRead) {
    // The unchanged file is well formed: rows of 4 one-byte pixels need no padding, so 16 bytes
    // are the whole picture. A refusal therefore comes from the field or pair of fields a case
    // changes.
    BitmapSpec good = test::specOf(4, 4, 8, 0, test::sixteenGrays());
    good.data = std::string(16, '\0');
    // Works on a copy, so one case's change does not reach the next.
    const auto with = [&](auto change) {
        BitmapSpec spec = good;
        change(spec);
        return buildBitmap(spec);
    };
    std::string badSize = buildBitmap(good);
    // The info header's size field follows the 14-byte file header and is little-endian, so these
    // bytes read as 0xFFFFFFF0. They are patched into the finished file because buildBitmap
    // resizes the header to headerSize, and setting it there would ask for almost 4 GiB.
    badSize.replace(14, 4, bytes({0xF0, 0xFF, 0xFF, 0xFF}));
    // The reasons fall into groups: no bitmap signature or a size that is not positive is "not an
    // image"; too large a size is reported with its numbers; a header value or combination that
    // cannot be read is "damaged or truncated"; and pixels placed past the end are "truncated".
    // The height -2147483648 has no positive 32-bit counterpart, yet the message must show
    // 2147483648.
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    } cases[] = {
        {"not a bitmap", "GIF89a, or anything else", "файл не является изображением"},
        {"empty", "", "файл не является изображением"},
        {"a header size no version has", badSize, "файл изображения повреждён или обрезан"},
        {"zero width", with([](BitmapSpec& s) { s.width = 0; }), "файл не является изображением"},
        {"negative width", with([](BitmapSpec& s) { s.width = -4; }), "файл не является изображением"},
        {"zero height", with([](BitmapSpec& s) { s.height = 0; }), "файл не является изображением"},
        // The size is judged from the header, before anything is allocated
        // or found missing.
        {"60000 x 60000", with([](BitmapSpec& s) { s.width = s.height = 60000; }),
         "изображение слишком велико (60000 x 60000 точек)"},
        {"rows from the top, height -2147483648",
         with([](BitmapSpec& s) { s.height = -2147483647 - 1; }),
         "изображение слишком велико (4 x 2147483648 точек)"},
        {"two planes", with([](BitmapSpec& s) { s.planes = 2; }), "файл изображения повреждён или обрезан"},
        {"2 bits per pixel", with([](BitmapSpec& s) { s.bits = 2; }), "файл изображения повреждён или обрезан"},
        {"RLE8 at 4 bits", with([](BitmapSpec& s) { s.bits = 4; s.compression = 1; }),
         "файл изображения повреждён или обрезан"},
        {"RLE4 at 8 bits", with([](BitmapSpec& s) { s.compression = 2; }), "файл изображения повреждён или обрезан"},
        {"bit fields at 8 bits", with([](BitmapSpec& s) { s.compression = 3; }),
         "файл изображения повреждён или обрезан"},
        {"an embedded JPEG", with([](BitmapSpec& s) { s.bits = 24; s.compression = 4; }),
         "файл изображения повреждён или обрезан"},
        {"a palette of 257 colours", with([](BitmapSpec& s) { s.colorsUsed = 257; }),
         "файл изображения повреждён или обрезан"},
        {"a palette of 4294967295 colours", with([](BitmapSpec& s) { s.colorsUsed = 0xFFFFFFFF; }),
         "файл изображения повреждён или обрезан"},
        {"pixels far past the end of the file", with([](BitmapSpec& s) { s.dataOffset = 0x7FFFFFF0; }),
         "файл изображения обрезан"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(c.file, c.reason);
    }
}

TEST(BitmapReader, ReadsOnlyRegularFiles) {
    test::TempDir dir;
    BitmapSpec spec = test::specOf(2, 1, 8, 0, {grayOf(1), grayOf(2)});
    // Two pixels with indices 1 and 0, then two bytes of padding to fill the row to four. The
    // order is the reverse of the palette's, so the colours expected at the end are grayOf(2),
    // grayOf(1).
    spec.data = bytes({1, 0, 0, 0});
    const std::string good = dir.write("good.bmp", buildBitmap(spec));
    const std::string fifo = dir.file("fifo.bmp");
    // Must succeed before the cases run: without the pipe, its path would give the reason for a
    // missing file instead.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link sits in the directory under a .bmp name but leads to a character device that never
    // runs out of bytes. The kind of file has to be judged by the link's target.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.bmp"));
    std::filesystem::create_directory(dir.file("folder.bmp"));

    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {dir.file("missing.bmp"), "файл не найден"},
        {dir.file("folder.bmp"), "это не файл"},
        {fifo, "это не файл"},  // would block for ever if it were opened
        {dir.file("zero.bmp"), "это не файл"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Image image;
        std::string reason;
        EXPECT_FALSE(ReadBitmapFile(c.path, image, reason));
        EXPECT_EQ(reason, c.reason);
    }

    Image image;
    std::string reason;
    ASSERT_TRUE(ReadBitmapFile(good, image, reason)) << reason;
    EXPECT_EQ(coloursOf(image), (std::vector<std::uint32_t>{grayOf(2), grayOf(1)}));
    EXPECT_TRUE(IsBitmapFile(good));
    // The name ends in .bmp but the content does not start as a bitmap, so the answer must come
    // from the bytes.
    EXPECT_FALSE(IsBitmapFile(dir.write("text.bmp", "not a picture")));
}

TEST(BitmapReader, AFileReadFromDiskGivesWhatItsBytesGive) {
    test::TempDir dir;
    // Runs the same table as the in-memory test, so reading from disk is held to the same colours
    // for each header, depth and coding.
    for (const test::BitmapCase& c : test::wellFormedBitmaps()) {
        SCOPED_TRACE(c.name);
        // Bytes after the picture are not part of it.
        const std::string path = dir.write("case.bmp", c.file + std::string(4096, '\x7F'));
        Image image;
        std::string reason;
        ASSERT_TRUE(ReadBitmapFile(path, image, reason)) << reason;
        EXPECT_EQ(coloursOf(image), c.colours);
    }
}

}  // namespace
}  // namespace melotir
