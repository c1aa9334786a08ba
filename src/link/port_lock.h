#pragma once
// Keeping a serial device to this program alone while a job runs on it.
// A second writer on the line spoils the job, and a second reader steals its
// answers, so a port is refused when anybody else has it:
//
//   - every copy of this program takes flock(LOCK_EX | LOCK_NB) on the open
//     descriptor, which root cannot ignore the way it ignores TIOCEXCL;
//   - the tty lock file convention ("LCK..ttyUSB0" holding the owner's
//     process id in /var/lock) keeps the line from programs that follow it,
//     and tells us of those that hold it; pseudo-terminals have no lock file;
//   - any other process that has the device open (seen under /proc; root
//     sees every process, other users their own) holds it as well.
//
// POSIX only: a Windows port opens its devices without sharing and needs
// none of this.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace melotir {

// A process that has a device open.
struct DeviceHolder {
    int pid = 0;
    std::string program;  // its command name; empty when the system does not tell
};

// Processes other than this one that have `device` (a resolved path) open, as
// far as `procFolder` shows them.
std::vector<DeviceHolder> findDeviceHolders(const std::string& device,
                                            const std::string& procFolder = "/proc/");

// "LCK.." and the device's file name; empty for a device that gets no lock
// file (a pseudo-terminal, or a path outside /dev).
std::string ttyLockFileName(const std::string& device);

// A taken tty lock file; removed again when this goes, if it still holds our
// process id.
class TtyLockFile {
public:
    explicit TtyLockFile(std::string path) : path_(std::move(path)) {}
    ~TtyLockFile();
    TtyLockFile(const TtyLockFile&) = delete;
    TtyLockFile& operator=(const TtyLockFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

struct TtyLockResult {
    std::unique_ptr<TtyLockFile> taken;  // none when no lock file was needed or could be made
    int holderPid = 0;                   // a live process holds the device: its id
};

// Takes the lock file of `device` in `lockFolder` (ending in '/'). A file left
// by a process that is gone is taken over. A folder that is missing or cannot
// be written is passed over: the convention is not in use there.
TtyLockResult takeTtyLockFile(const std::string& device, const std::string& lockFolder);

// What stands between this program and a device, once it is open on `fd`.
struct DeviceClaim {
    std::unique_ptr<TtyLockFile> lockFile;  // kept while the port is open
};

// Claims the device open on `fd` (at `device`, a resolved path) for this
// program alone. Nothing when the claim holds; otherwise the operator's words
// for who holds the port. The flock goes with the descriptor.
std::optional<std::string> claimDevice(int fd, const std::string& device, DeviceClaim& claim,
                                       const std::string& lockFolder = "/var/lock/");

// The operator's words for a holder: "программой melotir-cli (процесс 1234)".
std::string describeHolder(const DeviceHolder& holder);

}  // namespace melotir
