// The service's registry as a test reads it back: whether a key exists, and
// a value of its Parameters key with the type it is stored as.
#pragma once

#include <windows.h>

#include <string>

namespace service_registry {

inline const std::wstring kEventSource =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\ykt7410-read";
inline const std::wstring kParameters =
    L"SYSTEM\\CurrentControlSet\\Services\\ykt7410-read\\Parameters";

inline bool KeyExists(const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct Stored {
    DWORD type = REG_NONE;  // REG_NONE: no such value
    std::wstring text;
    bool operator==(const Stored&) const = default;
};

inline Stored Parameter(const std::wstring& name) {
    Stored stored;
    wchar_t text[1024] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kParameters.c_str(), name.c_str(),
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, &stored.type, text,
                     &size) != ERROR_SUCCESS)
        return {};
    stored.text = text;
    return stored;
}

}  // namespace service_registry
