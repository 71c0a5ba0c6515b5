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

// Wine registers no device for the COM ports it maps, so under Wine the
// search never finds one; a port named is opened all the same.
std::string NoPortListedHint() {
    return "No COM port is listed by the system (Wine lists none): if the board is plugged in, "
           "name its port, as in --port COM3.";
}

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
