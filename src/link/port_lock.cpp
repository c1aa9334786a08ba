#include "link/port_lock.h"

// A Windows port is opened without sharing and needs none of this.
#ifndef _WIN32

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace melotir {
namespace {

bool allDigits(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

std::string readSmallFile(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return text;
    char buffer[128];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) text.assign(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

std::string programOf(const std::string& procFolder, int pid) {
    std::string name = readSmallFile(procFolder + std::to_string(pid) + "/comm");
    while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
    return name;
}

// A process that is there, whether or not we may signal it.
bool processAlive(int pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The process id a lock file names: ten digits and a line feed by the
// convention, but any decimal number with blanks around it is read.
int lockFilePid(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    long pid = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i) {
        pid = pid * 10 + (text[i] - '0');
        digits = true;
    }
    return digits ? static_cast<int>(pid) : 0;
}

}  // namespace

std::vector<DeviceHolder> findDeviceHolders(const std::string& device, const std::string& procFolder) {
    std::vector<DeviceHolder> holders;
    DIR* processes = ::opendir(procFolder.c_str());
    if (!processes) return holders;
    const int self = static_cast<int>(::getpid());
    while (const dirent* process = ::readdir(processes)) {
        if (!allDigits(process->d_name)) continue;
        const int pid = std::atoi(process->d_name);
        if (pid == self) continue;
        const std::string fdFolder = procFolder + process->d_name + "/fd/";
        DIR* descriptors = ::opendir(fdFolder.c_str());
        if (!descriptors) continue;  // gone, or not ours to look at
        while (const dirent* fd = ::readdir(descriptors)) {
            if (!allDigits(fd->d_name)) continue;
            char target[4096];
            const ssize_t n = ::readlink((fdFolder + fd->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            if (device.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0) {
                holders.push_back({pid, programOf(procFolder, pid)});
                break;
            }
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return holders;
}

std::string ttyLockFileName(const std::string& device) {
    // The convention names serial lines by their file in /dev; a
    // pseudo-terminal's number is no line's name.
    const std::string dev = "/dev/";
    if (device.compare(0, dev.size(), dev) != 0) return {};
    const std::string name = device.substr(dev.size());
    if (name.empty() || name.find('/') != std::string::npos) return {};
    return "LCK.." + name;
}

TtyLockFile::~TtyLockFile() {
    if (lockFilePid(readSmallFile(path_)) == static_cast<int>(::getpid())) ::unlink(path_.c_str());
}

TtyLockResult takeTtyLockFile(const std::string& device, const std::string& lockFolder) {
    TtyLockResult result;
    const std::string name = ttyLockFileName(device);
    if (name.empty()) return result;
    const std::string path = lockFolder + name;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd >= 0) {
            char text[16];
            std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(::getpid()));
            const bool written = ::write(fd, text, 11) == 11;
            ::close(fd);
            if (written) result.taken = std::make_unique<TtyLockFile>(path);
            else ::unlink(path.c_str());
            return result;
        }
        if (errno != EEXIST) return result;  // no folder, or not ours to write: not in use here
        const int pid = lockFilePid(readSmallFile(path));
        if (pid != static_cast<int>(::getpid()) && processAlive(pid)) {
            result.holderPid = pid;
            return result;
        }
        // Left behind by a process that is gone (or garbage): take it over.
        ::unlink(path.c_str());
    }
    return result;
}

std::string describeHolder(const DeviceHolder& holder) {
    std::string text = "программой ";
    text += holder.program.empty() ? std::string("?") : holder.program;
    text += " (процесс " + std::to_string(holder.pid) + ")";
    return text;
}

std::optional<std::string> claimDevice(int fd, const std::string& device, DeviceClaim& claim,
                                       const std::string& lockFolder) {
    auto heldBy = [&](const std::vector<DeviceHolder>& holders, const char* fallback) {
        return holders.empty() ? std::string(fallback) : "порт занят " + describeHolder(holders.front());
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Another copy of this program has the port (another descriptor of
        // this process included).
        return heldBy(findDeviceHolders(device), "порт занят другой копией этой программы");
    }
    TtyLockResult lock = takeTtyLockFile(device, lockFolder);
    if (lock.holderPid != 0) {
        return heldBy({{lock.holderPid, programOf("/proc/", lock.holderPid)}}, "");
    }
    const auto holders = findDeviceHolders(device);
    if (!holders.empty()) return heldBy(holders, "");
    claim.lockFile = std::move(lock.taken);
    return std::nullopt;
}

}  // namespace melotir

#endif  // _WIN32
