// What the system tells of a port by its name, PortDevicePath's device:
// whether it is there and which device it is, the name to open, a stable
// name and the USB serial number. Nothing here opens the port. One file per
// system (port_identity_posix.cpp, port_identity_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

struct PortIdentity {
    bool present = false;
    // The device it stands for (a symbolic link followed), and the system's
    // numbers for it; a change means the port went and came back.
    std::string device;
    std::uint64_t node = 0, inode = 0;
    bool operator==(const PortIdentity&) const = default;
};
PortIdentity IdentifyPort(const std::string& name);

// The name to open: a symbolic link followed to its device; the name itself
// otherwise.
std::string PortToOpen(const std::string& name);

// A stable name for a port (its /dev/serial/by-id link), or empty.
std::string StableName(const std::string& name);

// The USB serial number of the device behind a port, or empty.
std::string UsbSerialNumber(const std::string& name);
