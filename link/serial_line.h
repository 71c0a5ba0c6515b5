// A serial line to one board: exclusive open, purge before each command,
// exact-count receive, deadlines on the monotonic clock. Its owner creates it
// with no port open and destroys it, which closes its port; a program that
// reads several boards gives each a line of its own.
//
// Each operation reports success by its result; nothing here throws. A line
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "evkora232.h"

namespace line_io {
struct Port;
}

class SerialLine {
  public:
    SerialLine();
    ~SerialLine();  // closes the port when open
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Line speed for the next OpenPort: 9600, 14400, 19200 (the start),
    // 38400, 57600 or 115200. Refused while a port is open.
    bool SetBaudRate(std::int32_t rate);

    // How long ReceiveBytes keeps waiting, in milliseconds (100 at the start).
    void SetReceiveTimeout(std::int32_t milliseconds);

    // Opens and configures the port `name` (PortDevicePath says where it is)
    // for exclusive use. A port still open on this line is closed first.
    bool OpenPort(const char* name);

    // Drops DTR, discards both queues and closes the port. Always true.
    bool ClosePort();

    // Frames `length` payload bytes (at most 1024) and writes the Frame.
    bool SendPacket(const std::uint8_t* data, std::uint32_t length);

    // Stores exactly `length` raw reply bytes (at most 1024) into
    // `destination` within the receive deadline, or fails.
    bool ReceiveBytes(std::uint8_t* destination, std::uint32_t length);

    // Why the last OpenPort failed, and why the last SendPacket or
    // ReceiveBytes failed; None after a success.
    PortOpenError LastOpenError() const;
    TransferError LastTransferError() const;
    // errno on Linux, GetLastError() on Windows, behind TransferError::System;
    // 0 otherwise.
    int LastTransferSystemError() const;

  private:
    // The system's port under the line, for the link's per-system code.
    friend const line_io::Port& LinePort(const SerialLine& line);

    struct State;
    std::unique_ptr<State> state_;
};
