#pragma once
// UTF-8 and the UTF-16 of the Windows calls. Windows only.

#include <string>

namespace melotir {

std::wstring wideFromUtf8(const std::string& utf8);
std::string utf8FromWide(const std::wstring& wide);

}  // namespace melotir
