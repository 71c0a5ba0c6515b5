/*
 * Checks how temperature limits turn a board's successive readings into trip and clear events, and
 * how limit texts are parsed and judged. Small builders make a reading from a bare Celsius value
 * and a set of limits from texts. A table of step sequences then runs each row through one
 * BoardAlarms, whose held alarms carry over from step to step. The range query is compared with
 * what Observe does for the single readings, not with fixed answers. Temperatures are compared as
 * whole ten-thousandths of a degree, so 25 is 250000 units.
 */
#include "temperature_limits.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A reading whose temperature is `celsius` (a float, as the formula stores
// it); none for a reading with no real result.
Reading ReadingAt(std::optional<float> celsius) {
    Reading reading;
    // The Fahrenheit 0.0 is a filler: the events expected below follow from the Celsius value
    // alone.
    if (celsius) reading.temperature = Temperature{*celsius, 0.0};
    return reading;
}

// The text must be one that ParseCelsius4 accepts, because the optional is dereferenced unchecked.
Celsius4 C(const char* text) { return *ParseCelsius4(text); }

// A null text leaves that side without a limit. With the default hysteresis, a high limit of 25
// trips above 25.0000 and clears at 24.5000 or below; a low limit of 20 trips below 20.0000 and
// clears at 20.5000 or above.
Limits Between(const char* low, const char* high, const char* hysteresis = "0.5") {
    Limits limits;
    if (low) limits.low = C(low);
    if (high) limits.high = C(high);
    limits.hysteresis = C(hysteresis);
    return limits;
}

// One reading of a sequence: its temperature (none: no real result), or no
// reading at all (a failed reading, a board away), and the events it gives,
// as "trip high 25.0000" words.
struct Step {
    std::optional<float> celsius;
    std::vector<std::string> events;
    // Stands last with a default so that a row can give just a temperature and its events. When
    // true, celsius is not looked at.
    bool noReading = false;
};

// The order of the steps matters, since each is judged in the state the earlier ones left: after a
// trip at 25.1, a reading of 25.3 gives no second trip.
struct RuleCase {
    const char* name;
    Limits limits;
    std::vector<Step> steps;
};

// Uses valueText rather than value, so the tables compare the digits the event itself carries.
std::string Words(const AlarmEvent& event) {
    return std::string(ChangeName(event.change)) + " " + LimitName(event.side) + " " +
           Celsius4Text(event.limit) + " at " + event.valueText;
}

const Step Away{std::nullopt, {}, true};

// One reading can give two events, the clear listed before the trip. With both limits at 20, both
// alarms can be held at once: 20.1 trips the high one, and 19.9 trips the low one while still
// above the 19.5 where the high one clears.
const RuleCase kRuleCases[] = {
    {"HoveringAtTheHighLimit",
     Between(nullptr, "25"),
     {{24.9f, {}},
      {25.0f, {}},
      {25.1f, {"trip high 25.0000 at 25.1000"}},
      {24.8f, {}},
      {25.3f, {}},
      {24.5f, {"clear high 25.0000 at 24.5000"}},
      {25.2f, {"trip high 25.0000 at 25.2000"}}}},
    {"HoveringAtTheLowLimit",
     Between("20", nullptr),
     {{20.0f, {}},
      {19.9f, {"trip low 20.0000 at 19.9000"}},
      {20.4f, {}},
      {19.0f, {}},
      {20.5f, {"clear low 20.0000 at 20.5000"}}}},
    // The four decimals shown decide, not the float behind them.
    {"TheShownDigitsDecide",
     Between("20", "25"),
     {{25.00004f, {}}, {25.00006f, {"trip high 25.0000 at 25.0001"}}}},
    {"AJumpAcrossBothLimits",
     Between("20", "25"),
     {{26.0f, {"trip high 25.0000 at 26.0000"}},
      {19.0f, {"clear high 25.0000 at 19.0000", "trip low 20.0000 at 19.0000"}},
      {30.0f, {"clear low 20.0000 at 30.0000", "trip high 25.0000 at 30.0000"}}}},
    // Refused by LimitsProblem, but the rule stays well defined: an alarm
    // on each side, each clearing past its own level.
    {"EqualLimits",
     Between("20", "20"),
     {{20.0f, {}},
      {20.1f, {"trip high 20.0000 at 20.1000"}},
      {19.9f, {"trip low 20.0000 at 19.9000"}},
      {19.5f, {"clear high 20.0000 at 19.5000"}}}},
    {"OnlyAHighLimit",
     Between(nullptr, "25"),
     {{-100.0f, {}}, {26.0f, {"trip high 25.0000 at 26.0000"}}}},
    {"OnlyALowLimit",
     Between("20", nullptr),
     {{100.0f, {}}, {19.0f, {"trip low 20.0000 at 19.0000"}}}},
    {"NoHysteresis",
     Between("20", "25", "0"),
     {{25.1f, {"trip high 25.0000 at 25.1000"}}, {25.0f, {"clear high 25.0000 at 25.0000"}}}},
    // No result, a failed reading and a board away neither trip nor clear.
    {"NoResultAndNoReading",
     Between("20", "25"),
     {{std::nullopt, {}},
      Away,
      {26.0f, {"trip high 25.0000 at 26.0000"}},
      {std::nullopt, {}},
      Away,
      {25.9f, {}},
      {24.0f, {"clear high 25.0000 at 24.0000"}}}},
};

// A case by its name in the test's output.
void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }

// Only the TEST_P cases use this fixture; they run as Limits/AlarmRule. The plain TEST cases named
// AlarmRule form a separate suite without a parameter.
class AlarmRule : public testing::TestWithParam<RuleCase> {};

TEST_P(AlarmRule, GivesTheEventsInOrder) {
    const RuleCase& c = GetParam();
    BoardAlarms alarms("/dev/ttyACM0", c.limits);
    // The last field is the offset in minutes: 60 gives the +01:00 expected below.
    const LocalTime time{2027, 1, 2, 17, 0, 12, 303, 60};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        // An empty optional stands for no reading at all, whereas a step without a temperature
        // still passes a Reading, one whose temperature is empty.
        const auto events = alarms.Observe(
            time, step.noReading ? std::nullopt : std::optional<Reading>(ReadingAt(step.celsius)));
        std::vector<std::string> words;
        for (const auto& event : events) {
            words.push_back(Words(event));
            EXPECT_EQ(event.board, "/dev/ttyACM0");
            EXPECT_EQ(Iso8601(event.time), "2027-01-02T17:00:12.303+01:00");
            EXPECT_EQ(Celsius4Text(event.value), event.valueText);
            // Holds is asked after the whole reading is processed. That still fits a jump across
            // both limits, because its two events concern different sides.
            EXPECT_EQ(alarms.Holds(event.side), event.change == AlarmChange::Trip);
        }
        EXPECT_EQ(words, step.events) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, AlarmRule, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return info.param.name; });

TEST(AlarmRule, CountsTheTripsOfEachSide) {
    BoardAlarms alarms("COM3", Between("20", "25"));
    // 26 trips high, 24 clears it, 26 trips it again, 19 clears high and trips low, and 22 clears
    // low. That makes two high trips and one low, with nothing held at the end.
    for (float celsius : {26.0f, 24.0f, 26.0f, 19.0f, 22.0f})
        alarms.Observe({}, ReadingAt(celsius));
    EXPECT_EQ(alarms.Trips(LimitSide::High), 2u);
    EXPECT_EQ(alarms.Trips(LimitSide::Low), 1u);
    EXPECT_FALSE(alarms.Holds(LimitSide::High));
    EXPECT_FALSE(alarms.Holds(LimitSide::Low));
}

// A range of readings changes something exactly where one of its readings
// would: under each set of limits, in each state a board can be in, for
// every range of readings on both sides of every bound and on it.
TEST(AlarmRule, ARangeChangesSomethingWhereOneOfItsReadingsWould) {
    // Must stay in ascending order, as lo and hi index the ends of a range. The bounds 20, 20.5,
    // 24.5 and 25 each have a neighbour one unit away on the side where the answer flips or could
    // wrongly flip.
    const float values[] = {18.0f,    19.9999f, 20.0f, 20.4999f, 20.5f, 22.0f,
                            24.4999f, 24.5f,    25.0f, 25.0001f, 27.0f};
    for (const Limits& limits :
         {Between("20", "25"), Between(nullptr, "25"), Between("20", nullptr)}) {
        // Clear, the high alarm held, the low one held.
        for (const std::optional<float> first :
             {std::optional<float>(), std::optional(26.0f), std::optional(19.0f)}) {
            BoardAlarms alarms("COM3", limits);
            // Where the limits lack the side concerned, this reading trips nothing and the state
            // stays clear.
            if (first) alarms.Observe({}, ReadingAt(*first));
            for (std::size_t lo = 0; lo < std::size(values); ++lo) {
                for (std::size_t hi = lo; hi < std::size(values); ++hi) {
                    bool any = false;
                    for (std::size_t v = lo; v <= hi; ++v) {
                        // Each value is tried on a fresh copy, since Observe changes the state:
                        // after 25.0001 had tripped the alarm, 27 would no longer count as a
                        // change.
                        BoardAlarms copy = alarms;
                        any = any || !copy.Observe({}, ReadingAt(values[v])).empty();
                    }
                    // Both ends belong to the range. From the clear state under 20 and 25, 22 to
                    // 25 changes nothing, but 22 to 25.0001 does.
                    EXPECT_EQ(alarms.AnyChangeWithin(*ShownCelsius(ReadingAt(values[lo])),
                                                     *ShownCelsius(ReadingAt(values[hi]))),
                              any)
                        << "from " << values[lo] << " to " << values[hi] << " after "
                        << first.value_or(0) << " under " << limits.low.has_value()
                        << limits.high.has_value();
                }
            }
        }
    }
}

TEST(AlarmRule, TheEventInWords) {
    AlarmEvent event{"/dev/ttyACM0",   {2027, 1, 2, 17, 0, 12, 303, 60},
                     "25.4120",        C("25.412"),
                     C("25"),          LimitSide::High,
                     AlarmChange::Trip};
    EXPECT_EQ(AlarmEventText(event),
              "/dev/ttyACM0: 25.4120 °C at 2027-01-02T17:00:12.303+01:00 is above the high "
              "limit 25.0000 °C");
    // Only the wording is under test, so the value stays 25.4120 although the side and limit
    // change.
    event.change = AlarmChange::Clear;
    event.side = LimitSide::Low;
    event.limit = C("-20.5");
    EXPECT_EQ(AlarmEventText(event),
              "/dev/ttyACM0: 25.4120 °C at 2027-01-02T17:00:12.303+01:00 is no longer below the "
              "low limit -20.5000 °C");
}

// Every code's temperature compares as its four shown decimals; one beyond
// any limit is held at the end of the range, infinities too.
TEST(Limits, AReadingIsWorthItsShownDigits) {
    // Goes through all 12-bit codes, low byte first: 0x0A63 becomes {0x63, 0x0A}.
    for (int code = 0; code < 4096; ++code) {
        const Reading reading = MakeReading(
            {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)}, "1.54",
            "5.00");
        if (!reading.temperature) continue;
        EXPECT_EQ(Celsius4Text(*ShownCelsius(reading)), *reading.CelsiusDigits()) << code;
    }
    // 1e12 degrees would be 10^16 units; the range ends at 10^15, which is 10^11 degrees and far
    // above the largest limit accepted below, 999999999.9999.
    for (const float far : {1e12f, std::numeric_limits<float>::infinity()}) {
        EXPECT_EQ(ShownCelsius(ReadingAt(far))->units, 1'000'000'000'000'000) << far;
        EXPECT_EQ(ShownCelsius(ReadingAt(-far))->units, -1'000'000'000'000'000) << -far;
    }
    EXPECT_EQ(ShownCelsius(ReadingAt(std::nullopt)), std::nullopt);
}

// The whole text must be a number, unlike the voltage texts, where "1,54" reads as 1. A fifth
// decimal is refused rather than rounded, and an empty result keeps a refusal apart from a true
// zero such as "-0".
TEST(Limits, ParsesPlainDecimalsToFourPlaces) {
    const struct {
        const char* text;
        std::optional<std::int64_t> units;
    } cases[] = {
        {"25", 250000},
        {"25.5", 255000},
        {"-10.25", -102500},
        {"+3", 30000},
        {".5", 5000},
        {"5.", 50000},
        {"0.0001", 1},
        {"-0", 0},
        {"999999999.9999", 9999999999999},
        {"", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"25,5", std::nullopt},
        {"2.5e1", std::nullopt},
        {" 25", std::nullopt},
        {"25 ", std::nullopt},
        {"0x19", std::nullopt},
        {"25.00001", std::nullopt},
        {"1000000000", std::nullopt},
        {"--5", std::nullopt},
        {"inf", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseCelsius4(c.text);
        EXPECT_EQ(parsed ? std::optional(parsed->units) : std::nullopt, c.units) << c.text;
    }
}

// An empty problem text means the limits are accepted. The hysteresis must be smaller than the gap
// between two limits: with 20 and 25, 4.9999 passes and 5 does not, as the high alarm would then
// clear only at the low limit. With a single limit there is no gap, so 40 passes.
TEST(Limits, RefusesWhatCannotHold) {
    const struct {
        Limits limits;
        const char* problem;
    } cases[] = {
        {Between("20", "25"), ""},
        {Between(nullptr, "25", "40"), ""},
        {Between("20", "25", "4.9999"), ""},
        {Between("25", "20"), "the low limit 25.0000 °C is not below the high limit 20.0000 °C"},
        {Between("20", "20"), "the low limit 20.0000 °C is not below the high limit 20.0000 °C"},
        {Between("20", "25", "-0.5"), "the hysteresis -0.5000 °C is negative"},
        {Between(nullptr, "25", "-1"), "the hysteresis -1.0000 °C is negative"},
        {Between("20", "25", "5"),
         "the hysteresis 5.0000 °C is not less than the 5.0000 °C between the limits"},
    };
    for (const auto& c : cases) EXPECT_EQ(LimitsProblem(c.limits), c.problem);
}

}  // namespace
