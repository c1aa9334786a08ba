#pragma once
// Switching the computer off. On Linux the program asks systemd-logind over
// the system bus, on Windows ExitWindowsEx with the shutdown privilege; the
// demo and the tests put a recorder in its place, so that nothing they run
// can power the machine down.

#include <memory>
#include <string>

namespace melotir {

class Shutdown {
public:
    virtual ~Shutdown() = default;
    // Asks the system to power the computer off. The answer is not awaited:
    // the program ends on its own a few seconds later whatever happens.
    virtual void PowerOff() = 0;
};

#ifdef _WIN32
// ExitWindowsEx: shut down and power off, programs closed by force
// (shell/windows_power_off.h).
class WindowsShutdown final : public Shutdown {
public:
    void PowerOff() override;
};
#else
// org.freedesktop.login1.Manager.PowerOff on the system bus, without asking
// anybody (no one may be at the machine when its power has gone).
class LogindShutdown final : public Shutdown {
public:
    void PowerOff() override;
};
#endif

// Counts the requests and, when given a file, appends one line per request.
class RecordingShutdown final : public Shutdown {
public:
    explicit RecordingShutdown(std::string recordFile = {}) : recordFile_(std::move(recordFile)) {}
    void PowerOff() override;
    int requests() const { return requests_; }

private:
    std::string recordFile_;
    int requests_ = 0;
};

// The program's choice: a recorder writing to the file named by the
// environment variable MELOTIR_SHUTDOWN_RECORD when it is set (./run's demo),
// the real request otherwise.
std::unique_ptr<Shutdown> MakeSystemShutdown();

}  // namespace melotir
