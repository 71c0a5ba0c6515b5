// The service's Parameters key: its settings, the URL reservation it made
// and whether the installer registered it. Settings are written as plain
// strings (REG_SZ) and read as they are stored, never expanded, so that a
// pattern's `%` pairs reach the service as given.
#include "service_win32.h"
// After service_win32.h, which brings windows.h in the right order.
#include <shlobj.h>

#include "win32_text.h"

namespace cli::service {

namespace {

using win32_text::Narrow;
using win32_text::Widen;

// The byte count includes the terminating null, which REG_SZ data should carry: "ab" is written as
// (2 + 1) * 2 = 6 bytes.
LSTATUS SetString(HKEY key, const std::wstring& name, const std::wstring& value) {
    return RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// A string value as stored; RegQueryValueExW expands nothing.
std::optional<std::wstring> StoredString(HKEY key, const std::wstring& name) {
    // Two queries: the first gets the type and the size in bytes, the second the data. A missing
    // value, or one that is not a string, gives nullopt, which is distinct from a stored empty
    // string.
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // One character more than the stored size, which also covers an odd byte count. For "ab"
    // stored with its null, 6 bytes give a buffer of 4 characters; the second query sets size back
    // to 6, the resize leaves 3, and dropping the null leaves 2.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    // The stored size may or may not count a terminating null.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

std::optional<std::wstring> ParameterString(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::wstring> value = StoredString(key, name);
    RegCloseKey(key);
    return value;
}

}  // namespace

std::wstring ProgramDataFolder() {
    PWSTR path = nullptr;
    std::wstring folder = L"C:\\ProgramData";
    // The path is copied into folder before its buffer is freed; on failure the default above
    // stays, and CoTaskMemFree accepts null.
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder + L"\\" + kName;
}

// Without the key the result is empty, and a setting with no string value is left out of it. The
// caller cannot tell a key that failed to open from one with no settings.
ServiceSettings ReadSettings() {
    ServiceSettings settings;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return settings;
    for (const auto& setting : kServiceSettings)
        if (const auto value = StoredString(key, Widen(setting.name)))
            settings[setting.name] = Narrow(*value);
    RegCloseKey(key);
    return settings;
}

bool WriteSettings(const ServiceSettings& settings, std::string& why) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    // Every known setting is written, an empty string for one not given, so that no value from an
    // earlier installation survives.
    for (const auto& setting : kServiceSettings) {
        // Also catches a failed RegCreateKeyExW, before the null key is used. Settings written
        // before a failure stay.
        if (status != ERROR_SUCCESS) break;
        const auto given = settings.find(setting.name);
        status = SetString(key, Widen(setting.name),
                           given == settings.end() ? std::wstring{} : Widen(given->second));
    }
    if (key) RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        why = "cannot write the service's settings: " +
              win32_text::SystemErrorText(static_cast<DWORD>(status));
        return false;
    }
    return true;
}

// Only the presence of a string value counts, not its text.
bool InstalledByInstaller() { return ParameterString(kInstalledByValue).has_value(); }

void KeepReservation(const std::wstring& url) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    SetString(key, L"UrlReservation", url);
    RegCloseKey(key);
}

// Empty when no reservation is recorded or the key cannot be read.
std::wstring KeptReservation() { return ParameterString(L"UrlReservation").value_or(L""); }

void ForgetReservation() {
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), L"UrlReservation");
}

}  // namespace cli::service
