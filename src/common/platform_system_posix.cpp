#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/platform_system.h"

namespace melotir {
namespace {

std::string withSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The home folder from HOME, else from the user database; never a shared
// folder such as /tmp, where another user could lay files in the way.
std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return withSlash(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir) {
        return withSlash(entry->pw_dir);
    }
    return "/";
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are ignored, as the XDG rules say), else `homeRelative` in the home.
std::string xdgFolder(const char* variable, const char* homeRelative) {
    if (const char* value = std::getenv(variable); value && *value == '/') return withSlash(value);
    return withSlash(homeFolder() + homeRelative);
}

}  // namespace

std::string executablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string computerName() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
    return buffer;
}

std::string userConfigFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::tm localTime(std::time_t time) {
    std::tm local{};
    ::localtime_r(&time, &local);
    return local;
}

}  // namespace melotir
