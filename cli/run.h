// The run: what it works with (the boards, the two output streams, the stop
// request, the clocks and the system's ports) and its entry points.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "evkora232.h"
#include "metrics.h"
#include "options.h"
#include "port_identity.h"
#include "schedule.h"
#include "serial_board.h"
#include "streams.h"

namespace cli {

// What the system says about a port name is the link's (port_identity.h).
using ::IdentifyPort;
using ::PortIdentity;
using ::PortToOpen;
using ::StableName;
using ::UsbSerialNumber;

struct RunContext {
    Board& board;
    LineSink& out;
    LineSink& err;
    StopRequest& stop;
    // The candidate ports when no --port was given.
    PortNameList (*discover)() = ListComPorts;
    std::chrono::system_clock::time_point (*wallClock)() = std::chrono::system_clock::now;
    // The schedule's clock; StopRequest::WaitUntil waits on the same one.
    Schedule::Clock::time_point (*monotonicClock)() = Schedule::Clock::now;
    // Another board for a second port, with --all or several --port; none
    // when only `board` may be used.
    std::function<std::unique_ptr<Board>()> newBoard = nullptr;
    // What a port is now; the system's answer unless a test gives its own.
    std::function<PortIdentity(const std::string&)> identify = IdentifyPort;
    // A port's stable name and its USB serial number, as identify.
    std::function<std::string(const std::string&)> stableName = StableName;
    std::function<std::string(const std::string&)> usbSerial = UsbSerialNumber;
    // Called when the run is ready and at least once a second while it
    // goes on (the service manager's watchdog).
    std::function<void(bool ready)> alive = nullptr;
    // Told after each slot what every board did.
    std::function<void(const std::vector<BoardStatus>&)> slotDone = nullptr;
    // Ends the process with the run's exit status once the readings are
    // over, their files closed and the boards released, while the metrics
    // server still serves: its stop would wait out its own socket timeout
    // (about 2 s), and nothing is left for it to do. The program's own
    // (main.cpp); without it the server is stopped and the run returns.
    std::function<void(int status)> endProcess = nullptr;
};

// Finds the board, takes the readings and prints them; the exit status
// (reading_run.cpp).
int RunReadings(const Options& options, RunContext& context);

// --serve and --textfile: RunReadings with the metrics of each slot served
// and written (metrics_run.cpp).
int RunMonitored(const Options& options, RunContext& context);

// --list: probes each candidate port on its own and prints what happened;
// the exit status (0 when a board answered) (list_ports.cpp).
int ListPorts(const Options& options, RunContext& context);

// The options' run: ListPorts, RunMonitored or RunReadings.
int Run(const Options& options, RunContext& context);

}  // namespace cli
