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

const char* NameFault(const std::string& name) {
    // The JSON library's own check, so that a name passed here is one its
    // lines take; it refuses what Prometheus refuses (overlong forms,
    // surrogates).
    try {
        (void)nlohmann::json(name).dump();
    } catch (const nlohmann::json::type_error&) {
        return "is not UTF-8";
    }
    if (HoldsControlCharacter(name)) return "holds a control character";
    return nullptr;
}

std::string ShownName(const std::string& name) {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string shown;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += kHexDigits[byte >> 4];
            shown += kHexDigits[byte & 0x0F];
        }
    }
    return shown;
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
            return LogLine(LogFormat::Csv, FieldsOf(time, reading, port));
        case Format::Json:
            return LogLine(LogFormat::JsonLines, FieldsOf(time, reading, port));
    }
    return {};
}

}  // namespace cli
