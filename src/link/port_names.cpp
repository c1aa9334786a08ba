#include "link/port_names.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/profile_file.h"
#include "common/program_folder.h"

namespace melotir {
namespace {

// The number n of "\\.\COMn" or "COMn"; -1 when the name is not of that form.
int comNumber(const std::string& portName) {
    std::string rest = portName;
    const std::string prefix = "\\\\.\\";
    if (rest.compare(0, prefix.size(), prefix) == 0) rest = rest.substr(prefix.size());
    if (rest.size() < 4) return -1;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[static_cast<std::size_t>(i)])) != "COM"[i])
            return -1;
    }
    const std::string digits = rest.substr(3);
    if (digits.size() > 3) return -1;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    return number >= 1 ? number : -1;
}

}  // namespace

std::string portSettingsPath() { return userConfigFolder() + kPortSettingsFileName; }

std::string PortNameFromIndex(int index, const std::string& text) {
    if (index >= 1 && index <= 4) return "\\\\.\\COM" + std::to_string(index);
    if (index == 5) return "\\\\.\\COM" + text;
    return "\\\\.\\COM1";
}

PortSettings ReadPortSettings() {
    ProfileFile file(portSettingsPath());
    if (!file.load()) return PortSettings{};
    PortSettings settings;
    settings.index = file.readInt(kPortSettingsSection, "COM", -1);
    settings.text = file.readString(kPortSettingsSection, "COMSTR", "5");
    return settings;
}

void WritePortSettings(int index, const std::string& text) {
    // A fresh account may have no configuration folder yet.
    std::error_code ignored;
    std::filesystem::create_directories(userConfigFolder(), ignored);
    ProfileFile file(portSettingsPath());
    if (!file.load()) return;  // never overwrite a file we could not read
    file.writeInt(kPortSettingsSection, "COM", index);
    file.writeString(kPortSettingsSection, "COMSTR", text);
    file.save();
}

std::string SavedPortName() {
    const PortSettings settings = ReadPortSettings();
    return PortNameFromIndex(settings.index, settings.text);
}

std::string devicePathForPort(const std::string& portName) {
    if (!portName.empty() && portName[0] == '/') return portName;
    const int number = comNumber(portName);
    if (number < 1) return {};
    const std::string key = "COM" + std::to_string(number);
    // A run-local mapping (./run's simulated machine) comes before the
    // operator's own, which it leaves untouched.
    const char* runPorts = std::getenv(kRunPortsVariable);
    for (const std::string& path : {std::string(runPorts ? runPorts : ""), portSettingsPath()}) {
        if (path.empty()) continue;
        ProfileFile file(path);
        if (!file.load()) continue;
        const std::string mapped = file.readString(kPortOverrideSection, key, "");
        if (!mapped.empty() && mapped[0] == '/') return mapped;
    }
    return "/dev/ttyS" + std::to_string(number - 1);
}

}  // namespace melotir
