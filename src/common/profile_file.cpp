#include "common/profile_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "common/cp1251.h"
#include "common/file_io.h"

namespace melotir {

namespace {

// The three forms a profile file comes in. The lines are kept in the file's
// own bytes (Windows-1251, or UTF-8 after its mark), UTF-16 text as UTF-8.
enum class TextForm { Ansi, Utf8Marked, Utf16Marked };

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Mark = "\xFF\xFE";

// A value that Windows-1251 cannot hold (a path such as "café" or one in
// Greek) is written in a Windows-1251 file as this byte followed by the value
// in UTF-8. 0x98 is the one byte Windows-1251 leaves unassigned, so no text
// Windows writes in that code page holds it, and a value of Windows-1251
// characters is written exactly as before. A value is read this way only
// when the rest is well-formed UTF-8 holding a character Windows-1251 lacks,
// which is never so in a file of Windows-1251 text: every older file reads
// as it always has.
constexpr char kUtf8ValueMark = '\x98';

// A settings file holds a few dozen keys; a megabyte leaves room for any
// comments an operator adds and keeps a damaged file from filling the memory.
constexpr std::size_t kProfileFileLimit = 1 << 20;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

bool quotePair(std::string_view value) {
    return value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
           value.back() == value.front();
}

// What one line means.
struct LineMeaning {
    enum Kind { Nothing, Section, Key } kind = Nothing;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key value, trimmed, one pair of quotes taken off
};

LineMeaning meaningOf(std::string_view line) {
    const std::string_view text = trimmed(line);
    LineMeaning meaning;
    if (text.empty() || text.front() == ';') return meaning;
    if (text.front() == '[') {
        const std::string_view inside = text.substr(1);
        meaning.kind = LineMeaning::Section;
        meaning.name = trimmed(inside.substr(0, inside.find(']')));
        return meaning;
    }
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) return meaning;
    meaning.kind = LineMeaning::Key;
    meaning.name = trimmed(text.substr(0, equals));
    meaning.value = trimmed(text.substr(equals + 1));
    if (quotePair(meaning.value)) meaning.value = meaning.value.substr(1, meaning.value.size() - 2);
    return meaning;
}

// Splits at CR LF, LF and a lone CR. A line end at the very end opens no
// further line.
std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

bool holdsLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// A value as it must stand after '=' to read back as given.
std::string storedValue(const std::string& value) {
    const bool needsQuotes =
        !value.empty() && (isBlank(value.front()) || isBlank(value.back()) || quotePair(value));
    return needsQuotes ? '"' + value + '"' : value;
}

}  // namespace

struct ProfileFile::Impl {
    TextForm form = TextForm::Ansi;
    std::vector<std::string> lines;

    std::string toLines(const std::string& utf8) const {
        return form == TextForm::Ansi ? utf8ToCp1251(utf8) : utf8;
    }
    std::string fromLines(std::string_view bytes) const {
        return form == TextForm::Ansi ? cp1251ToUtf8(bytes) : std::string(bytes);
    }

    // Values, unlike names, keep every character (see kUtf8ValueMark).
    std::string valueToLines(const std::string& utf8) const {
        if (form != TextForm::Ansi) return utf8;
        bool lossless = true;
        std::string bytes = utf8ToCp1251(utf8, &lossless);
        if (lossless || !isValidUtf8(utf8)) return bytes;
        return kUtf8ValueMark + utf8;
    }
    std::string valueFromLines(std::string_view bytes) const {
        if (form == TextForm::Ansi && !bytes.empty() && bytes.front() == kUtf8ValueMark) {
            const std::string_view rest = bytes.substr(1);
            bool lossless = true;
            if (isValidUtf8(rest)) {
                utf8ToCp1251(rest, &lossless);
                if (!lossless) return std::string(rest);
            }
        }
        return fromLines(bytes);
    }

    // The header line of the section that is read, if any.
    std::optional<std::size_t> sectionLine(const std::string& section) const {
        const std::string wanted = toLines(section);
        const std::string_view name = trimmed(wanted);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const LineMeaning meaning = meaningOf(lines[i]);
            if (meaning.kind == LineMeaning::Section && sameName(meaning.name, name)) return i;
        }
        return std::nullopt;
    }

    // The lines after the header up to the next section.
    std::size_t sectionEnd(std::size_t header) const {
        std::size_t i = header + 1;
        while (i < lines.size() && meaningOf(lines[i]).kind != LineMeaning::Section) ++i;
        return i;
    }

    std::optional<std::size_t> keyLine(const std::string& section, const std::string& key) const {
        const auto header = sectionLine(section);
        if (!header) return std::nullopt;
        const std::string wanted = toLines(key);
        const std::string_view name = trimmed(wanted);
        const std::size_t end = sectionEnd(*header);
        for (std::size_t i = *header + 1; i < end; ++i) {
            const LineMeaning meaning = meaningOf(lines[i]);
            if (meaning.kind == LineMeaning::Key && sameName(meaning.name, name)) return i;
        }
        return std::nullopt;
    }
};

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

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)), impl_(new Impl) {}

ProfileFile::~ProfileFile() { delete impl_; }

bool ProfileFile::load() {
    impl_->form = TextForm::Ansi;
    impl_->lines.clear();
    std::string content;
    switch (readRegularFile(path_, kProfileFileLimit, content)) {
        case FileRead::Missing: return true;
        case FileRead::Done: break;
        default: return false;
    }
    std::string_view text = content;
    std::string decoded;
    if (text.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        impl_->form = TextForm::Utf8Marked;
        text.remove_prefix(kUtf8Mark.size());
    } else if (text.substr(0, kUtf16Mark.size()) == kUtf16Mark) {
        impl_->form = TextForm::Utf16Marked;
        decoded = utf16leToUtf8(text.substr(kUtf16Mark.size()));
        text = decoded;
    }
    impl_->lines = splitLines(text);
    return true;
}

bool ProfileFile::hasKey(const std::string& section, const std::string& key) const {
    return impl_->keyLine(section, key).has_value();
}

bool ProfileFile::hasSection(const std::string& section) const {
    return impl_->sectionLine(section).has_value();
}

std::vector<std::string> ProfileFile::keys(const std::string& section) const {
    std::vector<std::string> result;
    const auto header = impl_->sectionLine(section);
    if (!header) return result;
    std::vector<std::string_view> seen;
    const std::size_t end = impl_->sectionEnd(*header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const LineMeaning meaning = meaningOf(impl_->lines[i]);
        if (meaning.kind != LineMeaning::Key) continue;
        bool repeated = false;
        for (const auto& name : seen) repeated = repeated || sameName(name, meaning.name);
        if (repeated) continue;
        seen.push_back(meaning.name);
        result.push_back(impl_->fromLines(meaning.name));
    }
    return result;
}

std::vector<std::string> ProfileFile::sectionNames() const {
    std::vector<std::string> result;
    for (const auto& line : impl_->lines) {
        const LineMeaning meaning = meaningOf(line);
        if (meaning.kind == LineMeaning::Section) result.push_back(impl_->fromLines(meaning.name));
    }
    return result;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key,
                                    const std::string& fallback) const {
    const auto line = impl_->keyLine(section, key);
    return line ? impl_->valueFromLines(meaningOf(impl_->lines[*line]).value) : fallback;
}

int ProfileFile::readInt(const std::string& section, const std::string& key, int fallback) const {
    const auto line = impl_->keyLine(section, key);
    if (!line) return fallback;
    int parsed = 0;
    return parseWholeNumber(std::string(meaningOf(impl_->lines[*line]).value), parsed) ? parsed
                                                                                         : fallback;
}

bool ProfileFile::writeString(const std::string& section, const std::string& key,
                              const std::string& value) {
    const std::string sectionName = std::string(trimmed(impl_->toLines(section)));
    const std::string keyName = std::string(trimmed(impl_->toLines(key)));
    if (holdsLineBreak(sectionName) || sectionName.find(']') != std::string::npos) return false;
    if (keyName.empty() || holdsLineBreak(keyName) || keyName.find('=') != std::string::npos ||
        keyName.front() == ';' || keyName.front() == '[')
        return false;
    if (holdsLineBreak(value)) return false;
    const std::string stored = storedValue(impl_->valueToLines(value));
    auto& lines = impl_->lines;

    if (const auto line = impl_->keyLine(section, key)) {
        // Keep the line's own spelling and spacing up to the value.
        std::string& text = lines[*line];
        std::size_t valueAt = text.find('=') + 1;
        while (valueAt < text.size() && isBlank(text[valueAt])) ++valueAt;
        text = text.substr(0, valueAt) + stored;
        return true;
    }
    const std::string newLine = keyName + "=" + stored;
    if (const auto header = impl_->sectionLine(section)) {
        std::size_t after = *header;
        const std::size_t end = impl_->sectionEnd(*header);
        for (std::size_t i = *header + 1; i < end; ++i) {
            if (meaningOf(lines[i]).kind == LineMeaning::Key) after = i;
        }
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), newLine);
        return true;
    }
    // A new section goes to the end, parted from what stands before by one
    // blank line.
    if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + sectionName + "]");
    lines.push_back(newLine);
    return true;
}

bool ProfileFile::writeInt(const std::string& section, const std::string& key, int value) {
    return writeString(section, key, std::to_string(value));
}

void ProfileFile::removeKey(const std::string& section, const std::string& key) {
    while (const auto line = impl_->keyLine(section, key)) {
        impl_->lines.erase(impl_->lines.begin() + static_cast<std::ptrdiff_t>(*line));
    }
}

bool ProfileFile::save() const {
    std::string text;
    for (const auto& line : impl_->lines) {
        text += line;
        text += "\r\n";
    }
    switch (impl_->form) {
        case TextForm::Ansi: break;
        case TextForm::Utf8Marked: text.insert(0, kUtf8Mark); break;
        case TextForm::Utf16Marked: text = std::string(kUtf16Mark) + utf8ToUtf16le(text); break;
    }
    return writeFileAtomically(path_, text);
}

}  // namespace melotir
