// Times as people read them, and the record's readings as csv lines: the
// same columns and digits as the command-line reader's csv.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "history_record.h"

namespace history {

struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    int offsetMinutes = 0;  // east of UTC
};

// The local time of the system's time zone at `wallMilliseconds` since 1970.
LocalTime ToLocalTime(std::int64_t wallMilliseconds);

// "2026-12-15T12:17:51.327+00:00".
std::string Iso8601(const LocalTime& time);
// "2026-12-15 12:17:51", for the window.
std::string DateAndTime(const LocalTime& time);

// "time,code,voltage,celsius,fahrenheit\n".
std::string CsvHeader();
// One reading's line, with its end of line; the temperature fields are
// empty where the reading has no real result.
std::string CsvLine(const LocalTime& time, const Reading& reading);

// Writes the readings of [from, to) as csv, a slice at a time, so that the
// window thread is never held for long: the face calls WriteSlice until
// Done, between its other events. Gaps write no line; entries the record
// lets go before their turn are skipped.
class CsvExport {
  public:
    // `file` stays the caller's; the header goes out with the first slice.
    CsvExport(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file);

    // Writes up to `entries` entries; false once a write has failed.
    bool WriteSlice(std::size_t entries);
    bool Done() const { return next_ >= to_; }
    std::uint64_t LinesWritten() const { return lines_; }

  private:
    const History& history_;
    std::uint64_t clears_;
    std::uint64_t next_, to_;
    std::FILE* file_;
    bool headerWritten_ = false;
    std::uint64_t lines_ = 0;
};

}  // namespace history
