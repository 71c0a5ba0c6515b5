#include "hints.h"

#include <string>

namespace {

// "1 s", "1.5 s", "250 ms".
std::string DurationText(std::chrono::milliseconds deadline) {
    const auto ms = deadline.count();
    if (ms >= 1000 && ms % 100 == 0) {
        std::string text = std::to_string(ms / 1000);
        if (ms % 1000 != 0) text += "." + std::to_string(ms % 1000 / 100);
        return text + " s";
    }
    return std::to_string(ms) + " ms";
}

}  // namespace

std::string ProbeOutcomeText(const PortProbe& probe) {
    if (probe.outcome == ProbeOutcome::Found) return "the board";
    if (probe.outcome == ProbeOutcome::NoAnswer) return "no answer";
    switch (probe.openError) {
        case PortOpenError::AccessDenied:
        case PortOpenError::Busy:
            return hints_platform::OpenRefusalText(probe.openError);
        case PortOpenError::NotFound:
            return "no such port";
        case PortOpenError::NotSerial:
            return "not a serial port";
        case PortOpenError::InvalidName:
            return "not a port name";
        case PortOpenError::None:
        case PortOpenError::Other:
            break;
    }
    return "cannot be opened";
}

std::string ConnectionFailureHint(const std::string& port, TransferError error, int systemError,
                                  std::chrono::milliseconds deadline) {
    if (port.empty()) return {};
    const std::string name = hints_platform::PortDisplayName(port);
    switch (error) {
        case TransferError::HungUp:
            return name + " was unplugged.";
        case TransferError::TimedOut:
            return "The board on " + name + " did not answer within " + DurationText(deadline) +
                   ".";
        case TransferError::Overrun:
            return "The board on " + name + " sent a longer reply than asked for.";
        case TransferError::System:
            return name + ": " + hints_platform::SystemErrorText(systemError) + ".";
        case TransferError::None:
        case TransferError::NoPort:
        case TransferError::BadArgument:
            break;
    }
    return {};
}
