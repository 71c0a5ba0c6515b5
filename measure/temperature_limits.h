// Temperature limits and the alarms they raise, for every program that reads
// a board: the limits as the user writes them, the words that refuse them,
// and the rule that turns a board's readings into alarm events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reading.h"
#include "reading_lines.h"

// A temperature to four decimals, as every text of a reading shows it: in
// ten-thousandths of a degree Celsius, so that a limit and a reading compare
// exactly, digit for digit.
struct Celsius4 {
    std::int64_t units = 0;
    friend auto operator<=>(const Celsius4&, const Celsius4&) = default;
};

// "25.0000", "-0.5000".
std::string Celsius4Text(Celsius4 value);

// The reading's temperature to its four shown decimals; none where the
// formula has no real result. A value beyond any limit's range is held at
// the end of it, which compares the same with every limit.
std::optional<Celsius4> ShownCelsius(const Reading& reading);

struct Limits {
    std::optional<Celsius4> low;
    std::optional<Celsius4> high;
    Celsius4 hysteresis{kDefaultHysteresis};
    bool Any() const { return low || high; }
    // Where an alarm clears: high − hysteresis, low + hysteresis.
    Celsius4 HighClear() const { return {high->units - hysteresis.units}; }
    Celsius4 LowClear() const { return {low->units + hysteresis.units}; }

    static constexpr std::int64_t kDefaultHysteresis = 5000;  // 0.5 °C
};

// A limit or hysteresis as typed: a plain decimal number of degrees Celsius
// with a point as separator, at most four decimals and nine digits before
// the point; none otherwise.
std::optional<Celsius4> ParseCelsius4(std::string_view text);

// Why `text` is no limit, in the words both programs use.
std::string NotALimitText(std::string_view text);

// Why the limits are refused (a low at or above the high, a negative
// hysteresis, one at or above high − low); empty when they are sound.
std::string LimitsProblem(const Limits& limits);

enum class LimitSide { Low, High };
enum class AlarmChange { Trip, Clear };

// A change of an alarm's state on one board.
struct AlarmEvent {
    std::string board;
    LocalTime time;
    // The reading's temperature digits, "25.4120", and its value.
    std::string valueText;
    Celsius4 value;
    // The limit itself (not where it clears), and which one.
    Celsius4 limit;
    LimitSide side = LimitSide::High;
    AlarmChange change = AlarmChange::Trip;
};

// "low"/"high", "above"/"below", "trip"/"clear".
const char* LimitName(LimitSide side);
const char* SideWord(LimitSide side);
const char* ChangeName(AlarmChange change);

// The event in words, without the program's name: "/dev/ttyACM0: 25.4120 °C
// at 2027-01-02T17:00:12.303+01:00 is above the high limit 25.0000 °C", and
// "... is no longer above the high limit 25.0000 °C" when it clears.
std::string AlarmEventText(const AlarmEvent& event);

// One board's alarms under its limits. A reading above the high limit trips
// the high alarm, which clears at or below high − hysteresis; the low limit
// mirrors it. A reading with no real result, a failed reading and a board
// that is away (no reading at all) leave both alarms as they are.
class BoardAlarms {
  public:
    BoardAlarms(std::string board, Limits limits) : board_(std::move(board)), limits_(limits) {}

    // The events of one reading, in the order they happen: a jump from
    // above the high limit to below the low clears the high alarm, then
    // trips the low one.
    std::vector<AlarmEvent> Observe(const LocalTime& time, const std::optional<Reading>& reading);

    // Whether a reading shown at `lowest` or at `highest` would trip or
    // clear an alarm now; where neither would, no reading between them
    // would either, and a walk over many readings may pass them by.
    bool AnyChangeWithin(Celsius4 lowest, Celsius4 highest) const;

    const Limits& limits() const { return limits_; }
    bool Holds(LimitSide side) const { return side == LimitSide::High ? high_ : low_; }
    // How many times the alarm tripped.
    std::uint64_t Trips(LimitSide side) const {
        return side == LimitSide::High ? highTrips_ : lowTrips_;
    }

  private:
    std::string board_;
    Limits limits_;
    bool high_ = false;
    bool low_ = false;
    std::uint64_t highTrips_ = 0;
    std::uint64_t lowTrips_ = 0;
};
