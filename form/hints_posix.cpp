// Linux: ports are device nodes, and access to them comes with the dialout group.
#include <string>

#include "hints.h"

namespace {

std::string DevicePath(const std::string& name) {
    return name.starts_with('/') ? name : "/dev/" + name;
}

}  // namespace

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied) {
            return "       " + DevicePath(probe.name) +
                   " may not be opened: join the dialout group and log in again.\n";
        }
        if (probe.openError == PortOpenError::Busy) {
            return "       " + DevicePath(probe.name) +
                   " is in use by another program: close the other program.\n";
        }
    }
    return {};
}
