// The program's console, per system (console_posix.cpp, console_win32.cpp):
// its arguments, its two output streams and the user's request to stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "streams.h"

namespace cli::console {

// Sets the process up before anything runs: stop requests (Ctrl-C, SIGTERM,
// closing the console) and output to a closed pipe become events the run
// checks, never a sudden end.
void Prepare();

// The arguments after the program's name, in UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

LineSink& Out();
LineSink& Err();
StopRequest& Stop();

// Tells the service manager (systemd's notify socket) that the reader is
// ready, or still alive for its watchdog; nothing where none listens.
// Empty when no service manager watches this process.
std::function<void(bool ready)> ServiceNotifier();

// The run is over: a console close that waits for it may go on.
void Finished();

}  // namespace cli::console
