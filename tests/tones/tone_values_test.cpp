/*
 * Checks how tone numbers are read from text, written back as text and judged against their
 * limits. The tests on text run once under a locale that writes a decimal point and once under one
 * that writes a comma, and each chooses its locale before it calls anything. Expected output is
 * kept once, with a point, and rewritten for the locale in force. A seeded round trip then ties
 * the formatter to the parser, while the limit checks work on plain numbers and need no locale.
 */
#include "tones/tone_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "numeric_locale.h"

namespace melotir {
namespace {

class UnderEachLocale : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Locales, UnderEachLocale,
                         ::testing::Values(test::kPointLocale, test::kCommaLocale),
                         [](const auto& info) {
                             // Compared as strings, since two const char* would compare by
                             // address. The short names also keep the suffix to letters, because a
                             // test name may not hold the punctuation common in locale names.
                             return std::string(info.param) == test::kPointLocale ? "Point"
                                                                                  : "Comma";
                         });

// The separator the current locale writes, spliced into a point-written text.
std::string Local(std::string text) {
    // Only the first point is replaced, and a text without one, such as "150" or "1E-6", comes
    // back unchanged. Call it after the locale is chosen: under the comma locale "12.5" becomes
    // "12,5".
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, CurrentDecimalSeparator());
    return text;
}

TEST(CurrentDecimalSeparator, FollowsTheLocale) {
    {
        MELOTIR_USE_NUMERIC_LOCALE(comma, test::kCommaLocale);
        EXPECT_EQ(CurrentDecimalSeparator(), ",");
    }
    MELOTIR_USE_NUMERIC_LOCALE(point, test::kPointLocale);
    // A separator remembered from the first call would fail here.
    EXPECT_EQ(CurrentDecimalSeparator(), ".");
}

struct ParseCase {
    const char* what;
    const char* text;
    bool ok;
    // Read only when ok is true; the 0 in refused rows is a filler.
    double value;
};

TEST_P(UnderEachLocale, ParseToneValueAcceptsBothSeparators) {
    MELOTIR_USE_NUMERIC_LOCALE(locale, GetParam());
    // The rows are used as written under both locales, so a comma must parse where a point is
    // native and the reverse. "1,5e+2" is 1.5 times 100, that is 150.
    const ParseCase cases[] = {
        {"comma", "12,5", true, 12.5},
        {"point", "12.5", true, 12.5},
        {"whole", "150", true, 150.0},
        {"spaces around", "  7 ", true, 7.0},
        {"plus sign", "+3", true, 3.0},
        {"zero", "0", true, 0.0},
        {"negative zero", "-0", true, 0.0},
        {"exponent as written", "1E-6", true, 1e-6},
        {"exponent with comma", "1,5e+2", true, 150.0},
        {"leading separator", ",5", true, 0.5},
        {"trailing separator", "5.", true, 5.0},
        {"negative", "-1", false, 0},
        {"negative fraction", "-0,5", false, 0},
        {"empty", "", false, 0},
        {"blank", "   ", false, 0},
        {"letters", "abc", false, 0},
        {"trailing letters", "12,5abc", false, 0},
        {"two separators", "1,2,3", false, 0},
        {"mixed separators", "1.2,3", false, 0},
        {"thousands space", "1 000", false, 0},
        {"bare separator", ",", false, 0},
        {"bare exponent", "1e", false, 0},
        {"infinity", "inf", false, 0},
        {"not a number", "nan", false, 0},
        {"hexadecimal", "0x10", false, 0},
        {"beyond double", "1e400", false, 0},
    };
    for (const auto& c : cases) {
        // No accepted row expects this value, so it shows both an accepted text that stored
        // nothing and a refused one that did.
        double value = -123.0;
        EXPECT_EQ(ParseToneValue(c.text, value), c.ok) << c.what;
        if (c.ok) {
            EXPECT_DOUBLE_EQ(value, c.value) << c.what;
            // 0.0 and -0.0 compare equal, so only the sign bit shows that "-0" was stored as plain
            // zero.
            EXPECT_FALSE(std::signbit(value)) << c.what;
        } else {
            EXPECT_EQ(value, -123.0) << c.what << ": a refused text leaves the value";
        }
    }
}

TEST_P(UnderEachLocale, FormatToneNumberInTheFileForm) {
    MELOTIR_USE_NUMERIC_LOCALE(locale, GetParam());
    // The rows pin where the notation changes: 0.00001 is still plain and 0.000001 is not, fifteen
    // whole digits are plain and 1e15 is not. The exponent has no plus sign and no padding zero.
    const struct {
        double value;
        const char* text;  // with a point; the locale's separator is spliced in
    } cases[] = {
        {12.5, "12.5"},
        {150.0, "150"},
        {0.0, "0"},
        {99.6, "99.6"},
        {0.1 + 0.2, "0.3"},  // fifteen digits hide the binary noise
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.00001, "0.00001"},
        {0.0000123, "0.0000123"},
        {0.000001, "1E-6"},
        {0.00000015, "1.5E-7"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {1234.5678, "1234.5678"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatToneNumber(c.value), Local(c.text)) << c.text;
    }
}

TEST_P(UnderEachLocale, FormattedNumbersReadBackToFifteenDigits) {
    MELOTIR_USE_NUMERIC_LOCALE(locale, GetParam());
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // With a mantissa from 1 to 10 this gives values from 1e-9 to just under 1e17, past both
    // changes of notation.
    std::uniform_int_distribution<int> exponent(-9, 16);
    for (int i = 0; i < 5000; ++i) {
        const double value = mantissa(random) * std::pow(10.0, exponent(random));
        const std::string text = FormatToneNumber(value);
        double back = 0.0;
        ASSERT_TRUE(ParseToneValue(text, back)) << text;
        // Rounding to fifteen digits moves a value by at most about 5e-15 of itself, so a relative
        // 1e-14 leaves room for it.
        EXPECT_NEAR(back, value, value * 1e-14) << text;
        EXPECT_EQ(FormatToneNumber(back), text) << "a second round changes nothing";
    }
}

TEST_P(UnderEachLocale, FormatToneCellShowsThreeDecimals) {
    MELOTIR_USE_NUMERIC_LOCALE(locale, GetParam());
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {150.0004, "150"}, {12.5, "12.5"},      {1.0 / 3.0, "0.333"}, {2.0 / 3.0, "0.667"},
        {0.0, "0"},        {99.9996, "100"},    {0.0004, "0"},        {0.0006, "0.001"},
        {2.25, "2.25"},    {34559.0, "34559"},
    };
    // Rounding comes before the trailing zeros are dropped: 99.9996 becomes 100.000 and then
    // "100".
    for (const auto& c : cases) {
        EXPECT_EQ(FormatToneCell(c.value), Local(c.text)) << c.text;
    }
}

TEST(ToneLimits, WhatTheEditorsColourRed) {
    EXPECT_TRUE(IsToneSpeedOutOfLimits(0.0));
    EXPECT_TRUE(IsToneSpeedOutOfLimits(150.0004));
    EXPECT_FALSE(IsToneSpeedOutOfLimits(150.0));
    EXPECT_FALSE(IsToneSpeedOutOfLimits(0.001));

    EXPECT_FALSE(IsTonePercentOutOfLimits(0.0, 0));
    EXPECT_TRUE(IsTonePercentOutOfLimits(0.5, 0));
    EXPECT_TRUE(IsTonePercentOutOfLimits(100.0, 0));
    EXPECT_FALSE(IsTonePercentOutOfLimits(0.0, 7));
    EXPECT_FALSE(IsTonePercentOutOfLimits(100.0, 15));
    EXPECT_TRUE(IsTonePercentOutOfLimits(100.01, 15));

    EXPECT_FALSE(IsTwoToneSpeedAcceptable(0.0));
    EXPECT_TRUE(IsTwoToneSpeedAcceptable(0.01));
    EXPECT_TRUE(IsTwoToneSpeedAcceptable(150.0));
    EXPECT_FALSE(IsTwoToneSpeedAcceptable(151.0));
}

}  // namespace
}  // namespace melotir
