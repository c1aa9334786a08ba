#include "common/program_folder.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace melotir {
namespace {

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

}  // namespace

std::string programFolder() {
    const std::string exe = executablePath();
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return "./";
    return exe.substr(0, slash + 1);
}

std::string applicationTitle() {
    std::string name = executablePath();
    const auto slash = name.rfind('/');
    if (slash != std::string::npos) name = name.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}

std::string programPath(const std::string& folder, const std::string& windowsRelative) {
    std::string relative = windowsRelative;
    for (char& c : relative) {
        if (c == '\\') c = '/';
    }
    return folder + relative;
}

std::string userConfigFolder() {
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        folder = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = home;
        if (folder.back() != '/') folder += '/';
        folder += ".config";
    } else {
        folder = "/tmp";
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace melotir
