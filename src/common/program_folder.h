#pragma once
// Where the running program lives, and the name it calls itself by.

#include <string>

namespace melotir {

// The folder of the running program file, ending in '/'.
std::string programFolder();

// The program file's name without its extension ("melotir"): the caption of
// the operator's message boxes.
std::string applicationTitle();

// Joins the program folder and a path written the Windows way ("..\\Pictures"),
// without normalising: "/opt/m/Bin/" + "..\\Pictures" -> "/opt/m/Bin/../Pictures".
std::string programPath(const std::string& folder, const std::string& windowsRelative);

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config; ends in '/'.
std::string userConfigFolder();

}  // namespace melotir
