// Switching Windows off, up to the final call: a recorder stands in for
// ExitWindowsEx, so that nothing here can switch the computer off.
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "shell/windows_power_off.h"

namespace melotir::test {
namespace {

// Whether this process's token has the shutdown privilege enabled now.
bool shutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    BOOL held = FALSE;
    const bool ok = ::LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &set.Privilege[0].Luid) &&
                    ::PrivilegeCheck(token, &set, &held);
    ::CloseHandle(token);
    return ok && held;
}

struct Call {
    unsigned flags;
    unsigned long reason;
    bool privilegeEnabledThen;
};

TEST(WindowsPowerOff, EnablesTheShutdownPrivilegeThenAsksToPowerOffByForce) {
    std::vector<Call> calls;
    const WindowsPowerOff result = PowerOffWindows([&](unsigned flags, unsigned long reason) {
        calls.push_back({flags, reason, shutdownPrivilegeEnabled()});
        return true;
    });
    EXPECT_TRUE(result.tokenOpened);
    EXPECT_TRUE(result.privilegeEnabled);
    EXPECT_TRUE(result.requested);
    ASSERT_EQ(calls.size(), 1u);
    // Shut down and power off (not log off, not restart), and running
    // programs may not hold the switch-off up.
    EXPECT_EQ(calls[0].flags, static_cast<unsigned>(EWX_SHUTDOWN | EWX_POWEROFF | EWX_FORCE));
    EXPECT_EQ(calls[0].flags & EWX_REBOOT, 0u);
    EXPECT_NE(calls[0].reason & SHTDN_REASON_FLAG_PLANNED, 0u);
    EXPECT_TRUE(calls[0].privilegeEnabledThen) << "the privilege must be on before the request";
}

}  // namespace
}  // namespace melotir::test
