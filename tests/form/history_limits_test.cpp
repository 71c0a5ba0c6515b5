// The History plot under limits: which stretches of a record were in alarm,
// how many alarms tripped and how long they held, where the plot draws the
// limits and shades the alarms, and what the statistics say of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_model.h"
#include "history_record.h"

using history::AlarmStretch;
using history::History;

namespace {

constexpr std::int64_t kSecond = 1000000;

// A reading of `celsius` (NaN: none) at `seconds` on both clocks, or a
// failed reading.
struct Point {
    double seconds;
    float celsius;
    bool gap = false;
};

void AddPoint(History& history, const Point& p) {
    const auto at = std::chrono::microseconds(static_cast<std::int64_t>(p.seconds * kSecond));
    const history::WallClock::time_point wall(at);
    const history::SteadyClock::time_point steady(at);
    if (p.gap) {
        history.AddGap(wall, steady);
        return;
    }
    Reading reading = MakeReading({0x63, 0x0A}, "1.54", "5.00");
    reading.temperature = Temperature{p.celsius, 0.0};
    history.Add(reading, "1.54", "5.00", wall, steady);
}

History RecordOf(const std::vector<Point>& points) {
    History history;
    for (const Point& p : points) AddPoint(history, p);
    return history;
}

Limits Between(const char* low, const char* high) {
    Limits limits;
    if (low) limits.low = ParseCelsius4(low);
    if (high) limits.high = ParseCelsius4(high);
    return limits;
}

// Over 20-25 °C with 0.5 °C of hysteresis: the high alarm trips at 1 s and
// clears at 4 s (25.2 and 24.6 do not clear it, nor the failed reading), the
// low one trips at 5 s and clears at 6 s.
const std::vector<Point> kRiseAndFall{{0, 24.0f},     {1, 25.5f}, {2, 25.2f},
                                      {2.5, 0, true}, {3, 24.6f}, {4, 24.4f},
                                      {5, 19.0f},     {6, 20.6f}, {7, 22.0f}};

struct AlarmCase {
    const char* name;
    std::vector<Point> points;
    Limits limits;
    history::TimeRange range;
    std::vector<AlarmStretch> stretches;
    std::uint64_t highTrips, lowTrips;
};

const AlarmCase kAlarmCases[] = {
    {"WholeRecord",
     kRiseAndFall,
     Between("20", "25"),
     {0, 7 * kSecond},
     {{1 * kSecond, 4 * kSecond, LimitSide::High}, {5 * kSecond, 6 * kSecond, LimitSide::Low}},
     1,
     1},
    // Tripped before the range: it holds into it, and trips nothing there.
    {"AlarmFromBeforeTheRange",
     kRiseAndFall,
     Between("20", "25"),
     {2 * kSecond, 7 * kSecond},
     {{2 * kSecond, 4 * kSecond, LimitSide::High}, {5 * kSecond, 6 * kSecond, LimitSide::Low}},
     0,
     1},
    // Still holding where the range ends, with readings after it.
    {"HoldsToTheRangesEnd",
     kRiseAndFall,
     Between("20", "25"),
     {0, kSecond * 3 / 2},
     {{1 * kSecond, kSecond * 3 / 2, LimitSide::High}},
     1,
     0},
    // Holding at the latest reading: to its time, not beyond.
    {"HoldsToTheLatestReading",
     {{0, 24.0f}, {1, 26.0f}, {2, 26.0f}},
     Between(nullptr, "25"),
     {0, 10 * kSecond},
     {{1 * kSecond, 2 * kSecond, LimitSide::High}},
     1,
     0},
    {"OnlyALowLimit",
     kRiseAndFall,
     Between("20", nullptr),
     {0, 7 * kSecond},
     {{5 * kSecond, 6 * kSecond, LimitSide::Low}},
     0,
     1},
    {"NoLimits", kRiseAndFall, Limits{}, {0, 7 * kSecond}, {}, 0, 0},
};

void PrintTo(const AlarmCase& c, std::ostream* out) { *out << c.name; }

class HistoryAlarmsTest : public testing::TestWithParam<AlarmCase> {};

// Each case from the whole record at once, and from a timeline followed
// reading by reading as the window follows a live record, first under
// other limits.
TEST_P(HistoryAlarmsTest, StretchesTripsAndTimesByTheWindowsRule) {
    const AlarmCase& c = GetParam();
    const History history = RecordOf(c.points);
    History growing;
    history::AlarmTimeline timeline;
    for (std::size_t i = 0; i < c.points.size(); ++i) {
        AddPoint(growing, c.points[i]);
        timeline.Follow(growing, i < 2 ? Between("0", "1") : c.limits);
    }
    for (const history::AlarmTimes& times :
         {history::AlarmsIn(history, c.limits, c.range), timeline.In(growing, c.range)}) {
        EXPECT_EQ(times.stretches, c.stretches);
        EXPECT_EQ(times.Trips(LimitSide::High), c.highTrips);
        EXPECT_EQ(times.Trips(LimitSide::Low), c.lowTrips);
        for (const LimitSide side : {LimitSide::Low, LimitSide::High}) {
            std::int64_t held = 0;
            for (const AlarmStretch& s : c.stretches)
                if (s.side == side) held += s.to - s.from;
            EXPECT_EQ(times.Microseconds(side), held) << LimitName(side);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(History, HistoryAlarmsTest, testing::ValuesIn(kAlarmCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over many blocks of readings, quiet in most, crossing the limits inside a
// block and at a block's first and last entry, with gaps, in a ring that has
// let its oldest go: the timeline passes the quiet blocks by and finds the
// alarms of every reading observed in turn, walked at once or followed a
// few readings at a time.
TEST(HistoryAlarms, BlocksPassedByHideNoAlarm) {
    constexpr std::size_t kBlock = history::Record::kBlock;
    std::vector<Point> points;
    for (std::size_t i = 0; i < 12 * kBlock + 300; ++i) {
        float celsius = 22.0f;
        if (i >= 2 * kBlock + 500 && i < 3 * kBlock) celsius = i == 2 * kBlock + 500 ? 26 : 25.2f;
        if (i >= 5 * kBlock - 1 && i < 7 * kBlock + 10) celsius = i == 5 * kBlock - 1 ? 19 : 20.2f;
        if (i >= 10 * kBlock) celsius = 26;
        points.push_back({0.5 * static_cast<double>(i), celsius, i % 3000 == 7});
    }
    const Limits limits = Between("20", "25");
    History whole(8 * kBlock), growing(8 * kBlock);
    history::AlarmTimeline timeline;
    for (std::size_t i = 0; i < points.size(); ++i) {
        AddPoint(whole, points[i]);
        AddPoint(growing, points[i]);
        if (i % 100 == 0) timeline.Follow(growing, limits);
    }
    timeline.Follow(growing, limits);
    const history::Record& record = whole.Entries();
    ASSERT_GT(record.Begin(), 4 * kBlock) << "the ring has let its oldest go";
    const history::TimeRange range{record[record.Begin()].steadyMicroseconds,
                                   record[record.End() - 1].steadyMicroseconds};

    // Every reading the ring holds, observed in turn.
    std::vector<AlarmStretch> expected;
    BoardAlarms alarms("", limits);
    for (std::uint64_t n = record.Begin(); n < record.End(); ++n) {
        const history::Entry& entry = record[n];
        if (entry.IsGap()) continue;
        Reading reading;
        reading.temperature = Temperature{entry.celsius, 0.0};
        for (const AlarmEvent& event : alarms.Observe({}, reading)) {
            if (event.change == AlarmChange::Trip) {
                expected.push_back({entry.steadyMicroseconds, range.to, event.side});
            } else {
                expected.back().to = entry.steadyMicroseconds;
            }
        }
    }
    ASSERT_EQ(expected.size(), 2u) << "the low alarm, and the high one held to the end";
    for (const history::AlarmTimes& times :
         {history::AlarmsIn(whole, limits, range), timeline.In(growing, range)}) {
        EXPECT_EQ(times.stretches, expected);
        EXPECT_EQ(times.Trips(LimitSide::Low), 1u);
        EXPECT_EQ(times.Trips(LimitSide::High), 1u);
    }
    // The high alarm the ring let go, tripped inside a block and cleared at
    // the next one's first entry, as the timeline followed it.
    const history::AlarmTimes early =
        timeline.In(growing, {0, static_cast<std::int64_t>(4 * kBlock) * kSecond / 2});
    ASSERT_EQ(early.stretches.size(), 1u);
    EXPECT_EQ(early.stretches[0],
              (AlarmStretch{static_cast<std::int64_t>(2 * kBlock + 500) * kSecond / 2,
                            static_cast<std::int64_t>(3 * kBlock) * kSecond / 2, LimitSide::High}));
}

const history::TextMetrics kMetrics{[](const std::string& t) { return int(t.size()) * 7; }, 12};

// The limits are lines across the frame at their values, inside an axis
// that reaches them; an alarm is the band beyond its limit over its stretch,
// drawn after the selection's box.
TEST(HistoryLimitsPlot, LinesAtTheLimitsAndShadedAlarmsUnderTheSelection) {
    const History history = RecordOf(kRiseAndFall);
    // A low limit far under the readings still shows.
    const Limits limits = Between("10", "25");
    const history::TimeRange range{0, 7 * kSecond};
    const history::Picture plain = history::TimePlot(
        {{&history}}, range, history::TimeRange{0, kSecond}, {0, 0, 700, 300}, kMetrics, 0);
    const history::Picture picture = history::TimePlot(
        {{&history}}, range, history::TimeRange{0, kSecond}, {0, 0, 700, 300}, kMetrics, 0, limits);
    const form1::Rect& f = picture.frame;

    std::vector<int> limitRows;
    for (const history::Line& line : picture.lines) {
        if (line.ink != history::Ink::Limit) continue;
        EXPECT_EQ(line.y0, line.y1);
        EXPECT_EQ(line.x0, f.left + 1);
        EXPECT_EQ(line.x1, f.Right() - 2);
        limitRows.push_back(line.y0);
    }
    ASSERT_EQ(limitRows.size(), 2u);
    // Low (10 °C) near the bottom, high (25 °C) above it, both inside.
    EXPECT_GT(limitRows[0], limitRows[1]);
    EXPECT_LT(limitRows[0], f.Bottom());
    EXPECT_GT(limitRows[1], f.top);
    // The trace's highest point (25.5 °C) is above the high limit's line.
    int top = f.Bottom();
    for (const history::Line& line : picture.lines)
        if (line.ink == history::Ink::Trace) top = std::min({top, line.y0, line.y1});
    EXPECT_LT(top, limitRows[1]);
    for (const history::Line& line : plain.lines) EXPECT_NE(line.ink, history::Ink::Limit);

    // Only the high alarm (19 °C stays above the 10 °C limit): the band
    // above the high limit's line over its stretch, after the selection.
    ASSERT_EQ(picture.boxes.size(), 2u);
    EXPECT_EQ(picture.boxes[0].ink, history::Ink::Selection);
    const history::Box& alarm = picture.boxes[1];
    EXPECT_EQ(alarm.ink, history::Ink::AboveShade);
    const auto x = [&](double seconds) {
        return f.left + static_cast<int>(std::lround(seconds / 7 * f.width));
    };
    EXPECT_EQ(alarm.place.left, x(1));
    EXPECT_EQ(alarm.place.Right(), x(4) + 1);
    EXPECT_EQ(alarm.place.top, f.top + 1);
    EXPECT_EQ(alarm.place.Bottom(), limitRows[1]);
    ASSERT_EQ(plain.boxes.size(), 1u);

    // A low alarm's band: under the low limit's line to the frame's bottom.
    const history::Picture low = history::TimePlot(
        {{&history}}, range, std::nullopt, {0, 0, 700, 300}, kMetrics, 0, Between("20", "30"));
    ASSERT_EQ(low.boxes.size(), 1u);
    EXPECT_EQ(low.boxes[0].ink, history::Ink::BelowShade);
    EXPECT_EQ(low.boxes[0].place.Bottom(), low.frame.Bottom() - 1);
    int lowRow = 0;
    for (const history::Line& line : low.lines) {
        if (line.ink == history::Ink::Limit) lowRow = std::max(lowRow, line.y0);
    }
    EXPECT_EQ(low.boxes[0].place.top, lowRow + 1);

    // The shades are the alarms' own colours, made light.
    EXPECT_NE(history::ColourOf(history::Ink::AboveShade),
              history::ColourOf(history::Ink::BelowShade));
}

TEST(HistoryLimitsStatistics, AlarmsAndTheirTimesInTheStretch) {
    const History history = RecordOf(kRiseAndFall);
    history::Stretch stretch;
    stretch.times = {0, 7 * kSecond};
    stretch.selected = true;
    const std::uint64_t end = history.Entries().End();
    const Limits limits = Between("20", "25");
    const std::string text = history::StatisticsText(history::StatisticsOf(
        {{"COM1", &history, 0, end}}, stretch, history::kFailedReadings, limits));
    EXPECT_NE(text.find("\nAbove 25.0000 \xC2\xB0"
                        "C: 1 alarm, 0:00:03 (42.9 %)\n"
                        "Below 20.0000 \xC2\xB0"
                        "C: 1 alarm, 0:00:01 (14.3 %)\n"),
              std::string::npos)
        << text;
    int lines = 0, widest = 0, width = 0;
    for (const char c : text) {
        // Columns, not bytes: a continuation byte of UTF-8 takes none.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
        if (c == '\n') ++lines, width = 0;
        widest = std::max(widest, width);
    }
    EXPECT_LE(lines, history::kStatisticsLines);
    EXPECT_LE(widest, history::kStatisticsColumns);
    EXPECT_EQ(history::StatisticsText(history::StatisticsOf({{"COM1", &history, 0, end}}, stretch))
                  .find("alarm"),
              std::string::npos);

    // Of two boards, each its own alarms, after its name; in the table, a
    // column for each side's alarms, time held and share of the stretch.
    const History cool = RecordOf({{0, 21.0f}, {3, 19.5f}, {6, 21.0f}, {7, 21.0f}});
    const history::StatisticsTable two = history::StatisticsOf(
        {{"COM1", &history, 0, end}, {"COM2", &cool, 0, cool.Entries().End()}}, stretch,
        history::kFailedReadings, limits);
    const std::string both = history::StatisticsText(two);
    EXPECT_NE(both.find("\nCOM1: Above 25.0000 \xC2\xB0"
                        "C: 1 alarm, 0:00:03 (42.9 %)\n"
                        "COM1: Below 20.0000 \xC2\xB0"
                        "C: 1 alarm, 0:00:01 (14.3 %)\n"
                        "COM2: Above 25.0000 \xC2\xB0"
                        "C: 0 alarms, 0:00:00 (0.0 %)\n"
                        "COM2: Below 20.0000 \xC2\xB0"
                        "C: 1 alarm, 0:00:03 (42.9 %)\n"),
              std::string::npos)
        << both;
    const std::vector<std::string> limitTitles(two.header.end() - 6, two.header.end());
    EXPECT_EQ(limitTitles, (std::vector<std::string>{
                               "Alarms above 25.0000 \xC2\xB0"
                               "C",
                               "Time above 25.0000 \xC2\xB0"
                               "C",
                               "Share above 25.0000 \xC2\xB0"
                               "C",
                               "Alarms below 20.0000 \xC2\xB0"
                               "C",
                               "Time below 20.0000 \xC2\xB0"
                               "C",
                               "Share below 20.0000 \xC2\xB0"
                               "C",
                           }));
    const std::vector<std::string> coolCells(two.rows[1].cells.end() - 6, two.rows[1].cells.end());
    EXPECT_EQ(coolCells,
              (std::vector<std::string>{"0", "0:00:00", "0.0 %", "1", "0:00:03", "42.9 %"}));
}

TEST(HistoryLimitsStatistics, DurationsAsClocksWithDays) {
    EXPECT_EQ(history::DurationText(0), "0:00:00");
    EXPECT_EQ(history::DurationText(65 * kSecond + 999999), "0:01:05");
    EXPECT_EQ(history::DurationText((2 * 86400 + 3 * 3600) * kSecond), "2 d 03:00:00");
}

}  // namespace
