/*
 * Checks the conversion between UTF-8 and Windows-1251 both ways: bytes and known texts must come
 * back unchanged, and whatever the code page lacks must turn into question marks with the lossless
 * flag cleared.
 */
#include "common/cp1251.h"

#include <gtest/gtest.h>

namespace melotir {
namespace {

TEST(Cp1251, EveryAssignedByteSurvivesTheRoundTrip) {
    for (int b = 1; b < 256; ++b) {
        if (b == 0x98) continue;  // the one byte without a character
        const std::string byte(1, static_cast<char>(b));
        // Starts as the opposite of the expected result, so the check below passes only if the
        // conversion itself sets the flag.
        bool lossless = false;
        EXPECT_EQ(utf8ToCp1251(cp1251ToUtf8(byte), &lossless), byte) << "byte " << b;
        EXPECT_TRUE(lossless) << "byte " << b;
    }
}

TEST(Cp1251, KnownLettersAndSigns) {
    struct Case {
        const char* what;
        std::string cp1251;
        std::string utf8;
    } cases[] = {
        {"capital and small Cyrillic", "\xCF\xEE\xF0\xF2\xF0\xE5\xF2", "Портрет"},
        {"yo", "\xA8\xB8", "Ёё"},
        {"numero sign and guillemets", "\xB9\xAB\xBB", "№«»"},
        {"euro sign", "\x88", "€"},
        {"ASCII and backslashes unchanged", "C:\\E\\..\\x.tn", "C:\\E\\..\\x.tn"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp1251ToUtf8(c.cp1251), c.utf8) << c.what;
        EXPECT_EQ(utf8ToCp1251(c.utf8), c.cp1251) << c.what;
    }
}

TEST(Cp1251, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    // One '?' stands for a whole character, not for each of its bytes: the three bytes E4 B8 AD
    // give "a?b", the four-byte emoji a single "?".
    struct Case {
        const char* what;
        std::string utf8;
        std::string cp1251;
    } cases[] = {
        {"a Chinese character", "a\xE4\xB8\xAD" "b", "a?b"},
        {"an emoji (four bytes)", "\xF0\x9F\x98\x80", "?"},
        {"a stray continuation byte", "x\x80y", "x?y"},
        {"a cut-off sequence at the end", "x\xD0", "x?"},
    };
    for (const auto& c : cases) {
        bool lossless = true;
        EXPECT_EQ(utf8ToCp1251(c.utf8, &lossless), c.cp1251) << c.what;
        EXPECT_FALSE(lossless) << c.what;
    }
}

}  // namespace
}  // namespace melotir
