// Runs board detection on the ports named on the command line and prints
// what it saw on each, one line per port: "<name> <outcome> <open error>".
// The access tests run it as an unprivileged user. Exits 0 when a board was
// found, 1 when none was.
#include <cstdio>

#include "board.h"
#include "serial_board.h"

namespace {

const char* OutcomeName(ProbeOutcome outcome) {
    switch (outcome) {
        case ProbeOutcome::Found:
            return "Found";
        case ProbeOutcome::OpenFailed:
            return "OpenFailed";
        case ProbeOutcome::NoAnswer:
            return "NoAnswer";
    }
    return "?";
}

const char* ErrorName(PortOpenError error) {
    switch (error) {
        case PortOpenError::None:
            return "None";
        case PortOpenError::InvalidName:
            return "InvalidName";
        case PortOpenError::NotFound:
            return "NotFound";
        case PortOpenError::AccessDenied:
            return "AccessDenied";
        case PortOpenError::Busy:
            return "Busy";
        case PortOpenError::NotSerial:
            return "NotSerial";
        case PortOpenError::Other:
            return "Other";
    }
    return "?";
}

}  // namespace

int main(int argc, char** argv) {
    const PortNameList names(argv + 1, argv + argc);
    SerialBoard board;
    const bool found = board.DetectBoard(names);
    for (const PortProbe& probe : board.LastDetectionProbes()) {
        std::printf("%s %s %s\n", probe.name.c_str(), OutcomeName(probe.outcome),
                    ErrorName(probe.openError));
    }
    return found ? 0 : 1;
}
