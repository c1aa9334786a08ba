#include "shell/program_lock.h"

#ifdef _WIN32
#include <windows.h>

#include "common/platform_text.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace melotir {

#ifdef _WIN32

// A file opened without sharing is the lock; the system closes it with the process.
ProgramFolderLock::ProgramFolderLock(const std::string& folder) {
    const std::wstring path = wideFromUtf8(folder + kProgramLockFileName);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        taken_ = ::GetLastError() != ERROR_SHARING_VIOLATION;
        if (taken_) return;
        // The holder lets others read: its process id is in the file.
        HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (reader != INVALID_HANDLE_VALUE) {
            char text[16] = {};
            DWORD read = 0;
            if (::ReadFile(reader, text, sizeof text - 1, &read, nullptr) && read > 0) {
                holderPid_ = std::atoi(text);
            }
            ::CloseHandle(reader);
        }
        return;
    }
    taken_ = true;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%lu\n", static_cast<unsigned long>(::GetCurrentProcessId()));
    DWORD written = 0;
    ::SetEndOfFile(file);
    ::WriteFile(file, text, static_cast<DWORD>(n), &written, nullptr);
    handle_ = file;
}

ProgramFolderLock::~ProgramFolderLock() {
    if (handle_) ::CloseHandle(static_cast<HANDLE>(handle_));
}

#else

ProgramFolderLock::ProgramFolderLock(const std::string& folder) {
    const std::string path = folder + kProgramLockFileName;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) {
        taken_ = true;
        return;
    }
    // flock rather than fcntl locks: it belongs to the open file, so it
    // holds against every other opening, root's and this process's included.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        char text[16] = {};
        if (::pread(fd_, text, sizeof text - 1, 0) > 0) holderPid_ = std::atoi(text);
        ::close(fd_);
        fd_ = -1;
        return;
    }
    taken_ = true;
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%d\n", static_cast<int>(::getpid()));
    if (::ftruncate(fd_, 0) == 0) {
        [[maybe_unused]] const auto written = ::pwrite(fd_, text, static_cast<std::size_t>(n), 0);
    }
}

ProgramFolderLock::~ProgramFolderLock() {
    // The file stays: removing it would let a third start lock a new file
    // while a second still waits on the old one. Only the lock goes.
    if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace melotir
