/*
 * Converts text between Windows-1251, UTF-8 and UTF-16 little-endian, one code point at a time.
 * Both Windows-1251 directions share one constant table, indexed by byte going out and searched by
 * value coming back. UTF-8 input is decoded in a single helper that yields U+FFFD for what it
 * cannot accept and moves forward on every call, so the loops built on it end. Nothing is kept
 * between calls.
 */
#include "common/cp1251.h"

#include <cstdint>

namespace melotir {
namespace {

// Unicode code points of the bytes 0x80..0xFF; 0 marks the one unassigned byte.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// Encodes by length: the lead byte holds the top bits and each following byte six more. U+0416
// gives 0xC0 | 0x10 and 0x80 | 0x16, that is D0 96. Surrogates are not checked here, so callers
// must have replaced them.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // Three bytes, so U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at text[i]; advances i. Returns U+FFFD for a
// malformed sequence (and advances by one byte).
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    // Needs i < text.size(). The cast matters because plain char may be signed, which would spoil
    // the range tests.
    const auto b0 = static_cast<std::uint8_t>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        ++i;
        return b0;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        ++i;
        return 0xFFFD;
    }
    // i + extra is the index of the last byte of the sequence. For a text ending in E2 82 it lies
    // past the end, so each of the two bytes gives its own U+FFFD.
    if (i + extra >= text.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<std::uint8_t>(text[i + k]);
        // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
        // possible start: D0 41 gives U+FFFD and then 'A'.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Moves past the whole sequence before the value is judged, so a complete but forbidden form
    // gives one U+FFFD and not one per byte.
    i += extra + 1;
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    static constexpr char32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by the number of continuation bytes and holds the smallest value that
    // needs that many. C0 80 decodes to 0 with one such byte, below 0x80, and is refused.
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

}  // namespace

std::string cp1251ToUtf8(std::string_view bytes) {
    std::string out;
    // Two bytes per character suit Cyrillic letters; the string still grows when more characters
    // need three.
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) {
            out.push_back(c);
        } else {
            // Byte 0xC6 reads entry 70, U+0416, and comes out as D0 96.
            const char16_t cp = kHigh[b - 0x80];
            appendUtf8(out, cp == 0 ? 0xFFFD : cp);
        }
    }
    return out;
}

std::string utf8ToCp1251(std::string_view text, bool* lossless) {
    std::string out;
    out.reserve(text.size());
    bool exact = true;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Zero can stand for "not found" because the bytes found in the table are 0x80 to 0xFF.
        char mapped = 0;
        for (int k = 0; k < 128; ++k) {
            if (kHigh[k] != 0 && kHigh[k] == cp) {
                mapped = static_cast<char>(0x80 + k);
                break;
            }
        }
        // U+FFFD is not in the table, so malformed input ends here too, as does a U+FFFD really
        // written in the text.
        if (mapped == 0) {
            exact = false;
            mapped = '?';
        }
        out.push_back(mapped);
    }
    // Set on either outcome when the caller passed a pointer; an empty text counts as lossless.
    if (lossless) *lossless = exact;
    return out;
}

// An empty text is valid.
bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        // U+FFFD is both a character and what a malformed sequence reads as.
        if (nextCodePoint(text, i) == 0xFFFD && text.substr(start, 3) != "\xEF\xBF\xBD") return false;
    }
    return true;
}

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Low byte first: 16 04 reads as 0x0416. Needs i + 1 inside the bytes.
    auto unitAt = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<std::uint8_t>(bytes[i]) |
                                     static_cast<std::uint8_t>(bytes[i + 1]) << 8);
    };
    // A byte order mark gets no special treatment: a leading FF FE comes out as U+FEFF in UTF-8.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t unit = unitAt(i);
        // A pair needs four bytes from i on. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // U+1F600. If the second unit is no low surrogate, only the first is replaced and the
        // second is read by itself on the next turn.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                // Two bytes here and two from the loop's own step pass the whole pair.
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
        appendUtf8(out, unit);
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto appendUnit = [&](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    };
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = nextCodePoint(text, i);
        // The decoder returns no surrogates, so a value below 0x10000 can be written as a single
        // unit.
        if (cp < 0x10000) {
            appendUnit(cp);
        } else {
            // The 20 bits left after subtracting 0x10000 are split in two halves: U+1F600 leaves
            // 0xF600, giving D83D and DE00.
            appendUnit(0xD800 + ((cp - 0x10000) >> 10));
            appendUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
    }
    return out;
}

}  // namespace melotir
