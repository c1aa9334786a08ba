/*
 * Carries out the file calls through the wide C runtime and Win32 functions, turning UTF-8 paths
 * into UTF-16 on the way. Descriptors belong to the C runtime, so they fit _commit and _fstat64
 * but are not Win32 handles. The runtime calls report failure through errno, MoveFileExW through
 * GetLastError.
 */
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "common/platform_files.h"
#include "common/platform_text.h"

namespace melotir {
namespace {

FileStatus statusFrom(int result, const struct _stat64& info) {
    FileStatus status;
    if (result != 0) {
        status.missing = errno == ENOENT || errno == ENOTDIR;
        return status;
    }
    status.exists = true;
    status.regular = (info.st_mode & _S_IFMT) == _S_IFREG;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modified = static_cast<std::int64_t>(info.st_mtime);
    return status;
}

}  // namespace

FileStatus statusOfPath(const std::string& path) {
    struct _stat64 info {};
    const int result = ::_wstat64(wideFromUtf8(path).c_str(), &info);
    return statusFrom(result, info);
}

FileStatus statusOfDescriptor(int fd) {
    struct _stat64 info {};
    const int result = ::_fstat64(fd, &info);
    return statusFrom(result, info);
}

int openForReading(const std::string& path) {
    // Without _O_BINARY the runtime could turn CR LF into LF and take a Ctrl+Z byte for the end of
    // the file, so the bytes read would differ from those stored. _O_NOINHERIT keeps the
    // descriptor out of child processes.
    return ::_wopen(wideFromUtf8(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int createNewFile(const std::string& path) {
    // Windows follows no links on an exclusive create of a new file.
    return ::_wopen(wideFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

bool syncFile(int fd) { return ::_commit(fd) == 0; }

// The C runtime's rename() refuses to replace an existing file here.
bool replaceFile(const std::string& from, const std::string& to) {
    // The write-through flag holds the return back until the move is on the disk.
    // MOVEFILE_COPY_ALLOWED is left out, so a move to another volume fails instead of becoming a
    // copy and a delete.
    return ::MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

MoveResult moveFileUnlessTaken(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the call fails when the target exists, which is what gives
    // Taken below.
    if (::MoveFileExW(wideFromUtf8(from).c_str(), wideFromUtf8(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        return MoveResult::Moved;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::Taken : MoveResult::Failed;
}

bool removeFile(const std::string& path) { return ::_wunlink(wideFromUtf8(path).c_str()) == 0; }

std::FILE* openStdioFile(const std::string& path, const char* mode) {
    return ::_wfopen(wideFromUtf8(path).c_str(), wideFromUtf8(mode).c_str());
}

// NTFS writes the folder's entries with its own journal.
bool syncFolder(const std::string&) { return true; }

int currentProcessId() { return static_cast<int>(::GetCurrentProcessId()); }

}  // namespace melotir
