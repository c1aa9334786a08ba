#include "common/profile_file.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(file.readString("parameters", "TONEFILEDEF", ""),
              "C:\\E\\Bin\\..\\Parameters\\Портрет1.tn");
    EXPECT_EQ(file.readInt("POWERCONTROL", "timems", 0), 60000);
    EXPECT_TRUE(file.hasKey("other", "keep"));
}

TEST(ProfileFile, MissingKeysAndMissingFileGiveDefaults) {
    test::TempDir dir;
    ProfileFile absent(dir.file("none.ini"));
    ASSERT_TRUE(absent.load());
    EXPECT_EQ(absent.readInt("Auto", "AutoStart", 1), 1);
    EXPECT_EQ(absent.readString("Parameters", "File_0", "0"), "0");

    ProfileFile present(dir.write("a.ini", windowsStyleFile()));
    ASSERT_TRUE(present.load());
    EXPECT_EQ(present.readInt("Parameters", "HistoryFilesCnt", 0), 0);
    EXPECT_EQ(present.readString("Nowhere", "x", "fallback"), "fallback");
}

TEST(ProfileFile, IntegersAreReadLeniently) {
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
        file.writeString("parameters", "File_0", "/home/оператор/Портрет.bmp");
        ASSERT_TRUE(file.save());
    }
    const std::string bytes = dir.read("History.ini");
    // CRLF throughout, no bare LF.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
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
    EXPECT_EQ(reread.keys("Parameters"),
              (std::vector<std::string>{"ToneFileDef", "CheckContur", "File_0"}));
}

TEST(ProfileFile, ASaveThatCannotBeWrittenFailsAndLeavesNothing) {
    test::TempDir dir;
    dir.write("blocker", "a file where a folder should be");
    ProfileFile file(dir.file("blocker/History.ini"));
    ASSERT_TRUE(file.load());
    file.writeInt("S", "k", 1);
    EXPECT_FALSE(file.save());
    EXPECT_EQ(dir.read("blocker"), "a file where a folder should be");
}

TEST(ProfileFile, AFolderInPlaceOfTheFileCannotBeLoaded) {
    test::TempDir dir;
    dir.write("History.ini/inside", "x");
    ProfileFile file(dir.file("History.ini"));
    EXPECT_FALSE(file.load());
}

}  // namespace
}  // namespace melotir
