#pragma once
// Switching Windows off: the shutdown privilege enabled in this process's
// token, then ExitWindowsEx asked to shut down and power off, closing running
// programs by force (nobody may be at the machine when its power has gone).
// Windows only; the window's Shutdown on Windows calls it.

#ifdef _WIN32

#include <functional>

namespace melotir {

// The final call, ExitWindowsEx(flags, reason) unless a test stands in for it.
using ExitWindowsCall = std::function<bool(unsigned flags, unsigned long reason)>;

// How far the switch-off came. The program does not act on it (it ends a few
// seconds later whatever the system does); tests read it.
struct WindowsPowerOff {
    bool tokenOpened = false;
    bool privilegeEnabled = false;
    bool requested = false;  // the final call's answer
};

WindowsPowerOff PowerOffWindows(const ExitWindowsCall& exitWindows);

// With the real ExitWindowsEx.
WindowsPowerOff PowerOffWindows();

}  // namespace melotir

#endif
