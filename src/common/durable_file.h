#pragma once
// A file that must tell the truth after a crash of the program or of the
// computer at any moment, written while something runs: made whole in one
// step (a temporary file written and synced, renamed into place, the folder
// synced), then updated in place, each update through to the disk before it
// returns. The file is locked for as long as it is open here, against any
// other program that would write it; a file whose lock is free belongs to a
// run that has ended, one way or another.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace melotir {

class DurableFile {
public:
    // Writes `bytes` as the whole file at `path`, replacing any, and keeps it
    // open and locked for updates. Nothing when it cannot (`error` says why).
    static std::unique_ptr<DurableFile> create(const std::string& path, std::string_view bytes, std::string* error);
    // Opens a file that is there and takes its lock. Nothing when it cannot
    // be opened or another running program holds it (`held` is then set).
    static std::unique_ptr<DurableFile> open(const std::string& path, bool* held = nullptr);
    // The lock goes with the file's closing; the file stays.
    ~DurableFile();
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // Writes `bytes` at `offset`, inside the file as made, through to the
    // disk before it returns. False when the system refused.
    bool writeAt(std::uint64_t offset, std::string_view bytes);
    // Removes the file, the removal through to the disk, and lets it go.
    bool remove();
    const std::string& path() const { return path_; }

private:
    explicit DurableFile(std::string path) : path_(std::move(path)) {}
    std::string path_;
    std::intptr_t handle_ = -1;  // a descriptor (POSIX) or a HANDLE (Windows)
};

// What holds a file: nobody (its run ended), a running program, or there is no file.
enum class FileLock { NoFile, Free, Held };
FileLock lockOf(const std::string& path);

}  // namespace melotir
