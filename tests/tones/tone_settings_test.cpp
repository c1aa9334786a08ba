/*
 * Tests the step from a tone table, a speed and a percentage for each of sixteen tones, to the
 * codes and bytes for the controller. ComputeDeviceTones writes the codes into the block it reads
 * from and returns the first error with its tone; BuildDeviceTones reports such an error in a
 * message box. ValidateToneTable is a separate gate: it refuses speeds that conversion would
 * clamp, yet passes very slow ones that conversion refuses. The rest covers the packed byte form
 * and the expansion of two speeds to a full table.
 */
#include "tones/tone_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/scripted_prompts.h"

namespace melotir {
namespace {

// A table that converts without error: speeds 10..130, P rising from 15.
ToneSettings PlausibleTable() {
    ToneSettings block;
    for (int i = 0; i < kToneCount; ++i) {
        block.tones[static_cast<std::size_t>(i)] = {10.0 + 8.0 * i, i == 0 ? 0.0 : 10.0 + 5.0 * i};
    }
    return block;
}

// A block whose tones all have the same speed and percentage.
ToneSettings UniformTable(double v, double p) {
    ToneSettings block;
    for (auto& tone : block.tones) tone = {v, p};
    // Black is the exception: validation accepts no P but 0 for it.
    block.tones[kBlackTone].p = 0.0;
    return block;
}

// One worked conversion. The speed code falls in proportion as v rises and is truncated: 34559 at
// 1 mm/s, 691 at 50, 345 at 100. For P between 0 and 100 the P code is the speed code times 1 - P
// / 100, truncated: at 50 mm/s and P 30, 691 * 0.7 = 483.7 gives 483.
struct WorkedValue {
    const char* what;
    double v, p;
    DeviceToneError error;
    std::uint16_t vCode, pCode;
    std::uint8_t stepIndex;
};

class WorkedValues : public ::testing::TestWithParam<WorkedValue> {};

TEST_P(WorkedValues, GiveTheControllerCodes) {
    const WorkedValue& row = GetParam();
    // The row under test sits on tone 5, after four good tones.
    ToneSettings block = UniformTable(100.0, 50.0);
    block.tones[5] = {row.v, row.p};
    const DeviceToneResult result = ComputeDeviceTones(block);
    EXPECT_EQ(result.error, row.error);
    if (row.error != DeviceToneError::None) {
        EXPECT_EQ(result.tone, 5);
    }
    EXPECT_EQ(block.deviceTones[5].vCode, row.vCode);
    EXPECT_EQ(block.deviceTones[5].stepIndex, row.stepIndex);
    // The P code is compared only once the speed was accepted, after success or a P error. The >=
    // relies on the P errors standing behind the speed errors in the enum.
    if (row.error == DeviceToneError::None || row.error >= DeviceToneError::PercentOutOfRange) {
        EXPECT_EQ(block.deviceTones[5].pCode, row.pCode);
    }
}

// The edge rows follow from the arithmetic. At code 230 a P of 99.6 leaves 0.92, which truncates
// to 0 and is an error, while P of exactly 0 or 100 also gives 0 and is accepted. A P of 1e-20
// vanishes when taken from 1 and leaves the full 345. At 0.52 mm/s the code would be about 66459,
// more than sixteen bits hold, and 65535 is stored.
INSTANTIATE_TEST_SUITE_P(
    Table, WorkedValues,
    ::testing::Values(
        WorkedValue{"top speed, P 0", 150, 0, DeviceToneError::None, 230, 0, 18},
        WorkedValue{"top speed, P 50", 150, 50, DeviceToneError::None, 230, 115, 18},
        WorkedValue{"top speed, P 100", 150, 100, DeviceToneError::None, 230, 0, 18},
        WorkedValue{"P just below 100 truncates to 0", 150, 99.6, DeviceToneError::PercentCodeZero,
                    230, 0, 18},
        WorkedValue{"100 mm/s, P 50", 100, 50, DeviceToneError::None, 345, 172, 8},
        WorkedValue{"50 mm/s, P 30", 50, 30, DeviceToneError::None, 691, 483, 2},
        WorkedValue{"25 mm/s, P 10", 25, 10, DeviceToneError::None, 1382, 1243, 0},
        WorkedValue{"12.5 mm/s, P 25", 12.5, 25, DeviceToneError::None, 2764, 2073, 0},
        WorkedValue{"1 mm/s, P 0", 1, 0, DeviceToneError::None, 34559, 0, 0},
        WorkedValue{"0.52 mm/s is too slow", 0.52, 40, DeviceToneError::SpeedTooLow, 65535, 0, 0},
        WorkedValue{"above the top speed is clamped", 150.5, 50, DeviceToneError::None, 230, 115,
                    18},
        WorkedValue{"zero speed", 0, 50, DeviceToneError::SpeedNotPositive, 65535, 0, 0},
        WorkedValue{"negative speed", -3, 50, DeviceToneError::SpeedNotPositive, 65535, 0, 0},
        WorkedValue{"P above 100", 100, 100.5, DeviceToneError::PercentOutOfRange, 345, 0, 8},
        WorkedValue{"negative P", 100, -1, DeviceToneError::PercentOutOfRange, 345, 0, 8},
        WorkedValue{"P so small its code equals the speed code", 100, 1e-20,
                    DeviceToneError::PercentCodeEqualsSpeed, 345, 345, 8}),
    [](const auto& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) {
            // gtest names take only letters, digits and underscores, so "top speed, P 0" becomes
            // top_speed__P_0, and names must still differ after this. The cast is needed because
            // isalnum is undefined for negative char values.
            name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        }
        return name;
    });

// The clamp is written back into the table, not just used for the code, so 400 reads as 150
// afterwards. To refuse such speeds, validate before converting; afterwards they look acceptable.
TEST(ComputeDeviceTones, ClampsAFastSpeedInTheBlock) {
    ToneSettings block = UniformTable(100.0, 50.0);
    block.tones[3].v = 400.0;
    ASSERT_EQ(ComputeDeviceTones(block).error, DeviceToneError::None);
    EXPECT_EQ(block.tones[3].v, 150.0);
}

// NaN fails any ordered comparison, yet it must end in an error: as a speed it counts as not
// positive, as a P as out of range. Infinity does compare as large and is clamped to 150 like
// other fast speeds.
TEST(ComputeDeviceTones, NotANumberNeverReachesTheCodes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ToneSettings speed = UniformTable(100.0, 50.0);
    speed.tones[2].v = nan;
    EXPECT_EQ(ComputeDeviceTones(speed).error, DeviceToneError::SpeedNotPositive);

    ToneSettings percent = UniformTable(100.0, 50.0);
    percent.tones[2].p = nan;
    EXPECT_EQ(ComputeDeviceTones(percent).error, DeviceToneError::PercentOutOfRange);

    ToneSettings infinite = UniformTable(100.0, 50.0);
    infinite.tones[2].v = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ComputeDeviceTones(infinite).error, DeviceToneError::None);
    EXPECT_EQ(infinite.tones[2].v, 150.0);
}

// Conversion goes in tone order and writes as it goes. After the error at tone 3, tones 0 to 2
// hold new codes, tone 3 has its speed code and step with P code 0, and the later ones keep the
// old entry, so a failed block mixes new and old codes.
TEST(ComputeDeviceTones, StopsAtTheFirstErrorAndKeepsLaterEntries) {
    ToneSettings block = UniformTable(100.0, 50.0);
    const DeviceTone old{1111, 222, 7};
    for (auto& entry : block.deviceTones) entry = old;
    block.tones[3].p = 99.9;  // code 0 at vCode 345
    block.tones[9].v = 0.0;   // never reached

    const DeviceToneResult result = ComputeDeviceTones(block);
    EXPECT_EQ(result.error, DeviceToneError::PercentCodeZero);
    EXPECT_EQ(result.tone, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block.deviceTones[static_cast<std::size_t>(i)].vCode, 345) << i;
    }
    EXPECT_EQ(block.deviceTones[3], (DeviceTone{345, 0, 8}));
    for (int i = 4; i < kToneCount; ++i) {
        EXPECT_EQ(block.deviceTones[static_cast<std::size_t>(i)], old) << i;
    }
}

// Step codes fall as the index rises: code 345 lands on index 8, code 230 on 18. The sweep starts
// just inside the slowest usable speed and grows by one percent a turn.
TEST(ComputeDeviceTones, StepIndexIsTheLastStepNotBelowTheCode) {
    // Every speed code of the whole range lands on a step whose code is not
    // below it while the next step's code is.
    for (double v = 0.53; v <= 150.0; v *= 1.01) {
        ToneSettings block = UniformTable(v, 50.0);
        if (ComputeDeviceTones(block).error != DeviceToneError::None) continue;
        const DeviceTone& d = block.deviceTones[1];
        ASSERT_GE(d.vCode, kMinSpeedCode);
        ASSERT_LT(d.vCode, kSpeedCodeLimit);
        ASSERT_GE(kSpeedSteps[d.stepIndex], d.vCode) << v;
        // The last step has no successor to compare with.
        if (d.stepIndex < kSpeedStepCount - 1) {
            ASSERT_LT(kSpeedSteps[d.stepIndex + 1u], d.vCode) << v;
        }
        ASSERT_LT(d.pCode, d.vCode);
    }
}

struct ErrorTextCase {
    const char* what;
    DeviceToneResult result;
    const char* text;
};

TEST(DeviceToneErrorText, NamesTheCodeAndTheTone) {
    const ErrorTextCase cases[] = {
        {"speed, black", {DeviceToneError::SpeedNotPositive, 0},
         "Ошибка установки v (код 1) для черного тона"},
        {"speed, white", {DeviceToneError::SpeedTooLow, 15},
         "Ошибка установки v (код 2) для белого тона"},
        {"speed, middle", {DeviceToneError::SpeedTooHigh, 7},
         "Ошибка установки v (код 3) для тона № 7"},
        {"P out of range", {DeviceToneError::PercentOutOfRange, 14},
         "Ошибка установки p (код 4) для тона № 14"},
        {"P code zero", {DeviceToneError::PercentCodeZero, 3},
         "Ошибка установки p (код 5) для тона № 3"},
        {"P code equals speed", {DeviceToneError::PercentCodeEqualsSpeed, 1},
         "Ошибка установки p (код 6) для тона № 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceToneErrorText(c.result), c.text) << c.what;
}

TEST(BuildDeviceTones, ShowsTheStopBoxNamingTheTone) {
    test::ScriptedPrompts prompts;
    ToneSettings block = UniformTable(150.0, 50.0);
    block.tones[3].p = 99.6;
    EXPECT_FALSE(BuildDeviceTones(block, prompts));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "Ошибка установки p (код 5) для тона № 3");
    EXPECT_EQ(prompts.messages[0].caption, "");  // the application title
    EXPECT_EQ(prompts.messages[0].icon, PromptIcon::Error);
    EXPECT_EQ(prompts.messages[0].buttons, PromptButtons::Ok);
}

TEST(BuildDeviceTones, SucceedsSilently) {
    test::ScriptedPrompts prompts;
    ToneSettings block = PlausibleTable();
    ASSERT_TRUE(ValidateToneTable(block));
    EXPECT_TRUE(BuildDeviceTones(block, prompts));
    EXPECT_TRUE(prompts.messages.empty());
}

struct ValidationCase {
    const char* what;
    int tone;
    double v, p;
    bool valid;
};

// Validation does not clamp: 150.0001 is already refused. Speed must be above 0 and may reach 150,
// P may be 0 to 100 with both ends included, and the black P must be exactly 0, so 0.001 fails.
TEST(ValidateToneTable, Limits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ValidationCase cases[] = {
        {"top speed", 4, 150.0, 50.0, true},
        {"just above the top speed", 4, 150.0001, 50.0, false},
        {"150.5", 4, 150.5, 50.0, false},
        {"zero speed", 4, 0.0, 50.0, false},
        {"slow but not zero", 4, 0.1, 50.0, true},
        {"P 100", 4, 100.0, 100.0, true},
        {"P above 100", 4, 100.0, 100.5, false},
        {"P 0 on a middle tone", 4, 100.0, 0.0, true},
        {"P 0 on the white tone", 15, 100.0, 0.0, true},
        {"black P not zero", 0, 100.0, 0.001, false},
        {"black P 100", 0, 100.0, 100.0, false},
        {"black P 0", 0, 100.0, 0.0, true},
        {"speed not a number", 4, nan, 50.0, false},
        {"P not a number", 4, 100.0, nan, false},
    };
    for (const auto& c : cases) {
        ToneSettings block = PlausibleTable();
        block.tones[static_cast<std::size_t>(c.tone)] = {c.v, c.p};
        EXPECT_EQ(ValidateToneTable(block), c.valid) << c.what;
    }
}

TEST(ValidateToneTable, ZeroFilledBlockFails) { EXPECT_FALSE(ValidateToneTable(ToneSettings{})); }

// Validation asks only that a slow speed be above zero. At 0.5 mm/s the code would be about 69118,
// beyond 65535, so conversion still fails with code 2 and its result has to be checked too.
TEST(ValidateToneTable, VerySlowSpeedPassesButFailsConversion) {
    ToneSettings block = PlausibleTable();
    block.tones[6].v = 0.5;
    ASSERT_TRUE(ValidateToneTable(block));
    test::ScriptedPrompts prompts;
    EXPECT_FALSE(BuildDeviceTones(block, prompts));
    EXPECT_EQ(prompts.texts(),
              std::vector<std::string>{"Ошибка установки v (код 2) для тона № 6"});
}

// Each tone takes five bytes: speed code and P code, low byte first, then the step index. Tone 15
// therefore starts at 15 * 5 = 75, and 65534, or 0xFFFE, is stored as FE FF.
TEST(DeviceToneBytes, FiveBytesPerToneLittleEndian) {
    DeviceToneTable table{};
    table[0] = {0x1234, 0x0056, 18};
    table[15] = {65534, 0xABCD, 0};
    const DeviceToneBytes bytes = EncodeDeviceTones(table);
    ASSERT_EQ(bytes.size(), 80u);
    EXPECT_EQ(bytes[0], 0x34);
    EXPECT_EQ(bytes[1], 0x12);
    EXPECT_EQ(bytes[2], 0x56);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(bytes[4], 18);
    EXPECT_EQ(bytes[75], 0xFE);
    EXPECT_EQ(bytes[76], 0xFF);
    EXPECT_EQ(bytes[77], 0xCD);
    EXPECT_EQ(bytes[78], 0xAB);
    EXPECT_EQ(bytes[79], 0);
    EXPECT_EQ(DecodeDeviceTones(bytes), table);

    std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
    buffer.push_back(0x99);  // whatever follows in the file
    DeviceToneTable decoded{};
    ASSERT_TRUE(DecodeDeviceTones(buffer, decoded));
    EXPECT_EQ(decoded, table);
    // One byte short of 80 is refused with the output left alone, whereas the extra byte above was
    // ignored.
    buffer.resize(79);
    DeviceToneTable untouched{};
    EXPECT_FALSE(DecodeDeviceTones(buffer, untouched));
    EXPECT_EQ(untouched, DeviceToneTable{});
}

// The middle tones share black's speed and P 0, so they convert to the same entry. White at 150
// with P 50 gives 230 and 230 * 0.5 = 115.
TEST(TwoToneLayout, BlackHundredWhiteHundredFifty) {
    ToneSettings block = MakeTwoToneTable(100.0, 150.0);
    ASSERT_TRUE(ValidateToneTable(block));
    test::ScriptedPrompts prompts;
    ASSERT_TRUE(BuildDeviceTones(block, prompts));
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(block.deviceTones[static_cast<std::size_t>(i)], (DeviceTone{345, 0, 8})) << i;
    }
    EXPECT_EQ(block.deviceTones[15], (DeviceTone{230, 115, 18}));
}

TEST(TwoToneLayout, ReplacesASixteenToneTable) {
    ToneSettings block = PlausibleTable();
    block.tones[kBlackTone].p = 7.0;  // whatever was there
    // Only the black and white speeds survive, 10 and 10 + 8 * 15 = 130; the white P drops from 85
    // to 50.
    LayOutTwoTones(block);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(block.tones[static_cast<std::size_t>(i)].v, 10.0) << i;
        EXPECT_EQ(block.tones[static_cast<std::size_t>(i)].p, 0.0) << i;
    }
    EXPECT_EQ(block.tones[15].v, 130.0);
    EXPECT_EQ(block.tones[15].p, 50.0);
}

// The layout does not judge its speeds: a table is built from bad ones too, and validation has to
// refuse it.
TEST(TwoToneLayout, UnacceptableSpeedsFailValidation) {
    EXPECT_FALSE(ValidateToneTable(MakeTwoToneTable(0.0, 100.0)));
    EXPECT_FALSE(ValidateToneTable(MakeTwoToneTable(100.0, 151.0)));
    EXPECT_FALSE(ValidateToneTable(ToneSettings{}));
}

}  // namespace
}  // namespace melotir
