// Port identity on Windows: a COM port is there while the system knows its
// device name (under Wine, while its device file is there too); it has no
// link to follow and no stable name beyond its own.
#include <windows.h>

#include "port_identity.h"
#include "win32_text.h"

namespace {

// Wine keeps a COM port's name (\Device\SerialN) for as long as the prefix
// runs, whether the device file behind it is there or not; its attributes
// tell, which Wine reads without opening the device. Windows takes the name
// away with the device.
bool KeepsNamesOfDevicesGone() {
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

// Wine answers ERROR_BAD_DEV_TYPE for a port whose device file is missing.
bool DeviceGone(const std::wstring& name) {
    if (GetFileAttributesW((L"\\\\.\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_BAD_DEV_TYPE || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_PATH_NOT_FOUND;
}

}  // namespace

PortIdentity IdentifyPort(const std::string& name) {
    std::wstring wide = win32_text::Widen(name);
    if (wide.starts_with(L"\\\\.\\")) wide = wide.substr(4);
    wchar_t target[1024];
    const DWORD length = QueryDosDeviceW(wide.c_str(), target, 1024);
    if (length == 0) return {};
    if (KeepsNamesOfDevicesGone() && DeviceGone(wide)) return {};
    return {true, win32_text::Narrow(target), 0, 0};
}

std::string PortToOpen(const std::string& name) { return name; }
std::string StableName(const std::string&) { return {}; }
std::string UsbSerialNumber(const std::string&) { return {}; }
