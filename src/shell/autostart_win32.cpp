// The Windows autostart entry: a string value in the current user's Run key.
#include <windows.h>

#include <optional>
#include <string>

#include "common/platform_text.h"
#include "shell/autostart.h"

namespace melotir {
namespace {

// A key under HKEY_CURRENT_USER, opened (never created) and closed when it goes.
class OpenKey {
public:
    OpenKey(const std::string& subkey, REGSAM access)
        : status_(::RegOpenKeyExW(HKEY_CURRENT_USER, wideFromUtf8(subkey).c_str(), 0, access, &key_)) {
        if (status_ != ERROR_SUCCESS) key_ = nullptr;
    }
    ~OpenKey() {
        if (key_) ::RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }
    LONG status() const { return status_; }
    explicit operator bool() const { return key_ != nullptr; }

private:
    HKEY key_ = nullptr;
    LONG status_;
};

// The text of a string value, or nothing for another type or no value.
std::optional<std::wstring> stringValue(HKEY key, const std::wstring& name) {
    // A command line is short; anything longer is not this program's entry.
    constexpr DWORD kLimit = 64 * 1024;
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || size > kLimit) return std::nullopt;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD read = size;
    if (::RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &read) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // The stored data need not end in a null, or may end in several.
    data.resize(read / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return data;
}

std::string windowsSeparators(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::string RunKeyValue(const std::string& programPath) {
    return "\"" + windowsSeparators(programPath) + "\"";
}

bool IsAutostartRegisteredUnder(const std::string& runKey, const std::string& programPath) {
    const OpenKey key(runKey, KEY_QUERY_VALUE);
    if (!key) return false;
    const auto value = stringValue(key.get(), wideFromUtf8(kAutostartValueName));
    if (!value) return false;
    // Windows names files without regard to case. A bare path, as other tools
    // write it, starts the program too.
    return sameIgnoringCase(*value, wideFromUtf8(RunKeyValue(programPath))) ||
           sameIgnoringCase(*value, wideFromUtf8(windowsSeparators(programPath)));
}

bool RegisterAutostartUnder(const std::string& runKey, const std::string& programPath) {
    // A double quote cannot stand in a Windows file name, nor be quoted in a
    // command line; a line break would split the command.
    if (programPath.empty() || programPath.find_first_of("\"\r\n") != std::string::npos) return false;
    const OpenKey key(runKey, KEY_SET_VALUE);
    if (!key) return false;
    const std::wstring data = wideFromUtf8(RunKeyValue(programPath));
    return ::RegSetValueExW(key.get(), wideFromUtf8(kAutostartValueName).c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(data.c_str()),
                            static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool UnregisterAutostartUnder(const std::string& runKey) {
    const OpenKey key(runKey, KEY_SET_VALUE);
    // No key, no entry.
    if (key.status() == ERROR_FILE_NOT_FOUND) return true;
    if (!key) return false;
    const LONG deleted = ::RegDeleteValueW(key.get(), wideFromUtf8(kAutostartValueName).c_str());
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

bool IsAutostartRegistered(const std::string& programPath) {
    return IsAutostartRegisteredUnder(kAutostartRunKey, programPath);
}

bool RegisterAutostart(const std::string& programPath) {
    return RegisterAutostartUnder(kAutostartRunKey, programPath);
}

bool UnregisterAutostart() { return UnregisterAutostartUnder(kAutostartRunKey); }

}  // namespace melotir
