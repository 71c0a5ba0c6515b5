#include "reading_lines.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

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

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::int64_t seconds = ms / 1000;
    int millisecond = static_cast<int>(ms % 1000);
    if (millisecond < 0) {
        millisecond += 1000;
        --seconds;
    }
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    LocalTime result{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     millisecond,   0};
    // The offset is how far the local fields, read as UTC, lie ahead of the time.
    const std::int64_t asUtc = DaysFromCivil(result.year, result.month, result.day) * 86400 +
                               result.hour * 3600 + result.minute * 60 + result.second;
    result.offsetMinutes = static_cast<int>((asUtc - seconds) / 60);
    return result;
}

std::string Iso8601(const LocalTime& t) {
    char text[96];
    const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

std::string CsvHeader() { return "time,code,voltage,celsius,fahrenheit,port\n"; }

std::string CsvLine(const LocalTime& time, const Reading& reading, const std::string& port) {
    // The reading's texts hold no comma or quote; only a port's name may.
    return Iso8601(time) + "," + reading.CodeText() + "," + reading.VoltageText() + "," +
           reading.CelsiusDigits().value_or("") + "," + reading.FahrenheitDigits().value_or("") +
           "," + CsvField(port) + "\n";
}
