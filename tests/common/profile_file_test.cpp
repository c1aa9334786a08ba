/*
 * Checks how settings files are read, changed and saved. Most tests put exact bytes in a temporary
 * folder, load them into a ProfileFile, and compare either the values read or the bytes after a
 * save. Changes stay in the object until save(), so a written value is confirmed by loading the
 * path again into a second object. Callers see UTF-8 throughout, while the file keeps its own
 * encoding: Windows-1251 by default, or the one its byte-order mark names. Tests that share
 * expectations about lines and sections therefore compare whole files, not just values.
 */
#include "common/profile_file.h"

#include <gtest/gtest.h>

#include <optional>

#include "common/cp1251.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// A settings file as a Windows editor or Python's configparser leaves it:
// CRLF, Windows-1251 text, spaces around '=', comments, mixed-case names.
std::string windowsStyleFile() {
    return "; written by hand\r\n"
           "[Parameters]\r\n"
           "ToneFileDef = C:\\E\\Bin\\..\\Parameters\\" + utf8ToCp1251("Портрет1.tn") + "\r\n"
           "CheckContur=1\r\n"
           "\r\n"
           "; power\r\n"
           "[PowerControl]\r\n"
           "TimeMs=60000\r\n"
           "[Other]\r\n"
           "Keep=me\r\n";
}

TEST(ProfileFile, ReadsNamesWithoutRegardToCaseAndValuesByteForByte) {
    test::TempDir dir;
    ProfileFile file(dir.write("History.ini", windowsStyleFile()));
    ASSERT_TRUE(file.load());
    // The value comes back as UTF-8 although the file holds Windows-1251, and its backslashes and
    // ".." are not resolved.
    EXPECT_EQ(file.readString("parameters", "TONEFILEDEF", ""),
              "C:\\E\\Bin\\..\\Parameters\\Портрет1.tn");
    EXPECT_EQ(file.readInt("POWERCONTROL", "timems", 0), 60000);
    EXPECT_TRUE(file.hasKey("other", "keep"));
}

TEST(ProfileFile, MissingKeysAndMissingFileGiveDefaults) {
    test::TempDir dir;
    ProfileFile absent(dir.file("none.ini"));
    // A file that is not there loads successfully as an empty one, so a first start needs no
    // special case; only the defaults show the difference.
    ASSERT_TRUE(absent.load());
    EXPECT_EQ(absent.readInt("Auto", "AutoStart", 1), 1);
    EXPECT_EQ(absent.readString("Parameters", "File_0", "0"), "0");

    ProfileFile present(dir.write("a.ini", windowsStyleFile()));
    ASSERT_TRUE(present.load());
    EXPECT_EQ(present.readInt("Parameters", "HistoryFilesCnt", 0), 0);
    EXPECT_EQ(present.readString("Nowhere", "x", "fallback"), "fallback");
}

TEST(ProfileFile, IntegersAreReadLeniently) {
    // The whole value must be a number once its blanks are off: "12abc" gives the default, not 12.
    // The default 99 is no row's real number, so a fallback cannot pass for a parsed value.
    // 4294967296 is 2^32, which would become 0 if it were cut to 32 bits.
    struct Case {
        const char* what;
        const char* value;
        int expected;
    } cases[] = {
        {"plain", "42", 42},
        {"negative", "-7", -7},
        {"explicit plus", "+5", 5},
        {"blanks around", "  12  ", 12},
        {"letters give the default", "abc", 99},
        {"trailing letters give the default", "12abc", 99},
        {"a fraction gives the default", "1.5", 99},
        {"empty gives the default", "", 99},
        {"a lone sign gives the default", "-", 99},
        {"beyond 32 bits gives the default", "4294967296", 99},
        {"the largest 32-bit value", "2147483647", 2147483647},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        ProfileFile file(dir.write("n.ini", std::string("[S]\r\nk=") + c.value + "\r\n"));
        ASSERT_TRUE(file.load());
        EXPECT_EQ(file.readInt("S", "k", 99), c.expected) << c.what;
    }
}

TEST(ProfileFile, WritingKeepsEveryOtherLineAndTheirOrder) {
    test::TempDir dir;
    const std::string path = dir.write("History.ini", windowsStyleFile());
    {
        ProfileFile file(path);
        ASSERT_TRUE(file.load());
        file.writeInt("PowerControl", "TimeMs", 1000);
        // The section is found as [Parameters] despite the small letter, and File_0 is new there,
        // so this adds a line while the write above replaces one.
        file.writeString("parameters", "File_0", "/home/оператор/Портрет.bmp");
        ASSERT_TRUE(file.save());
    }
    const std::string bytes = dir.read("History.ini");
    // CRLF throughout, no bare LF.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            // The test on i comes first, so a line feed at the very start of the file is reported
            // without reading before the string.
            ASSERT_TRUE(i > 0 && bytes[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // Windows-1251 on disk, not UTF-8.
    EXPECT_NE(bytes.find(utf8ToCp1251("Портрет1.tn")), std::string::npos);
    EXPECT_EQ(bytes.find("Портрет1.tn"), std::string::npos);
    // Comments, untouched keys and section order survive.
    EXPECT_NE(bytes.find("; written by hand"), std::string::npos);
    EXPECT_NE(bytes.find("; power"), std::string::npos);
    EXPECT_NE(bytes.find("Keep=me"), std::string::npos);
    EXPECT_LT(bytes.find("[Parameters]"), bytes.find("[PowerControl]"));
    EXPECT_LT(bytes.find("[PowerControl]"), bytes.find("[Other]"));
    // A new key goes after the last key of its section, so File_0 follows CheckContur and stands
    // before the blank line and the comment that lead to [PowerControl].
    EXPECT_LT(bytes.find("CheckContur=1"), bytes.find("File_0="));
    // Sections are parted by one blank line, as Windows tools write them.
    EXPECT_EQ(bytes.find("\r\n\r\n\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("\r\n\r\n; power\r\n[PowerControl]"), std::string::npos);

    ProfileFile reread(path);
    ASSERT_TRUE(reread.load());
    EXPECT_EQ(reread.readInt("PowerControl", "TimeMs", 0), 1000);
    EXPECT_EQ(reread.readString("Parameters", "File_0", ""), "/home/оператор/Портрет.bmp");
    EXPECT_EQ(reread.readString("Parameters", "ToneFileDef", ""),
              "C:\\E\\Bin\\..\\Parameters\\Портрет1.tn");
    // Key names keep the spelling and order of the file; the section's spelling in the write call
    // did not rename it.
    EXPECT_EQ(reread.keys("Parameters"),
              (std::vector<std::string>{"ToneFileDef", "CheckContur", "File_0"}));
}

// What a file means, line by line, as the Windows profile functions read it.
TEST(ProfileFile, ReadsEveryLineAsWindowsDoes) {
    // Builds the file as little-endian UTF-16 behind its mark FF FE. Each unit is pushed low byte
    // first, so the Cyrillic capital letter U+041A becomes 1A 04, and ASCII letters are followed
    // by a zero byte that std::string keeps.
    const std::string utf16Text = std::string("\xFF\xFE", 2) + [] {
        std::string units;
        for (char16_t c : std::u16string(u"[A]\r\nk=Кот\r\n")) {
            units.push_back(static_cast<char>(c & 0xFF));
            units.push_back(static_cast<char>(c >> 8));
        }
        return units;
    }();
    // A lone CR splits "[GRAY_15\r]" into a header without its bracket and a line "]". The header
    // still opens GRAY_15, so v is 2 there and remains 1 in GRAY_14. Lookup stops at the first
    // section of a name: with [A], [B], [a], the key j under [a] is missing. The row with a NUL
    // gives its length of 12, as a plain literal would end at the NUL.
    struct Case {
        const char* what;
        std::string bytes;
        const char* section;
        const char* key;
        std::optional<std::string> expected;  // nothing: the key is missing
    } cases[] = {
        {"a lone CR ends a line", "[A]\rk=1\rj=2\r", "A", "j", "2"},
        {"LF alone ends a line", "[A]\nk=1\n", "A", "k", "1"},
        {"a CR inside a section line ends it", "[GRAY_14]\r\nv=1\r\n[GRAY_15\r]\r\nv=2\r\n", "GRAY_15",
         "v", "2"},
        {"... and its rest holds no key", "[GRAY_14]\r\nv=1\r\n[GRAY_15\r]\r\nv=2\r\n", "GRAY_14", "v",
         "1"},
        {"a section line without ']' still opens the section",
         "[Parameters]\r\nCheckContur=1\r\n[PowerControl\r\nTimeMs=5000\r\n", "PowerControl", "TimeMs",
         "5000"},
        {"text after ']' is ignored", "[A]k=1\r\nj=2\r\n", "A", "k", std::nullopt},
        {"blanks inside the brackets do not count", "  [ \tA\t ] \r\nk=1\r\n", "A", "k", "1"},
        {"the first of two keys holds", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "1"},
        {"only the first section of a name is read", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nj=3\r\n", "A", "j",
         std::nullopt},
        {"a comment holds no key", "[A]\r\n ;k=1\r\n", "A", "k", std::nullopt},
        {"a hash does not start a comment", "[A]\r\n#k=1\r\n", "A", "#k", "1"},
        {"keys before the first section belong to none", "k=1\r\n[A]\r\n", "A", "k", std::nullopt},
        {"a line without '=' is no key and hides none", "[A]\r\nk\r\nk=2\r\n", "A", "k", "2"},
        {"blanks around names and values", "[A]\r\n \t k \v= \t v w \t \r\n", "A", "k", "v w"},
        {"double quotes come off", "[A]\r\nk=\"  x  \"\r\n", "A", "k", "  x  "},
        {"single quotes come off", "[A]\r\nk= 'y' \r\n", "A", "k", "y"},
        {"only one pair comes off", "[A]\r\nk=\"\"q\"\"\r\n", "A", "k", "\"q\""},
        {"quotes that differ stay", "[A]\r\nk=\"z'\r\n", "A", "k", "\"z'"},
        {"a lone quote stays", "[A]\r\nk=\"\r\n", "A", "k", "\""},
        {"'=' in a value", "[A]\r\nk=a=b\r\n", "A", "k", "a=b"},
        {"names in any case", "[pOwErCoNtRoL]\r\ntimems=7\r\n", "PowerControl", "TimeMs", "7"},
        {"Windows-1251 text", "[A]\r\nk=\xCA\xEE\xF2\r\n", "A", "k", "Кот"},
        {"a NUL byte is part of the value", std::string("[A]\r\nk=a\0b\r\n", 12), "A", "k",
         std::string("a\0b", 3)},
        {"a UTF-8 mark makes UTF-8 text", "\xEF\xBB\xBF[A]\r\nk=Кот\r\n", "A", "k", "Кот"},
        {"a UTF-16 mark makes UTF-16 text", utf16Text, "A", "k", "Кот"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        ProfileFile file(dir.write("w.ini", c.bytes));
        ASSERT_TRUE(file.load()) << c.what;
        // hasKey and readString must agree on whether the key exists; the default "<missing>" is
        // no row's real value, so a found but empty value could not be mistaken for it.
        EXPECT_EQ(file.hasKey(c.section, c.key), c.expected.has_value()) << c.what;
        EXPECT_EQ(file.readString(c.section, c.key, "<missing>"), c.expected.value_or("<missing>"))
            << c.what;
    }
}

// Whatever a value holds, the saved file reads back to exactly that value.
TEST(ProfileFile, WrittenValuesReadBackExactly) {
    // Several of these would change if written bare: " leading" would lose its blank and
    // "'single'" its quotes, as reading strips both. The writer has to protect them so that
    // stripping one outer pair gives the value back.
    const std::string values[] = {
        "plain", "", " leading", "trailing\t", "\"quoted\"", "'single'", "\"", "''", "a=b;c",
        "Кот", std::string("a\0b", 3), "[not a section]", "\v"};
    // The file starts out with no mark, the UTF-8 mark or the UTF-16 one, and no text after it, so
    // each encoding is both written and read.
    for (const char* start : {"", "\xEF\xBB\xBF", "\xFF\xFE"}) {
        test::TempDir dir;
        const std::string path = dir.write("v.ini", start);
        {
            ProfileFile file(path);
            ASSERT_TRUE(file.load());
            int k = 0;
            for (const auto& value : values) ASSERT_TRUE(file.writeString("S", "k" + std::to_string(k++), value));
            ASSERT_TRUE(file.save());
        }
        ProfileFile reread(path);
        ASSERT_TRUE(reread.load());
        int k = 0;
        for (const auto& value : values) {
            // The message uses k - 1 because k has already moved on when the comparison is made.
            EXPECT_EQ(reread.readString("S", "k" + std::to_string(k++), "<missing>"), value)
                << "value " << k - 1 << " in a file starting with " << std::string(start).size() << " bytes";
        }
        EXPECT_EQ(dir.read("v.ini").substr(0, std::string(start).size()), start) << "the mark stays";
    }
}

// Values that Windows-1251 cannot hold are kept whole in a Windows-1251 file,
// while a value it can hold is written in it as before, byte for byte.
TEST(ProfileFile, ValuesOutsideWindows1251AreKeptWhole) {
    // A value with a character outside Windows-1251 is stored as the byte 0x98 followed by the
    // whole value in UTF-8, including letters the code page does hold: in the last row the
    // Cyrillic word is written in two-byte sequences too. Protecting quotes go outside the mark
    // byte, so they come off first on reading.
    struct Case {
        const char* what;
        std::string value;
        std::string line;  // the value as it stands in the file
    } cases[] = {
        {"Windows-1251 only", "C:\\Картинки\\кот.bmp", utf8ToCp1251("C:\\Картинки\\кот.bmp")},
        {"a Latin accent", "/home/op/café.bmp", "\x98/home/op/caf\xC3\xA9.bmp"},
        {"Greek", "/φ/a.bmp", "\x98/\xCF\x86/a.bmp"},
        {"outside the basic plane", "/\xF0\x9F\x98\x80.bmp", "\x98/\xF0\x9F\x98\x80.bmp"},
        {"the replacement character", "\xEF\xBF\xBD", "\x98\xEF\xBF\xBD"},
        {"blanks at the ends", " é ", "\"\x98 \xC3\xA9 \""},
        {"Cyrillic beside an accent", "Кот é", "\x98\xD0\x9A\xD0\xBE\xD1\x82 \xC3\xA9"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        // No file is made here, so the save creates it; the comparison below can then cover the
        // complete contents, with no mark and no blank line before the first section.
        const std::string path = dir.file("h.ini");
        {
            ProfileFile file(path);
            ASSERT_TRUE(file.load());
            ASSERT_TRUE(file.writeString("Parameters", "File_0", c.value)) << c.what;
            ASSERT_TRUE(file.save());
        }
        EXPECT_EQ(dir.read("h.ini"), "[Parameters]\r\nFile_0=" + c.line + "\r\n") << c.what;
        ProfileFile reread(path);
        ASSERT_TRUE(reread.load());
        EXPECT_EQ(reread.readString("Parameters", "File_0", "<missing>"), c.value) << c.what;
    }
}

// Files written before read as they always have, even where a value starts
// with the byte that marks a UTF-8 value.
TEST(ProfileFile, OlderValuesWithTheMarkByteReadAsWindows1251) {
    // A leading 0x98 marks UTF-8 only if the rest is valid UTF-8 and holds something Windows-1251
    // lacks. CA EE F2 is not valid UTF-8; D0 9A is, but spells a letter the code page has, which
    // the writer would have stored as one byte. Both are read as Windows-1251, where 0x98 itself
    // becomes U+FFFD.
    struct Case {
        const char* what;
        std::string line;
        std::string value;
    } cases[] = {
        {"the byte alone", "\x98", "\xEF\xBF\xBD"},
        {"followed by ASCII", "\x98" "C:\\a.bmp", "\xEF\xBF\xBD" "C:\\a.bmp"},
        {"followed by Windows-1251 letters", "\x98\xCA\xEE\xF2", "\xEF\xBF\xBD" "Кот"},
        {"followed by UTF-8 that Windows-1251 holds", "\x98\xD0\x9A", "\xEF\xBF\xBD" "Рљ"},
        {"the byte inside a value", "a\x98\xC3\xA9", "a\xEF\xBF\xBD" "Г©"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        ProfileFile file(dir.write("old.ini", "[S]\r\nk=" + c.line + "\r\n"));
        ASSERT_TRUE(file.load());
        EXPECT_EQ(file.readString("S", "k", "<missing>"), c.value) << c.what;
    }
}

TEST(ProfileFile, WhatNoLineCanHoldIsNotWritten) {
    test::TempDir dir;
    const std::string before = "[S]\r\nk=1\r\n";
    const std::string path = dir.write("x.ini", before);
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    // Each of these would read back as something else: "a\r\nk=2" would become two lines, ";k" a
    // comment, and the key " " is empty once its blanks are off.
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"a line break in the value", "S", "k", "a\r\nk=2"},
        {"a lone CR in the value", "S", "k", "a\rb"},
        {"']' in the section", "S]x", "k", "1"},
        {"a line break in the section", "S\n", "k", "1"},
        {"'=' in the key", "S", "k=j", "1"},
        {"a key that reads as a comment", "S", ";k", "1"},
        {"a key that reads as a section", "S", "[k", "1"},
        {"an empty key", "S", " ", "1"},
    };
    // All refused writes go to the same object, so a trace left by any of them would show in the
    // save below.
    for (const auto& c : cases) EXPECT_FALSE(file.writeString(c.section, c.key, c.value)) << c.what;
    ASSERT_TRUE(file.save());
    EXPECT_EQ(dir.read("x.ini"), before);
}

// Only the written line changes: comments, a byte-order mark, lines without
// '=', lines this reader makes nothing of and keys that are not read all
// stay, and every line ends in CR LF.
TEST(ProfileFile, ASaveChangesOnlyTheLinesWritten) {
    test::TempDir dir;
    // The lines end in CR LF, LF or CR, and the last has no ending at all; the save must bring
    // them all to CR LF. The CR inside the GRAY_15 header counts as an ending too, so its "]"
    // stays on a line of its own.
    const std::string path = dir.write(
        "t.tn",
        "\xEF\xBB\xBF; tone table\r\n"
        "[ver]\nver=Zazaze tone16 ver 3.0\r"
        "[GRAY_3]\r\n"
        "  v = 45.5   ; slow\r\n"
        "v=99\r\n"
        "free text\r\n"
        "[GRAY_15\r]\r\n"
        "v=2\r\n"
        "\r\n"
        "; the end");
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    // A semicolon after a value does not start a comment. "; slow" is part of the value, which is
    // why writing "45.5" removes it from the line.
    EXPECT_EQ(file.readString("GRAY_3", "v", ""), "45.5   ; slow");
    // Replaces only the first v, the one that is read, and keeps the line's indent and the blanks
    // around '='; the later v=99 stays.
    ASSERT_TRUE(file.writeString("GRAY_3", "v", "45.5"));
    // The new key follows the section's last key line, v=99, and so lands ahead of "free text".
    ASSERT_TRUE(file.writeString("GRAY_3", "p", "10"));
    ASSERT_TRUE(file.writeString("GRAY_15", "p", "20"));
    // A section not yet in the file is added at its end, parted by a blank line from "; the end",
    // which first gets its missing line ending.
    ASSERT_TRUE(file.writeString("New", "k", "1"));
    ASSERT_TRUE(file.save());
    EXPECT_EQ(dir.read("t.tn"),
              "\xEF\xBB\xBF; tone table\r\n"
              "[ver]\r\nver=Zazaze tone16 ver 3.0\r\n"
              "[GRAY_3]\r\n"
              "  v = 45.5\r\n"
              "v=99\r\n"
              "p=10\r\n"
              "free text\r\n"
              "[GRAY_15\r\n]\r\n"
              "v=2\r\n"
              "p=20\r\n"
              "\r\n"
              "; the end\r\n"
              "\r\n"
              "[New]\r\nk=1\r\n");
}

TEST(ProfileFile, RemovingAKeyRemovesEveryLineThatWouldBeRead) {
    test::TempDir dir;
    const std::string path = dir.write("r.ini", "[S]\r\nk=1\r\nK=2\r\nj=3\r\n[S]\r\nk=4\r\n");
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    // Both k and K have to go: with only the first removed, K=2 would be read in its place. The
    // k=4 in the second [S] is never read, so it stays.
    file.removeKey("S", "k");
    EXPECT_FALSE(file.hasKey("S", "k"));
    ASSERT_TRUE(file.save());
    EXPECT_EQ(dir.read("r.ini"), "[S]\r\nj=3\r\n[S]\r\nk=4\r\n");
}

TEST(ProfileFile, ASavedFileDoesNotGrowFromSaveToSave) {
    test::TempDir dir;
    const std::string path =
        dir.write("History.ini", "[Parameters]\r\nCheckContur=1\r\n[PowerControl\r\nTimeMs=5000\r\n[Auto\r\n");
    std::string first;
    for (int round = 0; round < 3; ++round) {
        ProfileFile file(path);
        ASSERT_TRUE(file.load());
        EXPECT_EQ(file.readInt("PowerControl", "TimeMs", 1000), 5000) << "round " << round;
        // Writes back the value just read, so from the second round on nothing in the file should
        // change.
        file.writeInt("PowerControl", "TimeMs", file.readInt("PowerControl", "TimeMs", 1000));
        file.writeInt("Auto", "AutoStart", 1);
        ASSERT_TRUE(file.save());
        // The first save may change the file, since it adds AutoStart; its result is the measure
        // for the rounds after it.
        if (round == 0) first = dir.read("History.ini");
        EXPECT_EQ(dir.read("History.ini"), first) << "round " << round;
    }
}

TEST(ProfileFile, ASaveThatCannotBeWrittenFailsAndLeavesNothing) {
    test::TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    ProfileFile file(dir.file("blocker/History.ini"));
    // The path runs through a regular file, which loading treats like a missing file; the trouble
    // shows only when save() tries to write there.
    ASSERT_TRUE(file.load());
    file.writeInt("S", "k", 1);
    EXPECT_FALSE(file.save());
    EXPECT_EQ(dir.read("blocker"), "a file where a folder should be");
}

TEST(ProfileFile, AFolderInPlaceOfTheFileCannotBeLoaded) {
    test::TempDir dir;
    // Writing inside it makes History.ini a folder. Unlike a missing file, this must fail to load,
    // so that it is not taken for empty settings.
    dir.write("History.ini/inside", "x");
    ProfileFile file(dir.file("History.ini"));
    EXPECT_FALSE(file.load());
}

}  // namespace
}  // namespace melotir
