#pragma once
// The serial line to the controller, behind a small interface so that the
// transport does not care whether a USB adapter, a built-in port or the
// simulator's pseudo-terminal is at the other end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/platform_wake.h"

namespace melotir {

class SerialPort {
public:
    enum class ReadResult { Byte, Timeout, Failed };

    virtual ~SerialPort() = default;
    // Writes the whole block within the write budget (10 ms per byte).
    // Returns the number of bytes written, or -1 when the write call failed.
    virtual int write(const std::uint8_t* data, int length) = 0;
    // Waits at most timeoutMs for one byte. When `wake` is signalled first,
    // the wait ends as a timeout: a stop request ends a read as it ends every
    // other wait.
    virtual ReadResult readByte(std::uint8_t& byte, int timeoutMs, WakeHandle wake = kNoWake) = 0;
    // Discards whatever waits in the input and output queues.
    virtual void purge() = 0;
};

// The open port, or none ("invalid handle"): the cell the window owns and the
// transport replaces on reconnect.
using PortHandle = std::unique_ptr<SerialPort>;

// Why a port could not be opened, for the operator.
struct PortOpenError {
    std::string device;  // the device the port leads to; empty when it leads nowhere
    std::string reason;  // the system's reason in the operator's words
};

// Opens a device path raw, 9600 8N1, no flow control, DTR and RTS inactive,
// for this program alone (see port_lock.h): a device another program or
// another copy of this one has open is refused. Settings the device refuses
// are passed over, as long as it opens. Nothing when it cannot be had; then
// `error`, when given, says why.
PortHandle openSerialDevice(const std::string& devicePath, PortOpenError* error = nullptr);

// Opens a port by the program's port name ("\\.\COM3") or by a device path,
// mapped through the port settings' override section (see port_names.h).
// Nothing when the device cannot be opened, with the reason in `error`.
PortHandle CreateCommPort(const std::string& portName, PortOpenError* error = nullptr);

// Write budget and wait per received byte of the line.
constexpr int kWriteBudgetMsPerByte = 10;
constexpr int kReadWaitMsPerByte = 500;

}  // namespace melotir
