#include "common/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

// The library keeps values as the bytes it finds; the Windows-1251 <-> UTF-8
// step happens in this file only.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include "common/cp1251.h"
#include "common/file_io.h"

namespace melotir {

struct ProfileFile::Impl {
    CSimpleIniA ini{false, false, false};
};

namespace {

std::string toFile(const std::string& utf8) { return utf8ToCp1251(utf8); }

// The library separates sections by two blank lines; one is what Windows
// tools and operators write, so runs of blank lines shrink to one.
std::string toWindowsLines(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    int newlinesInARow = 0;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            if (++newlinesInARow > 2) continue;
            out += "\r\n";
            continue;
        }
        newlinesInARow = 0;
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool parseWholeNumber(const std::string& text, int& value) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (begin == end) return false;
    std::size_t i = begin;
    if (text[i] == '+' || text[i] == '-') ++i;
    if (i == end) return false;
    for (std::size_t k = i; k < end; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
    }
    const std::string digits = text.substr(begin, end - begin);
    errno = 0;
    char* stop = nullptr;
    const long long parsed = std::strtoll(digits.c_str(), &stop, 10);
    if (errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
    value = static_cast<int>(parsed);
    return true;
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)), impl_(new Impl) {
    impl_->ini.SetSpaces(false);
}

ProfileFile::~ProfileFile() { delete impl_; }

bool ProfileFile::load() {
    impl_->ini.Reset();
    struct stat info {};
    if (::stat(path_.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
    if (!S_ISREG(info.st_mode)) return false;
    const auto content = readWholeFile(path_);
    if (!content) return false;
    return impl_->ini.LoadData(content->data(), content->size()) >= 0;
}

bool ProfileFile::hasKey(const std::string& section, const std::string& key) const {
    return impl_->ini.GetValue(toFile(section).c_str(), toFile(key).c_str(), nullptr) != nullptr;
}

bool ProfileFile::hasSection(const std::string& section) const {
    return impl_->ini.GetSection(toFile(section).c_str()) != nullptr;
}

std::vector<std::string> ProfileFile::keys(const std::string& section) const {
    CSimpleIniA::TNamesDepend names;
    impl_->ini.GetAllKeys(toFile(section).c_str(), names);
    names.sort(CSimpleIniA::Entry::LoadOrder());
    std::vector<std::string> result;
    for (const auto& name : names) result.push_back(cp1251ToUtf8(name.pItem));
    return result;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    const char* value = impl_->ini.GetValue(toFile(section).c_str(), toFile(key).c_str(), nullptr);
    return value ? cp1251ToUtf8(value) : fallback;
}

int ProfileFile::readInt(const std::string& section, const std::string& key, int fallback) const {
    const char* value = impl_->ini.GetValue(toFile(section).c_str(), toFile(key).c_str(), nullptr);
    if (!value) return fallback;
    int parsed = 0;
    return parseWholeNumber(value, parsed) ? parsed : fallback;
}

void ProfileFile::writeString(const std::string& section, const std::string& key,
                              const std::string& value) {
    impl_->ini.SetValue(toFile(section).c_str(), toFile(key).c_str(), toFile(value).c_str());
}

void ProfileFile::writeInt(const std::string& section, const std::string& key, int value) {
    writeString(section, key, std::to_string(value));
}

void ProfileFile::removeKey(const std::string& section, const std::string& key) {
    impl_->ini.Delete(toFile(section).c_str(), toFile(key).c_str());
}

bool ProfileFile::save() const {
    std::string text;
    if (impl_->ini.Save(text) < 0) return false;
    return writeFileAtomically(path_, toWindowsLines(text));
}

}  // namespace melotir
