/*
 * Runs passwords through the digest form, the six-byte plain form and the file in the program
 * folder that stores one. WritePasswordFile stores a digest, ReadPasswordFile hands back the
 * stored content or nothing, and PasswordMatches compares that content with the UTF-8 text typed.
 * Callers must treat an absent value as no password set, while content in neither form matches
 * nothing. Tests that touch the disk work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/cp1251.h"
#include "common/platform_files.h"
#include "shell/password_file.h"
#include "support/temp_dir.h"

namespace melotir {
namespace {

TEST(PasswordFile, NoFileMeansNoPassword) {
    test::TempDir dir;
    EXPECT_FALSE(ReadPasswordFile(dir.path()).has_value());
}

TEST(PasswordFile, DigestFormMatchesOnlyItsPassword) {
    test::TempDir dir;
    ASSERT_TRUE(WritePasswordFile(dir.path(), "пароль"));
    const auto stored = ReadPasswordFile(dir.path());
    ASSERT_TRUE(stored);
    // Six bytes is the length of the plain form, so a digest of that length could be mistaken for
    // one.
    EXPECT_NE(stored->size(), 6u);
    EXPECT_EQ(stored->rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(stored->find("пароль"), std::string::npos);
    EXPECT_TRUE(PasswordMatches(*stored, "пароль"));
    EXPECT_FALSE(PasswordMatches(*stored, "парол1"));
    EXPECT_FALSE(PasswordMatches(*stored, ""));
}

// Operators name their folders in their own language: a password set in a
// program folder named in Cyrillic must be found there again, not read as
// none (which would unlock the conversion control).
TEST(PasswordFile, AProgramFolderNamedInCyrillicKeepsItsPassword) {
    test::TempDir dir;
    const std::string folder = dir.path() + "Гравёр Мелотир/Bin/";
    std::filesystem::create_directories(pathFromUtf8(folder));
    ASSERT_TRUE(WritePasswordFile(folder, "пароль"));
    const auto stored = ReadPasswordFile(folder);
    ASSERT_TRUE(stored) << "a password that was set reads as none";
    EXPECT_TRUE(PasswordMatches(*stored, "пароль"));
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(folder))) {
        names.push_back(utf8FromPath(entry.path().filename()));
    }
    // One name in the listing shows that the Cyrillic path was used as given and that writing left
    // no temporary file beside the password.
    EXPECT_EQ(names, std::vector<std::string>{kPasswordFileName});
}

// Two digests of one password differ, so a check has to go through PasswordMatches and cannot
// compare digests for equality.
TEST(PasswordFile, EachDigestHasItsOwnSalt) {
    EXPECT_NE(PasswordDigest("abc123"), PasswordDigest("abc123"));
}

TEST(PasswordFile, ControlCharactersArePasswordCharacters) {
    // The literal is split after \x1b because a hex escape would otherwise take the following c as
    // another digit.
    const std::string typed = "a\bb\r\x1b" "c";
    const std::string digest = PasswordDigest(typed);
    EXPECT_TRUE(PasswordMatches(digest, typed));
    EXPECT_FALSE(PasswordMatches(digest, "abc\r\x1b" "c"));
}

TEST(PasswordFile, PlainSixByteFormInWindows1251) {
    // The word takes twelve bytes in UTF-8 and six in Windows-1251, so the typed text has to be
    // converted before it is compared with a plain file.
    const std::string stored = utf8ToCp1251("Пароль");
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_TRUE(PasswordMatches(stored, "Пароль"));
    EXPECT_FALSE(PasswordMatches(stored, "пароль"));
    EXPECT_TRUE(PasswordMatches("abc123", "abc123"));
    EXPECT_FALSE(PasswordMatches("abc123", "abc124"));
    // A character without a Windows-1251 byte cannot match any plain file.
    EXPECT_FALSE(PasswordMatches("?bc123", "☃bc123"));
}

TEST(PasswordFile, OtherContentMatchesNothing) {
    // The explicit length 8 keeps the zero bytes inside the string; without it the text would end
    // after abc.
    for (const std::string& stored : {std::string(), std::string("12345"), std::string("1234567"),
                                     std::string("$argon2id$garbage"),
                                     std::string("abc\0def\0", 8), std::string(200, 'x')}) {
        EXPECT_FALSE(PasswordMatches(stored, "123456"));
        // Typing the stored content itself must fail too, unlike the six-byte form, where content
        // and password are the same text.
        EXPECT_FALSE(PasswordMatches(stored, stored));
    }
}

TEST(PasswordFile, AFailedWriteReportsFailure) {
    test::TempDir dir;
    EXPECT_FALSE(WritePasswordFile(dir.path() + "missing/folder/", "zzzzzz"));
    EXPECT_FALSE(ReadPasswordFile(dir.path() + "missing/folder/").has_value());
}

}  // namespace
}  // namespace melotir
