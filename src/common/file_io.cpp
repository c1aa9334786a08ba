#include "common/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace melotir {

namespace {

FileRead readRegular(const std::string& path, std::size_t limit, bool cutAtLimit,
                     std::string& content) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    }
    // Checked before opening: opening some devices already does something
    // (a serial line raises its control lines).
    if (!S_ISREG(info.st_mode)) return FileRead::NotRegular;
    if (!cutAtLimit && static_cast<unsigned long long>(info.st_size) > limit) return FileRead::TooLarge;

    // Non-blocking, in case something else was put there since the check.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    FileRead result = FileRead::Done;
    if (::fstat(fd, &info) != 0) {
        result = FileRead::Failed;
    } else if (!S_ISREG(info.st_mode)) {
        result = FileRead::NotRegular;
    }
    std::string bytes;
    if (result == FileRead::Done) {
        // The size may change under us: read until the end, but never past
        // the limit (one byte more tells that the file is too large).
        const std::size_t wanted = cutAtLimit ? limit : limit + 1;
        const std::size_t expected = static_cast<std::size_t>(info.st_size);
        bytes.resize(expected < wanted ? expected : wanted);
        std::size_t got = 0;
        for (;;) {
            if (got == bytes.size()) {
                if (bytes.size() >= wanted) break;
                bytes.resize(bytes.size() + 4096 < wanted ? bytes.size() + 4096 : wanted);
            }
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                result = FileRead::Failed;
                break;
            }
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        if (result == FileRead::Done && !cutAtLimit && got > limit) result = FileRead::TooLarge;
    }
    ::close(fd);
    if (result == FileRead::Done) content = std::move(bytes);
    return result;
}

}  // namespace

FileRead readRegularFile(const std::string& path, std::size_t limit, std::string& content) {
    return readRegular(path, limit, false, content);
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    std::string content;
    if (readRegularFile(path, limit, content) != FileRead::Done) return std::nullopt;
    return content;
}

FileRead readFileStart(const std::string& path, std::size_t count, std::string& content) {
    return readRegular(path, count, true, content);
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // A new file of our own: never through a link or into a FIFO left there.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    for (std::size_t done = 0; ok && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<std::size_t>(n);
    }
    ok = (::fsync(fd) == 0) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace melotir
