// The reading log's format, written and read here only: a reading as a line
// of text for a file or a pipe, in csv (with its header) or JSON Lines, from
// one table of fields (their order, their names, what a value of each is),
// and the local time as ISO 8601. The command-line reader writes its lines
// with it, the History window saves its csv and reads a log back with it;
// the numbers are digit for digit the window's texts.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "reading.h"

// A wall-clock time in the local zone.
struct LocalTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetMinutes = 0;  // east of UTC
};

// The system time zone's local time at `when`, daylight saving included.
LocalTime ToLocalTime(std::chrono::system_clock::time_point when);

// "2026-12-15T13:04:05.123+01:00"
std::string Iso8601(const LocalTime& time);

// "2026-12-15T13:04:05.123+01:00" (or with Z for UTC), the local time and
// its offset, as milliseconds since 1970 in UTC; false for any other text.
bool ParseIso8601(std::string_view text, std::int64_t& wallMilliseconds);

enum class LogFormat { Csv, JsonLines };

// The fields of a reading line as written, the port's name unquoted.
struct LogFields {
    std::string time, code, voltage, celsius, fahrenheit, port;
};

// One field of a reading line.
struct LogField {
    std::string_view name;  // in the csv header and as the JSON member
    std::string LogFields::*text;
    bool number;          // a JSON number, else a JSON string
    bool optional;        // empty in csv, null in JSON, where a reading has no such number
    const char* bad;      // why a line whose field holds something else is no reading
    const char* missing;  // why a JSON line without it is no reading
};

// The fields in the order of a line.
inline constexpr std::array<LogField, 6> kLogFields{{
    {"time", &LogFields::time, false, false, "text in the time field", "no time field"},
    {"code", &LogFields::code, false, false, "text in the code field", "no code field"},
    {"voltage", &LogFields::voltage, true, true, "text in the voltage field", "no voltage field"},
    {"celsius", &LogFields::celsius, true, true, "text in the celsius field", "no celsius field"},
    {"fahrenheit", &LogFields::fahrenheit, true, true, "text in the fahrenheit field",
     "no fahrenheit field"},
    {"port", &LogFields::port, false, false, "text in the port field", "no port field"},
}};

// The fields of one reading taken on `port` at `time`: the voltage empty
// where it is no number, the temperatures where the reading has no real
// result.
LogFields FieldsOf(const LocalTime& time, const Reading& reading, const std::string& port);

// "time,code,voltage,celsius,fahrenheit,port\n"
// Whether a port's name holds a control character (C0, DEL, or in UTF-8
// the C1 controls U+0080 to U+009F): a name no line of the log can carry
// whole (a line feed would end a csv line in the middle of its field).
bool HoldsControlCharacter(std::string_view name);

std::string CsvHeader();

// Whether `line`, without its end of line, is the csv header.
bool IsCsvHeader(std::string_view line);

// A csv field: `text` as it is, or quoted where it holds a comma, a quote
// or an end of line.
std::string CsvField(const std::string& text);

// One reading line in `format`, with its end of line: in csv a field is
// quoted where it needs it, in JSON Lines a string is escaped and an empty
// optional field is null.
std::string LogLine(LogFormat format, const LogFields& fields);

// The csv line of one reading taken on `port`.
std::string CsvLine(const LocalTime& time, const Reading& reading, const std::string& port);

// A reading line's numbers.
struct LogReading {
    std::int64_t wallMilliseconds = 0;  // since 1970 (UTC)
    std::uint16_t code = 0;
    float voltage = 0;
    float celsius = 0;  // not-a-number where the reading has no real result
};

// Reads one line (without its end of line) of `format` into `fields` and
// `reading`; null when it is a reading, else why not ("text in the celsius
// field"). The reader's own JSON lines are read by their fixed shape, any
// other JSON line by the JSON parser, with the same result.
const char* ParseLogLine(LogFormat format, std::string_view line, LogFields& fields,
                         LogReading& reading);

// A JSON line read by the JSON parser alone, whatever its shape: what
// ParseLogLine gives for every JSON line.
const char* ParseJsonLineByParser(std::string_view line, LogFields& fields, LogReading& reading);
