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
// with the option it stands for and how its value is written: as given, a
// flag (1 or 0), or several values of the option in one, each ended by the
// separator (a comma between ports, a bar between boards' limits, which no
// Windows name holds and no limit does).
enum class SettingKind { Text, Flag, List };
struct ServiceSetting {
    const char* name;
    const char* option;
    SettingKind kind = SettingKind::Text;
    char separator = 0;
};
inline constexpr ServiceSetting kServiceSettings[] = {
    {"Port", "--port", SettingKind::List, ','},
    {"All", "--all", SettingKind::Flag},
    {"Interval", "--interval"},
    {"Count", "--count"},
    {"Format", "--format"},
    {"Output", "--output"},
    {"Textfile", "--textfile"},
    {"Serve", "--serve"},
    {"Record", "--record"},
    {"Vref", "--vref"},
    {"Vsup", "--vsup"},
    {"Low", "--low"},
    {"High", "--high"},
    {"Hysteresis", "--hysteresis"},
    {"Limits", "--limits", SettingKind::List, '|'},
    {"OnAlarm", "--on-alarm"},
};
using ServiceSettings = std::map<std::string, std::string>;

// The options that are no setting, each with the words --install-service
// refuses it in; none for those it takes without one: itself, and what the
// service does always (--reconnect).
struct NotASetting {
    const char* option;
    const char* refusal;
};
inline constexpr NotASetting kNotSettings[] = {
    {"--install-service", nullptr},
    {"--reconnect", nullptr},
    {"--list", "the service cannot --list"},
    {"--service", "--service is how the service manager starts the reader, not a setting"},
    {"--uninstall-service", "--uninstall-service takes no other option"},
    {"--complete-installed-service", "the installer's step takes no other option"},
    {"--release-installed-service", "the installer's step takes no other option"},
};

// Why --install-service cannot keep what it was given as settings, in
// words; empty when it can. `given` holds the long names of the options
// given ("--port"): an option no setting carries is refused (in the words
// of kNotSettings where it has some), and so is a value holding its
// setting's separator.
std::string InstallProblem(const Options& options, const std::vector<std::string>& given);

// Every setting for the options --install-service was given; those not
// given are empty.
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
