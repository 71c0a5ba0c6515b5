#include <cstdio>
#include <nlohmann/json.hpp>

#include "reader_cli.h"
#include "reading.h"

namespace cli {

namespace {

constexpr std::string_view kDegreeSign = "\xC2\xB0";
constexpr std::string_view kNoResultNumber = "##.####";

// The temperature's number without its unit: "-0.0712"; empty where the
// formula had no real result.
std::string Number(const std::string& temperature) {
    std::string number = temperature.substr(0, temperature.rfind(kDegreeSign));
    return number == kNoResultNumber ? std::string{} : number;
}

std::string PadLeft(const std::string& text, std::size_t width) {
    return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string Two(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

}  // namespace

ReadingTexts TextsForSample(const std::array<std::uint8_t, 2>& sample, const std::string& vref,
                            const std::string& vsup) {
    readingStore.reply[0] = sample[0];
    readingStore.reply[1] = sample[1];
    readingStore.count = 2;
    ConvertSamples(vref.c_str(), vsup.c_str());
    auto [celsius, fahrenheit] = TemperatureTexts();
    return {CodeText(), VoltageText(), std::move(celsius), std::move(fahrenheit)};
}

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

std::string ReadingLine(Format format, const LocalTime& time, const ReadingTexts& texts) {
    const std::string celsius = Number(texts.celsius);
    const std::string fahrenheit = Number(texts.fahrenheit);
    switch (format) {
        case Format::Text: {
            // Aligned columns for people: the temperatures keep the window's
            // texts, unit and all, right-aligned on their numbers.
            std::string stamp = Iso8601(time);
            stamp[10] = ' ';
            const auto column = [](const std::string& text) {
                const std::size_t unit = text.rfind(kDegreeSign);
                return PadLeft(text.substr(0, unit), 9) + text.substr(unit);
            };
            return stamp.substr(0, 23) + "  " + texts.code + "  " + PadLeft(texts.voltage, 6) +
                   " V  " + column(texts.celsius) + "  " + column(texts.fahrenheit) + "\n";
        }
        case Format::Csv:
            // The texts hold no comma or quote: no field needs quoting.
            return Iso8601(time) + "," + texts.code + "," + texts.voltage + "," + celsius + "," +
                   fahrenheit + "\n";
        case Format::Json: {
            // The numbers go in as the window's texts, digit for digit; a
            // number passed through a double would lose trailing zeros. The
            // strings go through the JSON library's escaping.
            const auto number = [](const std::string& text) {
                return text.empty() ? std::string("null") : text;
            };
            return "{\"time\":" + nlohmann::json(Iso8601(time)).dump() +
                   ",\"code\":" + nlohmann::json(texts.code).dump() +
                   ",\"voltage\":" + texts.voltage + ",\"celsius\":" + number(celsius) +
                   ",\"fahrenheit\":" + number(fahrenheit) + "}\n";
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
