// The board link: command frames, the one serial port to the evaluation
// board, and the discovery of candidate ports.
//
// Every operation reports success by its result; nothing here throws and
// nothing here talks to the user.
#pragma once

#include <cstdint>
#include <string>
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

// ---- The serial line (the BoardPort) --------------------------------------

// Line speed for the next OpenPort: 9600, 14400, 19200, 38400, 57600 or
// 115200. Refused while a port is open.
bool SetBaudRate(std::int32_t rate);

// How long ReceiveBytes keeps waiting, in milliseconds.
void SetReceiveTimeout(std::int32_t milliseconds);

// Opens and configures the port `name` (a bare device name such as ttyACM0,
// or an absolute path under /dev) for exclusive use.
bool OpenPort(const char* name);

// Drops DTR, discards both queues and closes the port. Always true.
bool ClosePort();

// Frames `length` payload bytes (at most 1024) and writes the Frame.
bool SendPacket(const std::uint8_t* data, std::uint32_t length);

// Stores exactly `length` raw reply bytes (at most 1024) into `destination`
// within the receive deadline, or fails.
bool ReceiveBytes(std::uint8_t* destination, std::uint32_t length);

// Why the last OpenPort failed; PortOpenError::None after a success.
enum class PortOpenError {
    None,
    InvalidName,   // the name was refused before anything was opened
    NotFound,      // no such device
    AccessDenied,  // the user may not open it
    Busy,          // another program holds it
    NotSerial,     // opened, but it is not a serial line or refused its settings
    Other,
};
PortOpenError LastOpenError();

// Why the last SendPacket or ReceiveBytes failed; TransferError::None after
// one of them succeeded.
enum class TransferError {
    None,
    NoPort,       // no port is open
    BadArgument,  // a length over the limit, or no buffer for a non-zero length
    TimedOut,     // not complete within the deadline
    HungUp,       // the line hung up: the device was unplugged or closed its end
    Overrun,      // the reply ran past the requested length
    System,       // the system refused; LastTransferSystemError() tells its code
};
TransferError LastTransferError();
// errno on Linux, GetLastError() on Windows, behind TransferError::System; 0 otherwise.
int LastTransferSystemError();

// ---- Port discovery -------------------------------------------------------

// Names of candidate ports, in the order detection should try them.
using PortNameList = std::vector<std::string>;

// The candidate serial ports of the devices present on this machine.
PortNameList ListComPorts();
