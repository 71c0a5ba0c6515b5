// Linux: ports are device nodes, and access to them comes with the dialout group.
#include <cstring>
#include <string>

#include "evkora232.h"
#include "hints.h"

std::string hints_platform::PortDisplayName(const std::string& name) {
    return PortDevicePath(name);
}

std::string hints_platform::SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r, which may return a static text instead of filling
    // the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

std::string hints_platform::OpenRefusalText(PortOpenError error) {
    return error == PortOpenError::Busy ? "held by another program" : "refused: no access";
}

// Every serial device the kernel knows is listed: there is nothing to add.
std::string NoPortListedHint() { return {}; }

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    using hints_platform::PortDisplayName;
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied) {
            return PortDisplayName(probe.name) +
                   " may not be opened: join the dialout group and log in again.";
        }
        if (probe.openError == PortOpenError::Busy) {
            return PortDisplayName(probe.name) +
                   " is in use by another program: close the other program.";
        }
    }
    return {};
}
