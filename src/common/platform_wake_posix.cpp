/*
 * Wraps an eventfd whose counter starts at zero; signal adds one and nothing here reads it back,
 * so poll() keeps finding it readable.
 */
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "common/platform_wake.h"

namespace melotir {

WakeEvent::WakeEvent() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (handle_ >= 0) ::close(handle_);
}

void WakeEvent::signal() {
    if (handle_ < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(handle_, &one, sizeof one);
}

}  // namespace melotir
