// The few things the serial line needs from each system, one file per system
// (serial_posix.cpp, serial_win32.cpp). The line's rules (argument checks,
// purge before a command, deadlines, the exact-count receive) are written
// once over these, in line.cpp. Each primitive works on one Port, a
// SerialLine's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "evkora232.h"
#include "serial_line.h"

namespace line_io {

using Clock = std::chrono::steady_clock;

// How a transfer primitive ended: TransferError::None, or why it did not
// complete, with the system's own code behind TransferError::System.
struct Status {
    TransferError error = TransferError::None;
    int systemError = 0;
};

// An open port's system handle, per system; closed when made.
struct Port;
// A port of its own, closed, and its end (closed by then); per system.
Port* NewPort();
void DisposePort(Port* port);

// The device path for a port name (PortDevicePath), or nothing for a name
// that is refused before anything is opened.
std::optional<std::string> DevicePath(const char* name);

// Opens `path` for exclusive use and configures it: raw 8N1 at `rate`, no
// flow control, DTR and RTS on, both queues empty. On success `port` holds
// it open; on failure nothing stays open.
PortOpenError OpenAndConfigure(Port& port, const std::string& path, std::uint32_t rate);

bool PortIsOpen(const Port& port);

// Drops DTR, discards both queues and closes the open port.
void DropDtrAndClose(Port& port);

// Discards what has arrived and has not been read.
void PurgeInput(Port& port);

// Writes all `length` bytes of `data`, giving up at `deadline`. A system that
// keeps the write deadline on the port itself (set at open from the same
// rule) may leave `deadline` to it.
Status Write(Port& port, const std::uint8_t* data, std::uint32_t length,
             Clock::time_point deadline);

struct ReadResult {
    Status status;
    std::uint32_t count = 0;
};

// Reads what has arrived, at most `capacity` bytes, waiting for the first one
// no later than `waitUntil`; a system may come back sooner. Nothing read yet
// is count 0 with no error.
ReadResult ReadArrived(Port& port, std::uint8_t* into, std::uint32_t capacity,
                       Clock::time_point waitUntil);

}  // namespace line_io

// The port under a line (line.cpp), for the per-system code's own needs.
const line_io::Port& LinePort(const SerialLine& line);
