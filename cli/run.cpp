#include "run.h"

#include "service.h"

namespace cli {

int Run(const Options& options, RunContext& context) {
    if (options.installService) return InstallService(options, context);
    if (options.uninstallService) return UninstallService(options, context);
    if (options.asService) return RunAsService(options, context);
    if (options.completeInstalledService) return CompleteInstalledService(context);
    if (options.releaseInstalledService) return ReleaseInstalledService(context);
    if (options.list) return ListPorts(options, context);
    if (!options.serve.empty() || !options.textfile.empty()) return RunMonitored(options, context);
    return RunReadings(options, context);
}

}  // namespace cli
