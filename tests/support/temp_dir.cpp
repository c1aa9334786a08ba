/*
 * Gives a test a folder of its own and, through ScopedHome, an environment that points into such a
 * folder. The platform part at the top supplies how the folder is made, how a variable is set or
 * removed and which variables matter; the class code below it is shared. Paths are held as UTF-8
 * text ending in '/', so names are simply appended.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <stdexcept>

#include "common/platform_files.h"

#ifdef _WIN32
#include "common/platform_text.h"
#endif

namespace melotir::test {
namespace {

#ifdef _WIN32
// A folder of a new name; Windows has no mkdtemp.
std::string makeTemporaryFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::filesystem::path candidate = base / ("melotir-test-" + std::to_string(random()));
        std::error_code error;
        // create_directory returns false without an error when the name is taken, so a clash and a
        // failure alike lead to another random name.
        if (std::filesystem::create_directory(candidate, error)) return utf8FromPath(candidate);
    }
    throw std::runtime_error("no temporary folder");
}

void setVariable(const char* name, const std::string* value) {
    ::_wputenv_s(wideFromUtf8(name).c_str(), value ? wideFromUtf8(*value).c_str() : L"");
}

// The variables that lead to the user's folders.
constexpr const char* kHomeVariables[] = {"HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA"};
constexpr const char* kHomeFolders[] = {"", "", "AppData/Roaming", "AppData/Local"};
#else
std::string makeTemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "melotir-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs the writable buffer, which then holds the
    // real path.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

// A null value removes the variable, which differs from setting it empty.
void setVariable(const char* name, const std::string* value) {
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
}

// The two arrays are paired by index and must keep the same length.
constexpr const char* kHomeVariables[] = {"HOME", "XDG_CONFIG_HOME"};
constexpr const char* kHomeFolders[] = {"", ".config"};
#endif

}  // namespace

TempDir::TempDir() : path_(makeTemporaryFolder() + "/") {}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make folders read-only to check failures; give the rights back first.
    for (auto it = std::filesystem::recursive_directory_iterator(pathFromUtf8(path_), ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Rights are added before increment enters a sub-folder, which it could not list
        // otherwise.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(pathFromUtf8(path_), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(pathFromUtf8(path_), ignored);
}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path target = pathFromUtf8(path_ + name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path_ + name);
    return path_ + name;
}

// A file that cannot be opened gives an empty text, the same as an empty file.
std::string TempDir::read(const std::string& name) const {
    std::ifstream in(pathFromUtf8(path_ + name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

ScopedHome::ScopedHome() {
    for (std::size_t i = 0; i < std::size(kHomeVariables); ++i) {
        const char* old = std::getenv(kHomeVariables[i]);
        saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
        const std::string value = dir_.path() + kHomeFolders[i];
        setVariable(kHomeVariables[i], &value);
    }
}

// This body runs before dir_ is destroyed, so the variables stop pointing at the folder before it
// is removed.
ScopedHome::~ScopedHome() {
    for (std::size_t i = 0; i < saved_.size(); ++i) {
        setVariable(kHomeVariables[i], saved_[i] ? &*saved_[i] : nullptr);
    }
}

}  // namespace melotir::test
