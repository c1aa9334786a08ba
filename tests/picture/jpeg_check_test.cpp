// A JPEG is taken only when its data reaches the end mark: a file cut short
// anywhere is refused, whatever follows the end mark is not looked at.

#include <gtest/gtest.h>

#include <string>

#include "picture/jpeg_check.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

std::string segment(unsigned char marker, const std::string& body) {
    const std::size_t length = body.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           body;
}

// The shape of a camera's JPEG: an Exif block holding a whole thumbnail
// (with its own end mark), tables, and scan data with stuffed bytes, a
// restart marker and fill bytes before the end mark.
std::string wholeJpeg() {
    const std::string thumbnail = std::string("\xFF\xD8", 2) + "tiny" + std::string("\xFF\xD9", 2);
    return std::string("\xFF\xD8", 2) + segment(0xE1, "Exif" + std::string(2, '\0') + thumbnail) +
           segment(0xDB, std::string(65, '\x01')) + segment(0xC0, std::string(15, '\x02')) +
           segment(0xDA, std::string(10, '\x03')) + "scan\xFF" + std::string(1, '\0') + "more" +
           std::string("\xFF\xD3", 2) + "rest" + std::string("\xFF\xFF\xFF\xD9", 4);
}

TEST(JpegCheck, AWholeJpegPassesAndOneCutAnywhereDoesNot) {
    test::TempDir dir;
    std::string reason;
    const std::string whole = wholeJpeg();
    ASSERT_TRUE(CheckJpegWhole(dir.write("whole.jpg", whole), reason)) << reason;
    for (std::size_t size = 2; size < whole.size(); ++size) {
        reason.clear();
        EXPECT_FALSE(CheckJpegWhole(dir.write("cut.jpg", whole.substr(0, size)), reason)) << "cut at " << size;
        EXPECT_EQ(reason, "файл изображения повреждён или обрезан") << "cut at " << size;
    }
}

TEST(JpegCheck, WhatFollowsTheEndMarkOrIsNoJpegIsLeftToTheDecoder) {
    test::TempDir dir;
    std::string reason;
    struct Case {
        const char* what;
        std::string bytes;
        bool whole;
    };
    const Case cases[] = {
        {"a video appended after the end mark", wholeJpeg() + "....ftypmp42 and a movie", true},
        {"a bitmap", "BM and the rest of a bitmap", true},
        {"an empty file", "", true},
        {"a segment longer than the file", std::string("\xFF\xD8\xFF\xE0\x7F\xFF", 6) + "short", false},
        {"a segment length below two", std::string("\xFF\xD8\xFF\xE0\x00\x01", 6) + "\xFF\xD9", false},
        {"garbage where a marker belongs", std::string("\xFF\xD8", 2) + "garbage", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckJpegWhole(dir.write("case.jpg", c.bytes), reason), c.whole) << c.what;
    }
    EXPECT_TRUE(CheckJpegWhole(dir.file("missing.jpg"), reason)) << "the loader says it is missing";
}

}  // namespace
}  // namespace melotir
