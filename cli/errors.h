// The wording of what the reader says on standard error.
#pragma once

#include <string>

#include "options.h"
#include "serial_board.h"
#include "streams.h"

namespace cli {

// "ykt7410-read: TEXT" on a line of its own.
void Say(LineSink& err, const std::string& text);

// The line under a message, on a line of its own; nothing when there is none.
void SayHint(LineSink& err, const std::string& hint);

// Reports a missing board: on the first port given, or among the ports
// found; the exit status.
int NoBoard(const Options& options, const Detection& detection, LineSink& err);

}  // namespace cli
