#pragma once
// Where the operator left the main window and which folder pictures were
// last opened from, kept in a section of its own of "History.ini" so that
// the program's other keys stay as they are.

#include <string>

namespace melotir {

inline constexpr const char* kWindowSection = "MainWindow";

struct WindowPlacement {
    // The window's geometry as the window system saved it, in hexadecimal;
    // empty when none was kept.
    std::string geometry;
    // The folder of the picture opened last; empty when none was kept.
    std::string pictureFolder;
};

// A missing file, section or key gives empty values.
WindowPlacement LoadWindowPlacement(const std::string& programFolder);

// Writes the two keys into the file, keeping everything else in it. False
// when the file could not be read or written.
bool SaveWindowPlacement(const std::string& programFolder, const WindowPlacement& placement);

}  // namespace melotir
