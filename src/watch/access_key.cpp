/*
 * Makes, keeps and compares the page's access key, and reads and writes small secret files.
 * LoadOrMakeAccessKey takes the key from its file when it has the right form and otherwise turns
 * to RenewAccessKey, which draws a new one and stores it through WritePrivateFile. A new key is
 * returned only once it has been written, so a failure of either step ends as none.
 */
#include "watch/access_key.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/file_io.h"

namespace melotir::watch {
namespace {

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Lower case only, as MakeAccessKey writes it: a file with capital digits counts as holding no
// key.
bool isKey(const std::string& text) {
    if (text.size() != kKeyDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::string firstLine(std::string text) {
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    return text;
}

}  // namespace

std::string MakeAccessKey() {
    unsigned char bytes[kKeyDigits / 2];
    if (sodiumReady()) {
        randombytes_buf(bytes, sizeof bytes);
    } else {
        // sodium_init fails only without a random source; then no key at all.
        return {};
    }
    static const char digits[] = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7", and 16 bytes give the 32 digits.
        key += digits[b >> 4];
        key += digits[b & 15];
    }
    sodium_memzero(bytes, sizeof bytes);
    return key;
}

std::optional<std::string> LoadOrMakeAccessKey(const std::string& folder) {
    const std::string path = folder + kKeyFileName;
    std::string content;
    if (readRegularFile(path, 256, content) == FileRead::Done) {
        const std::string key = firstLine(content);
        if (isKey(key)) {
            // A key file someone made readable to others is made private again.
            ::chmod(path.c_str(), S_IRUSR | S_IWUSR);
            return key;
        }
    }
    return RenewAccessKey(folder);
}

std::optional<std::string> RenewAccessKey(const std::string& folder) {
    const std::string key = MakeAccessKey();
    // isKey stops the empty string that MakeAccessKey returns without a random source from being
    // stored.
    if (!isKey(key) || !WritePrivateFile(folder + kKeyFileName, key + "\n")) return std::nullopt;
    return key;
}

bool KeyMatches(std::string_view key, std::string_view offered) {
    if (key.empty() || offered.size() != key.size()) {
        // The length of a key is no secret (it is always 32 digits); the
        // comparison below is what must not tell how much of it was right.
        return false;
    }
    // Reads key.size() bytes from both sides, so the lengths must be equal by now.
    return sodium_memcmp(key.data(), offered.data(), key.size()) == 0;
}

bool WritePrivateFile(const std::string& path, std::string_view content) {
    // Beside the target, so that the rename stays within one file system. A leftover of the same
    // name is removed first, or O_EXCL would refuse to create the file.
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (std::size_t done = 0; ok && done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write may take only part of the content; the loop then goes on from `done`.
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    // `ok` stands last here and below, so that the file is closed even after a failed write.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

std::optional<std::string> ReadSecretFile(const std::string& path) {
    std::string content;
    if (readRegularFile(path, 4096, content) != FileRead::Done) return std::nullopt;
    return firstLine(content);
}

}  // namespace melotir::watch
