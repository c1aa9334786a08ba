#include <windows.h>

#include "shell/windows_power_off.h"

namespace melotir {

WindowsPowerOff PowerOffWindows(const ExitWindowsCall& exitWindows) {
    WindowsPowerOff result;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        result.tokenOpened = true;
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid)) {
            // The call succeeds also when the token does not hold the
            // privilege at all; only the last error tells.
            ::SetLastError(ERROR_SUCCESS);
            result.privilegeEnabled =
                ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                ::GetLastError() == ERROR_SUCCESS;
        }
        ::CloseHandle(token);
    }
    // Asked even when the privilege could not be had: the system decides.
    result.requested = exitWindows(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE,
                                   SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_MINOR_OTHER |
                                       SHTDN_REASON_FLAG_PLANNED);
    return result;
}

WindowsPowerOff PowerOffWindows() {
    return PowerOffWindows([](unsigned flags, unsigned long reason) {
        return ::ExitWindowsEx(flags, reason) != FALSE;
    });
}

}  // namespace melotir
