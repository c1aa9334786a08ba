/*
 * Moves the watching choices between a WatchSettings value and one section of the settings file.
 * Loading starts from the struct's defaults and replaces them field by field, so an early return
 * hands back usable settings. Saving loads the file before it writes, so that keys outside this
 * section survive.
 */
#include "shell/watch_settings.h"

#include "common/profile_file.h"
#include "shell/settings.h"

namespace melotir {

WatchSettings LoadWatchSettings(const std::string& programFolder) {
    WatchSettings settings;
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return settings;
    settings.page = ini.readInt(kWatchSection, "Page", 0) != 0;
    const int port = ini.readInt(kWatchSection, "Port", settings.port);
    // A port outside 1..65535 leaves the default in place: 70000 gives 8475.
    if (port >= 1 && port <= 65535) settings.port = port;
    settings.lan = ini.readInt(kWatchSection, "Lan", 0) != 0;
    settings.broker = ini.readString(kWatchSection, "Broker", "");
    settings.mqttUser = ini.readString(kWatchSection, "MqttUser", "");
    settings.machine = ini.readString(kWatchSection, "Machine", "");
    return settings;
}

bool SaveWatchSettings(const std::string& programFolder, const WatchSettings& settings) {
    ProfileFile ini(programFolder + kSettingsFileName);
    if (!ini.load()) return false;
    bool ok = ini.writeInt(kWatchSection, "Page", settings.page ? 1 : 0);
    // The write stands before "&& ok" so that it runs even after an earlier one failed.
    ok = ini.writeInt(kWatchSection, "Port", settings.port) && ok;
    ok = ini.writeInt(kWatchSection, "Lan", settings.lan ? 1 : 0) && ok;
    ok = ini.writeString(kWatchSection, "Broker", settings.broker) && ok;
    ok = ini.writeString(kWatchSection, "MqttUser", settings.mqttUser) && ok;
    ok = ini.writeString(kWatchSection, "Machine", settings.machine) && ok;
    return ok && ini.save();
}

}  // namespace melotir
