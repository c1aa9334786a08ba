/*
 * Pins down how tone tables travel to and from profile files in Windows text. Most tests run twice
 * through ToneFileTest, once with a decimal point and once with a comma, each with its own
 * temporary folder and scripted prompts that record messages and answer file dialogs. A read
 * checks the mark before it takes values: a wrong mark leaves the target alone, a bad value zeroes
 * its tones. Tests build a file as lines and damage it by index. The dialog functions at the end
 * add a file choice around the same reads and writes.
 */
#include "tones/tone_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/cp1251.h"
#include "common/profile_file.h"
#include "numeric_locale.h"
#include "support/scripted_prompts.h"
#include "support/temp_dir.h"
#include "support/windows_text.h"
#include "tones/tone_values.h"

namespace melotir {
namespace {

// A table with fractional values everywhere, so a wrong separator shows.
ToneSettings FractionalTable() {
    ToneSettings block;
    for (int i = 0; i < kToneCount; ++i) {
        // Speeds run from about 12.83 to 136.58 and P from 15.125 to 85.125, so the table stays
        // within the limits while each number except the black P has a fraction. The added third
        // has no finite decimal form, which exposes a text form with too few digits.
        block.tones[static_cast<std::size_t>(i)] = {12.5 + 8.25 * i + 1.0 / 3.0,
                                                    i == 0 ? 0.0 : 10.125 + 5.0 * i};
    }
    return block;
}

// A valid sixteen-tone file with whole numbers, as lines.
std::vector<std::string> SixteenToneLines() {
    std::vector<std::string> lines = {"[ver]", "ver=Zazaze tone16 ver 3.0"};
    for (int i = 0; i < kToneCount; ++i) {
        lines.push_back("[GRAY_" + std::to_string(i) + "]");
        lines.push_back("v=" + std::to_string(20 + 5 * i));
        lines.push_back("p=" + std::to_string(i == 0 ? 0 : 10 + 4 * i));
    }
    return lines;
}

// A block whose tones are all recognisable, to see that a failed read did not
// touch them (or zeroed them).
ToneSettings Marked() {
    ToneSettings block;
    // The device entry below is marked as well: a failed read may zero the tones but has to leave
    // the device codes as they were.
    for (auto& tone : block.tones) tone = {77.0, 33.0};
    block.deviceTones[4] = {1234, 56, 7};
    return block;
}

bool AllTonesZero(const ToneSettings& block) {
    for (const auto& tone : block.tones) {
        if (tone.v != 0.0 || tone.p != 0.0) return false;
    }
    return true;
}

class ToneFileTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // The locale is set here because ASSERT cannot be used in a constructor. When it fails,
        // gtest skips the test body, so no test runs under the wrong separator.
        locale_ = std::make_unique<test::ScopedNumericLocale>(GetParam());
        ASSERT_TRUE(locale_->ok()) << GetParam() << " is not installed (scripts/install-deps)";
    }
    void TearDown() override { locale_.reset(); }

    test::TempDir dir;
    test::ScriptedPrompts prompts;
    std::unique_ptr<test::ScopedNumericLocale> locale_;
};

// gtest allows only letters, digits and underscores in these names, so the locales are mapped to
// fixed words. The names must also differ: a third locale would come out as Comma too and needs a
// word of its own.
INSTANTIATE_TEST_SUITE_P(Locales, ToneFileTest,
                         ::testing::Values(test::kPointLocale, test::kCommaLocale),
                         [](const auto& info) {
                             return std::string(info.param) == test::kPointLocale ? "Point"
                                                                                  : "Comma";
                         });

TEST_P(ToneFileTest, SixteenToneTableRoundTrips) {
    const std::string path = dir.file("Портрет2.tn");
    const ToneSettings written = FractionalTable();
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, written, &prompts));

    ToneSettings read;
    ASSERT_TRUE(ReadToneTableFile(path, ToneFileKind::SixteenTones, read, &prompts));
    for (int i = 0; i < kToneCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // A third is cut to finite digits in the file, hence the tolerance. At the largest speed,
        // about 136.58, 1e-12 still demands some fifteen significant digits.
        EXPECT_NEAR(read.tones[k].v, written.tones[k].v, 1e-12) << i;
        EXPECT_NEAR(read.tones[k].p, written.tones[k].p, 1e-12) << i;
    }
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_P(ToneFileTest, WritesTheLocaleSeparatorInWindowsText) {
    const std::string path = dir.file("t.tn");
    ToneSettings block = FractionalTable();
    // Tone 3 would be 37.58333..., whose text depends on the number of digits written; 12.5 has
    // one short exact form, so the line can be searched for literally.
    block.tones[3].v = 12.5;
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, block, nullptr));
    const std::string bytes = dir.read("t.tn");
    EXPECT_NE(bytes.find("v=12" + CurrentDecimalSeparator() + "5\r\n"), std::string::npos) << bytes;
    // A blank line in CRLF text reads CR LF CR LF, so two LFs side by side mean that one came
    // without its CR.
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos) << "every line ends in CRLF";
}

TEST_P(ToneFileTest, NewFileHasTheMarkFirstThenTonesInOrder) {
    const std::string path = dir.file("order.tn");
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, FractionalTable(), nullptr));
    std::vector<std::string> lines;
    std::string text = cp1251ToUtf8(dir.read("order.tn"));
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start);
        // Cutting at the equals sign reduces a value line to its key. A section line has no such
        // sign: find returns npos and substr keeps the line whole. Blank lines are dropped, so
        // spacing between sections does not matter.
        if (!line.empty()) lines.push_back(line.substr(0, line.find('=')));
        start = end + 2;
    }
    std::vector<std::string> expected = {"[ver]", "ver"};
    for (int i = 0; i < kToneCount; ++i) {
        expected.insert(expected.end(), {"[GRAY_" + std::to_string(i) + "]", "v", "p"});
    }
    EXPECT_EQ(lines, expected);
}

TEST_P(ToneFileTest, ReadsFilesOfTheOtherSeparator) {
    // Files travel between computers with different regional settings.
    std::vector<std::string> lines = SixteenToneLines();
    // The file mixes both separators, so under either locale at least one value uses the foreign
    // one.
    lines[3] = "v=12,5";   // GRAY_0
    lines[6] = "v=20.25";  // GRAY_1
    lines[7] = "p=7,5";
    const std::string path = dir.write("mixed.tn", test::windowsText(lines));
    ToneSettings read;
    ASSERT_TRUE(ReadToneTableFile(path, ToneFileKind::SixteenTones, read, &prompts));
    EXPECT_EQ(read.tones[0].v, 12.5);
    EXPECT_EQ(read.tones[1].v, 20.25);
    EXPECT_EQ(read.tones[1].p, 7.5);
}

TEST_P(ToneFileTest, ReadsAnOperatorsWindowsFile) {
    // Lower-case names, spaces, other sections and a Cyrillic path.
    std::vector<std::string> lines = {"; таблица для дерева", "[Материал]", "имя=Бук"};
    for (const auto& line : SixteenToneLines()) lines.push_back(line);
    lines[5] = "[gray_0]";
    lines[6] = "V = 21";
    const std::string path = dir.write("Параметры/Бук.tn", test::windowsText(lines));
    ToneSettings read;
    std::string name;
    ASSERT_TRUE(ReadToneFile(read, path, &name));
    EXPECT_EQ(name, path);
    EXPECT_EQ(read.tones[0].v, 21.0);
    EXPECT_EQ(read.tones[15].v, 95.0);
    EXPECT_EQ(read.tones[15].p, 70.0);
}

// A section line of a hand-edited table that the old reader took for
// something else: the table reads as on Windows, and what the program writes
// back reads as the same table.
TEST_P(ToneFileTest, AHandEditedTableReadsAndWritesBackTheSame) {
    std::vector<std::string> lines = SixteenToneLines();
    lines[44] = "[GRAY_14";        // no closing bracket
    lines[47] = "[GRAY_15\r]";     // a lone CR inside
    lines[12] = "v=45.5";          // tone 3
    // This edit goes last because it shifts the lines behind it by one: the header of tone 14
    // moves from 44 to 45. The new line lands right after the v of tone 3 at index 12.
    lines.insert(lines.begin() + 13, "v=99");  // a second speed of tone 3: the first holds
    const std::string path = dir.write("hand.tn", test::windowsText(lines));
    ToneSettings read;
    ASSERT_TRUE(ReadToneTableFile(path, ToneFileKind::SixteenTones, read, &prompts));
    EXPECT_EQ(read.tones[3].v, 45.5);
    EXPECT_EQ(read.tones[14].v, 90.0);
    EXPECT_EQ(read.tones[15].v, 95.0);
    EXPECT_EQ(read.tones[15].p, 70.0);

    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, read, &prompts));
    ToneSettings again;
    ASSERT_TRUE(ReadToneTableFile(path, ToneFileKind::SixteenTones, again, &prompts));
    for (int i = 0; i < kToneCount; ++i) {
        // Equality can be exact here, unlike in the round trip of thirds: these values are whole
        // or end in .5, so a short decimal restores the same double.
        EXPECT_EQ(again.tones[static_cast<std::size_t>(i)].v, read.tones[static_cast<std::size_t>(i)].v) << i;
        EXPECT_EQ(again.tones[static_cast<std::size_t>(i)].p, read.tones[static_cast<std::size_t>(i)].p) << i;
    }
    EXPECT_TRUE(prompts.messages.empty());
}

struct BadFileCase {
    const char* what;
    int line;  // index into SixteenToneLines(), replaced by `text` (erased when empty)
    const char* text;
};

// The mark is good in these files, so the read gets as far as the values, and one bad value fails
// the whole table. No tone keeps its marked 77 and 33, not even those ahead of the damaged one;
// the device codes stay, and a single warning is shown.
TEST_P(ToneFileTest, ErroneousValuesLeaveAllTonesZero) {
    // Line 3 + 3k is "v" of tone k, line 4 + 3k its "p".
    const BadFileCase cases[] = {
        {"missing v of the black tone", 3, ""},
        {"missing p of tone 6", 4 + 3 * 6, ""},
        {"garbage v", 3 + 3 * 5, "v=быстро"},
        {"negative v", 3 + 3 * 9, "v=-5"},
        {"negative p of the white tone", 4 + 3 * 15, "p=-0,5"},
        {"infinite p", 4 + 3 * 2, "p=inf"},
        {"not a number v", 3 + 3 * 2, "v=nan"},
        {"beyond double", 3 + 3 * 12, "v=1e999"},
        {"empty value", 3 + 3 * 1, "v="},
        {"trailing garbage", 3 + 3 * 8, "v=12,5 мм/с"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = SixteenToneLines();
        // An empty text removes the line, so the key is missing; that differs from the "v=" case,
        // where the key is there with an empty value.
        if (*c.text) {
            lines[static_cast<std::size_t>(c.line)] = c.text;
        } else {
            lines.erase(lines.begin() + c.line);
        }
        const std::string path = dir.write("bad.tn", test::windowsText(lines));
        test::ScriptedPrompts shown;
        ToneSettings target = Marked();
        EXPECT_FALSE(ReadToneTableFile(path, ToneFileKind::SixteenTones, target, &shown)) << c.what;
        EXPECT_TRUE(AllTonesZero(target)) << c.what;
        EXPECT_EQ(target.deviceTones[4], (DeviceTone{1234, 56, 7})) << c.what;
        ASSERT_EQ(shown.messages.size(), 1u) << c.what;
        EXPECT_EQ(shown.messages[0].text, "Файл " + path + " содержит ошибочные параметры");
        EXPECT_EQ(shown.messages[0].icon, PromptIcon::Warning);
    }
}

TEST_P(ToneFileTest, MissingSectionStopsTheRead) {
    std::vector<std::string> lines = SixteenToneLines();
    // Drop the section of tone 7: its header and both keys.
    lines.erase(lines.begin() + 2 + 3 * 7, lines.begin() + 5 + 3 * 7);
    const std::string path = dir.write("no7.tn", test::windowsText(lines));
    ToneSettings target = Marked();
    EXPECT_FALSE(ReadToneFile(target, path, nullptr));
    EXPECT_TRUE(AllTonesZero(target));
}

// The mark is compared with its case, although section and key names are not: [gray_0] and V are
// read elsewhere in these tests. A wrong mark ends the read before the target is touched, and its
// warning differs from the one for bad values.
TEST_P(ToneFileTest, TheMarkMustMatchExactly) {
    const struct {
        const char* what;
        const char* mark;  // nullptr: no mark at all
    } cases[] = {
        {"one letter in upper case", "ver=Zazaze Tone16 ver 3.0"},
        {"another version", "ver=Zazaze tone16 ver 3.1"},
        {"missing", nullptr},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = SixteenToneLines();
        if (c.mark) {
            lines[1] = c.mark;
        } else {
            lines.erase(lines.begin(), lines.begin() + 2);
        }
        const std::string path = dir.write("mark.tn", test::windowsText(lines));
        test::ScriptedPrompts shown;
        ToneSettings target = Marked();
        EXPECT_FALSE(ReadToneTableFile(path, ToneFileKind::SixteenTones, target, &shown)) << c.what;
        EXPECT_EQ(target.tones[5].v, 77.0) << c.what << ": the target is untouched";
        ASSERT_EQ(shown.messages.size(), 1u);
        EXPECT_EQ(shown.messages[0].text, "Файл " + path + " не является файлом тонов");
        EXPECT_EQ(shown.messages[0].icon, PromptIcon::Warning);
    }
}

// A path with nothing behind it is treated like a file without the mark, not like one that cannot
// be opened.
TEST_P(ToneFileTest, AMissingFileIsNotAToneFile) {
    ToneSettings target = Marked();
    EXPECT_FALSE(ReadToneTableFile(dir.file("nothing.tn"), ToneFileKind::SixteenTones, target,
                                   &prompts));
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Файл " + dir.file("nothing.tn") + " не является файлом тонов"});
    EXPECT_EQ(target.tones[0].v, 77.0);
}

// Reading refuses negative and malformed numbers but not a speed above the limit, so 500 arrives
// unchanged. A caller that needs a table within the limits has to run ValidateToneTable after the
// read.
TEST_P(ToneFileTest, SpeedOfFiveHundredReadsAndFailsValidationLater) {
    std::vector<std::string> lines = SixteenToneLines();
    lines[3 + 3 * 4] = "v=500";
    const std::string path = dir.write("fast.tn", test::windowsText(lines));
    ToneSettings target;
    ASSERT_TRUE(ReadToneFile(target, path, nullptr));
    EXPECT_EQ(target.tones[4].v, 500.0);
    EXPECT_FALSE(ValidateToneTable(target));
}

// The writer merges into a file that is already there: v in [GRAY_3] is replaced, while the note
// beside it and the unrelated section survive. The old file has no mark, which does not stop the
// write.
TEST_P(ToneFileTest, WritingKeepsTheOtherKeysOfAnExistingFile) {
    std::vector<std::string> lines = {"[Материал]", "имя=Бук", "[GRAY_3]", "note=старое", "v=1"};
    const std::string path = dir.write("keep.tn", test::windowsText(lines));
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, FractionalTable(), nullptr));
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.readString("Материал", "имя", ""), "Бук");
    EXPECT_EQ(file.readString("GRAY_3", "note", ""), "старое");
    EXPECT_EQ(file.readString("GRAY_3", "v", ""), FormatToneNumber(FractionalTable().tones[3].v));
}

// Black and white get new speeds and the other values stay from the old file. They follow from
// SixteenToneLines: tone 15 had p = 10 + 4 * 15 = 70, tone 7 had v = 20 + 5 * 7 = 55 and p = 10 +
// 4 * 7 = 38.
TEST_P(ToneFileTest, TwoToneTableOverASixteenToneFileRewritesOnlyItsKeys) {
    const std::string path = dir.write("over.tn", test::windowsText(SixteenToneLines()));
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::TwoTones, MakeTwoToneTable(90.5, 140.0),
                                   nullptr));
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.readString("GRAY_0", "v", ""), FormatToneNumber(90.5));
    EXPECT_EQ(file.readString("GRAY_15", "v", ""), "140");
    EXPECT_EQ(file.readString("GRAY_15", "p", ""), "70") << "the old P stays";
    EXPECT_EQ(file.readString("GRAY_7", "v", ""), "55") << "the old middle tones stay";
    EXPECT_EQ(file.readString("GRAY_7", "p", ""), "38");
}

TEST_P(ToneFileTest, TwoToneFileHoldsOnlyTheMarkAndTwoSpeeds) {
    const std::string path = dir.file("Текст2.tnt");
    ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::TwoTones, MakeTwoToneTable(100.0, 150.0),
                                   nullptr));
    ProfileFile file(path);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.readString("ver", "ver", ""), kToneFileMark);
    EXPECT_EQ(file.keys("GRAY_0"), std::vector<std::string>{"v"});
    EXPECT_EQ(file.keys("GRAY_15"), std::vector<std::string>{"v"});
    EXPECT_FALSE(file.hasSection("GRAY_1"));

    ToneSettings read = Marked();
    // The file holds no P and no middle tones, so whatever the loop finds beyond the two speeds
    // was laid out by the read itself: the middle tones from black, the white P as 50.
    ASSERT_TRUE(ReadToneTableFile(path, ToneFileKind::TwoTones, read, nullptr));
    const ToneSettings expected = MakeTwoToneTable(100.0, 150.0);
    for (int i = 0; i < kToneCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_EQ(read.tones[k].v, expected.tones[k].v) << i;
        EXPECT_EQ(read.tones[k].p, expected.tones[k].p) << i;
    }
}

// A two-tone read takes just the speeds of tones 0 and 15 and lays out the rest, so the file's own
// 55 for tone 7 gives way to 20 and its white P of 70 to 50. The other way fails because a
// sixteen-tone read needs v and p of each tone.
TEST_P(ToneFileTest, SixteenToneFileReadsAsTwoTonesButNotTheOtherWay) {
    const std::string sixteen = dir.write("s.tn", test::windowsText(SixteenToneLines()));
    ToneSettings twoTone;
    ASSERT_TRUE(ReadToneTableFile(sixteen, ToneFileKind::TwoTones, twoTone, nullptr));
    EXPECT_EQ(twoTone.tones[0].v, 20.0);
    EXPECT_EQ(twoTone.tones[7].v, 20.0);
    EXPECT_EQ(twoTone.tones[7].p, 0.0);
    EXPECT_EQ(twoTone.tones[15].v, 95.0);
    EXPECT_EQ(twoTone.tones[15].p, 50.0);

    const std::string two = dir.file("t.tnt");
    ASSERT_TRUE(WriteToneTableFile(two, ToneFileKind::TwoTones, MakeTwoToneTable(100, 150), nullptr));
    ToneSettings target = Marked();
    EXPECT_FALSE(ReadToneTableFile(two, ToneFileKind::SixteenTones, target, &prompts));
    EXPECT_TRUE(AllTonesZero(target));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Файл " + two + " содержит ошибочные параметры"});
}

// The good black speed of 100 is not kept on its own: one bad speed zeroes the table. With null
// prompts the return value is the only report.
TEST_P(ToneFileTest, TwoToneReadWithABadWhiteSpeedLeavesZeros) {
    const std::string path =
        dir.write("bad.tnt", test::windowsText({"[ver]", "ver=Zazaze tone16 ver 3.0", "[GRAY_0]", "v=100",
                                          "[GRAY_15]", "v=-150"}));
    ToneSettings target = Marked();
    EXPECT_FALSE(ReadToneTableFile(path, ToneFileKind::TwoTones, target, nullptr));
    EXPECT_TRUE(AllTonesZero(target));
}

TEST_P(ToneFileTest, AFileThatCannotBeOpened) {
    // A folder in place of the file exists but cannot be read or replaced.
    const std::string folder = dir.file("folder.tn");
    dir.write("folder.tn/inside", "x");
    ToneSettings target = Marked();
    // Neither call changes data: the read leaves the target marked, the write leaves the folder's
    // content. Failing to open is shown with the Error icon, while a wrong mark or a bad value
    // gives a Warning.
    EXPECT_FALSE(ReadToneTableFile(folder, ToneFileKind::SixteenTones, target, &prompts));
    EXPECT_EQ(target.tones[2].v, 77.0);
    EXPECT_FALSE(WriteToneTableFile(folder, ToneFileKind::TwoTones, FractionalTable(), &prompts));
    ASSERT_EQ(prompts.messages.size(), 2u);
    for (const auto& shown : prompts.messages) {
        EXPECT_EQ(shown.text, "Невозможно открыть файл " + folder);
        EXPECT_EQ(shown.icon, PromptIcon::Error);
    }
    EXPECT_EQ(dir.read("folder.tn/inside"), "x");
}

TEST_P(ToneFileTest, AFailedWriteNamesTheFileAndKeepsTheOldOne) {
    const std::string path = dir.write("old.tn", test::windowsText(SixteenToneLines()));
    const std::string before = dir.read("old.tn");
    // The folder cannot take the new file.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    // Mode 0555 does not bind a privileged user, so the real access decides whether the outcome
    // below can be judged.
    const bool protectedFolder = ::access(dir.path().c_str(), W_OK) != 0;
    test::ScriptedPrompts shown;
    const bool written =
        WriteToneTableFile(path, ToneFileKind::SixteenTones, FractionalTable(), &shown);
    // The rights come back before any check that can leave the test, so neither a skip nor a
    // failure leaves the folder read-only.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    if (!protectedFolder) GTEST_SKIP() << "running with rights that write any folder";
    EXPECT_FALSE(written);
    EXPECT_EQ(shown.texts(), std::vector<std::string>{"Невозможно записать файл " + path});
    EXPECT_EQ(dir.read("old.tn"), before);
}

TEST_P(ToneFileTest, AWriteIntoAMissingFolderFails) {
    const std::string path = dir.file("no/such/folder/x.tn");
    EXPECT_FALSE(WriteToneTableFile(path, ToneFileKind::SixteenTones, FractionalTable(), &prompts));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Невозможно записать файл " + path});
}

// The dialog operations.

TEST_P(ToneFileTest, ReadToneFileDialogAndNameOut) {
    const std::string path = dir.write("Портрет1.tn", test::windowsText(SixteenToneLines()));
    // A queued path answers the next file dialog; with nothing queued the dialog counts as
    // cancelled.
    prompts.files.push_back(path);
    ToneSettings target;
    std::string name = "old";
    ASSERT_TRUE(ReadToneFile(target, prompts, dir.path() + "Parameters", &name));
    EXPECT_EQ(name, path);
    EXPECT_EQ(target.tones[15].v, 95.0);
    ASSERT_EQ(prompts.dialogs.size(), 1u);
    EXPECT_EQ(prompts.dialogs[0].kind, test::ShownFileDialog::Kind::Open);
    EXPECT_EQ(prompts.dialogs[0].choice.caption, "Открытие файла настройки тонов");
    EXPECT_EQ(prompts.dialogs[0].choice.folder, dir.path() + "Parameters");
    EXPECT_EQ(prompts.dialogs[0].choice.filter, "*.tn (*.tn)");
    EXPECT_TRUE(prompts.messages.empty());
}

// Four recorded dialogs show that each function did ask. Cancelling then returns false without a
// message, unlike a failed read, and name and table keep their contents.
TEST_P(ToneFileTest, CancelledDialogsChangeNothing) {
    ToneSettings target = Marked();
    std::string name = "old";
    EXPECT_FALSE(ReadToneFile(target, prompts, dir.path(), &name));
    EXPECT_FALSE(WriteToneFile(FractionalTable(), prompts, dir.path(), &name));
    EXPECT_FALSE(ReadTwoToneFile(target, prompts, dir.path()));
    EXPECT_FALSE(WriteTwoToneFile(FractionalTable(), prompts, dir.path()));
    EXPECT_EQ(name, "old");
    EXPECT_EQ(target.tones[3].v, 77.0);
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_EQ(prompts.dialogs.size(), 4u);
}

TEST_P(ToneFileTest, FailedDialogReadKeepsTheNameAndReports) {
    const std::string path = dir.write("x.tn", "[ver]\r\nver=something else\r\n");
    prompts.files.push_back(path);
    ToneSettings target;
    std::string name = "old";
    EXPECT_FALSE(ReadToneFile(target, prompts, dir.path(), &name));
    // The name changes only with a successful read; otherwise it would point to a file whose table
    // was not loaded.
    EXPECT_EQ(name, "old");
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{"Файл " + path + " не является файлом тонов"});
}

TEST_P(ToneFileTest, WriteToneFileDialog) {
    const std::string path = dir.file("Дуб.tn");
    prompts.files.push_back(path);
    std::string name;
    ASSERT_TRUE(WriteToneFile(FractionalTable(), prompts, dir.path(), &name));
    EXPECT_EQ(name, path);
    ASSERT_EQ(prompts.dialogs.size(), 1u);
    const FileChoice& choice = prompts.dialogs[0].choice;
    EXPECT_EQ(prompts.dialogs[0].kind, test::ShownFileDialog::Kind::Save);
    EXPECT_EQ(choice.caption, "Запись файла настройки тонов");
    EXPECT_EQ(choice.defaultSuffix, "tn");
    EXPECT_EQ(choice.filter, "*.tn (*tn)");
    EXPECT_EQ(choice.folder, dir.path());
    ToneSettings read;
    EXPECT_TRUE(ReadToneFile(read, path, nullptr));
}

TEST_P(ToneFileTest, TwoToneDialogs) {
    const std::string path = dir.file("Текст9.tnt");
    prompts.files.push_back(path);
    ASSERT_TRUE(WriteTwoToneFile(MakeTwoToneTable(80.0, 120.5), prompts, dir.path()));
    // Queued for the second dialog, so index 0 below is the save and index 1 the open.
    prompts.files.push_back(path);
    ToneSettings read;
    ASSERT_TRUE(ReadTwoToneFile(read, prompts, dir.path()));
    EXPECT_EQ(read.tones[0].v, 80.0);
    EXPECT_EQ(read.tones[15].v, 120.5);
    ASSERT_EQ(prompts.dialogs.size(), 2u);
    EXPECT_EQ(prompts.dialogs[0].choice.caption, "Запись файла настройки тонов");
    EXPECT_EQ(prompts.dialogs[0].choice.defaultSuffix, "tnt");
    EXPECT_EQ(prompts.dialogs[0].choice.filter, "*.tnt (*tnt)");
    EXPECT_EQ(prompts.dialogs[1].choice.caption, "Открытие файла настройки тонов");
    EXPECT_EQ(prompts.dialogs[1].choice.filter, "*.tnt (*.tnt)");
    EXPECT_EQ(prompts.dialogs[1].choice.defaultSuffix, "");
}

// The path is joined as plain text: the program folder comes with its trailing slash and the ..
// stays unresolved, which leads to the folder beside Bin.
TEST(ToneFolders, BesideTheProgramFolder) {
    EXPECT_EQ(ToneFolder("/opt/melotir/Bin/"), "/opt/melotir/Bin/../Parameters");
    EXPECT_EQ(DefaultToneFile("/opt/melotir/Bin/"), "/opt/melotir/Bin/../Parameters/Портрет1.tn");
}

TEST(ToneFilesAcrossLocales, CommaFileReadsUnderPointAndBack) {
    test::TempDir dir;
    const std::string path = dir.file("c.tn");
    {
        MELOTIR_USE_NUMERIC_LOCALE(comma, test::kCommaLocale);
        ASSERT_TRUE(WriteToneTableFile(path, ToneFileKind::SixteenTones, FractionalTable(), nullptr));
    }
    // Without a comma in the bytes the read below would cross no separators and prove nothing, so
    // this is asserted first.
    ASSERT_NE(dir.read("c.tn").find(','), std::string::npos);
    MELOTIR_USE_NUMERIC_LOCALE(point, test::kPointLocale);
    ToneSettings read;
    ASSERT_TRUE(ReadToneFile(read, path, nullptr));
    EXPECT_NEAR(read.tones[9].v, FractionalTable().tones[9].v, 1e-12);
    EXPECT_NEAR(read.tones[9].p, FractionalTable().tones[9].p, 1e-12);
}

}  // namespace
}  // namespace melotir
