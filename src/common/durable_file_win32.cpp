/*
 * Does on Windows what flock does elsewhere by means of the sharing mode: while a handle is open
 * here, the system refuses others write access. A file is written and flushed under a temporary
 * name, then moved into place with its handle still open, and later updates use that handle.
 * Closing the handle, or the end of the process, ends the lock.
 */
#include <windows.h>

#include <algorithm>

#include "common/durable_file.h"
#include "common/platform_files.h"
#include "common/platform_text.h"

namespace melotir {
namespace {

// Others may read and rename the file, never write it: the lock.
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_DELETE;

HANDLE asHandle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// The OVERLAPPED structure gives each write its own position, so no file pointer has to be moved.
// The 64-bit position is split in halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
bool writeWhole(HANDLE file, std::string_view bytes, std::uint64_t offset) {
    for (std::size_t done = 0; done < bytes.size();) {
        OVERLAPPED at{};
        const std::uint64_t where = offset + done;
        at.Offset = static_cast<DWORD>(where & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(where >> 32);
        DWORD written = 0;
        // At most 1 MiB at a time, so the length fits a DWORD whatever the size; 2.5 MiB take at
        // least three writes.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, &at) || written == 0) return false;
        done += written;
    }
    return true;
}

}  // namespace

std::unique_ptr<DurableFile> DurableFile::create(const std::string& path, std::string_view bytes, std::string* error) {
    const std::wstring temporary = wideFromUtf8(path + ".new-" + std::to_string(currentProcessId()));
    ::DeleteFileW(temporary.c_str());
    // CREATE_NEW fails if the name is taken. Sharing deletion is what lets the file be renamed
    // while this handle stays open.
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShared, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (error) *error = "cannot create";
        return nullptr;
    }
    // The order matters: the final name must not lead to contents that are not yet written and
    // flushed. The first failing step skips the rest.
    if (!writeWhole(file, bytes, 0) || !::FlushFileBuffers(file) ||
        !::MoveFileExW(temporary.c_str(), wideFromUtf8(path).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::CloseHandle(file);
        ::DeleteFileW(temporary.c_str());
        if (error) *error = "cannot write";
        return nullptr;
    }
    std::unique_ptr<DurableFile> made(new DurableFile(path));
    // The handle stays with the file through the move, so there is no moment without the lock.
    made->handle_ = reinterpret_cast<std::intptr_t>(file);
    return made;
}

std::unique_ptr<DurableFile> DurableFile::open(const std::string& path, bool* held) {
    if (held) *held = false;
    HANDLE file = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShared, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // A sharing violation means that another handle is in the way; a missing file or refused
        // access leaves held false.
        if (held) *held = ::GetLastError() == ERROR_SHARING_VIOLATION;
        return nullptr;
    }
    std::unique_ptr<DurableFile> opened(new DurableFile(path));
    opened->handle_ = reinterpret_cast<std::intptr_t>(file);
    return opened;
}

DurableFile::~DurableFile() {
    if (handle_ != -1) ::CloseHandle(asHandle(handle_));
}

bool DurableFile::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (handle_ == -1) return false;
    return writeWhole(asHandle(handle_), bytes, offset);
}

bool DurableFile::remove() {
    // Closed before the deletion, since an open handle of our own could delay the name's
    // disappearance. The object accepts no writes after this.
    if (handle_ != -1) ::CloseHandle(asHandle(handle_));
    handle_ = -1;
    return ::DeleteFileW(wideFromUtf8(path_).c_str()) != 0;
}

FileLock lockOf(const std::string& path) {
    // Asks for write access because that is what a holder's sharing mode refuses; a read would
    // succeed either way and tell nothing. OPEN_EXISTING keeps the probe from creating the file.
    HANDLE file = ::CreateFileW(wideFromUtf8(path).c_str(), GENERIC_WRITE, kShared, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = ::GetLastError();
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return FileLock::NoFile;
        return why == ERROR_SHARING_VIOLATION ? FileLock::Held : FileLock::Free;
    }
    ::CloseHandle(file);
    return FileLock::Free;
}

}  // namespace melotir
