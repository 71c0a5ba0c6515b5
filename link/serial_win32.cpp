// The serial line on the Windows serial-port interface: one synchronous
// (non-overlapped) handle, the BoardPort, through which all traffic with the
// evaluation board passes.
#include "serial_win32.h"

#include <windows.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "evkora232.h"
#include "line.h"

namespace {

constexpr DWORD kQueueSize = 4096;
constexpr DWORD kAllPurgeFlags = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;
constexpr DWORD kTotalTimeoutConstantMs = 10;
constexpr std::uint32_t kTimeoutBaseRate = 19200;

static_assert(sizeof(DCB) == 28, "the line settings record is 28 bytes on every Windows");

struct BoardPort {
    HANDLE handle = INVALID_HANDLE_VALUE;
    std::uint32_t baudRate = 19200;
    std::chrono::milliseconds receiveDeadline{100};
    // Kept with the port: a GetCommState that fails leaves the settings of
    // the port opened last in place.
    DCB lineSettings{};
};

BoardPort boardPort;
PortOpenError lastOpenError = PortOpenError::None;

bool PortIsOpen() { return boardPort.handle != INVALID_HANDLE_VALUE; }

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

}  // namespace

bool SetBaudRate(std::int32_t rate) {
    if (PortIsOpen() || !IsSupportedRate(rate)) return false;
    boardPort.baudRate = static_cast<std::uint32_t>(rate);
    return true;
}

void SetReceiveTimeout(std::int32_t milliseconds) {
    boardPort.receiveDeadline = std::chrono::milliseconds{milliseconds};
}

bool OpenPort(const char* name) {
    char path[256];
    if (name == nullptr) {
        lastOpenError = PortOpenError::InvalidName;
        return false;
    }
    const int pathLength = std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    if (pathLength < 0 || static_cast<std::size_t>(pathLength) >= sizeof path) {
        lastOpenError = PortOpenError::InvalidName;
        return false;
    }

    // Callers close a port before opening the next; one still open is
    // released rather than left without an owner, holding its port.
    ClosePort();
    const HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        lastOpenError = OpenErrorFrom(GetLastError());
        return false;
    }

    SetupComm(handle, kQueueSize, kQueueSize);
    PurgeComm(handle, kAllPurgeFlags);

    const DWORD multiplier = kTimeoutBaseRate / boardPort.baudRate;
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = multiplier;
    timeouts.ReadTotalTimeoutConstant = kTotalTimeoutConstantMs;
    timeouts.WriteTotalTimeoutMultiplier = multiplier;
    timeouts.WriteTotalTimeoutConstant = kTotalTimeoutConstantMs;
    SetCommTimeouts(handle, &timeouts);

    DCB& dcb = boardPort.lineSettings;
    dcb.DCBlength = sizeof(DCB);
    GetCommState(handle, &dcb);
    dcb.BaudRate = boardPort.baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fBinary = TRUE;
    // Parity checking on while the line carries no parity bit: this is what
    // the board has always been driven with.
    dcb.fParity = TRUE;

    if (!SetCommState(handle, &dcb)) {
        CloseHandle(handle);
        lastOpenError = PortOpenError::NotSerial;
        return false;
    }
    boardPort.handle = handle;
    lastOpenError = PortOpenError::None;
    return true;
}

bool ClosePort() {
    if (!PortIsOpen()) return true;
    EscapeCommFunction(boardPort.handle, CLRDTR);
    PurgeComm(boardPort.handle, kAllPurgeFlags);
    CloseHandle(boardPort.handle);
    boardPort.handle = INVALID_HANDLE_VALUE;
    return true;
}

bool SendPacket(const std::uint8_t* data, std::uint32_t length) {
    if (length > kMaxPayload) return false;
    if (length != 0 && data == nullptr) return false;
    if (length == 0) return true;

    std::array<std::uint8_t, EV_KORA_232_MAX_BUF_SIZE_POST> frame;
    const std::uint32_t frameLength = BuildFrame(data, length, frame);

    if (!PortIsOpen()) return false;

    // A reply that came after an earlier receive gave up must not be taken
    // for the answer to this command.
    PurgeComm(boardPort.handle, PURGE_RXCLEAR);

    DWORD written = 0;
    if (!WriteFile(boardPort.handle, frame.data(), frameLength, &written, nullptr)) return false;
    return written == frameLength;
}

bool ReceiveBytes(std::uint8_t* destination, std::uint32_t length) {
    if (length > kMaxPayload) return false;
    if (length != 0 && destination == nullptr) return false;
    if (!PortIsOpen()) return false;
    if (length == 0) return true;

    // A monotonic clock: a wall clock that is set while we wait would stretch
    // or cut the deadline.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::uint8_t scratch[kMaxPayload];
    std::uint32_t received = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(boardPort.handle, scratch, length, &got, nullptr)) return false;
        // A reply that runs past the requested count is not this reply.
        if (received + got > length) return false;
        std::memcpy(destination + received, scratch, got);
        received += got;
        if (got > 0 && received == length) return true;

        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (elapsed > boardPort.receiveDeadline) return false;
    }
}

PortOpenError LastOpenError() { return lastOpenError; }

HANDLE BoardPortHandle() { return boardPort.handle; }
