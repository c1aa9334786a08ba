/*
 * Carries out the file calls with POSIX system calls, handing path strings to the kernel byte for
 * byte. Both status queries end in statusFrom, while the open calls return raw descriptors that
 * the caller must close. For a replacement to outlast a power loss, the order is syncFile on the
 * new file, replaceFile, then syncFolder on its folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/platform_files.h"

namespace melotir {
namespace {

FileStatus statusFrom(int result, const struct stat& info) {
    FileStatus status;
    if (result != 0) {
        // errno still belongs to the stat or fstat just made, so no call that may change it can
        // come between. A refusal such as EACCES leaves both exists and missing false.
        status.missing = errno == ENOENT || errno == ENOTDIR;
        return status;
    }
    status.exists = true;
    status.regular = S_ISREG(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modified = static_cast<std::int64_t>(info.st_mtime);
    return status;
}

}  // namespace

FileStatus statusOfPath(const std::string& path) {
    struct stat info {};
    const int result = ::stat(path.c_str(), &info);
    return statusFrom(result, info);
}

FileStatus statusOfDescriptor(int fd) {
    struct stat info {};
    const int result = ::fstat(fd, &info);
    return statusFrom(result, info);
}

int openForReading(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

int createNewFile(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

bool syncFile(int fd) { return ::fsync(fd) == 0; }

bool replaceFile(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// link() does not replace a file that is there; the move is then the unlink.
MoveResult moveFileUnlessTaken(const std::string& from, const std::string& to) {
    // Hard links cannot cross file systems, so a target on another one gives EXDEV and thus
    // Failed.
    if (::link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? MoveResult::Taken : MoveResult::Failed;
    ::unlink(from.c_str());
    return MoveResult::Moved;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool syncFolder(const std::string& folder) {
    // open("") fails with ENOENT, so an empty name stands for the current folder.
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::FILE* openStdioFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

int currentProcessId() { return static_cast<int>(::getpid()); }

}  // namespace melotir
