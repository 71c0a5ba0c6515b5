// Times as people read them, and the record's readings as csv lines: the
// command-line reader's own csv lines (reading_lines.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "history_record.h"
#include "reading_lines.h"

namespace history {

// The local time at `wallMilliseconds` since 1970, within the system
// clock's range (reading_lines.h has the rest: LocalTime, Iso8601,
// CsvHeader, CsvLine).
LocalTime ToLocalTime(std::int64_t wallMilliseconds);
// "2026-12-15 12:17:51", for the window; "2026-12-15 12:17:51.250" with
// `milliseconds`.
std::string DateAndTime(const LocalTime& time, bool milliseconds = false);
// A stretch stamped from `firstMilliseconds` to `lastMilliseconds` since
// 1970: "2026-12-15 12:17:51 to 2026-12-15 12:30:00", and to the
// millisecond where it lasts less than a minute, so that a few seconds read
// as more than the same second twice.
std::string StretchTimes(std::int64_t firstMilliseconds, std::int64_t lastMilliseconds);

// Writes the readings of [from, to) as csv, a slice at a time, so that the
// window thread is never held for long: the face calls WriteSlice until
// Done, between its other events. Gaps write no line; entries the record
// lets go before their turn are skipped.
class CsvExport {
  public:
    // `file` stays the caller's; the header goes out with the first slice.
    // `port` is the board's, for every line's port field.
    CsvExport(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file,
              std::string port);

    // Writes up to `entries` entries; false once a write has failed.
    bool WriteSlice(std::size_t entries);
    bool Done() const { return next_ >= to_; }
    std::uint64_t LinesWritten() const { return lines_; }

  private:
    const History& history_;
    std::uint64_t identity_;
    std::uint64_t next_, to_;
    std::FILE* file_;
    std::string port_;
    bool headerWritten_ = false;
    std::uint64_t lines_ = 0;
};

// A save the window writes a slice at a time between its other events.
class SaveInSlices {
  public:
    virtual ~SaveInSlices() = default;
    // Writes the next slice; true while there is more to write after it.
    virtual bool WriteSlice() = 0;
    // Closes the file; true when every line went out and the file closed well.
    virtual bool Finish() = 0;
    // Why the save failed beyond the file's writing; empty for none.
    virtual std::string Problem() const { return {}; }
};

// The window's "Save as CSV…": the readings in view or selected when it
// began, written into `file` a slice at a time between the window's other
// events.
class CsvSave final : public SaveInSlices {
  public:
    // Readings written in one slice: a few milliseconds of the window thread.
    static constexpr std::size_t kSlice = 4000;

    // The entries [from, to) of `history`. `file` (open for writing)
    // becomes this one's: closed by Finish, or when this goes.
    CsvSave(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file,
            std::string port);
    ~CsvSave() override;
    CsvSave(const CsvSave&) = delete;
    CsvSave& operator=(const CsvSave&) = delete;

    bool WriteSlice() override;
    bool Finish() override;

  private:
    std::FILE* file_;
    CsvExport export_;
    bool ok_ = true;
};

}  // namespace history
