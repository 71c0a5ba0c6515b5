// Windows: a COM port that another program holds is refused with an access
// or sharing error, so both mean the same to the user.
#include <string>

#include "hints.h"
#include "win32_text.h"

std::string hints_platform::PortDisplayName(const std::string& name) { return name; }

std::string hints_platform::SystemErrorText(int code) {
    return win32_text::SystemErrorText(static_cast<unsigned long>(code));
}

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied ||
            probe.openError == PortOpenError::Busy) {
            return probe.name + " is in use by another program: close the other program.";
        }
    }
    return {};
}
