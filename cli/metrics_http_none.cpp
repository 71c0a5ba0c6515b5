// --serve where no HTTP library is built in (the Windows program: Debian
// offers none for its static build). The options' check refuses --serve
// before anything runs.
#include "metrics.h"

namespace cli {

std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts&, std::string* error) {
    *error = "--serve is not available in this build";
    return nullptr;
}

bool MetricsServerAvailable() { return false; }

}  // namespace cli
