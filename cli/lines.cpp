#include "lines.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "calendar.h"
#include "reading.h"

namespace cli {

namespace {

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string HeaderLine(Format format) {
    if (format == Format::Csv) return CsvHeader();
    return {};
}

std::optional<std::string> FileNameAt(const std::string& pattern, const LocalTime& time) {
    if (pattern.find('%') == std::string::npos) return pattern;
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    // The weekday and day of the year, for %a, %j and the like.
    const std::chrono::sys_days day = DayOfDate(time.year, time.month, time.day);
    fields.tm_wday = static_cast<int>(std::chrono::weekday(day).c_encoding());
    fields.tm_yday = static_cast<int>((day - DayOfDate(time.year, 1, 1)).count());
    // strftime gives 0 both for a name that does not fit and for an empty
    // one: one character put before the pattern tells them apart.
    const std::string marked = "|" + pattern;
    std::string name(kLongestFileName + 2, '\0');
    const std::size_t length = std::strftime(name.data(), name.size(), marked.c_str(), &fields);
    if (length == 0) return std::nullopt;
    return name.substr(1, length - 1);
}

std::string ReadingLine(Format format, const LocalTime& time, const Reading& reading,
                        const std::string& port, bool showPort) {
    const std::string code = reading.CodeText();
    const std::string voltage = reading.VoltageText();
    switch (format) {
        case Format::Text: {
            // Aligned columns for people: the temperatures as the window shows
            // them, unit and all, right-aligned on their numbers.
            std::string stamp = Iso8601(time);
            stamp[10] = ' ';
            const auto column = [](const std::optional<std::string>& digits, const char* noResult,
                                   const char* unit) {
                return PadLeft(digits.value_or(noResult), 9) + unit;
            };
            return (showPort ? port + "  " : std::string{}) + stamp.substr(0, 23) + "  " + code +
                   "  " + PadLeft(voltage, 6) + " V  " +
                   column(reading.CelsiusDigits(), kNoResultDigits, kCelsiusUnit) + "  " +
                   column(reading.FahrenheitDigits(), kNoResultDigits, kFahrenheitUnit) + "\n";
        }
        case Format::Csv:
            return CsvLine(time, reading, port);
        case Format::Json: {
            // The numbers go in as the window's texts, digit for digit; a
            // number passed through a double would lose trailing zeros, and
            // one with no value is null. The strings go through the JSON
            // library's escaping.
            const auto number = [](const std::optional<std::string>& digits) {
                return digits.value_or("null");
            };
            return "{\"time\":" + nlohmann::json(Iso8601(time)).dump() +
                   ",\"code\":" + nlohmann::json(code).dump() +
                   ",\"voltage\":" + (voltage == kNoVoltageText ? "null" : voltage) +
                   ",\"celsius\":" + number(reading.CelsiusDigits()) +
                   ",\"fahrenheit\":" + number(reading.FahrenheitDigits()) +
                   ",\"port\":" + nlohmann::json(port).dump() + "}\n";
        }
    }
    return {};
}

}  // namespace cli
