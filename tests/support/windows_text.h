#pragma once
// Text as an operator's Windows tools leave it in the program's files.

#include <string>
#include <vector>

namespace melotir::test {

// The bytes of a file of the given UTF-8 lines: Windows-1251, CRLF line ends.
std::string windowsText(const std::vector<std::string>& lines);

}  // namespace melotir::test
