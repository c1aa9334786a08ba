// Hostile History.ini: counts and indexes huge or negative, entries missing,
// Windows-1251 garbage, files of random bytes and a valid file bent at every
// byte. The settings load without trouble, the history ring stays inside its
// bounds, and what is saved reads back as the same state.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "shell/settings.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

// Holds a temporary program folder with a Bin subfolder, and the round trip that the tests below
// put their files through.
class HostileSettings : public ::testing::Test {
protected:
    test::TempDir dir;
    // Built from the folder's path, so it must stay declared after it: members are initialised in
    // the order of declaration.
    std::string bin = dir.path() + "Bin/";

    void SetUp() override { std::filesystem::create_directories(bin); }

    // Accepts a nonempty path shorter than 4096 bytes without opening it, so no real tone files
    // are needed and the outcome depends on the settings bytes alone.
    static ToneTableLoader loader() {
        return [](const std::string& path, ToneSettings&) { return !path.empty() && path.size() < 4096; };
    }

    // Loads the bytes as History.ini and checks the state; then saves it and
    // loads it again: the same history must come back.
    std::string check(const std::string& bytes) {
        dir.write("Bin/History.ini", bytes);
        MainState state;
        // Bad contents are no reason to refuse: a file that can be read must load, whatever is in
        // it.
        if (!LoadSettings(state, bin, loader())) return "a readable file did not load";
        if (state.historyCount < 0 || state.historyCount > kHistorySize) return "history count out of bounds";
        // An empty ring must have its first entry at 0. Otherwise the first entry lies from 0 to
        // count - 1, so with two entries only 0 and 1 are valid.
        if (state.historyCount == 0 ? state.historyFirst != 0
                                    : state.historyFirst < 0 || state.historyFirst >= state.historyCount)
            return "first history entry out of bounds";
        // "0" is the mark of a missing entry and must never be taken for a path.
        for (int k = 0; k < state.historyCount; ++k)
            if (state.historyPaths[static_cast<std::size_t>(k)] == "0") return "a missing entry was taken";
        // Saving replaces the hostile file with a clean copy of the state, which the second load
        // then reads.
        if (!SaveSettings(state, bin)) return "the settings could not be saved";
        // A fresh state, so nothing from the first load can hide a value that was lost in the
        // file.
        MainState again;
        if (!LoadSettings(again, bin, loader())) return "the saved file did not load";
        if (again.historyCount != state.historyCount || again.historyFirst != state.historyFirst)
            return "the history changed on its way through the file";
        for (int k = 0; k < state.historyCount; ++k) {
            const auto i = static_cast<std::size_t>(k);
            // Even text that Windows-1251 cannot hold comes back as it was.
            if (again.historyPaths[i] != state.historyPaths[i])
                return "history entry " + std::to_string(k) + " changed";
        }
        if (again.powerLossLimitMs != state.powerLossLimitMs) return "the power limit changed";
        // An empty string means success. Otherwise the text names the first rule broken, and the
        // caller adds which input broke it.
        return "";
    }
};

TEST_F(HostileSettings, HostileCountsIndexesAndEntries) {
    // Wraps the history keys in valid neighbouring sections, so only the lines under [Parameters]
    // vary between rows.
    auto ini = [](const std::string& parameters) {
        return "[PowerControl]\r\nTimeMs=1500\r\n[Parameters]\r\n" + parameters + "[Auto]\r\nAutoStart=0\r\n";
    };
    // The expected count is the unbroken run of entries from File_0, up to nine: five announced
    // with File_2 absent gives 2. A count that is negative, too large for an integer or not a
    // plain number gives 0, and a first entry outside the ring falls back to 0.
    struct Row {
        const char* description;
        std::string bytes;
        int count;
        int first;
    } rows[] = {
        {"the largest count", ini("HistoryFilesCnt=2147483647\r\nFirstHestoryFile=3\r\nFile_0=a\r\nFile_1=b\r\n"
                                  "File_2=c\r\nFile_3=d\r\n"),
         4, 3},
        {"a count past the integer range", ini("HistoryFilesCnt=99999999999\r\nFile_0=a\r\n"), 0, 0},
        {"a negative count", ini("HistoryFilesCnt=-5\r\nFile_0=a\r\n"), 0, 0},
        {"a first entry past the ring", ini("HistoryFilesCnt=2\r\nFirstHestoryFile=100\r\nFile_0=a\r\nFile_1=b\r\n"),
         2, 0},
        {"a negative first entry", ini("HistoryFilesCnt=2\r\nFirstHestoryFile=-1\r\nFile_0=a\r\nFile_1=b\r\n"), 2, 0},
        {"a gap in the entries", ini("HistoryFilesCnt=5\r\nFile_0=a\r\nFile_1=b\r\nFile_3=d\r\n"), 2, 0},
        {"an entry marked missing", ini("HistoryFilesCnt=3\r\nFile_0=a\r\nFile_1=0\r\nFile_2=c\r\n"), 1, 0},
        {"more entries than the ring holds", ini("HistoryFilesCnt=12\r\nFile_0=a\r\nFile_1=b\r\nFile_2=c\r\n"
                                                 "File_3=d\r\nFile_4=e\r\nFile_5=f\r\nFile_6=g\r\nFile_7=h\r\n"
                                                 "File_8=i\r\nFile_9=j\r\nFile_10=k\r\n"),
         9, 0},
        {"Windows-1251 garbage in the entries",
         ini("HistoryFilesCnt=2\r\nFile_0=C:\\\xCA\xE0\xF0\xF2\xE8\xED\xEA\xE8\\\x98\xFF.bmp\r\nFile_1=\x80\x81\r\n"), 2, 0},
        {"numbers with decoration", ini("HistoryFilesCnt= 2x\r\nFile_0=a\r\n"), 0, 0},
        {"no history keys at all", ini(""), 0, 0},
    };
    for (const Row& row : rows) {
        // The check leaves its saved copy in place, and the load below reads that copy instead of
        // the hostile bytes.
        EXPECT_EQ(check(row.bytes), "") << row.description;
        MainState state;
        ASSERT_TRUE(LoadSettings(state, bin, loader()));  // the saved copy: the same ring
        EXPECT_EQ(state.historyCount, row.count) << row.description;
        EXPECT_EQ(state.historyFirst, row.first) << row.description;
    }
}

TEST_F(HostileSettings, EverySingleByteChangeOfAValidFile) {
    const std::string valid =
        "[PowerControl]\r\nTimeMs=1500\r\n[Parameters]\r\nToneFileDef=C:\\T\\\xCF.tn\r\nCheckContur=1\r\n"
        "HistoryFilesCnt=3\r\nFirstHestoryFile=1\r\nFile_0=C:\\a.bmp\r\nFile_1=\xCA.bmp\r\nFile_2=c\r\n"
        "[Auto]\r\nAutoStart=0\r\nAutoGravStart=1\r\n";
    for (std::size_t at = 0; at < valid.size(); ++at) {
        // Line feed, equals sign and the two brackets are the characters that give an INI file its
        // structure; the others are a null byte and a byte outside ASCII.
        for (std::uint8_t to : {0x00, 0x0A, 0x3D, 0x5B, 0x5D, 0xE0}) {
            // Starts again from the valid text, so no more than one byte is ever wrong.
            std::string bent = valid;
            bent[at] = static_cast<char>(to);
            // Stops at the first failure, as one fault could repeat at thousands of positions. The
            // byte is printed as a number because some of these values are not printable.
            ASSERT_EQ(check(bent), "") << "byte " << at << " = " << int(to);
        }
    }
}

TEST_F(HostileSettings, SeededRandomFiles) {
    // The seed is fixed and the generator's sequence is set by the C++ standard, so a failing
    // round number leads back to the same bytes.
    std::mt19937 random(4);
    const std::string alphabet = "[]=\r\n;ParametersHistoryFilesCnt_0123456789-\xE0\xFF";
    for (int round = 0; round < 300; ++round) {
        // Every third round starts without the section header. Odd rounds use arbitrary bytes and
        // even ones draw from the alphabet, so round 3 is raw bytes with no header and round 4 is
        // INI-like text under one.
        std::string bytes = round % 3 ? "[Parameters]\r\n" : "";
        // Lengths run from 0 to 499, so a file may be empty or hold just the header.
        const std::size_t length = random() % 500;
        for (std::size_t i = 0; i < length; ++i)
            bytes.push_back(round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()]);
        ASSERT_EQ(check(bytes), "") << "round " << round;
    }
}

}  // namespace
}  // namespace melotir
