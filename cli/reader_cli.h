// ykt7410-read, the command-line reader: its options, the lines it prints,
// the schedule of its readings and the run itself. The program's entry and
// the per-system console code (console_posix.cpp, console_win32.cpp) sit
// around this; everything here is plain C++ over the Board.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkora232.h"
#include "port_identity.h"
#include "reading.h"
#include "reading_lines.h"
#include "serial_board.h"

namespace cli {

inline constexpr const char* kProgramName = "ykt7410-read";

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

enum class Format { Text, Csv, Json };

struct Options {
    // Readings to take; 0 means until interrupted.
    std::uint64_t count = 1;
    std::chrono::milliseconds interval{1000};
    // Empty: find the board as the window does. A name may be a symbolic
    // link (a /dev/serial/by-id name); it is followed at each open.
    std::vector<std::string> ports;
    // Keep every port the board answers on, not only the first.
    bool all = false;
    // A failed reading waits for the board to come back instead of ending
    // the run.
    bool reconnect = false;
    // Append the lines to this file (a strftime pattern) instead of
    // standard output.
    std::string output;
    // Serve the metrics over HTTP on [ADDR]:PORT.
    std::string serve;
    // Write the metrics into DIR/ykt7410.prom after each slot.
    std::string textfile;
    bool list = false;
    // The window's start texts; passed on to MakeReading as given.
    std::string vref = "1.54";
    std::string vsup = "5.00";
    Format format = Format::Text;
};

// What the command line asks for: options to run with, or an exit with a
// text for standard output (help, version) or standard error (a usage error).
struct CommandLine {
    std::optional<Options> options;
    int exitCode = kExitOk;
    std::string out;
    std::string err;
};
// `args` holds the arguments after the program's name, in UTF-8.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// "0.5s", "2s", "250ms", "1m", "1.5h": a positive duration, whole
// milliseconds. A bare number is seconds.
std::optional<std::chrono::milliseconds> ParseInterval(std::string_view text);

// --serve's [ADDR]:PORT: an address (empty for all, a bracketed IPv6
// address) and a port from 1 to 65535.
struct ServeAddressParts {
    std::string host;
    std::uint16_t port = 0;
    bool ipv6 = false;
};
std::optional<ServeAddressParts> ServeAddress(std::string_view text);

// A plain decimal number: optional sign, digits, at most one point with
// digits on at least one side; no exponent, blanks, comma or hex.
bool IsPlainDecimal(std::string_view text);

// ---- The lines -------------------------------------------------------------

// Local times and the csv line are the measurement's (reading_lines.h).
using ::Iso8601;
using ::LocalTime;
using ::ToLocalTime;

// The first line of the output before any reading; empty for none.
std::string HeaderLine(Format format);
// One reading on `port` as a whole line, newline included. The numbers are
// the window's texts, digit for digit; text output names the port only when
// `showPort` (several boards).
std::string ReadingLine(Format format, const LocalTime& time, const Reading& reading,
                        const std::string& port, bool showPort = false);

// The file name for a strftime `pattern` at `time`; the pattern itself when
// it holds no conversion.
std::string FileNameAt(const std::string& pattern, const LocalTime& time);

// ---- The schedule ------------------------------------------------------------

// Reading k is due at start + k x interval; a slot that has passed is
// skipped, never made up.
class Schedule {
  public:
    using Clock = std::chrono::steady_clock;
    Schedule(Clock::time_point start, std::chrono::milliseconds interval)
        : start_(start), interval_(interval) {}
    Clock::time_point Due(std::uint64_t slot) const { return start_ + slot * interval_; }
    // The first slot after `slot` that is not yet past at `now`.
    std::uint64_t NextSlot(std::uint64_t slot, Clock::time_point now) const;

  private:
    Clock::time_point start_;
    std::chrono::milliseconds interval_;
};

// ---- The run -------------------------------------------------------------------

enum class WriteResult { Written, Closed, Failed };

// Where whole lines go: each line is written at once and flushed.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual WriteResult WriteLine(const std::string& line) = 0;
    // The system's words for the last failure; empty when none.
    virtual std::string LastError() const { return {}; }
};

// The user's request to stop (Ctrl-C, SIGTERM, closing the console).
class StopRequest {
  public:
    virtual ~StopRequest() = default;
    virtual bool Requested() = 0;
    // Waits until `due`; false as soon as a stop is requested.
    virtual bool WaitUntil(Schedule::Clock::time_point due) = 0;
    // True once after each request to reopen the output file (SIGHUP).
    virtual bool TakeReopen() { return false; }
};

// Appends lines to a file named by a strftime pattern: a csv header only
// into a new or empty file, each line whole (a line cut short by a full disk
// is taken back), a new file when the name changes, and a reopen on request.
class FileOutput {
  public:
    FileOutput(std::string pattern, std::string header);
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    // Opens the file named for `time`; false with LastError() when it
    // cannot be opened.
    bool Open(const LocalTime& time);
    // Writes the line into the file named for `time`, opening it first
    // when the name changed or a reopen is due.
    WriteResult Write(const LocalTime& time, const std::string& line);
    void RequestReopen() { reopen_ = true; }
    // "cannot write to PATH: No space left on device"
    const std::string& LastError() const { return error_; }

  private:
    bool OpenNamed(const std::string& name);
    void Close();
    std::string pattern_;
    std::string header_;
    std::string name_;
    void* file_ = nullptr;  // std::FILE*, kept out of this header
    bool reopen_ = false;
    std::string error_;
};

// What the system says about a port name is the link's (port_identity.h).
using ::IdentifyPort;
using ::PortIdentity;
using ::PortToOpen;
using ::StableName;
using ::UsbSerialNumber;

// What one board did in the last slot, for the metrics.
struct BoardStatus {
    std::string port;
    std::string serial;  // the USB serial number, or empty
    bool up = false;
    // The slot's reading; none when the board is down.
    std::optional<Reading> reading;
    std::uint64_t readErrors = 0;
    std::uint64_t reconnects = 0;
};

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
    // Called when the run is ready and at least once a second while it
    // goes on (the service manager's watchdog).
    std::function<void(bool ready)> alive = nullptr;
    // Told after each slot what every board did.
    std::function<void(const std::vector<BoardStatus>&)> slotDone = nullptr;
};

// ---- The metrics ------------------------------------------------------------------

// The port --serve listens on when none is given: outside the exporters'
// default allocations (9100-9999, all taken) and unused by common services.
inline constexpr std::uint16_t kDefaultMetricsPort = 47410;

// The boards' last slot in the text exposition format.
std::string MetricsText(const std::vector<BoardStatus>& boards, const std::string& version);

// Writes `text` into FOLDER/ykt7410.prom under a temporary name first and
// renames it into place; false with the reason in `error`.
bool WriteTextfile(const std::string& folder, const std::string& text, std::string* error);

// Serves GET /metrics (and a small page at /) until destroyed; per system
// (metrics_http_civetweb.cpp, or metrics_http_none.cpp where no HTTP
// library is built in).
class MetricsServer {
  public:
    virtual ~MetricsServer() = default;
    // The text served from now on.
    virtual void Publish(std::string text) = 0;
    // Where the metrics are: http://[::]:47410/metrics, or with the address
    // it listens on (0.0.0.0 where a machine has no IPv6).
    virtual std::string Where() const = 0;
};
// The server listening on `address`; nullptr with the reason in `error`.
std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts& address,
                                                  std::string* error);
// Whether this build can serve metrics over HTTP.
bool MetricsServerAvailable();

// Finds the board, takes the readings and prints them; the exit status.
int RunReadings(const Options& options, RunContext& context);

// --list: probes each candidate port on its own and prints what happened;
// the exit status (0 when a board answered).
int ListPorts(const Options& options, RunContext& context);

// The options' run: ListPorts or RunReadings.
int Run(const Options& options, RunContext& context);

}  // namespace cli
