/*
 * Checks how the width and height corrections in cor.cor are read, written and clamped for the
 * dialog. A test puts a file into the fixture's temporary folder or leaves it out, calls the
 * functions with that folder and compares the result or the bytes on disk. Two rules run through
 * the expected numbers: a stored correction c reaches the conversion as 1000 + c, and a missing or
 * unusable one counts as -100, which gives 900. Machines count from 0 in the file and the table,
 * so machine one is index 0.
 */
#include "tones/motion_correction.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <memory>
#include <string>
#include <vector>

#include "common/profile_file.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"

namespace melotir {
namespace {

class MotionCorrectionTest : public ::testing::Test {
protected:
    // The program folder, ending in '/' as the program gives it.
    std::string folder() const { return dir.path(); }
    void WriteCor(const std::vector<std::string>& lines) const {
        dir.write("cor.cor", test::windowsText(lines));
    }
    // Parses the file afresh from disk, so a test can check single keys by name without relying on
    // the table reader it also tests.
    std::unique_ptr<ProfileFile> StoredFile() const {
        auto file = std::make_unique<ProfileFile>(dir.file("cor.cor"));
        EXPECT_TRUE(file->load());
        return file;
    }

    // GoogleTest builds a new fixture for each test, so no cor.cor is carried from one test to the
    // next.
    test::TempDir dir;
};

TEST_F(MotionCorrectionTest, WithoutAFileNothingIsCorrectedByNinetyPercent) {
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{900, 900}));
    MotionCorrectionTable table;
    // A selection other than 0 beforehand shows that the read resets the field and does not just
    // leave it alone.
    table.selected = 7;
    ASSERT_TRUE(ReadMotionCorrectionTable(folder(), table));
    EXPECT_EQ(table.selected, 0);
    for (const auto& machine : table.machines) EXPECT_EQ(machine, (MachineCorrection{-100, -100}));
}

TEST_F(MotionCorrectionTest, AcceptingMachineOneCreatesTheFile) {
    ASSERT_TRUE(WriteSelectedMachineCorrection(folder(), 0, {-100, -100}, nullptr));
    const auto stored = StoredFile();
    const ProfileFile& file = *stored;
    EXPECT_EQ(file.readString("Use", "Ap", ""), "0");
    EXPECT_EQ(file.readString("Param", "Width0", ""), "-100");
    EXPECT_EQ(file.readString("Param", "Height0", ""), "-100");
    // With CRLF ends even a blank line gives \r\n\r\n, so two line feeds side by side would betray
    // bare LF ends.
    EXPECT_EQ(dir.read("cor.cor").find("\n\n"), std::string::npos) << "CRLF lines";
}

TEST_F(MotionCorrectionTest, MachineTwentyAccepted) {
    ASSERT_TRUE(WriteSelectedMachineCorrection(folder(), 19, {25, -12}, nullptr));
    const auto stored = StoredFile();
    const ProfileFile& file = *stored;
    EXPECT_EQ(file.readInt("Use", "Ap", -1), 19);
    EXPECT_EQ(file.readInt("Param", "Width19", 0), 25);
    EXPECT_EQ(file.readInt("Param", "Height19", 0), -12);
    EXPECT_FALSE(file.hasKey("Param", "Width0")) << "only the selected pair is written";
    // 1000 + 25 = 1025 and 1000 - 12 = 988; the stored pair and a pair passed directly must give
    // the same result.
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{1025, 988}));
    EXPECT_EQ(CorrectionOf({25, -12}), (MotionCorrection{1025, 988}));
}

TEST_F(MotionCorrectionTest, WritingKeepsTheOtherMachinesAndKeys) {
    // The Cyrillic section and key are stored as Windows-1251 and looked up below as UTF-8, so
    // they must survive both the rewrite and the conversion.
    WriteCor({"; правлено вручную", "[Use]", "Ap=2", "[Param]", "Width2=15", "Height2=-5",
              "Width3=40", "Height3=30", "[Прочее]", "ключ=значение"});
    ASSERT_TRUE(WriteSelectedMachineCorrection(folder(), 5, {1, 2}, nullptr));
    const auto stored = StoredFile();
    const ProfileFile& file = *stored;
    EXPECT_EQ(file.readInt("Use", "Ap", -1), 5);
    EXPECT_EQ(file.readInt("Param", "Width2", 0), 15);
    EXPECT_EQ(file.readInt("Param", "Height3", 0), 30);
    EXPECT_EQ(file.readInt("Param", "Width5", 0), 1);
    EXPECT_EQ(file.readString("Прочее", "ключ", ""), "значение");
}

TEST_F(MotionCorrectionTest, ReadsAllTwentyMachines) {
    // Section and key names in mixed case show that the lookup ignores case.
    std::vector<std::string> lines = {"[use]", "ap=3", "[PARAM]"};
    // Only even indexes are stored, so each odd one must come back as -100, -100. The selected
    // index 3 is odd, which is why the load at the end gives 900, 900.
    for (int k = 0; k < kMachineCount; k += 2) {
        lines.push_back("width" + std::to_string(k) + "=" + std::to_string(k * 10));
        lines.push_back("HEIGHT" + std::to_string(k) + "=" + std::to_string(-k));
    }
    WriteCor(lines);
    MotionCorrectionTable table;
    ASSERT_TRUE(ReadMotionCorrectionTable(folder(), table));
    EXPECT_EQ(table.selected, 3);
    for (int k = 0; k < kMachineCount; ++k) {
        const MachineCorrection expected =
            k % 2 == 0 ? MachineCorrection{k * 10, -k} : MachineCorrection{-100, -100};
        EXPECT_EQ(table.machines[static_cast<std::size_t>(k)], expected) << k;
    }
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{900, 900}))
        << "machine 4 has nothing stored";
}

TEST_F(MotionCorrectionTest, WriteTheWholeTable) {
    // A section the table knows nothing of must still be there after the whole table is written.
    WriteCor({"[Other]", "x=1"});
    MotionCorrectionTable table;
    table.selected = 12;
    for (int k = 0; k < kMachineCount; ++k) table.machines[static_cast<std::size_t>(k)] = {k, -k};
    ASSERT_TRUE(WriteMotionCorrectionTable(folder(), table, nullptr));
    MotionCorrectionTable back;
    ASSERT_TRUE(ReadMotionCorrectionTable(folder(), back));
    EXPECT_EQ(back.selected, 12);
    EXPECT_EQ(back.machines, table.machines);
    EXPECT_EQ(StoredFile()->readInt("Other", "x", 0), 1);
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{1012, 988}));
}

// One cor.cor given as UTF-8 lines, with the correction the conversion should get from it.
struct StoredCase {
    const char* what;
    std::vector<std::string> lines;
    MotionCorrection atStart;
};

// The bytes the program has always written for the whole table, again when
// the same table is written over them.
TEST_F(MotionCorrectionTest, WritesTheBytesItAlwaysWrote) {
    // The expected text is built by hand, with a blank line between the sections and each Width
    // directly before its Height. Index 0 gives Width0=-5 and Height0=0.
    std::string written = "[Use]\r\nAp=3\r\n\r\n[Param]\r\n";
    MotionCorrectionTable table;
    table.selected = 3;
    for (int k = 0; k < kMachineCount; ++k) {
        table.machines[static_cast<std::size_t>(k)] = {k - 5, 10 * k};
        written += "Width" + std::to_string(k) + "=" + std::to_string(k - 5) + "\r\nHeight" + std::to_string(k) +
                   "=" + std::to_string(10 * k) + "\r\n";
    }
    dir.write("cor.cor", "");
    ASSERT_TRUE(WriteMotionCorrectionTable(folder(), table, nullptr));
    EXPECT_EQ(dir.read("cor.cor"), written);
    // The second write replaces values in a file that already has them, and must neither add lines
    // nor move any.
    ASSERT_TRUE(WriteMotionCorrectionTable(folder(), table, nullptr));
    EXPECT_EQ(dir.read("cor.cor"), written);
}

TEST_F(MotionCorrectionTest, HandEditedAndDamagedFiles) {
    // A selection outside 0..19 gives the default pair, while one that is not a number counts as
    // index 0 and uses that machine's values. Width and height are judged separately. The largest
    // usable correction is 2147482647, since adding 1000 gives 2147483647, the top of a 32-bit
    // integer; 2147483000 would pass it and falls back to 900. At the low end -2147483648 + 1000 =
    // -2147482648 still fits and is kept.
    const StoredCase cases[] = {
        {"width 700 is used as stored", {"[Use]", "Ap=0", "[Param]", "Width0=700", "Height0=0"},
         {1700, 1000}},
        {"selection above the machines", {"[Use]", "Ap=20", "[Param]", "Width19=5"}, {900, 900}},
        {"negative selection", {"[Use]", "Ap=-1", "[Param]", "Width0=5"}, {900, 900}},
        {"garbage selection reads as machine 1", {"[Use]", "Ap=второй", "[Param]", "Width0=5"},
         {1005, 900}},
        {"garbage correction reads as the default",
         {"[Use]", "Ap=1", "[Param]", "Width1=широко", "Height1=1,5"},
         {900, 900}},
        {"beyond 32 bits reads as the default",
         {"[Use]", "Ap=1", "[Param]", "Width1=99999999999", "Height1=-99999999999"},
         {900, 900}},
        {"too large for 1000 + c reads as the default",
         {"[Use]", "Ap=1", "[Param]", "Width1=2147483000", "Height1=2147482647"},
         {900, 2147483647}},
        // A factor of zero or below reaches the conversion, which refuses it
        // with its message rather than engraving at a made-up scale.
        {"factor zero is kept for the conversion to refuse",
         {"[Use]", "Ap=1", "[Param]", "Width1=-1000", "Height1=-2147483648"},
         {0, -2147482648}},
        {"empty file", {}, {900, 900}},
        {"binary junk", {"\x01\x02\xff[[[", "=="}, {900, 900}},
    };
    for (const auto& c : cases) {
        // Each write replaces the previous case's file whole, so the cases can share one folder.
        WriteCor(c.lines);
        EXPECT_EQ(LoadMotionCorrection(folder()), c.atStart) << c.what;
        MotionCorrectionTable table;
        // Damaged contents do not make the table read fail; that result is kept for a file that
        // cannot be opened.
        EXPECT_TRUE(ReadMotionCorrectionTable(folder(), table)) << c.what;
    }
}

TEST_F(MotionCorrectionTest, TheDialogShowsStoredValuesInsideItsRange) {
    // The table read returns the numbers as stored, and the clamps bring them into range
    // afterwards: 25 becomes index 19, 700 becomes 500 and -900 becomes -500. LoadMotionCorrection
    // does not clamp the selection, but falls back to the default pair.
    WriteCor({"[Use]", "Ap=25", "[Param]", "Width19=700", "Height19=-900"});
    MotionCorrectionTable table;
    ASSERT_TRUE(ReadMotionCorrectionTable(folder(), table));
    const int index = ClampMachineIndex(table.selected);
    EXPECT_EQ(index, 19);
    const MachineCorrection& machine = table.machines[static_cast<std::size_t>(index)];
    EXPECT_EQ(ClampDialogCorrection(machine.width), 500);
    EXPECT_EQ(ClampDialogCorrection(machine.height), -500);
    EXPECT_EQ(ClampMachineIndex(-4), 0);
    EXPECT_EQ(ClampDialogCorrection(-12), -12);
}

TEST_F(MotionCorrectionTest, AnUnreadableFileSuppressesTheDialogAndWritesNothing) {
    WriteCor({"[Use]", "Ap=1", "[Param]", "Width1=10", "Height1=20"});
    const std::string before = dir.read("cor.cor");
    ASSERT_EQ(::chmod(dir.file("cor.cor").c_str(), 0), 0);
    // A privileged user can open the file even with mode 0, and then the refusal under test cannot
    // be produced.
    if (std::FILE* probe = std::fopen(dir.file("cor.cor").c_str(), "rb")) {
        std::fclose(probe);
        GTEST_SKIP() << "running with rights that read any file";
    }
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{900, 900}));
    MotionCorrectionTable table;
    EXPECT_FALSE(ReadMotionCorrectionTable(folder(), table));
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(WriteSelectedMachineCorrection(folder(), 3, {1, 1}, &prompts));
    EXPECT_TRUE(prompts.messages.empty()) << "an unreadable file is passed over silently";
    // The rights must come back before the comparison, because TempDir::read gives an empty text
    // for a file it cannot open.
    ASSERT_EQ(::chmod(dir.file("cor.cor").c_str(), 0644), 0);
    EXPECT_EQ(dir.read("cor.cor"), before);
}

TEST_F(MotionCorrectionTest, AFolderInPlaceOfTheFileCannotBeOpened) {
    // Writing a file below cor.cor creates a folder of that name, so the path exists but cannot be
    // read as a file.
    dir.write("cor.cor/inside", "x");
    EXPECT_EQ(LoadMotionCorrection(folder()), (MotionCorrection{900, 900}));
    MotionCorrectionTable table;
    EXPECT_FALSE(ReadMotionCorrectionTable(folder(), table));
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(WriteSelectedMachineCorrection(folder(), 3, {1, 1}, &prompts));
    EXPECT_FALSE(WriteMotionCorrectionTable(folder(), table, &prompts));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(dir.read("cor.cor/inside"), "x");
}

TEST_F(MotionCorrectionTest, AFailedSaveIsReported) {
    test::ScriptedPrompts prompts;
    // A missing cor.cor counts as nothing stored, so the call gets as far as saving and fails
    // there. Unlike a failed read, that is reported, with the full path in the message.
    const std::string missing = dir.path() + "no/such/folder/";
    EXPECT_FALSE(WriteSelectedMachineCorrection(missing, 3, {1, 1}, &prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find(missing + "cor.cor"), std::string::npos);
    EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
    // Indexes run from 0 to 19, so 20 is refused even though the folder can be written.
    EXPECT_FALSE(WriteSelectedMachineCorrection(folder(), 20, {1, 1}, &prompts))
        << "no machine 21";
}

}  // namespace
}  // namespace melotir
