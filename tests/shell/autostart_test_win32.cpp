// The Windows autostart entry, in the registry. Each case works under a key
// of its own below HKEY_CURRENT_USER\Software, removed afterwards; the real
// Run key is written only under wine, whose registry belongs to the test
// build's own prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <random>
#include <string>

#include "common/platform_text.h"
#include "shell/autostart.h"

namespace melotir::test {
namespace {

bool underWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A value as the registry holds it: its type and its UTF-16 text.
struct StoredValue {
    DWORD type = 0;
    std::wstring text;
};

std::optional<StoredValue> storedValue(const std::string& key, const char* name) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str(), 0, KEY_QUERY_VALUE, &handle) !=
        ERROR_SUCCESS) {
        return std::nullopt;
    }
    StoredValue value;
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    const LONG status = ::RegQueryValueExW(handle, wideFromUtf8(name).c_str(), nullptr, &value.type,
                                           reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(handle);
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.text.assign(buffer, size / sizeof(wchar_t));
    while (!value.text.empty() && value.text.back() == L'\0') value.text.pop_back();
    return value;
}

bool keyExists(const std::string& key) {
    HKEY handle = nullptr;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCloseKey(handle);
    return true;
}

class RunKey : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        key = "Software\\Melotir tests\\Run " + std::to_string(seed()) + std::to_string(seed());
        HKEY handle = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str(), 0, nullptr, 0,
                                    KEY_ALL_ACCESS, nullptr, &handle, nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(handle);
    }
    void TearDown() override {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str());
        // The parent goes once no other case's key is in it.
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Melotir tests");
    }

    void writeValue(DWORD type, const void* data, DWORD size) {
        HKEY handle = nullptr;
        ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, wideFromUtf8(key).c_str(), 0, KEY_SET_VALUE, &handle),
                  ERROR_SUCCESS);
        EXPECT_EQ(::RegSetValueExW(handle, L"Pelmiro", 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        ::RegCloseKey(handle);
    }
    void writeText(const std::wstring& text) {
        writeValue(REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }

    std::string key;
};

// The program's paths as the program keeps them ('/' between names) and the
// command line the Run key must hold for each.
TEST_F(RunKey, RegisteringStoresTheQuotedWindowsPathOfThisProgram) {
    struct Case {
        const char* program;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {"C:/Melotir/Bin/melotir.exe", L"\"C:\\Melotir\\Bin\\melotir.exe\""},
        {"C:/Program Files/Melotir 2/Bin/melotir.exe", L"\"C:\\Program Files\\Melotir 2\\Bin\\melotir.exe\""},
        {"C:/Users/Оператор/Гравёр/Bin/melotir.exe",
         L"\"C:\\Users\\\u041e\u043f\u0435\u0440\u0430\u0442\u043e\u0440\\\u0413\u0440\u0430\u0432\u0451\u0440\\Bin\\melotir.exe\""},
        {"D:\\Станок\\melotir.exe", L"\"D:\\\u0421\u0442\u0430\u043d\u043e\u043a\\melotir.exe\""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RegisterAutostartUnder(key, c.program)) << c.program;
        const auto value = storedValue(key, "Pelmiro");
        ASSERT_TRUE(value) << c.program;
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ)) << c.program;
        EXPECT_TRUE(value->text == c.stored) << c.program << " stored as " << utf8FromWide(value->text);
        EXPECT_TRUE(IsAutostartRegisteredUnder(key, c.program)) << c.program;
        EXPECT_FALSE(IsAutostartRegisteredUnder(key, "C:/Elsewhere/melotir.exe")) << c.program;
    }
}

TEST_F(RunKey, UnregisteringRemovesTheValueAndAnAbsentOneCountsAsRemoved) {
    const std::string program = "C:/Program Files/Melotir/Bin/melotir.exe";
    ASSERT_TRUE(RegisterAutostartUnder(key, program));
    ASSERT_TRUE(UnregisterAutostartUnder(key));
    EXPECT_FALSE(storedValue(key, "Pelmiro"));
    EXPECT_FALSE(IsAutostartRegisteredUnder(key, program));
    EXPECT_TRUE(UnregisterAutostartUnder(key));
    EXPECT_TRUE(keyExists(key)) << "the Run key itself stays";
}

// What another program or a person may have left in the value.
TEST_F(RunKey, OnlyAValueThatStartsThisProgramCountsAsRegistered) {
    const std::string program = "C:/Program Files/Melotir/Bin/melotir.exe";
    struct Case {
        const wchar_t* stored;
        bool registered;
    };
    const Case cases[] = {
        {L"\"C:\\Program Files\\Melotir\\Bin\\melotir.exe\"", true},
        {L"C:\\Program Files\\Melotir\\Bin\\melotir.exe", true},    // a bare path
        {L"\"c:\\program files\\melotir\\bin\\MELOTIR.EXE\"", true},  // Windows ignores case
        {L"\"C:\\Program Files\\Melotir\\Bin\\melotir.exe\" --other", false},
        {L"\"C:\\Old\\Bin\\melotir.exe\"", false},
        {L"", false},
    };
    for (const Case& c : cases) {
        writeText(c.stored);
        EXPECT_EQ(IsAutostartRegisteredUnder(key, program), c.registered) << utf8FromWide(c.stored);
    }
    // A value of another type is no command line.
    const DWORD number = 1;
    writeValue(REG_DWORD, &number, sizeof(number));
    EXPECT_FALSE(IsAutostartRegisteredUnder(key, program));
    // Nor is a string without its terminating null read past its end.
    const std::wstring path = L"\"C:\\Program Files\\Melotir\\Bin\\melotir.exe\"";
    writeValue(REG_SZ, path.data(), static_cast<DWORD>(path.size() * sizeof(wchar_t)));
    EXPECT_TRUE(IsAutostartRegisteredUnder(key, program));
}

TEST_F(RunKey, PathsThatCannotFormACommandLineAreRefused) {
    const char* paths[] = {"", "C:/a/\"q\"/melotir.exe", "C:/a/melotir.exe\r\nC:/evil.exe", "C:/a\n/m.exe"};
    for (const char* path : paths) {
        EXPECT_FALSE(RegisterAutostartUnder(key, path)) << path;
        EXPECT_FALSE(storedValue(key, "Pelmiro")) << path;
    }
}

// The Run key is opened, never made: a missing key is a failure to register,
// and no key appears on the way.
TEST_F(RunKey, AMissingKeyIsNotCreated) {
    const std::string missing = key + "\\missing";
    EXPECT_FALSE(RegisterAutostartUnder(missing, "C:/Melotir/Bin/melotir.exe"));
    EXPECT_FALSE(keyExists(missing));
    EXPECT_FALSE(IsAutostartRegisteredUnder(missing, "C:/Melotir/Bin/melotir.exe"));
    EXPECT_TRUE(UnregisterAutostartUnder(missing));
}

// The program's own calls go to the current user's Run key, value "Pelmiro".
TEST(RunKeyOfTheUser, TheProgramRegistersInTheCurrentUsersRunKey) {
    if (!underWine()) GTEST_SKIP() << "writes the user's Run key: only under wine, in the test build's prefix";
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    const std::string program = "C:/Program Files/Melotir/Bin/melotir.exe";
    ASSERT_TRUE(RegisterAutostart(program));
    const auto value = storedValue(run, "Pelmiro");
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->text == L"\"C:\\Program Files\\Melotir\\Bin\\melotir.exe\"") << utf8FromWide(value->text);
    EXPECT_TRUE(IsAutostartRegistered(program));
    ASSERT_TRUE(UnregisterAutostart());
    EXPECT_FALSE(storedValue(run, "Pelmiro"));
    EXPECT_FALSE(IsAutostartRegistered(program));
}

}  // namespace
}  // namespace melotir::test
