#include "link/restart_file.h"

#include <cstdio>
#include <cstring>

#include "common/file_io.h"

namespace melotir {

std::string buildRestartFile(const std::uint8_t* deviceTones, std::uint8_t xyShift,
                             const std::uint8_t* remaining, std::size_t remainingLength) {
    std::string bytes;
    bytes.reserve(kRestartFixedSize + remainingLength);
    bytes.append(kRestartHeader);
    bytes.append(reinterpret_cast<const char*>(deviceTones), kDeviceToneTableBytes);
    bytes.push_back(static_cast<char>(xyShift));
    if (remainingLength > 0) bytes.append(reinterpret_cast<const char*>(remaining), remainingLength);
    return bytes;
}

bool restartFileValid(std::string_view bytes) {
    const std::size_t size = bytes.size();
    if (size < kRestartFixedSize + 4) return false;
    if ((size - kRestartFixedSize) % kCommandSize != 0) return false;
    return bytes.substr(0, kRestartHeaderSize) == kRestartHeader;
}

std::optional<RestartJob> parseRestartFile(std::string_view bytes) {
    if (!restartFileValid(bytes)) return std::nullopt;
    RestartJob job;
    std::memcpy(job.deviceTones.data(), bytes.data() + kRestartHeaderSize, kDeviceToneTableBytes);
    job.xyShift = static_cast<std::uint8_t>(bytes[kRestartHeaderSize + kDeviceToneTableBytes]);
    job.commands.assign(bytes.begin() + kRestartFixedSize, bytes.end());
    return job;
}

std::string restartFilePath(const std::string& folder) { return folder + kRestartFileName; }

bool writeRestartFile(const std::string& folder, const std::uint8_t* deviceTones,
                      std::uint8_t xyShift, const std::uint8_t* remaining,
                      std::size_t remainingLength) {
    // Through a temporary file and a rename: a power cut of the computer while
    // writing leaves the older file or the new one, never a torn one.
    return writeFileAtomically(restartFilePath(folder),
                               buildRestartFile(deviceTones, xyShift, remaining, remainingLength));
}

namespace {

// The file's bytes; nothing (and the file deleted) when they cannot be a
// restart file; nothing (and the file left alone) when they cannot be read.
// A FIFO, a device or a folder in its place is never read from.
std::optional<std::string> readRestartFile(const std::string& path) {
    std::string bytes;
    switch (readRegularFile(path, kRestartFileLimit, bytes)) {
        case FileRead::Done:
            if (restartFileValid(bytes)) return bytes;
            [[fallthrough]];
        case FileRead::TooLarge:
            std::remove(path.c_str());
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool checkRestartFile(const std::string& folder) {
    return readRestartFile(restartFilePath(folder)).has_value();
}

std::optional<RestartJob> loadRestartFile(const std::string& folder) {
    const std::string path = restartFilePath(folder);
    const auto bytes = readRestartFile(path);
    if (!bytes) return std::nullopt;
    auto job = parseRestartFile(*bytes);
    const std::string backup = path + kRestartBackupSuffix;
    std::remove(backup.c_str());
    writeFileAtomically(backup, *bytes);
    std::remove(path.c_str());
    return job;
}

}  // namespace melotir
