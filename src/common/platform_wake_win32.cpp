/*
 * Wraps an unnamed manual-reset event, created unsignalled; once set, it releases every wait on
 * it.
 */
#include <windows.h>

#include "common/platform_wake.h"

namespace melotir {

WakeEvent::WakeEvent() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

WakeEvent::~WakeEvent() {
    if (handle_) ::CloseHandle(handle_);
}

void WakeEvent::signal() {
    if (handle_) ::SetEvent(handle_);
}

}  // namespace melotir
