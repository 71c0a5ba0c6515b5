// The lines the reader prints, and the names of the files it writes them to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "options.h"
#include "reading.h"
#include "reading_lines.h"

namespace cli {

// Local times and the log's csv and JSON Lines are the measurement's
// (reading_lines.h).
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

// The longest file name a pattern may give, in bytes: more than any system
// opens, so that a longer one is the pattern's fault, not the system's.
inline constexpr std::size_t kLongestFileName = 4096;

// The file name for a strftime `pattern` at `time`; the pattern itself when
// it holds no conversion; none when the name would be longer than
// kLongestFileName.
std::optional<std::string> FileNameAt(const std::string& pattern, const LocalTime& time);

// Why a port's name cannot go into a line or a metrics label ("is not
// UTF-8", "holds a control character"); null when it can. JSON and
// Prometheus take UTF-8 only, and a line feed or another control character
// would break a line of csv or text in two.
const char* NameFault(const std::string& name);

// A name for a message: every byte outside printable ASCII as \xHH, so that
// a name NameFault refuses can still be shown on a line of its own.
std::string ShownName(const std::string& name);

}  // namespace cli
