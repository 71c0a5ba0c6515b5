// What the Windows service's installing and its running both name: the
// service, its registry keys and the system's words for an error. The
// parts themselves are service_install_win32.h and service_run_win32.h.
#pragma once

// Before windows.h, as the HTTP Server API's header needs it.
#include <winsock2.h>
// After winsock2.h.
#include <windows.h>

#include <optional>
#include <string>

#include "service.h"

namespace cli::service {

inline const std::wstring kName = L"ykt7410-read";
inline const std::wstring kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + kName;
// Where the service's own settings are kept, beside the manager's.
inline const std::wstring kParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\" + kName + L"\\Parameters";

// Present in the Parameters key when the installer registered the service
// (packaging/windows): the program then changes only its settings.
inline const std::wstring kInstalledByValue = L"InstalledBy";

// The folder the service's files go into: %ProgramData%\ykt7410-read.
std::wstring ProgramDataFolder();

// The settings in the Parameters key as stored (service_settings_win32.cpp),
// and every setting written, those not given empty.
ServiceSettings ReadSettings();
bool WriteSettings(const ServiceSettings& settings, std::string& why);
bool InstalledByInstaller();

// The URL reserved for the service account, kept to be given back.
void KeepReservation(const std::wstring& url);
std::wstring KeptReservation();
void ForgetReservation();

}  // namespace cli::service
