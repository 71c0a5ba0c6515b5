// Windows: a COM port that another program holds is refused with an access
// or sharing error, so both mean the same to the user, in the probe's words
// and in the hint alike.
#include <string>

#include "hints.h"
#include "win32_text.h"

namespace {

constexpr const char* kInUse = "in use by another program";

}  // namespace

std::string hints_platform::PortDisplayName(const std::string& name) { return name; }

std::string hints_platform::SystemErrorText(int code) {
    return win32_text::SystemErrorText(static_cast<unsigned long>(code));
}

std::string hints_platform::OpenRefusalText(PortOpenError) { return kInUse; }

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied ||
            probe.openError == PortOpenError::Busy) {
            return probe.name + " is " + kInUse + ": close the other program.";
        }
    }
    return {};
}
