#pragma once
// The operator's manual: an HTML page the build makes from docs/manual and
// lays out beside the program (Manual/index.html next to Bin/, in a run tree
// and in an installed copy alike), opened in the system's browser.

#include <QUrl>

#include <functional>
#include <string>

namespace melotir {

// Opens a page; false when it could not be handed to a browser. The
// program's is the desktop's own; tests record what would be opened.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener DesktopUrlOpener();

// The manual's page: beside the program folder (a run tree), else beside the
// running program file (an installed copy, whose program folder is the
// user's own tree). Empty when there is none.
std::string FindManual(const std::string& programFolder, const std::string& executableFolder);

// Where the manual of a program file in `executableFolder` is to be found.
std::string ManualPathBeside(const std::string& binFolder);

// The message when there is no manual, naming where it was looked for.
std::string ManualMissingText(const std::string& expectedPath);
// The message when the browser could not be started for it.
std::string ManualNotOpenedText(const std::string& path);

}  // namespace melotir
