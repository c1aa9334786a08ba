// The serial line on Windows: a COM device opened for overlapped I/O, so that
// a read waits on the line and on the stop event at once.

#include <windows.h>

#include <chrono>
#include <string>

#include "common/clock.h"
#include "common/platform_text.h"
#include "link/serial_port.h"

namespace melotir {
namespace {

class Win32SerialPort final : public SerialPort {
public:
    explicit Win32SerialPort(HANDLE port)
        : port_(port),
          readEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Win32SerialPort() override {
        ::CancelIoEx(port_, nullptr);
        ::CloseHandle(port_);
        if (readEvent_) ::CloseHandle(readEvent_);
        if (writeEvent_) ::CloseHandle(writeEvent_);
    }
    Win32SerialPort(const Win32SerialPort&) = delete;
    Win32SerialPort& operator=(const Win32SerialPort&) = delete;

    bool ready() const { return readEvent_ && writeEvent_; }

    int write(const std::uint8_t* data, int length) override {
        if (length <= 0) return 0;
        OVERLAPPED request{};
        request.hEvent = writeEvent_;
        ::ResetEvent(writeEvent_);
        DWORD written = 0;
        if (!::WriteFile(port_, data, static_cast<DWORD>(length), &written, &request)) {
            if (::GetLastError() != ERROR_IO_PENDING) return -1;
            const DWORD budget = static_cast<DWORD>(kWriteBudgetMsPerByte) * static_cast<DWORD>(length);
            if (::WaitForSingleObject(writeEvent_, budget) != WAIT_OBJECT_0) ::CancelIoEx(port_, &request);
            if (!::GetOverlappedResult(port_, &request, &written, TRUE)) {
                // Cut short by the budget: what went out counts, as a short write.
                if (::GetLastError() != ERROR_OPERATION_ABORTED) return -1;
            }
        }
        return static_cast<int>(written);
    }

    ReadResult readByte(std::uint8_t& byte, int timeoutMs, WakeHandle wake) override {
        const std::int64_t deadline = steadyMs() + timeoutMs;
        for (;;) {
            OVERLAPPED request{};
            request.hEvent = readEvent_;
            ::ResetEvent(readEvent_);
            DWORD got = 0;
            if (::ReadFile(port_, &byte, 1, &got, &request)) {
                if (got == 1) return ReadResult::Byte;
            } else {
                if (::GetLastError() != ERROR_IO_PENDING) return ReadResult::Failed;
                const std::int64_t left = deadline - steadyMs();
                const HANDLE waits[2] = {readEvent_, wake};
                const DWORD woken = ::WaitForMultipleObjects(wake ? 2 : 1, waits, FALSE,
                                                             left > 0 ? static_cast<DWORD>(left) : 0);
                if (woken != WAIT_OBJECT_0) ::CancelIoEx(port_, &request);
                // After a cancel the read may still have completed with its
                // byte: the byte is kept either way.
                if (::GetOverlappedResult(port_, &request, &got, TRUE)) {
                    if (got == 1) return ReadResult::Byte;
                } else if (::GetLastError() != ERROR_OPERATION_ABORTED) {
                    return ReadResult::Failed;
                }
                if (woken == WAIT_FAILED) return ReadResult::Failed;
                if (woken != WAIT_OBJECT_0) return ReadResult::Timeout;
            }
            // A read that completed empty: the line's own timeout, not ours.
            if (deadline - steadyMs() <= 0) return ReadResult::Timeout;
        }
    }

    void purge() override { ::PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT); }

private:
    HANDLE port_;
    HANDLE readEvent_;
    HANDLE writeEvent_;
};

std::string reasonOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return "такого устройства нет";
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            // A COM device is opened by one program at a time; Windows says so as "access denied".
            return "устройство занято другой программой";
        default:
            return "ошибка Windows " + std::to_string(error);
    }
}

PortHandle refuse(PortOpenError* error, const std::string& device, std::string reason) {
    if (error) *error = {device, std::move(reason)};
    return nullptr;
}

}  // namespace

PortHandle openSerialDevice(const std::string& devicePath, PortOpenError* error) {
    if (devicePath.empty()) return refuse(error, devicePath, "имя порта не ведёт ни к одному устройству");
    // No sharing: the line is this program's alone while it is open.
    const HANDLE port = ::CreateFileW(wideFromUtf8(devicePath).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) return refuse(error, devicePath, reasonOf(::GetLastError()));
    DCB settings{};
    settings.DCBlength = sizeof settings;
    if (::GetFileType(port) != FILE_TYPE_CHAR || !::GetCommState(port, &settings)) {
        // Only a COM device is a serial line; a file given as the port would swallow the job.
        ::CloseHandle(port);
        return refuse(error, devicePath, "это не последовательный порт");
    }
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 8;
    settings.Parity = NOPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fBinary = TRUE;
    settings.fParity = FALSE;
    settings.fOutxCtsFlow = FALSE;
    settings.fOutxDsrFlow = FALSE;
    settings.fDsrSensitivity = FALSE;
    settings.fOutX = FALSE;
    settings.fInX = FALSE;
    settings.fNull = FALSE;
    settings.fAbortOnError = FALSE;
    // DTR and RTS held inactive.
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    // Settings the device refuses are passed over, as long as it opens.
    ::SetCommState(port, &settings);
    ::EscapeCommFunction(port, CLRDTR);
    ::EscapeCommFunction(port, CLRRTS);
    // A read waits for its byte (the wait is ours to end); a write may take
    // its budget per byte.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutMultiplier = kWriteBudgetMsPerByte;
    ::SetCommTimeouts(port, &timeouts);
    ::SetupComm(port, 4096, 4096);
    ::PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    auto opened = std::make_unique<Win32SerialPort>(port);
    if (!opened->ready()) return refuse(error, devicePath, reasonOf(::GetLastError()));
    return opened;
}

}  // namespace melotir
