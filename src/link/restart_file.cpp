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

bool checkRestartFile(const std::string& folder) {
    const std::string path = restartFilePath(folder);
    const auto bytes = readWholeFile(path);
    if (!bytes) return false;
    if (!restartFileValid(*bytes)) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}

std::optional<RestartJob> loadRestartFile(const std::string& folder) {
    const std::string path = restartFilePath(folder);
    const auto bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    auto job = parseRestartFile(*bytes);
    if (job) {
        const std::string backup = path + kRestartBackupSuffix;
        std::remove(backup.c_str());
        writeFileAtomically(backup, *bytes);
    }
    std::remove(path.c_str());
    return job;
}

}  // namespace melotir
