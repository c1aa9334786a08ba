/*
 * Checks how a log line is worded, how its number is found and how the file is stored. The number
 * comes from the lines already in grdata.dgr, not from a counter kept elsewhere, so the numbering
 * tests prepare the file, append a line and look at the result. Callers pass and receive UTF-8,
 * while the bytes on disk are Windows-1251.
 */
#include "shell/conversion_log.h"

#include <gtest/gtest.h>

#include <string>

#include "common/cp1251.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

const LogTime kMoment{2012, 11, 30, 14, 5, 9};

TEST(ConversionLog, LineReadsAsTheOperatorExpects) {
    EXPECT_EQ(ConversionLogLine(12, "/opt/e/Bin/../Pictures/cat.bmp", kMoment),
              "12.  /opt/e/Bin/../Pictures/cat.bmp   преобразован  30.11.2012 в 14:05:09");
    // Single digits show the padding: day, month, minutes and seconds get a leading zero, but the
    // hour does not, so 3:04:05.
    EXPECT_EQ(ConversionLogLine(1, "/p/a.bmp", LogTime{2025, 1, 2, 3, 4, 5}),
              "1.  /p/a.bmp   преобразован  02.01.2025 в 3:04:05");
}

TEST(ConversionLog, LinesAreNumberedAfterThoseAlreadyThere) {
    struct Case {
        const char* what;
        const char* before;  // nullptr: no log yet
        const char* firstNumberAdded;
        std::string after;
    } cases[] = {
        {"no log yet", nullptr, "1.", ""},
        {"empty log", "", "1.", ""},
        {"twelve lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n", "13.",
         "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10\r\n11\r\n12\r\n"},
        {"last line without a line break", "a\r\nb", "3.", "a\r\nb\r\n"},
        {"LF-only lines edited by hand", "a\nb\n", "3.", "a\r\nb\r\n"},
        {"a blank line counts", "a\r\n\r\nb\r\n", "4.", "a\r\n\r\nb\r\n"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // A null pointer leaves the file absent, which is a different case from a file that exists
        // and is empty.
        if (c.before) dir.write("grdata.dgr", c.before);
        AppendConversionLog(dir.path(), "/pics/p.bmp", kMoment);
        const std::string expected =
            c.after + utf8ToCp1251(std::string(c.firstNumberAdded) +
                                   "  /pics/p.bmp   преобразован  30.11.2012 в 14:05:09") +
            "\r\n";
        EXPECT_EQ(dir.read("grdata.dgr"), expected) << c.what;
    }
}

TEST(ConversionLog, StoredInWindows1251AndKeepsOlderBytes) {
    test::TempDir dir;
    const std::string oldLine = "1.  C:\\E\\\xCA\xEE\xF2.bmp   x";  // "Кот" in Windows-1251
    dir.write("grdata.dgr", oldLine + "\r\n");
    AppendConversionLog(dir.path(), "/картинки/кот.bmp", kMoment);
    const std::string raw = dir.read("grdata.dgr");
    // The extra 2 covers the CRLF. Comparing raw bytes shows that the older line was kept without
    // a change of encoding.
    EXPECT_EQ(raw.substr(0, oldLine.size() + 2), oldLine + "\r\n");
    EXPECT_EQ(cp1251ToUtf8(raw.substr(oldLine.size() + 2)),
              "2.  /картинки/кот.bmp   преобразован  30.11.2012 в 14:05:09\r\n");

    const auto shown = ReadConversionLog(dir.path());
    ASSERT_TRUE(shown.has_value());
    EXPECT_NE(shown->find("/картинки/кот.bmp   преобразован"), std::string::npos);
}

TEST(ConversionLog, AnUnwritableLogIsPassedOverSilently) {
    test::TempDir dir;
    // A folder where the log should be: neither readable as text nor writable.
    dir.write("grdata.dgr/inside", "x");
    // The append gives the test no outcome to check, so the file inside the folder is the
    // evidence. Clearing, in contrast, reports its failure.
    AppendConversionLog(dir.path(), "/pics/p.bmp", kMoment);
    EXPECT_EQ(dir.read("grdata.dgr/inside"), "x");
    EXPECT_FALSE(ClearConversionLog(dir.path()));
}

TEST(ConversionLog, ClearingLeavesAnEmptyLogThatNumbersFromOne) {
    test::TempDir dir;
    AppendConversionLog(dir.path(), "/pics/a.bmp", kMoment);
    AppendConversionLog(dir.path(), "/pics/b.bmp", kMoment);
    ASSERT_TRUE(ClearConversionLog(dir.path()));
    // A cleared log is present but empty, so the result holds an empty string; a folder that does
    // not exist gives no value at all, as checked at the end.
    EXPECT_EQ(ReadConversionLog(dir.path()), std::optional<std::string>(""));
    AppendConversionLog(dir.path(), "/pics/c.bmp", kMoment);
    EXPECT_EQ(ReadConversionLog(dir.path())->substr(0, 4), "1.  ");
    EXPECT_FALSE(ReadConversionLog(dir.path() + "nowhere/").has_value());
}

}  // namespace
}  // namespace melotir
