// Port identity on Windows: a COM port is there while the system knows its
// device name; it has no link to follow and no stable name beyond its own.
#include <windows.h>

#include "port_identity.h"
#include "win32_text.h"

PortIdentity IdentifyPort(const std::string& name) {
    std::wstring wide = win32_text::Widen(name);
    if (wide.starts_with(L"\\\\.\\")) wide = wide.substr(4);
    wchar_t target[1024];
    const DWORD length = QueryDosDeviceW(wide.c_str(), target, 1024);
    if (length == 0) return {};
    return {true, win32_text::Narrow(target), 0, 0};
}

std::string PortToOpen(const std::string& name) { return name; }
std::string StableName(const std::string&) { return {}; }
std::string UsbSerialNumber(const std::string&) { return {}; }
