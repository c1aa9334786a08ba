/*
 * Creates unusual file system objects for tests and runs work that may hang on one of them, using
 * POSIX calls and a second thread.
 */
#include "support/odd_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

namespace melotir::test {

const char* describe(OddFile kind) {
    switch (kind) {
        case OddFile::Fifo: return "a FIFO";
        case OddFile::LinkToZero: return "a link to /dev/zero";
        case OddFile::Folder: return "a folder";
        case OddFile::Huge: return "a terabyte file";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

bool makeOddFile(const std::string& path, OddFile kind) {
    switch (kind) {
        case OddFile::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
        case OddFile::LinkToZero: return ::symlink("/dev/zero", path.c_str()) == 0;
        case OddFile::Folder: return ::mkdir(path.c_str(), 0700) == 0;
        case OddFile::Huge: {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd < 0) return false;
            // Growing a file this way writes no data, so the 2^40 bytes take up almost no disk
            // space.
            const bool sized = ::ftruncate(fd, off_t{1} << 40) == 0;
            ::close(fd);
            return sized;
        }
    }
    return false;
}

bool finishesPromptly(const std::function<void()>& work, const std::string& fifo) {
    auto running = std::async(std::launch::async, work);
    if (running.wait_for(std::chrono::seconds(5)) == std::future_status::ready) {
        // Passes on an exception thrown by the work.
        running.get();
        return true;
    }
    // Opening the write end lets a blocked open for reading go on; closing it
    // ends a blocked read. Repeat until the work has given up.
    while (running.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        // Without O_NONBLOCK this open would itself block while nobody reads; with it, the open
        // fails and the next round tries again.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
    }
    running.get();
    return false;
}

}  // namespace melotir::test
