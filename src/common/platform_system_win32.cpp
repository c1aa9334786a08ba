#include <windows.h>

#include <cstdlib>

#include "common/platform_system.h"
#include "common/platform_text.h"

namespace melotir {
namespace {

// A Windows folder the way the program writes paths: '/' between names
// (Windows takes both), ending in '/'.
std::string programStyle(const std::wstring& folder) {
    std::string text = utf8FromWide(folder);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (text.empty() || text.back() != '/') text += '/';
    return text;
}

// A per-user folder from its variable, else from the profile folder.
std::string userFolder(const wchar_t* variable, const wchar_t* profileRelative) {
    if (const wchar_t* value = ::_wgetenv(variable); value && *value) return programStyle(value);
    if (const wchar_t* profile = ::_wgetenv(L"USERPROFILE"); profile && *profile) {
        return programStyle(std::wstring(profile) + L"\\" + profileRelative);
    }
    // Never the current or a shared folder, where another user could lay files in the way.
    return programStyle(L"C:\\Users\\Default\\" + std::wstring(profileRelative));
}

}  // namespace

std::string executablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    std::string path = utf8FromWide(buffer);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

std::string computerName() {
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(buffer, &length)) return {};
    return utf8FromWide(std::wstring(buffer, length));
}

std::string userConfigFolder() { return userFolder(L"APPDATA", L"AppData\\Roaming"); }

std::string userDataFolder() { return userFolder(L"LOCALAPPDATA", L"AppData\\Local"); }

std::tm localTime(std::time_t time) {
    std::tm local{};
    ::localtime_s(&local, &time);
    return local;
}

}  // namespace melotir
