// Installing and removing the Windows service: its registration with the
// service manager, its log folder and the rights on it, its Event Log
// source and its URL reservation, through system calls a test may replace.
#pragma once

#include "service_win32.h"
// After service_win32.h, which brings windows.h in the right order.
#include <functional>
#include <string>

#include "options.h"
#include "run.h"

namespace cli::service {

// The system calls that install and remove the service, for a test to
// replace: the service manager's opening, and the URL reservation.
struct System {
    std::function<SC_HANDLE(DWORD access)> openManager;
    // HttpSetServiceConfiguration's answer for the reservation of `url`
    // to the service account; HttpDeleteServiceConfiguration's to remove it.
    std::function<ULONG(const std::wstring& url)> reserveUrl;
    std::function<ULONG(const std::wstring& url)> releaseUrl;
    // The folder the service's files go into.
    std::function<std::wstring()> logFolder;
};
System RealSystem();

int Install(const Options& options, RunContext& context, const System& system);
int Uninstall(RunContext& context, const System& system);
// The installer's steps around the service it registers (service.h).
int CompleteInstalled(RunContext& context, const System& system);
int ReleaseInstalled(const System& system);

}  // namespace cli::service
