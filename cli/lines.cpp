#include <cstdio>
#include <nlohmann/json.hpp>

#include "reader_cli.h"
#include "reading.h"

namespace cli {

namespace {

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Two(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

std::string Iso8601(const LocalTime& t) {
    char text[96];
    const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%s:%s", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.millisecond, t.offsetMinutes < 0 ? '-' : '+',
                  Two(offset / 60).c_str(), Two(offset % 60).c_str());
    return text;
}

std::string HeaderLine(Format format) {
    if (format == Format::Csv) return "time,code,voltage,celsius,fahrenheit\n";
    return {};
}

std::string ReadingLine(Format format, const LocalTime& time, const Reading& reading) {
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
            return stamp.substr(0, 23) + "  " + code + "  " + PadLeft(voltage, 6) + " V  " +
                   column(reading.CelsiusDigits(), kNoResultDigits, kCelsiusUnit) + "  " +
                   column(reading.FahrenheitDigits(), kNoResultDigits, kFahrenheitUnit) + "\n";
        }
        case Format::Csv:
            // The texts hold no comma or quote: no field needs quoting.
            return Iso8601(time) + "," + code + "," + voltage + "," +
                   reading.CelsiusDigits().value_or("") + "," +
                   reading.FahrenheitDigits().value_or("") + "\n";
        case Format::Json: {
            // The numbers go in as the window's texts, digit for digit; a
            // number passed through a double would lose trailing zeros. The
            // strings go through the JSON library's escaping.
            const auto number = [](const std::optional<std::string>& digits) {
                return digits.value_or("null");
            };
            return "{\"time\":" + nlohmann::json(Iso8601(time)).dump() +
                   ",\"code\":" + nlohmann::json(code).dump() + ",\"voltage\":" + voltage +
                   ",\"celsius\":" + number(reading.CelsiusDigits()) +
                   ",\"fahrenheit\":" + number(reading.FahrenheitDigits()) + "}\n";
        }
    }
    return {};
}

std::uint64_t Schedule::NextSlot(std::uint64_t slot, Clock::time_point now) const {
    const std::uint64_t next = slot + 1;
    if (now <= Due(next)) return next;
    // The slots whose time has passed are skipped: the first one due at or
    // after now.
    const auto late = now - start_;
    const auto passed = static_cast<std::uint64_t>(late / interval_);
    const std::uint64_t first = Due(passed) >= now ? passed : passed + 1;
    return first > next ? first : next;
}

}  // namespace cli
