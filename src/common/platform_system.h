#pragma once
// What the system says about the running program and its user, where Linux
// and Windows say it differently.

#include <ctime>
#include <string>

namespace melotir {

// The full path of the running program file; empty when the system does not tell.
std::string executablePath();

// The user's configuration folder, ending in '/': $XDG_CONFIG_HOME, else
// ~/.config on Linux; %APPDATA% on Windows.
std::string userConfigFolder();

// The folder under which the user's own copy of the program's files lives,
// ending in '/': $XDG_DATA_HOME, else ~/.local/share on Linux; %LOCALAPPDATA%
// on Windows.
std::string userDataFolder();

// The computer's name on the network (its host name); empty when the system does not tell.
std::string computerName();

// The local time of `time`, thread-safe.
std::tm localTime(std::time_t time);

}  // namespace melotir
