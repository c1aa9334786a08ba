#pragma once
// A handle that a wait on the serial line watches beside the line itself, so
// that a stop request ends the wait at once: an event descriptor on Linux
// (readable once signalled, for poll()), a manual-reset event object on
// Windows (for WaitForMultipleObjects).

namespace melotir {

#ifdef _WIN32
using WakeHandle = void*;  // a HANDLE
inline const WakeHandle kNoWake = nullptr;
#else
using WakeHandle = int;  // a descriptor
inline constexpr WakeHandle kNoWake = -1;
#endif

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // Signals the event; it stays signalled.
    void signal();
    // kNoWake when the system gave no event (waits then end only by time).
    WakeHandle handle() const { return handle_; }

private:
    WakeHandle handle_ = kNoWake;
};

}  // namespace melotir
