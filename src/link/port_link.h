#pragma once
// Frames on the line: writing, reading answers and reopening a port that
// failed. These run on the transport thread only; they report trouble to the
// window as the error notice LinkFailure (18) unless the thread is stopping.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "common/clock.h"
#include "link/serial_port.h"
#include "link/transport_notices.h"

namespace melotir {

// A stop request that ends every wait at once. The fixed waits run on the
// clock it is given (the program's own; a test's runs the 10 s reconnect and
// the power periods faster).
class StopSignal {
public:
    explicit StopSignal(const Clock& clock = programClock());
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    void request();
    bool requested() const { return stop_.load(); }
    // Waits ms milliseconds of the clock; false when a stop was or is requested.
    bool sleepMs(int ms) const;
    const Clock& clock() const { return clock_; }
    // Signalled at the stop request, for waits on the line.
    WakeHandle wakeHandle() const { return wakeEvent_.handle(); }

private:
    std::atomic<bool> stop_{false};
    const Clock& clock_;
    WakeEvent wakeEvent_;
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
};

// Opens a port by its name; on failure it may say why in `error` (which may be null).
using PortOpener = std::function<PortHandle(const std::string& portName, PortOpenError* error)>;

// The transport's end of the line.
struct PortLink {
    PortHandle* portHandle = nullptr;  // the window's cell, replaced on reconnect
    std::string portName;
    const StopSignal* stop = nullptr;
    TransportNoticeSink* notices = nullptr;
    PortOpener openPort;  // CreateCommPort unless a test puts another opener here
};

// 1 all written, 0 a short write, -1 the write call failed (or no port is open).
int WriteFrame(PortLink& link, const std::uint8_t* buffer, int length);
// Bytes read (0..wanted), ending early at the first byte that does not come
// within 500 ms of the previous one; -1 when a read failed.
int ReadAnswer(PortLink& link, std::uint8_t* buffer, int wanted);
// After an answer that did not come whole in time: reads and throws away
// whatever still comes until the line has been quiet for as long as ReadAnswer
// waits for a byte, so a late answer cannot be taken for the answer to the
// frame sent next. A line that never falls quiet is given up on after
// kDrainLimitMs (the frame then goes again, and its answer is judged as
// usual). 0 when done or stopped; -1 when a read failed.
int DrainLine(PortLink& link);
inline constexpr int kDrainLimitMs = 10000;
// Closes the port and tries to reopen it every 10 s. 0 when it is open again or
// a stop came during a wait; -1 when stopped before a reopening attempt.
int ReconnectPort(PortLink& link);

}  // namespace melotir
