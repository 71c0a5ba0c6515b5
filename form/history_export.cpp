#include "history_export.h"

#include <ctime>

namespace history {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

std::string TwoDigits(int value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

LocalTime ToLocalTime(std::int64_t wallMilliseconds) {
    std::int64_t seconds = wallMilliseconds / 1000;
    int millisecond = static_cast<int>(wallMilliseconds % 1000);
    if (millisecond < 0) {
        millisecond += 1000;
        --seconds;
    }
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    LocalTime result{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     millisecond,   0};
    // The offset is what the local fields read as UTC lie ahead of the time.
    const std::int64_t asUtc = DaysFromCivil(result.year, result.month, result.day) * 86400 +
                               result.hour * 3600 + result.minute * 60 + result.second;
    result.offsetMinutes = static_cast<int>((asUtc - seconds) / 60);
    return result;
}

std::string Iso8601(const LocalTime& t) {
    char text[40];
    const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string DateAndTime(const LocalTime& t) {
    return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
           TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
}

std::string CsvHeader() { return "time,code,voltage,celsius,fahrenheit\n"; }

std::string CsvLine(const LocalTime& time, const Reading& reading) {
    return Iso8601(time) + "," + reading.CodeText() + "," + reading.VoltageText() + "," +
           reading.CelsiusDigits().value_or("") + "," + reading.FahrenheitDigits().value_or("") +
           "\n";
}

CsvExport::CsvExport(const History& history, std::uint64_t from, std::uint64_t to, std::FILE* file)
    : history_(history), clears_(history.Clears()), next_(from), to_(to), file_(file) {}

bool CsvExport::WriteSlice(std::size_t entries) {
    std::string text;
    if (!headerWritten_) {
        text = CsvHeader();
        headerWritten_ = true;
    }
    const Record& record = history_.Entries();
    // A Clear ends the export: the numbers then name other entries.
    if (history_.Clears() != clears_) next_ = to_;
    if (next_ < record.Begin()) next_ = record.Begin();
    for (; next_ < to_ && entries > 0; ++next_, --entries) {
        const Entry& entry = record[next_];
        if (entry.IsGap()) continue;
        text += CsvLine(ToLocalTime(entry.wallMilliseconds), record.ReadingOf(entry));
        ++lines_;
    }
    return std::fwrite(text.data(), 1, text.size(), file_) == text.size();
}

}  // namespace history
