/*
 * Joins UTF-8 lines into Windows-1251 bytes, with CRLF after each, the last included.
 */
#include "support/windows_text.h"

#include "common/cp1251.h"

namespace melotir::test {

std::string windowsText(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += utf8ToCp1251(line) + "\r\n";
    return text;
}

}  // namespace melotir::test
