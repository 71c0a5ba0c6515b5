#include "run.h"

namespace cli {

int Run(const Options& options, RunContext& context) {
    if (options.list) return ListPorts(options, context);
    if (!options.serve.empty() || !options.textfile.empty()) return RunMonitored(options, context);
    return RunReadings(options, context);
}

}  // namespace cli
