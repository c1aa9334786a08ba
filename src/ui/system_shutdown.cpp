#include "ui/system_shutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include <cstdio>
#include <cstdlib>

namespace melotir {

void LogindShutdown::PowerOff() {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    // interactive = false: no authentication dialog; the session's own right
    // to power off decides.
    call << false;
    QDBusConnection::systemBus().call(call, QDBus::NoBlock);
}

void RecordingShutdown::PowerOff() {
    ++requests_;
    if (recordFile_.empty()) return;
    if (std::FILE* file = std::fopen(recordFile_.c_str(), "a")) {
        std::fputs("power off requested\n", file);
        std::fclose(file);
    }
}

std::unique_ptr<Shutdown> MakeSystemShutdown() {
    const char* record = std::getenv("MELOTIR_SHUTDOWN_RECORD");
    if (record && *record) return std::make_unique<RecordingShutdown>(record);
    return std::make_unique<LogindShutdown>();
}

}  // namespace melotir
