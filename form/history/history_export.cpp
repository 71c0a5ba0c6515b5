/*
 * Turns wall times into text and a range of record entries into csv. A CsvSave owns the open file
 * and drives a CsvExport, which builds each slice as one string and writes it in a single call.
 * The caller repeats WriteSlice until it returns false, then calls Finish to learn whether the
 * save succeeded.
 */
#include "history_export.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace history {

namespace {

std::string TwoDigits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

LocalTime ToLocalTime(std::int64_t wallMilliseconds) {
    using namespace std::chrono;
    // The system clock's own range (1677 to 2262 where it counts
    // nanoseconds) bounds the time: no log the window opens reaches beyond.
    const std::int64_t earliest =
        ceil<milliseconds>(system_clock::time_point::min().time_since_epoch()).count();
    // Rounded inward, as the earliest is, so that a clamped value still fits the clock's finer
    // ticks when converted back.
    const std::int64_t latest =
        floor<milliseconds>(system_clock::time_point::max().time_since_epoch()).count();
    return ::ToLocalTime(system_clock::time_point(duration_cast<system_clock::duration>(
        milliseconds(std::clamp(wallMilliseconds, earliest, latest)))));
}

std::string DateAndTime(const LocalTime& t, bool milliseconds) {
    std::string text = std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) +
                       " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" +
                       TwoDigits(t.second);
    if (milliseconds) {
        // Adding 1000 keeps the leading zeros: 5 gives "1005", whose last three digits are "005".
        const std::string thousandths = std::to_string(1000 + t.millisecond);
        text += "." + thousandths.substr(thousandths.size() - 3);
    }
    return text;
}

std::string StretchTimes(std::int64_t first, std::int64_t last) {
    // Far values stay far: their difference is taken without overflow.
    const bool withinAMinute =
        last >= first &&
        static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) < 60'000;
    // Stamps 59,999 ms apart show milliseconds at both ends; 60,000 ms apart, or with the last
    // before the first, neither does.
    return DateAndTime(ToLocalTime(first), withinAMinute) + " to " +
           DateAndTime(ToLocalTime(last), withinAMinute);
}

CsvExport::CsvExport(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file,
                     std::string port)
    : history_(history),
      identity_(history.Identity()),
      next_(from),
      to_(to),
      file_(file),
      port_(std::move(port)) {}

bool CsvExport::WriteSlice(std::size_t entries) {
    std::string text;
    if (!headerWritten_) {
        text = CsvHeader();
        headerWritten_ = true;
    }
    const Record& record = history_.Entries();
    // A Clear ends the export: the numbers then name other entries.
    if (history_.Identity() != identity_) next_ = to_;
    if (next_ < record.Begin()) next_ = record.Begin();
    // Gaps use up the allowance too, so a slice's work stays bounded whatever the entries are.
    for (; next_ < to_ && entries > 0; ++next_, --entries) {
        const Entry& entry = record[next_];
        if (entry.IsGap()) continue;
        text += CsvLine(ToLocalTime(entry.wallMilliseconds), record.ReadingOf(entry), port_);
        ++lines_;
    }
    // A slice with no text writes 0 of 0 bytes and counts as success.
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

CsvSave::CsvSave(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file,
                 std::string port)
    : file_(file), export_(history, from, to, file, std::move(port)) {}

CsvSave::~CsvSave() {
    if (file_ != nullptr) std::fclose(file_);
}

bool CsvSave::WriteSlice() {
    // After one failed write nothing more is written, and the failure is kept for Finish.
    ok_ = ok_ && export_.WriteSlice(kSlice);
    return ok_ && !export_.Done();
}

bool CsvSave::Finish() {
    if (file_ == nullptr) return false;
    // Closing flushes what is still buffered, so it can fail even after every write succeeded.
    const bool closed = std::fclose(file_) == 0;
    // Keeps the destructor from closing the file a second time.
    file_ = nullptr;
    return ok_ && closed;
}

}  // namespace history
