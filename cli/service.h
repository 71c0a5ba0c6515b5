// The reader as a Windows service: installed and removed by the program
// itself (service_install_win32.cpp), and run by the service manager
// (service_run_win32.cpp); elsewhere the options say it is not available
// (service_none.cpp). The rules that need no system, how the service's
// command line is written and where its files go, are in
// service_command.cpp.
#pragma once

#include <string>
#include <vector>

#include "options.h"

namespace cli {

struct RunContext;

inline constexpr const char* kServiceName = "ykt7410-read";

// Whether this build can install and run the service.
bool ServiceAvailable();

// One argument as the system's command-line splitting
// (CommandLineToArgvW) reads it back: quoted where it has a blank, a quote
// or nothing at all, with the backslashes before a quote doubled.
std::string QuoteArgument(const std::string& argument);

// The command line the service manager starts: the program, --service, and
// the options given to --install-service.
std::string ServiceCommandLine(const std::string& program, const std::vector<std::string>& args);

// A file named without a folder ("night.csv", "logs\night.csv") goes into
// `folder`; a name with a drive or from the root stays as it is.
std::string InFolder(const std::string& folder, const std::string& name);

// The options as the service runs them: --output and --textfile named
// without a folder go into its log folder.
Options ServiceOptions(Options options, const std::string& folder);

// The URL the service account may listen on for --serve's address: every
// host name on its port, which covers whatever address the server takes.
std::string UrlReservation(const std::string& serve);

// --install-service, --uninstall-service and --service; exit statuses.
int InstallService(const Options& options, RunContext& context);
int UninstallService(const Options& options, RunContext& context);
int RunAsService(const Options& options, RunContext& context);

}  // namespace cli
