/*
 * Moves bytes between the transport and a serial port, looking the port up in the shared
 * PortHandle cell on each call because ReconnectPort replaces it. An empty cell counts as a failed
 * write or read. StopSignal cuts the sleeps short, and once it is set failures are no longer
 * reported.
 */
#include "link/port_link.h"

#include <chrono>

namespace melotir {
namespace {

void reportLinkFailure(PortLink& link) {
    if (link.stop->requested() || !link.notices) return;
    link.notices->postNotice(notice::Trouble{TransportError::LinkFailure});
}

}  // namespace

StopSignal::StopSignal(const Clock& clock) : clock_(clock) {}

StopSignal::~StopSignal() = default;

void StopSignal::request() {
    {
        // The flag changes under the mutex that sleepMs holds while testing it; otherwise a
        // request falling between that test and the wait would notify nobody, and the sleep would
        // run its full time.
        std::lock_guard lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    wakeEvent_.signal();
}

bool StopSignal::sleepMs(int ms) const {
    if (ms <= 0) return !stop_.load();
    std::unique_lock lock(mutex_);
    clock_.waitUntil(lock, wake_, clock_.nowMs() + ms, [this] { return stop_.load(); });
    return !stop_.load();
}

int WriteFrame(PortLink& link, const std::uint8_t* buffer, int length) {
    SerialPort* port = link.portHandle->get();
    const int written = port ? port->write(buffer, length) : -1;
    if (written < 0) {
        reportLinkFailure(link);
        return -1;
    }
    if (written < length) {
        reportLinkFailure(link);
        return 0;
    }
    return 1;
}

int ReadAnswer(PortLink& link, std::uint8_t* buffer, int wanted) {
    SerialPort* port = link.portHandle->get();
    if (!port) {
        reportLinkFailure(link);
        return -1;
    }
    int count = 0;
    while (count < wanted) {
        switch (port->readByte(buffer[count], kReadWaitMsPerByte, link.stop->wakeHandle())) {
            case SerialPort::ReadResult::Byte:
                ++count;
                break;
            case SerialPort::ReadResult::Timeout:
                // Running out of time posts no notice; the caller sees it only as fewer bytes than
                // wanted.
                return count;
            case SerialPort::ReadResult::Failed:
                reportLinkFailure(link);
                return -1;
        }
    }
    return count;
}

int DrainLine(PortLink& link) {
    SerialPort* port = link.portHandle->get();
    if (!port) {
        reportLinkFailure(link);
        return -1;
    }
    // This limit runs on real time, not on the stop signal's clock, which may go faster.
    const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDrainLimitMs);
    std::uint8_t discarded = 0;
    while (!link.stop->requested() && std::chrono::steady_clock::now() < giveUpAt) {
        switch (port->readByte(discarded, kReadWaitMsPerByte, link.stop->wakeHandle())) {
            case SerialPort::ReadResult::Byte:
                break;
            case SerialPort::ReadResult::Timeout:
                return 0;
            case SerialPort::ReadResult::Failed:
                reportLinkFailure(link);
                return -1;
        }
    }
    return 0;
}

int ReconnectPort(PortLink& link) {
    while (!link.stop->requested()) {
        link.portHandle->reset();
        // 100 waits of 100 ms make the 10 s before each attempt. A stop in here returns 0 with the
        // port still closed, so 0 alone does not prove that a port is open.
        for (int step = 0; step < 100; ++step) {
            if (link.stop->requested()) return 0;
            if (!link.stop->sleepMs(100)) return 0;
        }
        *link.portHandle = link.openPort ? link.openPort(link.portName, nullptr) : CreateCommPort(link.portName);
        if (*link.portHandle) return 0;
    }
    return -1;
}

}  // namespace melotir
