#pragma once
// Starting the program at log-on: an XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/Pelmiro.desktop" whose Exec is the program's
// full path. The entry is the truth: the menu's check mark shows whether it
// exists for this program, and clicking the item writes or removes it.

#include <string>

namespace melotir {

// "<config>/autostart/Pelmiro.desktop" under userConfigFolder().
std::string AutostartEntryPath();

// The Exec value for a program path, quoted as desktop entries require
// (blanks, quotes, backslashes, dollar signs, percent signs).
std::string DesktopExecValue(const std::string& programPath);

// The whole entry for a program path.
std::string AutostartEntryText(const std::string& programPath);

// True when the entry exists and starts exactly `programPath`.
bool IsAutostartRegistered(const std::string& programPath);

// Writes the entry (creating the autostart folder). False when it cannot be
// written or the path cannot be expressed in an entry (a line break in it).
bool RegisterAutostart(const std::string& programPath);

// Removes the entry. An entry that is already absent counts as removed.
bool UnregisterAutostart();

}  // namespace melotir
