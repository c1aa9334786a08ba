#include "link/serial_port.h"

#include "common/clock.h"
#include "link/port_names.h"

// The Windows line is in serial_port_win32.cpp.
#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "link/port_lock.h"
#endif

namespace melotir {

#ifndef _WIN32
namespace {

class PosixSerialPort final : public SerialPort {
public:
    PosixSerialPort(int fd, DeviceClaim claim) : fd_(fd), claim_(std::move(claim)) {}
    ~PosixSerialPort() override { ::close(fd_); }
    PosixSerialPort(const PosixSerialPort&) = delete;
    PosixSerialPort& operator=(const PosixSerialPort&) = delete;

    int write(const std::uint8_t* data, int length) override {
        const std::int64_t deadline = steadyMs() + std::int64_t{kWriteBudgetMsPerByte} * length;
        int written = 0;
        while (written < length) {
            const ssize_t n = ::write(fd_, data + written, static_cast<size_t>(length - written));
            if (n > 0) {
                written += static_cast<int>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
            const std::int64_t left = deadline - steadyMs();
            if (left <= 0) break;
            pollfd p{fd_, POLLOUT, 0};
            const int r = ::poll(&p, 1, static_cast<int>(left));
            if (r < 0 && errno != EINTR) return -1;
            if (r > 0 && (p.revents & (POLLERR | POLLNVAL))) return -1;
        }
        return written;
    }

    ReadResult readByte(std::uint8_t& byte, int timeoutMs, int wakeFd) override {
        const std::int64_t deadline = steadyMs() + timeoutMs;
        for (;;) {
            const std::int64_t left = deadline - steadyMs();
            pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            const int r = ::poll(p, wakeFd >= 0 ? 2 : 1, left > 0 ? static_cast<int>(left) : 0);
            if (r < 0) {
                if (errno == EINTR) continue;
                return ReadResult::Failed;
            }
            if (r == 0) return ReadResult::Timeout;
            if (wakeFd >= 0 && (p[1].revents & POLLIN) && !(p[0].revents & POLLIN)) return ReadResult::Timeout;
            if (p[0].revents & (POLLERR | POLLNVAL)) return ReadResult::Failed;
            const ssize_t n = ::read(fd_, &byte, 1);
            if (n == 1) return ReadResult::Byte;
            // A device that reports data or a hang-up and then gives nothing
            // (end of file) has gone away.
            if (n == 0) return ReadResult::Failed;
            if (errno == EAGAIN || errno == EINTR) {
                if (left <= 0) return ReadResult::Timeout;
                continue;
            }
            return ReadResult::Failed;
        }
    }

    void purge() override { ::tcflush(fd_, TCIOFLUSH); }

private:
    int fd_;
    DeviceClaim claim_;  // let go after the descriptor (and its flock) is closed
};

std::string reasonOf(int error, const std::string& device) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
            return "такого устройства нет";
        case EISDIR:
            return "это не последовательный порт";
        case EACCES:
        case EPERM:
        case EROFS:
            return "нет прав доступа к устройству";
        case EBUSY: {
            // Opened by another program that asked for the line alone.
            const auto holders = findDeviceHolders(device);
            return holders.empty() ? std::string("устройство занято другой программой")
                                   : "устройство занято " + describeHolder(holders.front());
        }
        default:
            return std::strerror(error);
    }
}

PortHandle refuse(PortOpenError* error, const std::string& device, std::string reason) {
    if (error) *error = {device, std::move(reason)};
    return nullptr;
}

}  // namespace

PortHandle openSerialDevice(const std::string& devicePath, PortOpenError* error) {
    if (devicePath.empty()) return refuse(error, devicePath, "имя порта не ведёт ни к одному устройству");
    // The device itself, not a link to it: two names of one line are one line.
    char resolved[PATH_MAX];
    const std::string device = ::realpath(devicePath.c_str(), resolved) ? std::string(resolved) : devicePath;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int openError = errno;
        return refuse(error, devicePath, reasonOf(openError, device));
    }
    if (!::isatty(fd)) {
        // Only a terminal device is a serial line; a plain file or a folder
        // given as the port would swallow the job silently.
        ::close(fd);
        return refuse(error, devicePath, "это не последовательный порт");
    }
    DeviceClaim claim;
    if (auto heldBy = claimDevice(fd, device, claim)) {
        ::close(fd);
        return refuse(error, devicePath, *heldBy);
    }
    // Programs that do not look at locks may not open the line either while
    // a job runs on it (root excepted, which the claim has seen to).
    ::ioctl(fd, TIOCEXCL);
    termios settings{};
    if (::tcgetattr(fd, &settings) == 0) {
        ::cfmakeraw(&settings);
        settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
        settings.c_cflag |= CS8 | CREAD | CLOCAL;
        settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
        settings.c_cc[VMIN] = 0;
        settings.c_cc[VTIME] = 0;
        ::cfsetispeed(&settings, B9600);
        ::cfsetospeed(&settings, B9600);
        ::tcsetattr(fd, TCSANOW, &settings);
    }
    // DTR and RTS held inactive; a pseudo-terminal has no modem lines and
    // answers ENOTTY, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &lines);
    return std::make_unique<PosixSerialPort>(fd, std::move(claim));
}

#endif  // _WIN32

PortHandle CreateCommPort(const std::string& portName, PortOpenError* error) {
    // A mapping that cannot be used names no device, and the reason says which file and key.
    const PortDevice found = FindPortDevice(portName);
    if (found.path.empty() && !found.problem.empty()) {
        if (error) *error = {{}, found.problem};
        return nullptr;
    }
    return openSerialDevice(found.path, error);
}

}  // namespace melotir
