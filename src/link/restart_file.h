#pragma once
// The restart file: what is left of a job interrupted by a power loss at the
// machine. Layout: the 24-byte header text, the 80-byte device tone table as
// sent, one byte nXYShift, then the commands not yet executed.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/frame_codec.h"

namespace melotir {

inline constexpr std::string_view kRestartHeader = "Restart file for ZERAZ:\n";
inline constexpr int kRestartHeaderSize = 24;
inline constexpr int kRestartFixedSize =
    kRestartHeaderSize + static_cast<int>(kDeviceToneTableBytes) + 1;  // 105
inline constexpr const char* kRestartFileName = "restart";
// No restart file is larger than the fixed part and the longest job the
// transport takes (its length is a 32-bit count of bytes, whole commands).
inline constexpr std::size_t kRestartFileLimit =
    kRestartFixedSize + std::size_t{0x7FFFFFFF} / kCommandSize * kCommandSize;
inline constexpr const char* kRestartBackupSuffix = ".bak";

struct RestartJob {
    DeviceToneBytes deviceTones{};
    std::uint8_t xyShift = 0;
    std::vector<std::uint8_t> commands;  // the remaining commands, 5 bytes each
};

// The file's bytes. remaining points at the first command not yet executed.
std::string buildRestartFile(const std::uint8_t* deviceTones, std::uint8_t xyShift,
                             const std::uint8_t* remaining, std::size_t remainingLength);

// A file worth resuming: at least one whole command after the fixed part, a
// whole number of commands, and the header text.
bool restartFileValid(std::string_view bytes);

// The parts of a valid file; nothing for an invalid one.
std::optional<RestartJob> parseRestartFile(std::string_view bytes);

// folder ends in '/'.
std::string restartFilePath(const std::string& folder);

// Writes the file in the folder, replacing an older one. False on failure.
bool writeRestartFile(const std::string& folder, const std::uint8_t* deviceTones,
                      std::uint8_t xyShift, const std::uint8_t* remaining,
                      std::size_t remainingLength);

// The check at start: true when a valid restart file is there (it is kept).
// An invalid one (too large to be one included) is deleted; a missing or
// unreadable one, or something that is not a regular file, reads as nothing
// and is left alone.
bool checkRestartFile(const std::string& folder);

// The loading half of a resume (the send session's), without the questions:
// copies the file to its backup ("restart.bak", failures ignored), reads it and
// deletes it. An invalid file is deleted and gives nothing; a file that cannot
// be opened is left alone and gives nothing. Never yields part of a file.
std::optional<RestartJob> loadRestartFile(const std::string& folder);

}  // namespace melotir
