// The serial line's primitives on the Windows serial-port interface: a line's
// port as one synchronous (non-overlapped) handle, whose own timeouts bound
// every read and write.
#include "serial_win32.h"

#include <windows.h>

#include <optional>
#include <string>

#include "evkora232.h"
#include "line.h"
#include "line_io.h"
#include "win32_text.h"

namespace {

using line_io::Status;

constexpr DWORD kQueueSize = 4096;
constexpr std::size_t kMaxPathLength = 256;
constexpr DWORD kAllPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

static_assert(sizeof(DCB) == 28, "the line settings record is 28 bytes on every Windows");

// A COM port that another program holds answers ERROR_ACCESS_DENIED, exactly
// like one the user may not open, so both are reported as AccessDenied; only
// drivers that say ERROR_SHARING_VIOLATION or ERROR_BUSY are reported Busy.
PortOpenError OpenErrorFrom(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_UNIT:
        case ERROR_DEV_NOT_EXIST:
            return PortOpenError::NotFound;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
            return PortOpenError::InvalidName;
        case ERROR_ACCESS_DENIED:
            return PortOpenError::AccessDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortOpenError::Busy;
        default:
            return PortOpenError::Other;
    }
}

// A failed ReadFile or WriteFile. A USB serial device that is unplugged while
// its port is open answers with one of these (Wine says ERROR_NOT_READY for a
// line whose other end has closed); anything else is the system's.
Status FromLastError() {
    const DWORD error = GetLastError();
    switch (error) {
        case ERROR_NOT_READY:
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEV_NOT_EXIST:
        case ERROR_DEVICE_REMOVED:
            return {TransferError::HungUp, 0};
        default:
            return {TransferError::System, static_cast<int>(error)};
    }
}

}  // namespace

namespace line_io {

struct Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

Port* NewPort() { return new Port; }

void DisposePort(Port* port) { delete port; }

std::optional<std::string> DevicePath(const char* name) {
    if (name == nullptr) return std::nullopt;
    std::string path = PortDevicePath(name);
    // A longer device path is refused before anything is opened.
    if (path.size() >= kMaxPathLength) return std::nullopt;
    return path;
}

PortOpenError OpenAndConfigure(Port& boardPort, const std::string& path, std::uint32_t rate) {
    // The name as UTF-8 through the wide interface, so any port name opens;
    // a name that is no UTF-8 is read in the ANSI code page, as before.
    const std::wstring widePath = win32_text::Widen(path, /*ansiFallback=*/true);
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return OpenErrorFrom(GetLastError());

    SetupComm(handle, kQueueSize, kQueueSize);
    PurgeComm(handle, kAllPurgeFlags);

    // Each ReadFile returns after at most multiplier x requested bytes + 10 ms
    // with what has arrived, and each WriteFile gives up after the same rule.
    const DWORD multiplier = TimeoutMultiplier(rate);
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = kTimeoutConstantMs;
    timeouts.WriteTotalTimeoutMultiplier = multiplier;
    timeouts.WriteTotalTimeoutConstant = kTimeoutConstantMs;
    // Without them a read could wait forever for bytes that never come.
    if (!SetCommTimeouts(handle, &timeouts)) {
        CloseHandle(handle);
        return PortOpenError::NotSerial;
    }

    // Nothing is taken over from the driver: a program before us may have
    // left null stripping, abort on error or DSR sensitivity switched on.
    DCB dcb = BoardLineSettings(rate);
    if (!SetCommState(handle, &dcb)) {
        CloseHandle(handle);
        return PortOpenError::NotSerial;
    }
    boardPort.handle = handle;
    return PortOpenError::None;
}

bool PortIsOpen(const Port& boardPort) { return boardPort.handle != INVALID_HANDLE_VALUE; }

void DropDtrAndClose(Port& boardPort) {
    EscapeCommFunction(boardPort.handle, CLRDTR);
    PurgeComm(boardPort.handle, kAllPurgeFlags);
    CloseHandle(boardPort.handle);
    boardPort.handle = INVALID_HANDLE_VALUE;
}

void PurgeInput(Port& boardPort) { PurgeComm(boardPort.handle, PURGE_RXCLEAR); }

// The port's own write timeouts, set at open from the same rule, keep the
// deadline: WriteFile returns with a short count when it passes.
Status Write(Port& boardPort, const std::uint8_t* data, std::uint32_t length, Clock::time_point) {
    DWORD written = 0;
    if (!WriteFile(boardPort.handle, data, length, &written, nullptr)) return FromLastError();
    if (written != length) return {TransferError::TimedOut, 0};
    return {};
}

// ReadFile, ended by the port's own total timeout (multiplier x requested
// bytes + 10 ms) rather than by `waitUntil`; the receive loop looks at its
// deadline after each read.
ReadResult ReadArrived(Port& boardPort, std::uint8_t* into, std::uint32_t capacity,
                       Clock::time_point) {
    DWORD got = 0;
    if (!ReadFile(boardPort.handle, into, capacity, &got, nullptr)) return {FromLastError()};
    return {{}, static_cast<std::uint32_t>(got)};
}

}  // namespace line_io

HANDLE PortHandle(const SerialLine& line) { return LinePort(line).handle; }

DCB BoardLineSettings(std::uint32_t rate) {
    DCB dcb{};  // every member not named here is off or zero
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    // Parity checking on while the line carries no parity bit: this is what
    // the board has always been driven with.
    dcb.fParity = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    // Unused without software flow control, but SetCommState refuses equal
    // XON and XOFF characters: the usual DC1 and DC3, and limits within the
    // queues set at open.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    dcb.XonLim = kQueueSize / 4;
    dcb.XoffLim = kQueueSize / 4;
    return dcb;
}
