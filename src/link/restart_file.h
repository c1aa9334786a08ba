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

// The first of the commands that the conversion cannot have written, as the
// operator's words ("команда 7: тон 200"); nothing when every one passes.
// Byte 0 is FF as converted or A0..AF as sent; a Y step is 00 01|03 01 00; an
// X move has a tone 0..15, the code 04 or 0C (tone 0) or 44 or 4C (the
// engrave bit), and any 16-bit length.
std::optional<std::string> findBadCommand(const std::uint8_t* commands, std::size_t length);

// folder ends in '/'.
std::string restartFilePath(const std::string& folder);

// Which restart file the last job run from a folder wrote: its size and
// CRC-32, in "restart.job" beside it. Every job start forgets it, so a file
// left by any earlier job no longer matches.
inline constexpr const char* kRestartOwnerFileName = "restart.job";
void forgetRestartOwner(const std::string& folder);

// Writes the file in the folder, then notes it as the last job's. A restart
// file of another job found there is first set aside (see
// setRestartFileAside), not overwritten. False on failure.
bool writeRestartFile(const std::string& folder, const std::uint8_t* deviceTones,
                      std::uint8_t xyShift, const std::uint8_t* remaining,
                      std::size_t remainingLength);

// What a look at the restart file finds.
struct RestartFileState {
    enum class Kind {
        None,         // no file, or one that cannot be read
        Finished,     // the fixed part alone: every command had been executed
        Resumable,    // a job to resume
        Damaged,      // not a restart file: its head or its size is wrong
        BadCommands,  // a command in it is none the conversion writes
    } kind = Kind::None;
    std::string problem;            // Damaged, BadCommands: what is wrong
    std::int64_t commandsLeft = 0;  // Resumable, BadCommands
    std::int64_t writtenAt = 0;     // the file's time, seconds since 1970
    bool lastJobs = false;          // written by the last job run from this folder
    std::string asideName;          // where checkRestartFile put it, when it did
};

// Looks at the restart file without touching it.
RestartFileState inspectRestartFile(const std::string& folder);

// Renames the restart file after its date ("restart-20250312-140501", with
// "-2", "-3" ... when that name is taken), so that a job nobody is going to
// resume now is not lost. The new file name; empty when it could not be done.
std::string setRestartFileAside(const std::string& folder);

// The check at start: inspects the restart file and puts one that cannot be
// resumed out of the way. A finished job's is deleted; a damaged one, or one
// with a bad command, is set aside (asideName) and never sent.
RestartFileState checkRestartFile(const std::string& folder);

// The loading half of a resume (the send session's), without the questions:
// copies the file to its backup ("restart.bak", failures ignored), reads it and
// deletes it. A file that cannot be resumed is put out of the way as
// checkRestartFile does and gives nothing; a file that cannot be opened is
// left alone and gives nothing. Never yields part of a file.
std::optional<RestartJob> loadRestartFile(const std::string& folder);

}  // namespace melotir
