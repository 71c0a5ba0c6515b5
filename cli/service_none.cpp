// No service manager to register with here: the options refuse the service
// before a run begins (systemd's unit is packaging/'s).
#include "service.h"

namespace cli {

bool ServiceAvailable() { return false; }
int InstallService(const Options&, RunContext&) { return kExitUsage; }
int UninstallService(const Options&, RunContext&) { return kExitUsage; }
int RunAsService(const Options&, RunContext&) { return kExitUsage; }
int CompleteInstalledService(RunContext&) { return kExitUsage; }
int ReleaseInstalledService(RunContext&) { return kExitUsage; }

}  // namespace cli
