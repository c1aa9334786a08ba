#pragma once
// Starting the program at log-on. The entry is the truth: the menu's check
// mark shows whether it exists for this program, and clicking the item writes
// or removes it.
//
// On Linux the entry is an XDG autostart file
// "$XDG_CONFIG_HOME/autostart/Pelmiro.desktop" whose Exec is the program's
// full path; on Windows it is the value "Pelmiro" of the current user's Run
// key, holding the program's full path in double quotes.

#include <string>

namespace melotir {

// True when the entry exists and starts exactly `programPath`.
bool IsAutostartRegistered(const std::string& programPath);

// Writes the entry. False when it cannot be written or the path cannot be
// expressed in an entry (a line break in it).
bool RegisterAutostart(const std::string& programPath);

// Removes the entry. An entry that is already absent counts as removed.
bool UnregisterAutostart();

#ifdef _WIN32

// The current user's Run key, under HKEY_CURRENT_USER, and the entry's value name.
inline constexpr const char* kAutostartRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kAutostartValueName = "Pelmiro";

// The value's text for a program path: the path with Windows separators in
// double quotes, so that a path with blanks starts this program and no other
// ("C:\Program Files\..." unquoted could start "C:\Program.exe").
std::string RunKeyValue(const std::string& programPath);

// The three calls above on another key under HKEY_CURRENT_USER (tests use a
// key of their own). The key must exist: it is opened, never created.
bool IsAutostartRegisteredUnder(const std::string& runKey, const std::string& programPath);
bool RegisterAutostartUnder(const std::string& runKey, const std::string& programPath);
bool UnregisterAutostartUnder(const std::string& runKey);

#else

// "<config>/autostart/Pelmiro.desktop" under userConfigFolder().
std::string AutostartEntryPath();

// The Exec value for a program path, quoted as desktop entries require
// (blanks, quotes, backslashes, dollar signs, percent signs).
std::string DesktopExecValue(const std::string& programPath);

// The whole entry for a program path.
std::string AutostartEntryText(const std::string& programPath);

#endif

}  // namespace melotir
