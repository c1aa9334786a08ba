#include "shell/autostart.h"

#include <filesystem>
#include <system_error>

#include "common/file_io.h"
#include "common/platform_files.h"
#include "common/program_folder.h"

namespace melotir {
namespace {

constexpr const char* kEntryName = "Pelmiro.desktop";

bool hasLineBreak(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// The Exec line of an entry's text, without "Exec=", or empty.
std::string execLineOf(const std::string& text) {
    std::size_t start = 0;
    bool inMainGroup = false;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inMainGroup = line == "[Desktop Entry]";
        } else if (inMainGroup && line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

std::string AutostartEntryPath() { return userConfigFolder() + "autostart/" + kEntryName; }

std::string DesktopExecValue(const std::string& programPath) {
    // Inside double quotes the characters " ` $ \ are escaped with a
    // backslash; then the value itself escapes every backslash once more.
    // A percent sign would be a field code: it is written doubled.
    std::string quoted = "\"";
    for (const char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

std::string AutostartEntryText(const std::string& programPath) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Мелотир-2-1\n"
           "Comment=Control program of the picture-engraving machine\n"
           "Exec=" +
           DesktopExecValue(programPath) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool IsAutostartRegistered(const std::string& programPath) {
    // An entry holds a few short lines and one path.
    constexpr std::size_t kEntryLimit = 64 * 1024;
    const auto text = readWholeFile(AutostartEntryPath(), kEntryLimit);
    if (!text) return false;
    return execLineOf(*text) == DesktopExecValue(programPath);
}

bool RegisterAutostart(const std::string& programPath) {
    if (programPath.empty() || hasLineBreak(programPath)) return false;
    std::error_code error;
    std::filesystem::create_directories(pathFromUtf8(userConfigFolder() + "autostart"), error);
    if (error) return false;
    return writeFileAtomically(AutostartEntryPath(), AutostartEntryText(programPath));
}

bool UnregisterAutostart() {
    std::error_code error;
    std::filesystem::remove(pathFromUtf8(AutostartEntryPath()), error);
    return !error;
}

}  // namespace melotir
