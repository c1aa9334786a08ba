#pragma once
// Windows-1251 <-> UTF-8. The program keeps every string in UTF-8 and converts
// only where text meets a file that other Windows-side tools also read.

#include <string>
#include <string_view>

namespace melotir {

// Every Windows-1251 byte has a UTF-8 form except 0x98, which becomes U+FFFD.
std::string cp1251ToUtf8(std::string_view bytes);

// Characters without a Windows-1251 byte become '?'; `lossless` tells whether
// that happened. Invalid UTF-8 sequences count as such characters.
std::string utf8ToCp1251(std::string_view text, bool* lossless = nullptr);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF).
bool isValidUtf8(std::string_view text);

// UTF-16 little-endian <-> UTF-8, for text files saved as "Unicode" by Windows
// editors. A lone surrogate or an invalid UTF-8 sequence becomes U+FFFD; an odd
// last byte is dropped.
std::string utf16leToUtf8(std::string_view bytes);
std::string utf8ToUtf16le(std::string_view text);

}  // namespace melotir
