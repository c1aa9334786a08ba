/*
 * Turns a remembered or given port name into a device that can be opened. One half keeps an index
 * and a typed number in the ini file and makes a \\.\COMn name of them. The other half reduces
 * such a name to its number, looks for the key COMn in up to two mapping files and falls back on
 * the system's own name for that port. mappingIn has three answers: no mapping, a device, or a
 * problem. The last two both end the search, so a broken mapping is reported instead of being
 * replaced by the fallback.
 */
#include "link/port_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "common/platform_files.h"
#include "common/profile_file.h"
#include "common/program_folder.h"

namespace melotir {
namespace {

// The number n of "\\.\COMn" or "COMn"; -1 when the name is not of that form.
int comNumber(const std::string& portName) {
    // The prefix is optional and the letters may be in either case. "com07" and "\\.\COM7" both
    // give 7, so they share one mapping key.
    std::string rest = portName;
    const std::string prefix = "\\\\.\\";
    if (rest.compare(0, prefix.size(), prefix) == 0) rest = rest.substr(prefix.size());
    if (rest.size() < 4) return -1;
    for (int i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(rest[static_cast<std::size_t>(i)])) != "COM"[i])
            return -1;
    }
    const std::string digits = rest.substr(3);
    // Three digits at most keep the number within 999, so the sum below cannot overflow. "COM1000"
    // is refused.
    if (digits.size() > 3) return -1;
    int number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return -1;
        number = number * 10 + (c - '0');
    }
    // "COM0" parses but is refused: ports count from 1, and the /dev/ttyS fallback subtracts 1.
    return number >= 1 ? number : -1;
}

// A full device path: "/dev/ttyUSB0" here, "\\.\COM7" on Windows.
bool isDevicePath(const std::string& text) {
#ifdef _WIN32
    return text.size() > 2 && (text[0] == '\\' || text[0] == '/') && text[1] == text[0];
#else
    return !text.empty() && text[0] == '/';
#endif
}

}  // namespace

std::string portSettingsPath() { return userConfigFolder() + kPortSettingsFileName; }

std::string PortNameFromIndex(int index, const std::string& text) {
    if (index >= 1 && index <= 4) return "\\\\.\\COM" + std::to_string(index);
    // The text is joined as it stands; whether it is a number is decided by comNumber when the
    // name is resolved.
    if (index == 5) return "\\\\.\\COM" + text;
    return "\\\\.\\COM1";
}

PortSettings ReadPortSettings() {
    ProfileFile file(portSettingsPath());
    if (!file.load()) return PortSettings{};
    PortSettings settings;
    // A file without this key gives -1, which PortNameFromIndex turns into COM1, the same port as
    // the default index when loading fails.
    settings.index = file.readInt(kPortSettingsSection, "COM", -1);
    settings.text = file.readString(kPortSettingsSection, "COMSTR", "5");
    return settings;
}

void WritePortSettings(int index, const std::string& text) {
    // A fresh account may have no configuration folder yet.
    std::error_code ignored;
    std::filesystem::create_directories(pathFromUtf8(userConfigFolder()), ignored);
    // This file can also hold the operator's [Ports] mapping, so it is loaded and edited rather
    // than written anew.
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

namespace {

// Edits (insertions, deletions, changes) between two short lower-case names.
std::size_t editDistance(const std::string& a, const std::string& b) {
    // One row of the distance table is enough. Before pass i, row[j] is the distance from the
    // first i-1 characters of a to the first j of b.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous pass's value for j-1, which row[j-1] no longer holds once it is
        // overwritten.
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::string lowerAscii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// "Port", "Prots", "Ports " and the like: a section meant to be "Ports".
bool nearlyPorts(const std::string& section) {
    const std::string name = lowerAscii(section);
    // "Port" is 1 edit away and "Prots" is 2, since a swap counts as two changes. "Ports" in any
    // letter case is not a misspelling.
    return name != "ports" && name.size() <= 8 && editDistance(name, "ports") <= 2;
}

std::string keyText(const std::string& path, const std::string& key) {
    return "в файле " + path + " ключ " + key;
}

// What the file says about the key: nothing (no mapping), a device, or a
// problem.
std::optional<PortDevice> mappingIn(const std::string& path, const std::string& key) {
    ProfileFile file(path);
    if (!file.load()) {
        // An unreadable file counts as a problem, not as "no mapping": it may well map this key,
        // and going on could open another device.
        return PortDevice{{}, "файл назначения портов " + path + " не читается"};
    }
    if (file.hasKey(kPortOverrideSection, key)) {
        const std::string value = file.readString(kPortOverrideSection, key, "");
        const std::string where = keyText(path, key) + " раздела [" + kPortOverrideSection + "]";
        if (value.empty()) return PortDevice{{}, where + " пуст"};
        // A C string ends at the first NUL, so the system would open a shorter path than the file
        // shows.
        if (value.find('\0') != std::string::npos) return PortDevice{{}, where + " содержит нулевой байт"};
        if (!isDevicePath(value)) {
            return PortDevice{{}, where + " задаёт \"" + value + "\", а не полный путь к устройству"};
        }
        return PortDevice{value, {}};
    }
    // Reached when [Ports] lacks the key. A misspelt section matters only if it holds this very
    // key; a [Port] with just COM3 does not stop COM7 from taking the fallback.
    for (const std::string& section : file.sectionNames()) {
        if (nearlyPorts(section) && file.hasKey(section, key)) {
            return PortDevice{{}, keyText(path, key) + " стоит в разделе [" + section + "], а не [" +
                                      kPortOverrideSection + "]"};
        }
    }
    return std::nullopt;
}

}  // namespace

PortDevice FindPortDevice(const std::string& portName) {
    const int number = comNumber(portName);
    // The number is tested first because on Windows "\\.\COM7" is a device path too, and would
    // otherwise skip its mapping.
    if (number < 1 && isDevicePath(portName)) return {portName, {}};
    if (number < 1) return {};
    const std::string key = "COM" + std::to_string(number);
    // A run-local mapping (./run's simulated machine) comes before the
    // operator's own, which it leaves untouched.
    const char* runPorts = std::getenv(kRunPortsVariable);
    for (const std::string& path : {std::string(runPorts ? runPorts : ""), portSettingsPath()}) {
        // An unset variable and an empty one are alike: the search goes straight to the ini file.
        if (path.empty()) continue;
        if (auto found = mappingIn(path, key)) return *found;
    }
#ifdef _WIN32
    return {"\\\\.\\COM" + std::to_string(number), {}};
#else
    return {"/dev/ttyS" + std::to_string(number - 1), {}};
#endif
}

std::string devicePathForPort(const std::string& portName) { return FindPortDevice(portName).path; }

}  // namespace melotir
