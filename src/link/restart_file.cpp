/*
 * Keeps the unexecuted rest of a job in a folder and brings it back, judging first what a file
 * found there is worth. readRestartFile fetches the bytes and stateOf gives the verdict; putAway
 * acts on that verdict, so inspecting alone changes nothing. A separate owner note ties the file
 * to the last job by size and CRC, and has to be forgotten at each job start for that to hold.
 * Loading writes a backup before it deletes the file.
 */
#include "link/restart_file.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "common/file_io.h"
#include "common/platform_files.h"
#include "common/platform_system.h"
#include "engine/crc32.h"

namespace melotir {

// deviceTones must point at kDeviceToneTableBytes bytes. The commands are copied as given, without
// a check; findBadCommand looks at them when the file is read back.
std::string buildRestartFile(const std::uint8_t* deviceTones, std::uint8_t xyShift,
                             const std::uint8_t* remaining, std::size_t remainingLength) {
    std::string bytes;
    bytes.reserve(kRestartFixedSize + remainingLength);
    bytes.append(kRestartHeader);
    bytes.append(reinterpret_cast<const char*>(deviceTones), kDeviceToneTableBytes);
    bytes.push_back(static_cast<char>(xyShift));
    // With nothing remaining the pointer is not touched and may be null. The result is then the
    // 105 fixed bytes, which stateOf calls Finished.
    if (remainingLength > 0) bytes.append(reinterpret_cast<const char*>(remaining), remainingLength);
    return bytes;
}

bool restartFileValid(std::string_view bytes) {
    const std::size_t size = bytes.size();
    // This test comes first because the subtraction below is unsigned and would wrap for a shorter
    // file. 109 bytes pass here but leave 4 over in the next test, so the smallest valid file has
    // 110.
    if (size < kRestartFixedSize + 4) return false;
    if ((size - kRestartFixedSize) % kCommandSize != 0) return false;
    return bytes.substr(0, kRestartHeaderSize) == kRestartHeader;
}

// Checks the layout but not the commands themselves; loadRestartFile has them judged by stateOf
// before it calls this.
std::optional<RestartJob> parseRestartFile(std::string_view bytes) {
    if (!restartFileValid(bytes)) return std::nullopt;
    RestartJob job;
    std::memcpy(job.deviceTones.data(), bytes.data() + kRestartHeaderSize, kDeviceToneTableBytes);
    job.xyShift = static_cast<std::uint8_t>(bytes[kRestartHeaderSize + kDeviceToneTableBytes]);
    job.commands.assign(bytes.begin() + kRestartFixedSize, bytes.end());
    return job;
}

std::optional<std::string> findBadCommand(const std::uint8_t* commands, std::size_t length) {
    auto bad = [](std::size_t index, const std::string& what) {
        // Operators count commands from 1, the loop from 0.
        return "команда " + std::to_string(index + 1) + ": " + what;
    };
    // 37 bytes are 7 whole commands and 2 bytes over, so command 8 is reported as incomplete. This
    // is found before any whole command is looked at.
    if (length % kCommandSize != 0) return bad(length / kCommandSize, "не целая");
    for (std::size_t i = 0; i < length / kCommandSize; ++i) {
        const std::uint8_t* c = commands + i * kCommandSize;
        // Each sequence byte is judged alone; whether they follow one another in order is not
        // checked.
        if (c[0] != 0xFF && !isSequenceByte(c[0])) return bad(i, "первый байт " + std::to_string(c[0]));
        if (c[1] > kMaxTone) return bad(i, "тон " + std::to_string(c[1]));
        const std::uint8_t code = c[2];
        if (code == kCodeStepY || code == (kCodeStepY | kCodeStepYUp)) {
            // Bytes 3 and 4 are the length, low byte first, so 01 00 is one row. A Y step with a
            // tone is refused with the same words.
            if (c[1] != 0 || c[3] != 1 || c[4] != 0) return bad(i, "шаг по Y не на одну строку");
        } else if (code == kCodeMoveX || code == (kCodeMoveX | kCodeMoveXLeft)) {
            if (c[1] != 0) return bad(i, "тон у перемещения без гравировки");
        } else if (code != (kCodeMoveX | kCodeEngrave) && code != (kCodeMoveX | kCodeMoveXLeft | kCodeEngrave)) {
            // The two engraving codes let any tone up to kMaxTone pass, 0 included. A code outside
            // the six accepted ones ends here.
            return bad(i, "код " + std::to_string(code));
        }
    }
    return std::nullopt;
}

std::string restartFilePath(const std::string& folder) { return folder + kRestartFileName; }

namespace {

std::string ownerPath(const std::string& folder) { return folder + kRestartOwnerFileName; }

// What the owner file holds for a restart file's bytes.
std::string ownerRecord(std::string_view bytes) {
    const std::uint32_t crc =
        bytes.empty() ? 0 : Crc32Update(0, bytes.data(), static_cast<std::int32_t>(bytes.size()));
    char text[48];
    // At most 20 digits, a space, 8 hex digits, a line feed and the closing NUL: 31 characters,
    // which fit in the 48.
    std::snprintf(text, sizeof text, "%zu %08x\n", bytes.size(), static_cast<unsigned>(crc));
    return text;
}

// Compares the whole text of the note, so a missing note, another size or another CRC all mean
// that the file is not the last job's.
bool ownedByLastJob(const std::string& folder, std::string_view bytes) {
    const auto owner = readWholeFile(ownerPath(folder));
    return owner && *owner == ownerRecord(bytes);
}

std::int64_t fileTime(const std::string& path) {
    const FileStatus status = statusOfPath(path);
    return status.exists ? status.modified : 0;
}

// The restart file's bytes, read only from a regular file: a FIFO, a device
// or a folder in its place is never read from and reads as no file. A file
// too large to be a restart file reads as a damaged one (it is set aside).
std::optional<std::string> readRestartFile(const std::string& path, bool& tooLarge) {
    // The flag is needed because an oversized file and no file both return nothing, yet only the
    // first is to be set aside.
    tooLarge = false;
    std::string bytes;
    switch (readRegularFile(path, kRestartFileLimit, bytes)) {
        case FileRead::Done:
            return bytes;
        case FileRead::TooLarge:
            tooLarge = true;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Judges the bytes it is handed and takes only the time from the folder, so a caller can go on to
// parse exactly what was judged.
RestartFileState stateOf(const std::string& folder, std::string_view bytes) {
    RestartFileState state;
    state.writtenAt = fileTime(restartFilePath(folder));
    // Unlike restartFileValid this accepts exactly 105 bytes, which is a finished job and not a
    // damaged file.
    const bool headRight = bytes.size() >= kRestartFixedSize &&
                           (bytes.size() - kRestartFixedSize) % kCommandSize == 0 &&
                           bytes.substr(0, kRestartHeaderSize) == kRestartHeader;
    if (!headRight) {
        state.kind = RestartFileState::Kind::Damaged;
        // The header is blamed first. With a right header, 107 bytes are reported by size, as 2
        // bytes are left over after the fixed part.
        state.problem = bytes.size() < kRestartHeaderSize || bytes.substr(0, kRestartHeaderSize) != kRestartHeader
                            ? "заголовок испорчен"
                            : "размер " + std::to_string(bytes.size()) + " байт не кратен команде";
        return state;
    }
    // Set before the commands are checked, so that a file with a bad command also carries its
    // count.
    state.commandsLeft = static_cast<std::int64_t>((bytes.size() - kRestartFixedSize) / kCommandSize);
    if (state.commandsLeft == 0) {
        state.kind = RestartFileState::Kind::Finished;
        return state;
    }
    const auto* commands = reinterpret_cast<const std::uint8_t*>(bytes.data()) + kRestartFixedSize;
    if (auto problem = findBadCommand(commands, bytes.size() - kRestartFixedSize)) {
        state.kind = RestartFileState::Kind::BadCommands;
        state.problem = *problem;
        return state;
    }
    state.kind = RestartFileState::Kind::Resumable;
    state.lastJobs = ownedByLastJob(folder, bytes);
    return state;
}

// Puts a file that cannot be resumed out of the way.
void putAway(const std::string& folder, RestartFileState& state) {
    switch (state.kind) {
        case RestartFileState::Kind::Finished:
            removeFile(restartFilePath(folder));
            return;
        case RestartFileState::Kind::Damaged:
        case RestartFileState::Kind::BadCommands:
            state.asideName = setRestartFileAside(folder);
            return;
        case RestartFileState::Kind::None:
        case RestartFileState::Kind::Resumable:
            return;
    }
}

}  // namespace

void forgetRestartOwner(const std::string& folder) { removeFile(ownerPath(folder)); }

bool writeRestartFile(const std::string& folder, const std::uint8_t* deviceTones,
                      std::uint8_t xyShift, const std::uint8_t* remaining,
                      std::size_t remainingLength) {
    const std::string path = restartFilePath(folder);
    // A job interrupted earlier that nobody has resumed yet stays, aside.
    bool olderTooLarge = false;
    // A file that matches the owner note is an earlier state of this same job and is simply
    // replaced. Any other readable file, or one too large to read, may be somebody's unfinished
    // work.
    if (const auto older = readRestartFile(path, olderTooLarge); (older && !ownedByLastJob(folder, *older)) || olderTooLarge) {
        if (setRestartFileAside(folder).empty()) removeFile(path);
    }
    const std::string bytes = buildRestartFile(deviceTones, xyShift, remaining, remainingLength);
    // Through a temporary file and a rename: a power cut of the computer while
    // writing leaves the older file or the new one, never a torn one. The
    // owner note comes after it: a file without one is asked about.
    if (!writeFileAtomically(path, bytes)) return false;
    // The result is ignored: without a matching note the file can still be resumed, only lastJobs
    // is false.
    writeFileAtomically(ownerPath(folder), ownerRecord(bytes));
    // The rename itself must be on the disk before anything counts on the file.
    return syncFolder(folder);
}

RestartFileState inspectRestartFile(const std::string& folder) {
    bool tooLarge = false;
    const auto bytes = readRestartFile(restartFilePath(folder), tooLarge);
    // There are no bytes to hand to stateOf here, so the verdict is made up by hand.
    if (tooLarge) {
        RestartFileState state;
        state.kind = RestartFileState::Kind::Damaged;
        state.problem = "файл слишком велик";
        state.writtenAt = fileTime(restartFilePath(folder));
        return state;
    }
    if (!bytes) return {};
    return stateOf(folder, *bytes);
}

std::string setRestartFileAside(const std::string& folder) {
    const std::string path = restartFilePath(folder);
    // The stamp comes from the file's own time, not the clock, so the name tells when the job was
    // interrupted, in local time.
    const auto written = static_cast<std::time_t>(fileTime(path));
    const std::tm local = localTime(written);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "-%Y%m%d-%H%M%S", &local);
    const std::string base = std::string(kRestartFileName) + stamp;
    for (int n = 1; n < 1000; ++n) {
        // The first try has no number, then come "-2" to "-999". A taken name leads to the next
        // one; a failed move ends the search, since the name was not the obstacle.
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        const MoveResult moved = moveFileUnlessTaken(path, folder + name);
        if (moved == MoveResult::Moved) return name;
        if (moved == MoveResult::Failed) return {};
    }
    return {};
}

RestartFileState checkRestartFile(const std::string& folder) {
    RestartFileState state = inspectRestartFile(folder);
    // The returned kind still describes what was found, even when the file has just been deleted
    // or renamed.
    putAway(folder, state);
    return state;
}

std::optional<RestartJob> loadRestartFile(const std::string& folder) {
    const std::string path = restartFilePath(folder);
    bool tooLarge = false;
    const auto bytes = readRestartFile(path, tooLarge);
    if (!bytes) {
        if (tooLarge) {
            // Inspecting again gives the Damaged verdict that putAway needs to set the file aside.
            RestartFileState state = inspectRestartFile(folder);
            putAway(folder, state);
        }
        return std::nullopt;
    }
    RestartFileState state = stateOf(folder, *bytes);
    if (state.kind != RestartFileState::Kind::Resumable) {
        putAway(folder, state);
        return std::nullopt;
    }
    // Cannot come back empty: Resumable already means the right header and at least one whole
    // command.
    auto job = parseRestartFile(*bytes);
    const std::string backup = path + kRestartBackupSuffix;
    // The earlier backup goes first, so that if the write below fails, an older job's bytes are
    // not taken for this one's.
    removeFile(backup);
    writeFileAtomically(backup, *bytes);
    // Deleted last, after the attempt at a backup. From here on the job lives in the returned
    // value, and a second load finds no file.
    removeFile(path);
    return job;
}

}  // namespace melotir
