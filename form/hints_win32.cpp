// Windows: a COM port that another program holds is refused with an access
// or sharing error, so both mean the same to the user.
#include <string>

#include "hints.h"

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied ||
            probe.openError == PortOpenError::Busy) {
            return "       " + probe.name +
                   " is in use by another program: close the other program.\n";
        }
    }
    return {};
}
