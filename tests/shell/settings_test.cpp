/*
 * Runs LoadSettings and SaveSettings against a real History.ini in a temporary program folder. A
 * test places raw file bytes or fills a MainState, calls load or save, then looks at the state, at
 * the file's bytes, or at the keys through ProfileFile. Tone tables are replaced by a recording
 * loader, except in one test that reads a real table. Round trips load into a second, fresh
 * MainState, so that a value can only have come from the file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/cp1251.h"
#include "common/profile_file.h"
#include "shell/settings.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"
#include "tones/tone_files.h"
#include "tones/tone_settings.h"

namespace melotir {
namespace {

// A program folder "<tmp>/Bin/" and a stand-in tone loader that records the
// path it was asked for and succeeds for the paths the test names.
class SettingsFile : public ::testing::Test {
protected:
    test::TempDir dir;
    // Ends in a slash because paths are built by plain joining, such as bin + "History.ini".
    std::string bin = dir.path() + "Bin/";
    // Collects paths over all loads of one test, in order, so comparing the whole list also proves
    // how often the loader was called.
    std::vector<std::string> loaded;
    // Paths are compared as exact strings, without normalising. Left empty, it makes every table
    // fail to load.
    std::vector<std::string> goodTables;
    MainState state;

    void SetUp() override { std::filesystem::create_directories(bin); }

    // The returned function holds the fixture's this pointer and looks at goodTables when called,
    // so a test may name the good paths after taking it. The 42 is written on failure too; it is a
    // mark by which a test can see that the block it was handed ended up in the state.
    ToneTableLoader loader() {
        return [this](const std::string& path, ToneSettings& block) {
            loaded.push_back(path);
            block.tones[1].v = 42;
            return std::find(goodTables.begin(), goodTables.end(), path) != goodTables.end();
        };
    }

    // Writes History.ini from UTF-8 lines as another Windows tool would:
    // Windows-1251, CRLF.
    void writeIni(const std::vector<std::string>& lines) {
        dir.write("Bin/History.ini", test::windowsText(lines));
    }

    std::string iniBytes() { return dir.read("Bin/History.ini"); }

    std::string defaultTable() { return DefaultToneFile(bin); }
};

// Settings that have no file to come from still load successfully. The default table path keeps
// its "../" unresolved, and only the first of the two ready flags is set, since no other table is
// loaded here.
TEST_F(SettingsFile, WithoutAFileEveryDefaultApplies) {
    goodTables = {defaultTable()};
    ASSERT_TRUE(LoadSettings(state, bin, loader()));
    EXPECT_EQ(state.powerLossLimitMs, 1000);
    EXPECT_TRUE(state.options.autoStart);
    EXPECT_TRUE(state.options.autoGravStart);
    EXPECT_FALSE(state.options.checkContur);
    EXPECT_FALSE(state.options.returnToStart);
    EXPECT_EQ(state.defaultToneFile, bin + "../Parameters/Портрет1.tn");
    EXPECT_EQ(loaded, std::vector<std::string>{defaultTable()});
    EXPECT_EQ(state.toneTableReady, (std::array<bool, 2>{true, false}));
    EXPECT_EQ(state.toneSettings.tones[1].v, 42);
    EXPECT_EQ(state.historyCount, 0);
}

// ReturnToStart=7 must count as true, so the switch is not tied to the value 1. The limit, the
// paths and both Auto switches differ from the defaults checked above, which shows that they were
// read and not merely left alone.
TEST_F(SettingsFile, ValuesOfAWindowsFileAreRead) {
    const std::string toneFile = "C:\\Гравёр\\Parameters\\Дерево.tn";
    goodTables = {toneFile};
    writeIni({"[PowerControl]", "TimeMs=60000", "[Parameters]", "CheckContur=1",
              "ReturnToStart=7", "ToneFileDef=" + toneFile, "HistoryFilesCnt=2",
              "FirstHestoryFile=1", "File_0=C:\\Картинки\\кот.bmp", "File_1=D:\\b.bmp",
              "[Auto]", "AutoStart=0", "AutoGravStart=0"});
    ASSERT_TRUE(LoadSettings(state, bin, loader()));
    EXPECT_EQ(state.powerLossLimitMs, 60000);
    EXPECT_TRUE(state.options.checkContur);
    EXPECT_TRUE(state.options.returnToStart);
    EXPECT_FALSE(state.options.autoStart);
    EXPECT_FALSE(state.options.autoGravStart);
    EXPECT_EQ(state.defaultToneFile, toneFile);
    EXPECT_EQ(state.historyCount, 2);
    EXPECT_EQ(state.historyFirst, 1);
    EXPECT_EQ(state.historyPaths[0], "C:\\Картинки\\кот.bmp");
}

struct HistoryCase {
    const char* description;
    std::vector<std::string> lines;
    int count;
    int first;
};

// SettingsFile already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HistoryKeys : public SettingsFile, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryKeys, AreReadAsFarAsTheyGo) {
    std::vector<std::string> lines = {"[Parameters]"};
    lines.insert(lines.end(), GetParam().lines.begin(), GetParam().lines.end());
    writeIni(lines);
    // No table is named good in these cases, so the default one fails to load. That must not make
    // LoadSettings itself fail.
    ASSERT_TRUE(LoadSettings(state, bin, loader()));
    EXPECT_EQ(state.historyCount, GetParam().count);
    EXPECT_EQ(state.historyFirst, GetParam().first);
}

// The count is what was really found: entries are taken from File_0 upwards until the stated
// count, the limit of nine, or the first missing or "0" entry. The first index is then held
// against that result, not against the stated count. With HistoryFilesCnt=3, FirstHestoryFile=2
// and File_1=0, one entry remains, index 2 lies outside it and becomes 0. With twelve stated, nine
// remain and index 4 stays.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HistoryKeys,
    ::testing::Values(
        HistoryCase{"count 5, entry 2 absent: two entries",
                    {"HistoryFilesCnt=5", "FirstHestoryFile=1", "File_0=/a", "File_1=/b",
                     "File_3=/d", "File_4=/e"},
                    2,
                    1},
        HistoryCase{"count 12: at most nine",
                    {"HistoryFilesCnt=12", "FirstHestoryFile=4", "File_0=/0", "File_1=/1",
                     "File_2=/2", "File_3=/3", "File_4=/4", "File_5=/5", "File_6=/6", "File_7=/7",
                     "File_8=/8", "File_9=/9", "File_10=/10"},
                    9,
                    4},
        HistoryCase{"first 7 of three entries: 0",
                    {"HistoryFilesCnt=3", "FirstHestoryFile=7", "File_0=/a", "File_1=/b",
                     "File_2=/c"},
                    3,
                    0},
        HistoryCase{"negative first: 0",
                    {"HistoryFilesCnt=2", "FirstHestoryFile=-1", "File_0=/a", "File_1=/b"},
                    2,
                    0},
        HistoryCase{"an entry of \"0\" marks the end",
                    {"HistoryFilesCnt=3", "FirstHestoryFile=2", "File_0=/a", "File_1=0",
                     "File_2=/c"},
                    1,
                    0},
        HistoryCase{"count that is no number: empty",
                    {"HistoryFilesCnt=drei", "File_0=/a"},
                    0,
                    0},
        HistoryCase{"no count: entries ignored", {"FirstHestoryFile=2", "File_0=/a"}, 0, 0}),
    [](const ::testing::TestParamInfo<HistoryCase>& info) {
        // Test names may hold only letters, digits and underscores and must be unique, so the
        // index is used and not the description.
        return "case" + std::to_string(info.index);
    });

// A key that is present but empty means the same as a missing one: the default table is tried.
TEST_F(SettingsFile, EmptyToneFileDefLoadsTheDefaultTable) {
    goodTables = {defaultTable()};
    writeIni({"[Parameters]", "ToneFileDef="});
    ASSERT_TRUE(LoadSettings(state, bin, loader()));
    EXPECT_EQ(loaded, std::vector<std::string>{defaultTable()});
    EXPECT_TRUE(state.toneTableReady[0]);
}

// A table that fails to load does not fail the whole load; its path is cleared in the state. The
// next save then writes an empty value, which sends a later load back to the default table.
TEST_F(SettingsFile, AFailedToneTableIsForgottenAndWrittenEmpty) {
    writeIni({"[Parameters]", "ToneFileDef=/gone/table.tn", "Other=keep me"});
    ASSERT_TRUE(LoadSettings(state, bin, loader()));
    EXPECT_EQ(state.toneTableReady, (std::array<bool, 2>{false, false}));
    EXPECT_EQ(state.defaultToneFile, "");
    ASSERT_TRUE(SaveSettings(state, bin));
    ProfileFile ini(bin + "History.ini");
    ASSERT_TRUE(ini.load());
    // readString alone could not tell an empty value from other trouble at a glance: the fallback
    // "x" would come back if the key were missing, and hasKey confirms that it is there.
    EXPECT_TRUE(ini.hasKey("Parameters", "ToneFileDef"));
    EXPECT_EQ(ini.readString("Parameters", "ToneFileDef", "x"), "");
    EXPECT_EQ(ini.readString("Parameters", "Other", ""), "keep me");
}

// Saving merges into the existing file: comments, unknown sections and keys the save does not
// write have to survive, in the same encoding and with the same line ends.
TEST_F(SettingsFile, SavedFileIsWindows1251WithCrlfAndKeepsForeignKeys) {
    writeIni({"; written by hand", "[Foreign]", "Key=Значение", "[Parameters]",
              "HistoryFilesCnt=4", "File_3=/old"});
    state.powerLossLimitMs = 250;
    state.defaultToneFile = "/opt/Мелотир/Parameters/Портрет1.tn";
    // The flags are given by position, so the order of the members matters here. Two of those
    // checked after the reread are true and two false, so a load that gave all of them one value
    // would be caught.
    state.options = {true, false, true, false, true};
    state.historyCount = 2;
    state.historyFirst = 1;
    state.historyPaths[0] = "/картинки/a.bmp";
    state.historyPaths[1] = "/b.bmp";
    ASSERT_TRUE(SaveSettings(state, bin));

    const std::string bytes = iniBytes();
    EXPECT_NE(bytes.find(utf8ToCp1251("Key=Значение") + "\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("; written by hand\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(utf8ToCp1251("ToneFileDef=/opt/Мелотир/Parameters/Портрет1.tn\r\n")),
              std::string::npos);
    // The searches above prove the line end only for the lines they name; this covers kept and
    // newly written lines alike.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            ASSERT_EQ(bytes[i - 1], '\r') << "bare LF at " << i;
        }
    }

    MainState reread;
    // With goodTables empty the tone table fails and its path is cleared in reread, so the path is
    // checked in the bytes above instead.
    ASSERT_TRUE(LoadSettings(reread, bin, loader()));
    EXPECT_EQ(reread.powerLossLimitMs, 250);
    EXPECT_TRUE(reread.options.autoStart);
    EXPECT_FALSE(reread.options.autoGravStart);
    EXPECT_TRUE(reread.options.checkContur);
    EXPECT_FALSE(reread.options.returnToStart);
    EXPECT_EQ(reread.historyCount, 2);
    EXPECT_EQ(reread.historyFirst, 1);
    EXPECT_EQ(reread.historyPaths[0], "/картинки/a.bmp");
    // The entry beyond the count stays in the file, unread.
    ProfileFile ini(bin + "History.ini");
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readString("Parameters", "File_3", ""), "/old");
}

// A picture or a tone table in a folder whose name Windows-1251 cannot hold
// is found again at the next start; the Windows-1251 entries beside it are
// written as they always were.
TEST_F(SettingsFile, PathsOutsideWindows1251ComeBackExactly) {
    // Greek letters here and the accented letter in the next path have no Windows-1251 code, while
    // the Cyrillic in the same table path has one, so a single value mixes both kinds.
    const std::string table = bin + "../Parameters/Ελληνικά/Портрет1.tn";
    const std::string cafe = "/home/op/café.bmp";
    state.defaultToneFile = table;
    state.historyCount = 2;
    state.historyFirst = 0;
    state.historyPaths[0] = cafe;
    state.historyPaths[1] = "/картинки/b.bmp";
    ASSERT_TRUE(SaveSettings(state, bin));
    // An entry that fits Windows-1251 stays in plain form even when its neighbour does not fit.
    EXPECT_NE(iniBytes().find(utf8ToCp1251("File_1=/картинки/b.bmp\r\n")), std::string::npos);

    // The loader accepts this exact string alone, so a path that came back with replaced
    // characters would fail to load and be cleared.
    goodTables = {table};
    MainState reread;
    ASSERT_TRUE(LoadSettings(reread, bin, loader()));
    EXPECT_EQ(loaded, std::vector<std::string>{table});
    EXPECT_EQ(reread.defaultToneFile, table);
    EXPECT_TRUE(reread.toneTableReady[0]) << "the default table in such a folder still loads";
    EXPECT_EQ(reread.historyCount, 2);
    EXPECT_EQ(reread.historyPaths[0], cafe);
    EXPECT_EQ(reread.historyPaths[1], "/картинки/b.bmp");
}

// A count of zero leaves the stored history untouched; it does not erase it. Code that wants to
// clear the list in the file cannot do so by saving an empty one.
TEST_F(SettingsFile, EmptyHistoryWritesNoHistoryKeys) {
    writeIni({"[Parameters]", "HistoryFilesCnt=1", "FirstHestoryFile=0", "File_0=/kept"});
    ASSERT_TRUE(SaveSettings(state, bin));
    ProfileFile ini(bin + "History.ini");
    ASSERT_TRUE(ini.load());
    // The fallback of -1 is no valid count, so a missing key cannot pass for a stored value.
    EXPECT_EQ(ini.readInt("Parameters", "HistoryFilesCnt", -1), 1);
    EXPECT_EQ(ini.readString("Parameters", "File_0", ""), "/kept");
}

// Saving applies the same limits as loading: 12 is cut to 9, and index 10 lies outside nine
// entries, so it becomes 0.
TEST_F(SettingsFile, AnOutOfRangeRingIsSavedMended) {
    state.historyCount = 12;
    state.historyFirst = 10;
    // Every slot is filled, so an empty slot cannot be what holds the count at nine.
    for (auto& p : state.historyPaths) p = "/p";
    ASSERT_TRUE(SaveSettings(state, bin));
    ProfileFile ini(bin + "History.ini");
    ASSERT_TRUE(ini.load());
    EXPECT_EQ(ini.readInt("Parameters", "HistoryFilesCnt", -1), 9);
    EXPECT_EQ(ini.readInt("Parameters", "FirstHestoryFile", -1), 0);
}

TEST_F(SettingsFile, AnUnreadableFileIsNeitherAppliedNorOverwritten) {
    // A folder in the file's place cannot be read, not even by root.
    std::filesystem::create_directories(bin + "History.ini");
    EXPECT_FALSE(LoadSettings(state, bin, loader()));
    // After a failed load not even the defaults are set: the limit is 0 here and not 1000, and
    // autoStart is false and not true.
    EXPECT_EQ(state.powerLossLimitMs, 0);
    EXPECT_FALSE(state.options.autoStart);
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(state.historyCount, 0);
    state.powerLossLimitMs = 99;
    // The save must report failure and leave what stands at the path alone, although the state now
    // holds a changed value.
    EXPECT_FALSE(SaveSettings(state, bin));
    EXPECT_TRUE(std::filesystem::is_directory(bin + "History.ini"));
}

TEST_F(SettingsFile, TheShippedToneTableLoadsThroughTheRealReader) {
    const char* tree = std::getenv("MELOTIR_TREE");
    // The null check comes first because a std::string must not be built from a null pointer.
    if (!tree || !std::filesystem::exists(std::string(tree) + "/Parameters/Портрет1.tn")) {
        GTEST_SKIP() << "no run tree";
    }
    // This is where the default path leads: "../Parameters" seen from the Bin folder is the
    // Parameters folder beside it.
    std::filesystem::create_directories(dir.path() + "Parameters");
    std::filesystem::copy_file(std::string(tree) + "/Parameters/Портрет1.tn",
                               dir.path() + "Parameters/Портрет1.tn");
    // The steps depend on this order: the table is read into the block, then validated, and only a
    // valid one is turned into device tones. The first failure ends the chain and makes the loader
    // return false.
    ASSERT_TRUE(LoadSettings(state, bin, [](const std::string& path, ToneSettings& block) {
        return ReadToneFile(block, path, nullptr) && ValidateToneTable(block) &&
               ComputeDeviceTones(block).error == DeviceToneError::None;
    }));
    EXPECT_TRUE(state.toneTableReady[0]);
    EXPECT_NE(EncodeDeviceTones(state.toneSettings.deviceTones), DeviceToneBytes{});
}

// "[PowerControl" without its bracket still opens the section, as on Windows:
// the operator's five seconds hold, and saving neither loses them nor adds a
// line each time.
TEST_F(SettingsFile, APowerSectionWithoutItsBracketKeepsItsLimit) {
    dir.write("Bin/History.ini", "[Parameters]\r\nCheckContur=1\r\n[PowerControl\r\nTimeMs=5000\r\n");
    std::string firstSave;
    // Round 0 may still rewrite the file into its settled form, so its bytes become the reference.
    // Rounds 1 and 2 each load what the round before saved; a line added with every save would
    // show up in round 1.
    for (int round = 0; round < 3; ++round) {
        MainState loadedState;
        ASSERT_TRUE(LoadSettings(loadedState, bin, loader()));
        EXPECT_EQ(loadedState.powerLossLimitMs, 5000) << "round " << round;
        ASSERT_TRUE(SaveSettings(loadedState, bin));
        if (round == 0) firstSave = iniBytes();
        EXPECT_EQ(iniBytes(), firstSave) << "round " << round;
    }
}

// Files the program wrote before keep their bytes when the same settings are
// written again, and a fresh file comes out as it always did.
TEST_F(SettingsFile, WritesTheBytesItAlwaysWrote) {
    // The literal is split before "1.tn" because a hex escape takes in all hex digits that follow,
    // so the 1 would otherwise become part of the last escape.
    const std::string written =
        "[PowerControl]\r\nTimeMs=60000\r\n\r\n[Parameters]\r\nToneFileDef=/home/\xEE\xEF/Parameters/"
        "\xCF\xEE\xF0\xF2\xF0\xE5\xF2" "1.tn\r\nCheckContur=1\r\nReturnToStart=0\r\nHistoryFilesCnt=2\r\n"
        "FirstHestoryFile=1\r\nFile_0=/a b/\xCA\xEE\xF2.bmp\r\nFile_1=C:\\x\\y.bmp\r\n\r\n[Auto]\r\n"
        "AutoStart=0\r\nAutoGravStart=0\r\n";
    auto fill = [](MainState& s) {
        s.powerLossLimitMs = 60000;
        s.defaultToneFile = "/home/оп/Parameters/Портрет1.tn";
        // Resets all switches to their initial values first, so that the ones not named below do
        // not depend on the caller.
        s.options = {};
        s.options.checkContur = true;
        s.options.autoStart = false;
        s.options.autoGravStart = false;
        s.historyCount = 2;
        s.historyFirst = 1;
        s.historyPaths[0] = "/a b/Кот.bmp";
        s.historyPaths[1] = "C:\\x\\y.bmp";
    };
    MainState fresh;
    fill(fresh);
    ASSERT_TRUE(SaveSettings(fresh, bin));
    // There was no file before this save, so the comparison also fixes the order of sections and
    // keys and the blank lines between sections.
    EXPECT_EQ(iniBytes(), written);

    // Without this the load would clear the path, and the second save would write ToneFileDef
    // empty and change the bytes.
    goodTables = {"/home/оп/Parameters/Портрет1.tn"};
    MainState reread;
    ASSERT_TRUE(LoadSettings(reread, bin, loader()));
    EXPECT_EQ(reread.defaultToneFile, "/home/оп/Parameters/Портрет1.tn");
    EXPECT_EQ(reread.historyPaths[0], "/a b/Кот.bmp");
    ASSERT_TRUE(SaveSettings(reread, bin));
    EXPECT_EQ(iniBytes(), written);
}

}  // namespace
}  // namespace melotir
