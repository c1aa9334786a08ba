#pragma once
// printf-style text for the operator's messages. The messages are short; a
// longer text is cut, never written past the buffer.

#include <cstdio>
#include <string>

namespace melotir {

template <typename... Args>
std::string FormatText(const char* pattern, Args... args) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, args...);
    return text;
}

}  // namespace melotir
