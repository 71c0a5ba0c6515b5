// The reader as a Windows service: installed and removed by the program
// itself (service_install_win32.cpp), and run by the service manager
// (service_run_win32.cpp); elsewhere the options say it is not available
// (service_none.cpp). The rules that need no system, how the service's
// command line is written and where its files go, are in
// service_command.cpp.
#pragma once

#include <map>
#include <optional>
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

// The service's settings, kept apart from its command line (which the
// service manager stores as a string it expands): each a plain string by
// name, what the service reads as it stands, `%` and all. The names, each
// with the option it stands for:
struct ServiceSetting {
    const char* name;
    const char* option;
};
inline constexpr ServiceSetting kServiceSettings[] = {
    {"Port", "--port"},         {"All", "--all"},       {"Interval", "--interval"},
    {"Count", "--count"},       {"Format", "--format"}, {"Output", "--output"},
    {"Textfile", "--textfile"}, {"Serve", "--serve"},   {"Vref", "--vref"},
    {"Vsup", "--vsup"},
};
using ServiceSettings = std::map<std::string, std::string>;

// Every setting for the options --install-service was given; those not
// given are empty. Several ports are one setting, separated by commas.
ServiceSettings SettingsOf(const Options& options);

// The options the settings stand for, to be read as a command line's; an
// empty or missing setting gives none. All is 1 or 0; another value is
// refused, as a name no setting has is not (a user's note stays harmless).
struct SettingsArguments {
    std::vector<std::string> args;
    std::string error;
};
SettingsArguments ArgumentsOf(const ServiceSettings& settings);

// --install-service, --uninstall-service and --service; exit statuses.
int InstallService(const Options& options, RunContext& context);
int UninstallService(const Options& options, RunContext& context);
int RunAsService(const Options& options, RunContext& context);
// The installer's steps (Options::completeInstalledService and
// releaseInstalledService).
int CompleteInstalledService(RunContext& context);
int ReleaseInstalledService(RunContext& context);

}  // namespace cli
