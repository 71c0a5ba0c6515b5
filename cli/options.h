// The reader's command line: its options, the exit statuses and the parsing
// of the texts the options take.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "temperature_limits.h"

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
    // How far back the page's record of each board reaches (--record).
    std::chrono::milliseconds record{std::chrono::hours{24}};
    // Write the metrics into DIR/ykt7410.prom after each slot.
    std::string textfile;
    bool list = false;
    // --install-service with the options it was given (serviceArgs),
    // --uninstall-service, and --service: started by the service manager
    // (serviceArgs: any options on its command line besides).
    bool installService = false;
    bool uninstallService = false;
    bool asService = false;
    std::vector<std::string> serviceArgs;
    // The installer's own steps around the service it registers: its log
    // folder, restart actions and URL reservation after, the reservation
    // given back before the program goes.
    bool completeInstalledService = false;
    bool releaseInstalledService = false;
    // The window's start texts; passed on to MakeReading as given.
    std::string vref = "1.54";
    std::string vsup = "5.00";
    Format format = Format::Text;
    // The limits of every board (--low, --high, --hysteresis), and those of
    // a board of its own (--limits PORT=LOW:HIGH), by its port's name.
    Limits limits;
    struct BoardLimits {
        std::string port;
        Limits limits;
    };
    std::vector<BoardLimits> boardLimits;
    // Run on each alarm event, with the event in its environment.
    std::string onAlarm;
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

// The long name of every option of a run ("--count", "--port", ...), in
// the parser's own order; --help and --version, which answer before any
// run, are not among them.
std::vector<std::string> OptionNames();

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

// Whether a reading keeps the voltage of `text` as a number: MakeReading
// holds a reference voltage as a float, which a text beyond about 3.4e38
// makes infinite. The supply, kept as a double, is held to the same bound.
bool IsKeptVoltage(const std::string& text);

// --limits' PORT=LOW:HIGH: the port, and each limit's text (empty for none);
// none unless there is a port and at least one limit.
struct BoardLimitsText {
    std::string port;
    std::string low;
    std::string high;
};
std::optional<BoardLimitsText> SplitBoardLimits(std::string_view text);

// The limits for the board on `port` (its name as given or found): its own
// where --limits names it, else every board's.
const Limits& LimitsFor(const Options& options, const std::vector<std::string>& names);

}  // namespace cli
