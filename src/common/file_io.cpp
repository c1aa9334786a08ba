/*
 * Reads regular files up to a bound and replaces files through a temporary one. Each read goes
 * through one routine that checks the path, opens it, checks the open descriptor again and then
 * reads until the end or the bound. Each write goes through the part-by-part writer, which renames
 * only after every step before it has succeeded.
 */
#include "common/file_io.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

#include "common/platform_files.h"

namespace melotir {

namespace {

// With cutAtLimit a longer file yields its first `limit` bytes; without it such a file is
// TooLarge. On any result but Done, content keeps its old value.
FileRead readRegular(const std::string& path, std::size_t limit, bool cutAtLimit,
                     std::string& content) {
    FileStatus info = statusOfPath(path);
    if (!info.exists) return info.missing ? FileRead::Missing : FileRead::Failed;
    // Checked before opening: opening some devices already does something
    // (a serial line raises its control lines).
    if (!info.regular) return FileRead::NotRegular;
    if (!cutAtLimit && info.size > limit) return FileRead::TooLarge;

    // Non-blocking, in case something else was put there since the check.
    const int fd = openForReading(path);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? FileRead::Missing : FileRead::Failed;
    FileRead result = FileRead::Done;
    // Asked again of the descriptor, because the path may have come to name something else since
    // the first check.
    info = statusOfDescriptor(fd);
    if (!info.exists) {
        result = FileRead::Failed;
    } else if (!info.regular) {
        result = FileRead::NotRegular;
    }
    std::string bytes;
    if (result == FileRead::Done) {
        // The size may change under us: read until the end, but never past
        // the limit (one byte more tells that the file is too large).
        const std::size_t wanted = cutAtLimit ? limit : limit + 1;
        const std::size_t expected = static_cast<std::size_t>(info.size);
        // The reported size is only a first guess for the buffer, capped at what is wanted.
        bytes.resize(expected < wanted ? expected : wanted);
        std::size_t got = 0;
        for (;;) {
            // A full buffer does not prove the end. With 100 bytes on disk and a limit of 1000,
            // the buffer grows from 100 to 1001, the next read returns 0 and the result is cut
            // back to 100.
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
            // The buffer has room at each read, so zero can only mean the end of the file.
            if (n == 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        // With a limit of 10, up to 11 bytes are read: 10 are Done, 11 are TooLarge.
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

bool writeFileAtomicallyInParts(const std::string& path,
                                const std::function<bool(const FilePartSink& put)>& produce) {
    const std::string temporary = path + ".tmp-" + std::to_string(currentProcessId());
    removeFile(temporary);
    // A new file of our own: never through a link or into a FIFO left there.
    const int fd = createNewFile(temporary);
    if (fd < 0) return false;
    bool written = true;
    // Once a write fails, later calls write nothing and return false, so a producer that ignores
    // the result cannot turn the failure into success.
    const FilePartSink put = [&](std::string_view bytes) {
        for (std::size_t done = 0; written && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            written = n > 0;
            if (written) done += static_cast<std::size_t>(n);
        }
        return written;
    };
    bool ok = produce(put) && written;
    // The call stands before `&& ok` so that it runs even after a failure; the same holds for
    // close, which would otherwise leak the descriptor. Syncing comes before the rename so that
    // the final name does not get ahead of the bytes.
    ok = syncFile(fd) && ok;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = replaceFile(temporary, path);
    if (!ok) removeFile(temporary);
    return ok;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
    return writeFileAtomicallyInParts(path, [&](const FilePartSink& put) { return put(bytes); });
}

bool fileExists(const std::string& path) {
    return statusOfPath(path).regular;
}

}  // namespace melotir
