#include "temperature_limits.h"

#include <cmath>

namespace {

constexpr std::int64_t kUnitsPerDegree = 10000;
constexpr int kDecimals = 4;
constexpr int kIntegerDigits = 9;
// Beyond every limit that can be written (nine digits before the point).
constexpr double kHeldUnits = 1e15;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string Celsius4Text(Celsius4 value) {
    const bool negative = value.units < 0;
    // Within ±1e15 by construction, so the magnitude never overflows.
    const std::int64_t magnitude = negative ? -value.units : value.units;
    std::string decimals = std::to_string(magnitude % kUnitsPerDegree);
    decimals.insert(0, kDecimals - decimals.size(), '0');
    return (negative ? "-" : "") + std::to_string(magnitude / kUnitsPerDegree) + "." + decimals;
}

std::optional<Celsius4> ShownCelsius(const Reading& reading) {
    if (!reading.temperature) return std::nullopt;
    // A float's 24-bit significand times 10000 fits a double's 53 bits, so
    // the product is exact, and rounding it to an integer (ties to even)
    // rounds as the four-decimal text does. By llrint, a few instructions
    // in MinGW's C library, whose nearbyint also sets and restores the x87
    // unit's control word and clears its exceptions.
    double units =
        static_cast<double>(reading.temperature->celsius) * static_cast<double>(kUnitsPerDegree);
    if (units > kHeldUnits) units = kHeldUnits;
    if (units < -kHeldUnits) units = -kHeldUnits;
    return Celsius4{static_cast<std::int64_t>(std::llrint(units))};
}

std::optional<Celsius4> ParseCelsius4(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t whole = 0, fraction = 0;
    int integerDigits = 0, decimals = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        if (++integerDigits > kIntegerDigits) return std::nullopt;
        whole = whole * 10 + (text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i) {
            if (++decimals > kDecimals) return std::nullopt;
            fraction = fraction * 10 + (text[i] - '0');
        }
    }
    if (i != text.size() || integerDigits + decimals == 0) return std::nullopt;
    for (int d = decimals; d < kDecimals; ++d) fraction *= 10;
    const std::int64_t units = whole * kUnitsPerDegree + fraction;
    return Celsius4{negative ? -units : units};
}

std::string NotALimitText(std::string_view text) {
    return "'" + std::string(text) +
           "' is not a temperature such as 25 or -10.5 (a plain decimal number of degrees "
           "Celsius with a point as separator, at most four decimals)";
}

std::string LimitsProblem(const Limits& limits) {
    const std::string unit = std::string(" ") + kCelsiusUnit;
    if (limits.low && limits.high && *limits.low >= *limits.high)
        return "the low limit " + Celsius4Text(*limits.low) + unit +
               " is not below the high limit " + Celsius4Text(*limits.high) + unit;
    if (limits.hysteresis.units < 0)
        return "the hysteresis " + Celsius4Text(limits.hysteresis) + unit + " is negative";
    if (limits.low && limits.high &&
        limits.hysteresis.units >= limits.high->units - limits.low->units)
        return "the hysteresis " + Celsius4Text(limits.hysteresis) + unit +
               " is not less than the " + Celsius4Text({limits.high->units - limits.low->units}) +
               unit + " between the limits";
    return {};
}

const char* LimitName(LimitSide side) { return side == LimitSide::High ? "high" : "low"; }
const char* SideWord(LimitSide side) { return side == LimitSide::High ? "above" : "below"; }
const char* ChangeName(AlarmChange change) {
    return change == AlarmChange::Trip ? "trip" : "clear";
}

std::string AlarmEventText(const AlarmEvent& event) {
    const std::string unit = std::string(" ") + kCelsiusUnit;
    return event.board + ": " + event.valueText + unit + " at " + Iso8601(event.time) + " is " +
           (event.change == AlarmChange::Clear ? "no longer " : "") + SideWord(event.side) +
           " the " + LimitName(event.side) + " limit " + Celsius4Text(event.limit) + unit;
}

bool BoardAlarms::AnyChangeWithin(Celsius4 lowest, Celsius4 highest) const {
    // Observe's four changes, each on one side of its bound: the nearer end
    // of the range reaches it first.
    return (high_ && lowest <= limits_.HighClear()) || (low_ && highest >= limits_.LowClear()) ||
           (limits_.high && !high_ && highest > *limits_.high) ||
           (limits_.low && !low_ && lowest < *limits_.low);
}

std::vector<AlarmEvent> BoardAlarms::Observe(const LocalTime& time,
                                             const std::optional<Reading>& reading) {
    std::vector<AlarmEvent> events;
    if (!reading) return events;
    const std::optional<Celsius4> value = ShownCelsius(*reading);
    if (!value) return events;
    const auto event = [&](LimitSide side, AlarmChange change) {
        const Celsius4 limit = side == LimitSide::High ? *limits_.high : *limits_.low;
        events.push_back(
            {board_, time, reading->CelsiusDigits().value_or(""), *value, limit, side, change});
    };
    // Clears before trips, so that a jump across both limits reads in order.
    if (high_ && *value <= limits_.HighClear()) {
        high_ = false;
        event(LimitSide::High, AlarmChange::Clear);
    }
    if (low_ && *value >= limits_.LowClear()) {
        low_ = false;
        event(LimitSide::Low, AlarmChange::Clear);
    }
    if (limits_.high && !high_ && *value > *limits_.high) {
        high_ = true;
        ++highTrips_;
        event(LimitSide::High, AlarmChange::Trip);
    }
    if (limits_.low && !low_ && *value < *limits_.low) {
        low_ = true;
        ++lowTrips_;
        event(LimitSide::Low, AlarmChange::Trip);
    }
    return events;
}
