/*
 * Settles the machine's display name and derives from it a spelling fit for MQTT topics.
 * IdentifyMachine takes the first source that applies, then hands the name to TopicSafeName, which
 * decodes the UTF-8 one code point at a time and appends the Latin spelling of each. Nothing is
 * kept between calls, and both names come out non-empty.
 */
#include "shell/machine_identity.h"

#include <array>
#include <cstdint>
#include <utility>

#include "common/file_io.h"
#include "common/platform_system.h"
#include "tones/motion_correction.h"

namespace melotir {
namespace {

// Russian letters from а (U+0430) to я (U+044F), as their Latin spelling.
constexpr std::array<const char*, 32> kLowerCyrillic = {
    "a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k", "l", "m", "n", "o", "p",
    "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "", "y", "", "e", "yu", "ya"};

// The next code point of a UTF-8 string; a broken sequence gives U+FFFD and moves on one byte.
char32_t nextCodePoint(const std::string& text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(at);
    int length = first < 0x80 ? 1 : (first >> 5) == 6 ? 2 : (first >> 4) == 14 ? 3 : (first >> 3) == 30 ? 4 : 0;
    // Stray continuation bytes and sequences cut off by the end of the string land here; moving on
    // one byte lets decoding resume and the caller's loop end.
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) {
        ++at;
        return 0xFFFD;
    }
    // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. D0
    // B0 gives 0x10, then 0x430, the letter а.
    char32_t code = length == 1 ? first : first & (0x7F >> length);
    for (int i = 1; i < length; ++i) {
        if ((byte(at + static_cast<std::size_t>(i)) & 0xC0) != 0x80) {
            ++at;
            return 0xFFFD;
        }
        code = (code << 6) | (byte(at + static_cast<std::size_t>(i)) & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return code;
}

std::string latinOf(char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' ||
        c == U'-') {
        return std::string(1, static_cast<char>(c));
    }
    if (c == U' ' || c == U'.' || c == U'\t') return "-";
    if (c == U'ё') return "e";
    if (c == U'Ё') return "E";
    if (c >= U'а' && c <= U'я') return kLowerCyrillic[c - U'а'];
    if (c >= U'А' && c <= U'Я') {
        std::string lower = kLowerCyrillic[c - U'А'];
        // The hard and soft signs have an empty spelling, so there is no letter to raise. Only the
        // first letter is raised: Щ becomes Shch.
        if (!lower.empty()) lower[0] = static_cast<char>(lower[0] - 'a' + 'A');
        return lower;
    }
    return {};
}

}  // namespace

std::string TopicSafeName(const std::string& utf8Name) {
    std::string out;
    for (std::size_t at = 0; at < utf8Name.size();) {
        for (char c : latinOf(nextCodePoint(utf8Name, at))) {
            // No runs of '-', none at the start.
            if (c == '-' && (out.empty() || out.back() == '-')) continue;
            out += c;
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out.empty() ? "machine" : out;
}

MachineIdentity IdentifyMachine(const std::string& programFolder, const std::string& chosen) {
    MachineIdentity identity;
    if (!chosen.empty()) {
        identity.name = chosen;
    } else {
        MotionCorrectionTable table;
        // The folder is joined as it stands, so it must end with a separator. The selection counts
        // from 0: 2 gives "Станок 3" and the topic name "Stanok-3".
        if (fileExists(programFolder + "cor.cor") && ReadMotionCorrectionTable(programFolder, table)) {
            identity.name = "Станок " + std::to_string(table.selected + 1);
        } else {
            identity.name = computerName();
        }
    }
    if (identity.name.empty()) identity.name = "machine";
    identity.topicName = TopicSafeName(identity.name);
    return identity;
}

}  // namespace melotir
