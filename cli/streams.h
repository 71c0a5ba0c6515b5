// Where the reader's lines go, and the user's request to stop: the console
// per system, or a test's own.
#pragma once

#include <string>

#include "schedule.h"

namespace cli {

enum class WriteResult { Written, Closed, Failed };

// How much a line on standard error weighs, where the stream can say so (the
// journal's priority, the Event Log's type): an alarm's trip is a warning,
// its clear a notice.
enum class Weight { Warning, Notice };

// Where whole lines go: each line is written at once and flushed.
class LineSink {
  public:
    virtual ~LineSink() = default;
    virtual WriteResult WriteLine(const std::string& line) = 0;
    // A line with its weight; as WriteLine where the stream has no weights.
    virtual WriteResult WriteWeighed(Weight, const std::string& line) { return WriteLine(line); }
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

}  // namespace cli
