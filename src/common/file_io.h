#pragma once
// Whole-file reads and writes. Paths are UTF-8 (the Linux file system's own
// encoding).

#include <optional>
#include <string>
#include <string_view>

namespace melotir {

std::optional<std::string> readWholeFile(const std::string& path);

// Writes through "<path>.tmp-<pid>" and a rename: readers see the old file or
// the new one, never a half-written one. False (and no file left behind) on
// any failure.
bool writeFileAtomically(const std::string& path, std::string_view bytes);

bool fileExists(const std::string& path);

}  // namespace melotir
