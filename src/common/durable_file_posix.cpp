/*
 * Makes a file under a temporary name, locks it, renames it into place and goes on writing through
 * the same descriptor. The lock is an flock on that open descriptor, so closing it, or the end of
 * the process, frees it. Later updates and the probe for a holder rely on this lock alone; no
 * separate lock file exists.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/durable_file.h"
#include "common/platform_files.h"

namespace melotir {
namespace {

// Keeps the slash, so "/a" gives "/" and not an empty string; a bare name gives ".".
std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
}

// pwrite may take fewer bytes than asked, so the rest is written from where it stopped. Zero
// written counts as failure, or the loop might not end.
bool writeWhole(int fd, std::string_view bytes, off_t offset) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::unique_ptr<DurableFile> DurableFile::create(const std::string& path, std::string_view bytes, std::string* error) {
    auto fail = [&](const char* what) -> std::unique_ptr<DurableFile> {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        return nullptr;
    };
    const std::string temporary = path + ".new-" + std::to_string(currentProcessId());
    ::unlink(temporary.c_str());
    // Updates in place go through to the disk with each write (O_DSYNC): the
    // blocks are the file's already, so no size or block map has to follow.
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_DSYNC, 0644);
    if (fd < 0) return fail("cannot create");
    // Locked before it has its name: nobody ever sees it unlocked while it runs.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !writeWhole(fd, bytes, 0) || ::fsync(fd) != 0) {
        // close and unlink may change errno, which fail() turns into the message.
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return fail("cannot write");
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return fail("cannot rename");
    }
    syncFolder(folderOf(path));
    std::unique_ptr<DurableFile> file(new DurableFile(path));
    // The descriptor follows the file through the rename, so the lock is held without a gap.
    file->handle_ = fd;
    return file;
}

std::unique_ptr<DurableFile> DurableFile::open(const std::string& path, bool* held) {
    if (held) *held = false;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_DSYNC);
    if (fd < 0) return nullptr;
    // flock conflicts between separate opens even within one process, so a second open here is
    // refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is read before close can change it; only EWOULDBLOCK means that somebody holds the
        // lock.
        if (held) *held = errno == EWOULDBLOCK;
        ::close(fd);
        return nullptr;
    }
    std::unique_ptr<DurableFile> file(new DurableFile(path));
    file->handle_ = fd;
    return file;
}

DurableFile::~DurableFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool DurableFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (handle_ < 0) return false;
    return writeWhole(static_cast<int>(handle_), bytes, static_cast<off_t>(offset));
}

bool DurableFile::remove() {
    // The name goes while the lock is still held. Afterwards the handle is -1, so writeAt returns
    // false and the destructor closes nothing.
    const bool removed = ::unlink(path_.c_str()) == 0;
    const bool synced = syncFolder(folderOf(path_));
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
    return removed && synced;
}

FileLock lockOf(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands at the path.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? FileLock::NoFile : FileLock::Free;
    // A shared lock is refused while an exclusive one is held, yet two probes do not disturb each
    // other. Closing drops it at once.
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    ::close(fd);
    return free ? FileLock::Free : FileLock::Held;
}

}  // namespace melotir
