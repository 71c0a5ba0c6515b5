// Windows only: the handle of a line's open port, so that tests can read back
// the settings and timeouts the port was given. INVALID_HANDLE_VALUE while no
// port is open.
#pragma once

#include <windows.h>

#include <cstdint>

#include "serial_line.h"

HANDLE PortHandle(const SerialLine& line);

// The line settings OpenPort gives a port at `rate`, built from nothing but
// what the board relies on (8 data bits, no parity bit, one stop bit, no flow
// control, DTR and RTS on, binary mode); every other switch is off, whatever
// the driver held before.
DCB BoardLineSettings(std::uint32_t rate);
