#pragma once
// The password of the conversion control window: six characters, kept in
// "grpass.pgr" in the program folder as an Argon2id digest (libsodium's
// crypto_pwhash_str form, with its own random salt; never six bytes long).
// A file of exactly six bytes is the older plain form, the six characters in
// Windows-1251; it is still accepted until the password is next set.

#include <optional>
#include <string>

namespace melotir {

inline constexpr const char* kPasswordFileName = "grpass.pgr";
inline constexpr int kPasswordLength = 6;

std::string PasswordFilePath(const std::string& programFolder);

// The file's whole content, or nothing when it cannot be opened or is not a
// regular file (no password set). A file too large for any password reads as
// empty content, which matches nothing.
std::optional<std::string> ReadPasswordFile(const std::string& programFolder);

// Whether six typed characters (UTF-8) match the stored content: the digest
// form by Argon2id verification, the plain form byte for byte in
// Windows-1251. Any other content matches nothing.
bool PasswordMatches(const std::string& stored, const std::string& typed);

// The digest form of a password. Empty if the hashing itself failed.
std::string PasswordDigest(const std::string& typed);

// Replaces the file with the digest of `typed`. False when it cannot be
// written; the old file then stays in force.
bool WritePasswordFile(const std::string& programFolder, const std::string& typed);

}  // namespace melotir
