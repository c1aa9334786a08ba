/*
 * Turns a power-off request into either a real call to the platform or a recorded one. The
 * platform is fixed at build time; MakeSystemShutdown chooses between recorder and real request at
 * run time, from the environment.
 */
#include "ui/system_shutdown.h"

#ifdef _WIN32
#include "shell/windows_power_off.h"
#else
#include <QDBusConnection>
#include <QDBusMessage>
#endif

#include <cstdio>
#include <cstdlib>

#include "common/platform_files.h"

namespace melotir {

#ifdef _WIN32
void WindowsShutdown::PowerOff() { PowerOffWindows(); }
#else
void LogindShutdown::PowerOff() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // interactive = false: no authentication dialog; the session's own right
    // to power off decides.
    call << false;
    // NoBlock returns before any reply exists, so a refusal by the service does not reach the
    // caller.
    QDBusConnection::systemBus().call(call, QDBus::NoBlock);
}
#endif

void RecordingShutdown::PowerOff() {
    ++requests_;
    if (recordFile_.empty()) return;
    if (std::FILE* file = openStdioFile(recordFile_, "a")) {
        std::fputs("power off requested\n", file);
        std::fclose(file);
    }
}

std::unique_ptr<Shutdown> MakeSystemShutdown() {
    const char* record = std::getenv("MELOTIR_SHUTDOWN_RECORD");
    // A variable set to empty text counts as unset and leads to the real request.
    if (record && *record) return std::make_unique<RecordingShutdown>(record);
#ifdef _WIN32
    return std::make_unique<WindowsShutdown>();
#else
    return std::make_unique<LogindShutdown>();
#endif
}

}  // namespace melotir
