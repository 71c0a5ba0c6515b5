// The extra line under each of the two messages, which says where this system
// knows why the board could not be reached. Each is one plain line, without
// indentation or line break (empty when there is nothing to tell): the window
// sets it into its message box, the command-line reader prints it as it is.
// Worded per platform: a port's name and the remedy differ between Linux and
// Windows.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "board.h"
#include "evkora232.h"

// Under the no-board message: the first port that detection could not open
// for lack of access or because another program holds it; empty when every
// port it tried simply stayed silent.
std::string NoBoardHint(const std::vector<PortProbe>& probes);

// Under the no-board message where the search listed no port at all: on
// Windows, how to name the board's port instead; empty on Linux.
std::string NoPortListedHint();

// NoPortListedHint where detection tried no port, else NoBoardHint.
inline std::string NoBoardOrNoPortHint(const std::vector<PortProbe>& probes) {
    return probes.empty() ? NoPortListedHint() : NoBoardHint(probes);
}

// What detection saw on one port, in a few words for a list of ports: "the
// board", "no answer", "no such port", "not a serial port"; a port the user
// may not open or that another program holds in the words of the system's
// NoBoardHint.
std::string ProbeOutcomeText(const PortProbe& probe);

// Under the connection-failure message: what became of the reading on the
// board's `port`, from the kind of the failed transfer (with the system's
// code behind TransferError::System); empty where there is nothing to tell.
std::string ConnectionFailureHint(const std::string& port, TransferError error, int systemError,
                                  std::chrono::milliseconds deadline);

// What each platform provides for these lines.
namespace hints_platform {
// The port as the user knows it: /dev/ttyACM0, COM4.
std::string PortDisplayName(const std::string& name);
// What stopped the opening of a port for lack of access
// (PortOpenError::AccessDenied) or because another program holds it
// (PortOpenError::Busy), in a few words.
std::string OpenRefusalText(PortOpenError error);
// The system's own words for an error code.
std::string SystemErrorText(int code);
}  // namespace hints_platform
