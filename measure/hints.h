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

// Under the connection-failure message: what became of the reading on the
// board's `port`, from the kind of the failed transfer (with the system's
// code behind TransferError::System); empty where there is nothing to tell.
std::string ConnectionFailureHint(const std::string& port, TransferError error, int systemError,
                                  std::chrono::milliseconds deadline);

// What each platform provides for these lines.
namespace hints_platform {
// The port as the user knows it: /dev/ttyACM0, COM4.
std::string PortDisplayName(const std::string& name);
// The system's own words for an error code.
std::string SystemErrorText(int code);
}  // namespace hints_platform
