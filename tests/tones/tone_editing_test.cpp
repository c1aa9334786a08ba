/*
 * Exercises the editing of tone tables: the sixteen-tone grid, then the two speed fields of a
 * two-tone table. The grid tests follow typed text through storing and display to acceptance,
 * which validates the table and converts it to device codes. The grid judges form and range apart,
 * so a cell may hold a value that is marked red and refused only on acceptance; the two-tone
 * fields refuse such a value at once.
 */
#include "tones/tone_editing.h"

#include <gtest/gtest.h>

#include "numeric_locale.h"
#include "support/scripted_prompts.h"
#include "tones/sample_tone_tables.h"

namespace melotir {
namespace {

// Column 0 holds the captions, so tone k sits in column k + 1: column 15 is tone 14 and column 16
// is white. Row 0 is the speed, row 1 is P.
TEST(ToneGrid, HeadersAndCaptions) {
    EXPECT_EQ(ToneGridHeader(0), "\\");
    EXPECT_EQ(ToneGridHeader(1), "Черный");
    EXPECT_EQ(ToneGridHeader(2), "1");
    EXPECT_EQ(ToneGridHeader(15), "14");
    EXPECT_EQ(ToneGridHeader(16), "Белый");
    const ToneSettings block;
    EXPECT_EQ(ToneGridCellText(block, 0, 0), "V(мм/с)");
    EXPECT_EQ(ToneGridCellText(block, 0, 1), "P(%)");
}

// A zero speed is out of range but a zero P is allowed, so only the speed row turns red.
TEST(ToneGrid, ZeroFilledTableShowsZerosWithRedSpeeds) {
    const ToneSettings block;
    for (int column = 1; column < kToneGridColumns; ++column) {
        EXPECT_EQ(ToneGridCellText(block, column, 0), "0");
        EXPECT_TRUE(IsToneGridCellRed(block, column, 0)) << column;
        EXPECT_FALSE(IsToneGridCellRed(block, column, 1)) << column;
    }
    EXPECT_FALSE(IsToneGridCellRed(block, 0, 0));
    EXPECT_FALSE(IsToneGridCellRed(block, 0, 1));
    test::ScriptedPrompts prompts;
    ToneSettings copy = block;
    EXPECT_FALSE(AcceptToneTable(copy, prompts));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{kInvalidToneTableText});
    EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
}

// The two flags are independent. stored tells whether the text gives a number the cell can take,
// redWhileTyping whether that text breaks the cell's limits: "0" as a speed is both stored and
// red, "5" in the caption column is neither.
struct EditCase {
    const char* what;
    int column, row;
    const char* text;
    bool stored;
    bool redWhileTyping;
};

TEST(ToneGrid, StoringAnEdit) {
    MELOTIR_USE_NUMERIC_LOCALE(comma, test::kCommaLocale);
    const EditCase cases[] = {
        {"speed", 5, 0, "45,5", true, false},
        {"speed with a point", 5, 0, "45.5", true, false},
        {"letters", 5, 0, "быстро", false, true},
        {"negative", 5, 1, "-3", false, true},
        {"zero speed is stored but red", 5, 0, "0", true, true},
        {"black P zero", 1, 1, "0", true, false},
        {"black P other", 1, 1, "5", true, true},
        {"P zero elsewhere", 7, 1, "0", true, false},
        {"P above 100", 7, 1, "100,5", true, true},
        {"speed just above the limit", 16, 0, "150,0004", true, true},
        {"caption column", 0, 0, "5", false, false},
    };
    for (const auto& c : cases) {
        ToneSettings block = SamplePortraitTable();
        const ToneSettings before = block;
        EXPECT_EQ(IsToneGridEditTextRed(c.text, c.column, c.row), c.redWhileTyping) << c.what;
        EXPECT_EQ(StoreToneGridEdit(block, c.column, c.row, c.text), c.stored) << c.what;
        if (!c.stored) {
            EXPECT_EQ(ToneGridCellText(block, c.column, c.row),
                      ToneGridCellText(before, c.column, c.row))
                << c.what << ": the cell shows the stored value again";
        } else {
            // Storing must not change the verdict: the stored number is judged as its text was.
            EXPECT_EQ(IsToneGridCellRed(block, c.column, c.row), c.redWhileTyping) << c.what;
        }
    }
}

// The display rounds and the check does not: 150,0004 shows as 150, yet the stored value is still
// above 150, so the cell stays red.
TEST(ToneGrid, SpeedJustAboveTheLimitShowsAsTheLimitButIsRefused) {
    MELOTIR_USE_NUMERIC_LOCALE(comma, test::kCommaLocale);
    ToneSettings block = SamplePortraitTable();
    ASSERT_TRUE(StoreToneGridEdit(block, 16, 0, "150,0004"));
    EXPECT_EQ(ToneGridCellText(block, 16, 0), "150");
    EXPECT_TRUE(IsToneGridCellRed(block, 16, 0));
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(AcceptToneTable(block, prompts));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{kInvalidToneTableText});
}

TEST(ToneGrid, AcceptingConvertsOrNamesTheTone) {
    test::ScriptedPrompts prompts;
    ToneSettings good = SamplePortraitTable();
    EXPECT_TRUE(AcceptToneTable(good, prompts));
    EXPECT_TRUE(prompts.messages.empty());
    EXPECT_NE(good.deviceTones[15].vCode, 0);

    ToneSettings bad = SamplePortraitTable();
    // Both values are within the limits, so validation passes. Conversion then fails: speed 150
    // has code 230, and 230 * (1 - 0.996) = 0.92 truncates to 0.
    bad.tones[3] = {150.0, 99.6};
    EXPECT_FALSE(AcceptToneTable(bad, prompts));
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Ошибка установки p (код 5) для тона № 3"});
}

TEST(TwoToneFields, OnlyAcceptableSpeedsAreKept) {
    MELOTIR_USE_NUMERIC_LOCALE(comma, test::kCommaLocale);
    ToneSettings block = MakeTwoToneTable(100.0, 150.0);
    EXPECT_FALSE(StoreTwoToneSpeed(block, kBlackTone, "0"));
    EXPECT_FALSE(StoreTwoToneSpeed(block, kWhiteTone, "151"));
    EXPECT_FALSE(StoreTwoToneSpeed(block, kWhiteTone, "abc"));
    // Tone 7 is refused in spite of a good speed, as these fields serve black and white only.
    EXPECT_FALSE(StoreTwoToneSpeed(block, 7, "50"));
    EXPECT_EQ(block.tones[0].v, 100.0);
    EXPECT_EQ(block.tones[15].v, 150.0);
    EXPECT_TRUE(IsTwoToneSpeedTextRed("0"));
    EXPECT_TRUE(IsTwoToneSpeedTextRed("151"));
    EXPECT_FALSE(IsTwoToneSpeedTextRed("150"));

    EXPECT_TRUE(StoreTwoToneSpeed(block, kBlackTone, "80,5"));
    EXPECT_TRUE(StoreTwoToneSpeed(block, kWhiteTone, "150"));
    EXPECT_EQ(block.tones[0].v, 80.5);
}

TEST(TwoToneFields, AcceptingLaysOutASixteenToneTable) {
    ToneSettings block = SamplePortraitTable();
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(AcceptTwoToneTable(block, prompts));
    for (int i = 1; i < 15; ++i) {
        EXPECT_EQ(block.tones[static_cast<std::size_t>(i)].v, block.tones[0].v);
        EXPECT_EQ(block.tones[static_cast<std::size_t>(i)].p, 0.0);
    }
    EXPECT_EQ(block.tones[15].p, 50.0);

    ToneSettings zero;
    EXPECT_FALSE(AcceptTwoToneTable(zero, prompts));
    EXPECT_EQ(prompts.texts(), std::vector<std::string>{kInvalidToneTableText});
}

}  // namespace
}  // namespace melotir
