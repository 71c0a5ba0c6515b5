// The board link: command frames, what a serial line to the evaluation board
// reports, and the discovery of candidate ports.
//
// Every operation reports success by its result; nothing here throws and
// nothing here talks to the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Command frames -------------------------------------------------------

// Size of the work buffer in which a Frame is built.
inline constexpr std::uint32_t EV_KORA_232_MAX_BUF_SIZE_POST = 4096;

// Rewrites the payload at the start of `buffer` (`*nBytes` bytes) into the
// frame body: length high, length low, payload, checksum. `*nBytes` grows by 3.
// Stops the program on a count of 0 or above 4093 (the body would not fit the
// work buffer).
void AddHeaderAndChecksum(std::uint8_t* buffer, std::uint32_t* nBytes);

// Rewrites the body in `buffer` into the whole Frame: start byte 0xAA and the
// escaped body. `*nBytes` becomes the Frame's length. Stops the program on a
// count of 0 or above 2047 (a body whose every byte is escaped would not fit).
void EscapeAndMark(std::uint8_t* buffer, std::uint32_t* nBytes);

// ---- The serial line ------------------------------------------------------

// A line to one board is a SerialLine (serial_line.h), which its owner
// creates and destroys; these are what its operations report.

// Why a line's last OpenPort failed; PortOpenError::None after a success.
enum class PortOpenError {
    None,
    InvalidName,   // the name was refused before anything was opened
    NotFound,      // no such device
    AccessDenied,  // the user may not open it
    Busy,          // another program holds it
    NotSerial,     // opened, but it is not a serial line or refused its settings
    Other,
};

// Why a line's last SendPacket or ReceiveBytes failed; TransferError::None
// after one of them succeeded.
enum class TransferError {
    None,
    NoPort,       // no port is open
    BadArgument,  // a length over the limit, or no buffer for a non-zero length
    TimedOut,     // not complete within the deadline
    HungUp,       // the line hung up: the device was unplugged or closed its end
    Overrun,      // the reply ran past the requested length
    System,       // the system refused; the line's LastTransferSystemError() tells its code
};

// ---- Port discovery -------------------------------------------------------

// Names of candidate ports, in the order detection should try them.
using PortNameList = std::vector<std::string>;

// The candidate serial ports of the devices present on this machine.
PortNameList ListComPorts();

// The device a port name stands for: the one rule by which a port is opened,
// asked about (port_identity.h) and, on Linux, named to the user. Linux: a
// bare name (no slash) is a device in /dev (ttyACM0 is /dev/ttyACM0); a name
// with a slash is a path as given, relative to the current folder unless it
// starts with one. Windows: the name in the device namespace (COM3 is
// \\.\COM3).
std::string PortDevicePath(std::string_view name);
