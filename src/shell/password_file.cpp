/*
 * Stores and checks one password as the content of a file. ReadPasswordFile returns the raw
 * content, PasswordMatches tells the two accepted forms apart by length, and WritePasswordFile
 * goes through PasswordDigest, so it writes the digest form alone.
 */
#include "shell/password_file.h"

#include <sodium.h>

#include <cstring>

#include "common/cp1251.h"
#include "common/file_io.h"

namespace melotir {
namespace {

bool sodiumReady() {
    // The static runs sodium_init once, on first use; 1 means the library was already initialised,
    // so only a negative result is a failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

std::string PasswordFilePath(const std::string& programFolder) {
    return programFolder + kPasswordFileName;
}

std::optional<std::string> ReadPasswordFile(const std::string& programFolder) {
    // Only a regular file holds a password; anything else in its place cannot
    // be read. One longer than any digest holds none that can match, and
    // keeps the log locked.
    std::string content;
    switch (readRegularFile(PasswordFilePath(programFolder), crypto_pwhash_STRBYTES, content)) {
        case FileRead::Done: return content;
        case FileRead::TooLarge: return std::string();
        default: return std::nullopt;
    }
}

bool PasswordMatches(const std::string& stored, const std::string& typed) {
    if (stored.size() == static_cast<std::size_t>(kPasswordLength)) {
        bool lossless = true;
        const std::string bytes = utf8ToCp1251(typed, &lossless);
        return lossless && bytes.size() == stored.size() &&
               sodium_memcmp(bytes.data(), stored.data(), stored.size()) == 0;
    }
    // Staying below crypto_pwhash_STRBYTES leaves at least one zero byte at the end of digest,
    // which the verifier needs as terminator.
    if (!sodiumReady() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    // The verifier reads up to the first zero byte, so content with one inside would be judged by
    // its beginning alone.
    if (std::memchr(stored.data(), '\0', stored.size()) != nullptr) return false;
    char digest[crypto_pwhash_STRBYTES] = {};
    std::memcpy(digest, stored.data(), stored.size());
    return crypto_pwhash_str_verify(digest, typed.data(), typed.size()) == 0;
}

std::string PasswordDigest(const std::string& typed) {
    if (!sodiumReady()) return {};
    char digest[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(digest, typed.data(), typed.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {};
    }
    return digest;
}

bool WritePasswordFile(const std::string& programFolder, const std::string& typed) {
    const std::string digest = PasswordDigest(typed);
    // A failed hash is empty and stops here, before the old file is touched; a six-byte one would
    // be read back as the plain form.
    if (digest.size() <= static_cast<std::size_t>(kPasswordLength)) return false;
    return writeFileAtomically(PasswordFilePath(programFolder), digest);
}

}  // namespace melotir
