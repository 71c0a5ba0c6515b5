// A reading as a line of text for a file or a pipe: the local time as
// ISO 8601, and the csv line that the command-line reader prints and the
// History window saves, digit for digit the window's texts.
#pragma once

#include <chrono>
#include <string>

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

// "time,code,voltage,celsius,fahrenheit,port\n"
std::string CsvHeader();

// A csv field: `text` as it is, or quoted where it holds a comma, a quote
// or an end of line.
std::string CsvField(const std::string& text);

// One reading taken on `port`, with its end of line: the voltage field is
// empty where the voltage is no number, the temperature fields where the
// reading has no real result; a port's name is quoted where it holds a
// comma or a quote.
std::string CsvLine(const LocalTime& time, const Reading& reading, const std::string& port);
