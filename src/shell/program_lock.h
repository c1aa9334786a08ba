#pragma once
// One running window per program folder. Two windows on one folder would
// share its restart file, its settings and its port choice: both would resume
// the same interrupted job on the same machine. The first window takes an
// exclusive lock on a small file in the folder (held for as long as it runs,
// and let go by the system however it ends); a second start finds the lock
// taken, says so and ends.

#include <string>

namespace melotir {

// The lock file in the program folder; it holds the running window's process id.
inline constexpr const char* kProgramLockFileName = "melotir.lock";

class ProgramFolderLock {
public:
    // Takes the lock of `folder` (ending in '/'). A folder where no lock file
    // can be made (read-only media) is not refused: with no file there is
    // nothing to share either.
    explicit ProgramFolderLock(const std::string& folder);
    ~ProgramFolderLock();
    ProgramFolderLock(const ProgramFolderLock&) = delete;
    ProgramFolderLock& operator=(const ProgramFolderLock&) = delete;

    // False when another running program holds the folder.
    bool taken() const { return taken_; }
    // The process id written by the holder, 0 when it cannot be told.
    int holderPid() const { return holderPid_; }

private:
    int fd_ = -1;           // the locked file (POSIX)
    void* handle_ = nullptr;  // the file opened without sharing (Windows)
    bool taken_ = false;
    int holderPid_ = 0;
};

}  // namespace melotir
