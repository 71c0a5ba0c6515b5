// Port discovery on Windows: the COM ports of the present devices of the
// "Ports" setup class, read from each device's hardware registry key.
#include <windows.h>
// after windows.h, which it builds on
#include <setupapi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "evkora232.h"

namespace {

constexpr int kLowestPortNumber = 1;
constexpr int kHighestPortNumber = 256;
// 24 characters and the terminating zero; a longer value fails to read.
constexpr DWORD kNameBufferSize = 25;

// The device's "portname" value, or false when the key or the value cannot
// be read.
bool ReadPortName(HDEVINFO devices, SP_DEVINFO_DATA* device, std::string* name) {
    // The device's hardware key ("Device Parameters"), opened for reading
    // only; this is the key the configuration manager's CM_REGISTRY_HARDWARE
    // names, and it can be queried under Wine as well.
    const HKEY key =
        SetupDiOpenDevRegKey(devices, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
    if (key == INVALID_HANDLE_VALUE) return false;

    char buffer[kNameBufferSize] = {};
    DWORD size = kNameBufferSize;
    // Any value type is taken as it stands.
    const LONG result =
        RegQueryValueExA(key, "portname", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) return false;

    name->assign(buffer, strnlen(buffer, size));
    return true;
}

// "com" in any letter case, then a number 1..256 read as atol reads it.
bool IsComPortName(const std::string& name) {
    if (name.size() < 3 || _strnicmp(name.c_str(), "com", 3) != 0) return false;
    const long number = std::atol(name.c_str() + 3);
    return number >= kLowestPortNumber && number <= kHighestPortNumber;
}

}  // namespace

// Every present device is looked at: one whose name cannot be read, or whose
// number is out of range, is left out without hiding the devices after it.
// The list has no fixed capacity.
PortNameList ListComPorts() {
    PortNameList names;

    DWORD guidCount = 0;
    SetupDiClassGuidsFromNameA("Ports", nullptr, 0, &guidCount);
    if (guidCount == 0) return names;
    std::vector<GUID> guids(guidCount);
    if (!SetupDiClassGuidsFromNameA("Ports", guids.data(), guidCount, &guidCount)) return names;

    const HDEVINFO devices = SetupDiGetClassDevsA(&guids[0], nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return names;

    for (DWORD index = 0;; ++index) {
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (!SetupDiEnumDeviceInfo(devices, index, &device)) break;

        std::string name;
        if (!ReadPortName(devices, &device, &name)) continue;
        if (IsComPortName(name)) names.push_back(name);
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}

std::string PortDevicePath(std::string_view name) { return "\\\\.\\" + std::string(name); }
