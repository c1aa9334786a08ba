// Profile (INI) files of any bytes, with writes of names and values made of
// the characters that matter to the format, and History.ini read and saved
// by the program.
//   - A write is refused only when no line can hold it; a saved file reads
//     back to exactly what was meant: every section and key read before,
//     with the writes and removals applied, in the same order; saving the
//     file read back gives the same bytes.
//   - The settings saved from History.ini read back to the same settings,
//     and keys the program does not write keep their values.
// The first byte chooses the part; the writes come before the file's bytes.

#include <algorithm>
#include <set>

#include "common/profile_file.h"
#include "fuzz_support.h"
#include "shell/settings.h"

using namespace melotir;

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;
using Meaning = std::vector<std::pair<std::string, Keys>>;

// Line breaks are not blanks here: trimming leaves them in a name, and the write is then expected
// to be refused.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v'; }

std::string trimmed(const std::string& text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// Folds only A..Z, byte by byte, so "A" equals "a" while "Я" and "я" stay different names.
bool sameName(const std::string& a, const std::string& b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// Serves both levels, the sections of a Meaning and the keys of a section, and gives the first
// match or end().
template <class List>
auto findName(List& list, const std::string& name) {
    return std::find_if(list.begin(), list.end(), [&](const auto& entry) { return sameName(entry.first, name); });
}

// Reduces a file to what its readers can see, in file order. A section name that comes again, in
// either case, is skipped, because lookups go by name and its keys are already asked for under the
// first one.
Meaning meaningOf(const ProfileFile& file) {
    Meaning meaning;
    for (const std::string& section : file.sectionNames()) {
        if (findName(meaning, section) != meaning.end()) continue;
        Keys keys;
        for (const std::string& key : file.keys(section)) keys.emplace_back(key, file.readString(section, key, "\x01"));
        meaning.emplace_back(section, std::move(keys));
    }
    return meaning;
}

std::string describe(const Meaning& meaning) {
    std::string out;
    for (const auto& [section, keys] : meaning) {
        out += "[" + section + "]";
        for (const auto& [key, value] : keys) out += " " + key + "=<" + value + ">";
        out += "\n";
    }
    return out;
}

// Names and values from the characters that mean something in these files,
// and letters that are and are not the same in either case.
std::string textOf(const std::string& raw, bool value) {
    // A byte picks its symbol modulo the 24 entries: 10 gives "[", and 34 gives it again. In a
    // value 0xFF stands for a NUL instead; in a name it falls through to 255 % 24 = 15, the single
    // quote. The Cyrillic letters take two bytes each, so the result can be longer than the raw
    // piece.
    static const char* const symbols[] = {"a", "A", "b", "B", "я", "Я", "ё", " ", "\t", "\v", "[", "]", "=", ";",
                                          "\"", "'", "0", "7", "-", "\\", "\r", "\n", "#", "x"};
    constexpr std::size_t count = sizeof symbols / sizeof symbols[0];
    std::string out;
    for (const char c : raw) {
        const auto b = static_cast<std::uint8_t>(c);
        if (value && b == 0xFF) out += '\0';
        else out += symbols[b % count];
    }
    return out;
}

bool lineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Runs the same writes on a ProfileFile and on a plain model of its meaning, then compares the two
// after a save and a fresh load.
void checkProfile(fuzz::Input& input) {
    struct Write {
        int kind;
        std::string section, key, value;
    };
    // The writes are taken first because the file's content is whatever input remains. An
    // exhausted input yields zeros, that is, no writes and an empty file.
    std::vector<Write> writes(static_cast<std::size_t>(input.number(0, 6)));
    for (Write& w : writes) {
        w.kind = input.number(0, 3);
        w.section = textOf(input.piece(10), false);
        w.key = textOf(input.piece(10), false);
        w.value = textOf(input.piece(24), true);
    }
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.write("f.ini", input.rest());
    const std::string path = scratch.file("f.ini");

    ProfileFile file(path);
    fuzz::require(file.load(), "a file of bytes is not loaded");
    Meaning meant = meaningOf(file);
    for (const Write& w : writes) {
        // The model uses trimmed names while the file gets the raw ones, so the comparison also
        // requires ProfileFile to trim names itself.
        const std::string section = trimmed(w.section), key = trimmed(w.key);
        // Kind 0 removes and kinds 1 to 3 write. Removing an absent key changes nothing, and a
        // section that loses its last key stays in the model as an empty one.
        if (w.kind == 0) {
            file.removeKey(w.section, w.key);
            const auto s = findName(meant, section);
            if (s != meant.end()) {
                const auto k = findName(s->second, key);
                if (k != s->second.end()) s->second.erase(k);
            }
            continue;
        }
        // The value may hold anything but a line break. A section may be empty but not contain
        // "]"; a key may not be empty, contain "=", or start like a comment or a section header.
        // So "a;" is a valid key and " ;a" is not, since it is judged after trimming.
        const bool writable = !lineBreak(w.value) && !lineBreak(section) && section.find(']') == std::string::npos &&
                              !key.empty() && !lineBreak(key) && key.find('=') == std::string::npos &&
                              key.front() != ';' && key.front() != '[';
        const bool written = file.writeString(w.section, w.key, w.value);
        fuzz::require(written == writable, written ? "wrote what no line can hold: [" + section + "] " + key
                                                   : "refused a write that a line can hold: [" + section + "] " + key);
        // The model is left alone after a refusal, so the final comparison also shows that a
        // refused write changed nothing.
        if (!written) continue;
        auto s = findName(meant, section);
        if (s == meant.end()) {
            meant.emplace_back(section, Keys{});
            // emplace_back may move the sections, so the iterator is taken afresh.
            s = meant.end() - 1;
        }
        const auto k = findName(s->second, key);
        // An existing key keeps its place and its spelling: writing "A" over "a" changes only the
        // value. A new key goes last in its section.
        if (k != s->second.end()) k->second = w.value;
        else s->second.emplace_back(key, w.value);
    }
    fuzz::require(file.save(), "a file cannot be saved");
    const std::string saved = scratch.read("f.ini");

    ProfileFile back(path);
    fuzz::require(back.load(), "a saved file cannot be loaded");
    const Meaning read = meaningOf(back);
    // This compares exactly, order and letter case included, unlike the lookups above.
    fuzz::require(read == meant, "the saved file means\n" + describe(read) + "instead of\n" + describe(meant));
    // The save must come before the read in this condition, or the old bytes would be compared
    // with themselves.
    fuzz::require(back.save() && scratch.read("f.ini") == saved, "saving the file read back changes it");
}

bool sameSettings(const MainState& a, const MainState& b) {
    if (a.powerLossLimitMs != b.powerLossLimitMs || a.defaultToneFile != b.defaultToneFile ||
        a.options.autoStart != b.options.autoStart || a.options.autoGravStart != b.options.autoGravStart ||
        a.options.checkContur != b.options.checkContur || a.options.returnToStart != b.options.returnToStart ||
        a.historyCount != b.historyCount || a.historyFirst != b.historyFirst)
        return false;
    // Only the first historyCount paths count; both states are known to have the same count by
    // now.
    for (int k = 0; k < a.historyCount; ++k)
        if (a.historyPaths[static_cast<std::size_t>(k)] != b.historyPaths[static_cast<std::size_t>(k)]) return false;
    return true;
}

// Loads, saves and loads again, comparing the settings in memory and then the foreign keys in the
// file.
void checkHistory(fuzz::Input& input) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    scratch.write(kSettingsFileName, input.rest());
    const std::string folder = scratch.path();
    // Accepts every tone table without reading one, so loading the settings does not depend on
    // tone files being present.
    const auto anyTable = [](const std::string&, ToneSettings&) { return true; };

    MainState state;
    fuzz::require(LoadSettings(state, folder, anyTable), "History.ini of bytes is not loaded");
    // This copy has to be loaded before SaveSettings replaces the file, as it is the record of the
    // old values.
    ProfileFile before(folder + kSettingsFileName);
    fuzz::require(before.load(), "History.ini of bytes is not loaded");
    fuzz::require(SaveSettings(state, folder), "the settings cannot be saved");
    MainState back;
    fuzz::require(LoadSettings(back, folder, anyTable), "saved settings cannot be loaded");
    fuzz::require(sameSettings(state, back), "the saved settings read back otherwise");

    // Keys the program does not write keep their values.
    static const std::set<std::string> written = {"powercontrol/timems", "parameters/tonefiledef",
                                                  "parameters/checkcontur", "parameters/returntostart",
                                                  "auto/autostart", "auto/autogravstart",
                                                  "parameters/historyfilescnt", "parameters/firsthestoryfile"};
    ProfileFile after(folder + kSettingsFileName);
    fuzz::require(after.load(), "saved settings cannot be loaded");
    for (const auto& [section, keys] : meaningOf(before)) {
        for (const auto& [key, value] : keys) {
            std::string name = section + "/" + key;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
            // Names were lowered to match the set, so "Parameters" with "File_3" becomes
            // "parameters/file_3" and is skipped by its prefix, like the other keys the program
            // rewrites.
            if (written.count(name) != 0 || name.rfind("parameters/file_", 0) == 0) continue;
            fuzz::require(after.readString(section, key, "\x01") == value,
                          "[" + section + "] " + key + " lost its value <" + value + ">");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    // Files left by the previous input would otherwise make a result depend on more than this
    // input.
    fuzz::Scratch::get().clear();
    // The lowest bit of the first byte decides: odd goes to the history part, even to the profile
    // part. An empty input counts as 0 and checks an empty profile file.
    if (input.flag()) checkHistory(input);
    else checkProfile(input);
    return 0;
}
