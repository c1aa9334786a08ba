#pragma once
// Where the running program lives, where it keeps its files, and the name it
// calls itself by.
//
// A run tree (Bin/, Parameters/, Pictures/, DataFiles/ unpacked in one place)
// keeps every file of the program in its own Bin folder. An installed copy
// belongs to the system and is shared by every user, so each user gets a tree
// of their own under the user's data folder, laid out the same way and seeded
// from the installed one. An installed copy is told apart by a mark the
// install rules put into its Bin folder, never by whether the folder can be
// written: root can write anywhere, and "sudo melotir" must not fill the
// system's folders with one operator's settings.

#include <string>

#include "common/platform_system.h"  // userConfigFolder

namespace melotir {

// The file the install rules put beside the installed programs.
inline constexpr const char* kInstalledMarkName = "melotir.installed";

// The folder of the running program file, ending in '/'.
std::string executableFolder();

// The program folder: the folder that holds Gray16.bmp, History.ini, cor.cor,
// the restart file, the password and the conversion log, with the tone
// tables, pictures and SD files beside it in ..\Parameters, ..\Pictures and
// ..\DataFiles. Ends in '/'. For a run tree, the program file's own folder;
// for an installed copy, the Bin folder of the user's tree, seeded first
// (what cannot be seeded is reported on standard error; the start-up checks
// then name the missing file).
std::string programFolder();

// The program folder that belongs to a program file in `executableFolder`;
// seeds the user's tree when that folder is an installed copy's.
std::string programFolderFor(const std::string& executableFolder);

// True when `binFolder` (ending in '/') is the Bin folder of an installed copy.
bool isInstalledCopy(const std::string& binFolder);

// The user's own tree: melotir/ in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share; %LOCALAPPDATA% on Windows).
std::string userProgramTree();

// Copies the seed of an installed tree (Bin/Gray16.bmp, Parameters/,
// Pictures/, DataFiles/) into a user's tree, both ending in '/'. A file is
// copied once: the tree's ".seeded" list records what was, so a file the user
// changed is never overwritten and one the user deleted stays deleted; files a
// newer installed copy brings are copied at the next call. Gray16.bmp, which
// the program cannot start without, comes back whenever it is missing. False,
// with the first failure in `error`, when something could not be copied.
bool seedUserTree(const std::string& installedTree, const std::string& userTree, std::string& error);

// The program file's name without its extension ("melotir"): the caption of
// the operator's message boxes.
std::string applicationTitle();

// Joins the program folder and a path written the Windows way ("..\\Pictures"),
// without normalising: "/opt/m/Bin/" + "..\\Pictures" -> "/opt/m/Bin/../Pictures".
std::string programPath(const std::string& folder, const std::string& windowsRelative);

}  // namespace melotir
