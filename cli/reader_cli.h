// ykt7410-read, the command-line reader: its options, the lines it prints,
// the schedule of its readings and the run itself. The program's entry and
// the per-system console code (console_posix.cpp, console_win32.cpp) sit
// around this; everything here is plain C++ over the Board.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evkora232.h"
#include "reading.h"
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
    // Empty: find the board as the window does.
    std::string port;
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

// A plain decimal number: optional sign, digits, at most one point with
// digits on at least one side; no exponent, blanks, comma or hex.
bool IsPlainDecimal(std::string_view text);

// ---- The lines -------------------------------------------------------------

// A wall-clock time in the local zone.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetMinutes = 0;  // east of UTC
};
// Per system (console_*.cpp).
LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

// "2026-12-15T13:04:05.123+01:00"
std::string Iso8601(const LocalTime& time);

// The first line of the output before any reading; empty for none.
std::string HeaderLine(Format format);
// One reading as a whole line, newline included.
// The numbers are the window's texts, digit for digit.
std::string ReadingLine(Format format, const LocalTime& time, const Reading& reading);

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
};

struct RunContext {
    Board& board;
    LineSink& out;
    LineSink& err;
    StopRequest& stop;
    // The candidate ports when no --port was given.
    PortNameList (*discover)() = ListComPorts;
    std::chrono::system_clock::time_point (*wallClock)() = std::chrono::system_clock::now;
};

// Finds the board, takes the readings and prints them; the exit status.
int RunReadings(const Options& options, RunContext& context);

// --list: probes each candidate port on its own and prints what happened;
// the exit status (0 when a board answered).
int ListPorts(const Options& options, RunContext& context);

// The options' run: ListPorts or RunReadings.
int Run(const Options& options, RunContext& context);

}  // namespace cli
