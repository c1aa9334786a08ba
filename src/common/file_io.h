#pragma once
// Whole-file reads and writes. Paths are UTF-8 (the Linux file system's own
// encoding). Every system call on files that the Qt-free code makes lives in
// file_io.cpp and, where the systems differ, in platform_files.h.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace melotir {

enum class FileRead {
    Done,        // the bytes are there
    Missing,     // nothing of that name (or a folder on the way is missing)
    NotRegular,  // a folder, a FIFO, a device, a socket: never read
    TooLarge,    // larger than `limit`
    Failed,      // no permission, an input/output error
};

// Reads a regular file whole, never more than `limit` bytes. Whatever else
// stands at the path is refused without reading from it, and without waiting
// for a FIFO's writer: a file read whole is data, never a stream. `content`
// is set only when the result is Done.
FileRead readRegularFile(const std::string& path, std::size_t limit, std::string& content);

// The bound for files of no format of their own; every file the program reads
// passes the bound of its format instead.
inline constexpr std::size_t kAnyFileLimit = std::size_t{256} << 20;

// The same, for callers to whom every failure means the same.
std::optional<std::string> readWholeFile(const std::string& path,
                                         std::size_t limit = kAnyFileLimit);

// Up to `count` bytes from the start of a regular file, under the same rules.
FileRead readFileStart(const std::string& path, std::size_t count, std::string& content);

// Writes through "<path>.tmp-<pid>" and a rename: readers see the old file or
// the new one, never a half-written one. False (and no file left behind) on
// any failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

// The same for a file too large to be put together in memory first:
// `produce` hands its bytes over in order, part by part, through `put`
// (which is false once writing failed), and returns false to give up;
// either failure leaves no file behind.
using FilePartSink = std::function<bool(std::string_view part)>;
bool writeFileAtomicallyInParts(const std::string& path, const std::function<bool(const FilePartSink& put)>& produce);

// True when a regular file stands at the path.
bool fileExists(const std::string& path);

}  // namespace melotir
