#pragma once
// The file system calls that differ between Linux and Windows. The program
// keeps every path as a UTF-8 string; Linux takes those bytes as they are,
// Windows wants UTF-16, and a plain char path there would be read in the
// system's ANSI code page (a folder named in Cyrillic would not be found).
// So every call that names a file goes through here or through pathFromUtf8.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace melotir {

// A path from a UTF-8 string, right on both systems.
std::filesystem::path pathFromUtf8(const std::string& utf8);
// The path's text in UTF-8, with '/' between names (Windows takes both).
std::string utf8FromPath(const std::filesystem::path& path);

// What stands at a path or behind an open descriptor.
struct FileStatus {
    bool exists = false;
    bool regular = false;        // a plain file (not a folder, FIFO, device or socket)
    std::uint64_t size = 0;
    std::int64_t modified = 0;   // seconds since 1970, UTC
    bool missing = false;        // nothing there, or a folder on the way is missing
};
FileStatus statusOfPath(const std::string& path);
FileStatus statusOfDescriptor(int fd);

// Opens a file for reading without waiting for a FIFO's writer and without
// becoming the controlling terminal of a device. -1 (errno set) on failure.
int openForReading(const std::string& path);
// Creates a new file for writing; fails when anything, a link included,
// stands at the path already.
int createNewFile(const std::string& path);
// Writes the descriptor's data through to the disk.
bool syncFile(int fd);
// Puts `from` in the place of `to` in one step, replacing the file there:
// readers see the old file or the new one, never none.
bool replaceFile(const std::string& from, const std::string& to);
// Moves `from` to `to` when nothing stands at `to`; never replaces a file.
enum class MoveResult { Moved, Taken, Failed };
MoveResult moveFileUnlessTaken(const std::string& from, const std::string& to);
// Removes a file; false when none was removed.
bool removeFile(const std::string& path);
// Writes the folder's own entries (a rename or a removal in it) through to
// the disk. Windows has nothing to do here.
bool syncFolder(const std::string& folder);

// std::fopen for a UTF-8 path.
std::FILE* openStdioFile(const std::string& path, const char* mode);

// This process's id.
int currentProcessId();

}  // namespace melotir
