#include "reading_lines.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "calendar.h"

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    std::int64_t wholeSeconds = ms / 1000;
    int millisecond = static_cast<int>(ms % 1000);
    if (millisecond < 0) {
        millisecond += 1000;
        --wholeSeconds;
    }
    const auto time = static_cast<std::time_t>(wholeSeconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    LocalTime result{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     millisecond,   0};
    // The offset is how far the local fields, read as UTC, lie ahead of the time.
    const sys_seconds asUtc = DayOfDate(result.year, result.month, result.day) +
                              hours(result.hour) + minutes(result.minute) + seconds(result.second);
    result.offsetMinutes =
        static_cast<int>((asUtc - sys_seconds(seconds(wholeSeconds))).count() / 60);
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
    // The reading's texts hold no comma or quote; only a port's name may. A
    // voltage that is no number leaves its field empty, as the temperatures.
    const std::string voltage = reading.VoltageText();
    return Iso8601(time) + "," + reading.CodeText() + "," +
           (voltage == kNoVoltageText ? std::string{} : voltage) + "," +
           reading.CelsiusDigits().value_or("") + "," + reading.FahrenheitDigits().value_or("") +
           "," + CsvField(port) + "\n";
}
