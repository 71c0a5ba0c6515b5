// The History window's model without a display: the record, its statistics
// and histogram, round ticks, the plot's columns, the pictures' texts and the
// csv lines; and the behaviour's hook that feeds the record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "fake_face.h"
#include "form1.h"
#include "history_design.h"
#include "history_export.h"
#include "history_model.h"
#include "history_record.h"
#include "history_view.h"
#include "scripted.h"

using namespace std::chrono_literals;
using history::History;

namespace {

constexpr const char* kVref = "1.54";
constexpr const char* kVsup = "5.00";

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// A reading of `code` at `seconds` on both clocks.
void AddCode(History& history, int code, double seconds, const char* supply = kVsup) {
    const auto at =
        std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    history.Add(MakeReading(SampleOf(code), kVref, supply), kVref, supply,
                history::WallClock::time_point(at), history::SteadyClock::time_point(at));
}

void AddGap(History& history, double seconds) {
    const auto at =
        std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    history.AddGap(history::WallClock::time_point(at), history::SteadyClock::time_point(at));
}

float CelsiusOf(int code) { return MakeReading(SampleOf(code), kVref, kVsup).temperature->celsius; }

// The plot of `span` of `history`, as the window draws one board.
history::Picture PlotOf(const History& history, const form1::Rect& area,
                        const history::TextMetrics& metrics, int offsetMinutes = 0,
                        history::Span span = history::Span::Whole) {
    history::RecordView view(span);
    view.AddSeries(history, "COM1");
    return history::TimePlot({{&history}}, view.View(), std::nullopt, area, metrics, offsetMinutes);
}

// The histogram's counts of `span` of `history`, as the window counts them.
std::array<std::uint32_t, history::kCodes> CountsOf(const History& history, history::Span span) {
    history::RecordView view(span);
    view.AddSeries(history, "COM1");
    while (!view.StepCounts()) {
    }
    return view.Counts() ? *view.Counts() : std::array<std::uint32_t, history::kCodes>{};
}

// ---- Round ticks ---------------------------------------------------------

struct StepCase {
    double least, step;
};
TEST(HistoryTicks, RoundStepIsTheSmallestOneTwoFiveAtLeastTheLeast) {
    for (const StepCase& c : {StepCase{0.00023, 0.0005},
                              {0.0001, 0.0001},
                              {0.3, 0.5},
                              {1, 1},
                              {1.1, 2},
                              {2.5, 5},
                              {7, 10},
                              {150, 200},
                              {1000, 1000}}) {
        EXPECT_DOUBLE_EQ(history::RoundStepAtLeast(c.least), c.step) << c.least;
    }
}

struct TickCase {
    double low, high, step;
    std::vector<std::string> texts;
};
// From a thousandth of a degree to a thousand degrees.
const TickCase kTickCases[] = {
    {23.9994,
     24.0006,
     0.0002,
     {"23.9994", "23.9996", "23.9998", "24.0000", "24.0002", "24.0004", "24.0006"}},
    {-0.001, 0.001, 0.0005, {"-0.0010", "-0.0005", "0.0000", "0.0005", "0.0010"}},
    {-0.03, 0.07, 0.02, {"-0.02", "0.00", "0.02", "0.04", "0.06"}},
    {19.7, 31.2, 2, {"20", "22", "24", "26", "28", "30"}},
    {-1000, 1000, 500, {"-1000", "-500", "0", "500", "1000"}},
    {0.1, 0.9, 1, {}},
    // A step no double adds to the values' multiples, and more ticks than
    // any picture has pixels: none, rather than a loop for ever.
    {1e17, 1e17 + 64, 0.001, {}},
    {-3.4e38, -3.4e38 + 1e20, 1e-6, {}},
    {0, 1e9, 1e-3, {}},
};
TEST(HistoryTicks, MultiplesOfTheStepWithItsDecimals) {
    for (const TickCase& c : kTickCases) {
        std::vector<std::string> texts;
        for (const history::Tick& tick : history::RoundTicks(c.low, c.high, c.step)) {
            texts.push_back(tick.text);
        }
        EXPECT_EQ(texts, c.texts) << c.low << ".." << c.high;
    }
}

struct TimeTickCase {
    std::int64_t from, to, step;
    std::vector<std::string> texts;
};
constexpr std::int64_t kDay = 86400000;
// 2026-12-15 12:17:51.327 as local milliseconds.
constexpr std::int64_t kNoon = 20802 * kDay + (12 * 3600 + 17 * 60 + 51) * 1000 + 327;
TEST(HistoryTicks, TimesOnWholeMultiplesOfTheirStep) {
    const TimeTickCase cases[] = {
        {kNoon, kNoon + 19000, 5000, {"12:17:55", "12:18:00", "12:18:05", "12:18:10"}},
        {kNoon, kNoon + 1800000, 600000, {"12:20", "12:30", "12:40"}},
        {kNoon - 2 * kDay, kNoon, kDay, {"12-14", "12-15"}},
    };
    for (const TimeTickCase& c : cases) {
        std::vector<std::string> texts;
        for (const history::Tick& tick : history::TimeTicks(c.from, c.to, c.step)) {
            texts.push_back(tick.text);
        }
        EXPECT_EQ(texts, c.texts) << c.step;
    }
}

// The plot of readings far from zero (a log may hold any finite float):
// value ticks that tell the readings apart, and a trace.
TEST(HistoryTicks, PlotsOfValuesFarFromZeroHaveTicksAndATrace) {
    const std::vector<float> cases[] = {
        {1e14f}, {-3.4e38f}, {3.4e38f}, {-3.4e38f, 3383.7f}, {1e-30f, 2e-30f}, {-0.0f}};
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 12};
    for (const std::vector<float>& celsius : cases) {
        SCOPED_TRACE(celsius.front());
        History history;
        for (std::size_t i = 0; i < celsius.size(); ++i) {
            Reading reading = MakeReading(SampleOf(2000), kVref, kVsup);
            reading.temperature = Temperature{celsius[i], celsius[i] * 1.8 + 32};
            const std::chrono::seconds at(static_cast<int>(i));
            history.Add(reading, kVref, kVsup, history::WallClock::time_point(at),
                        history::SteadyClock::time_point(at));
        }
        const history::Picture picture = PlotOf(history, {0, 0, 1920, 1080}, metrics);
        int valueTexts = 0;
        for (const history::Text& text : picture.texts) {
            valueTexts += text.place.Right() <= picture.frame.left;
        }
        EXPECT_GE(valueTexts, 2);
        EXPECT_TRUE(
            std::any_of(picture.lines.begin(), picture.lines.end(),
                        [](const history::Line& l) { return l.ink == history::Ink::Trace; }));
    }
}

// ---- The record -----------------------------------------------------------

TEST(HistoryRecord, ColumnsKeepMinimumAndMaximumAndBreakAtGaps) {
    History history;
    AddCode(history, 2000, 0.1);
    AddCode(history, 2100, 0.5);
    AddCode(history, 2050, 0.7);
    AddCode(history, 2200, 1.2);
    AddGap(history, 2.1);
    AddCode(history, 2300, 2.5);
    AddCode(history, 2000, 3.0, "0");  // no real temperature: a gap in the plot too
    AddCode(history, 2400, 3.5);
    const auto columns = history::Columns(history, 4, 0, 4000000);
    ASSERT_EQ(columns.size(), 4u);
    // A column's codes in order: its minimum and maximum temperature, its
    // first and last.
    const auto expect = [&](int i, std::vector<int> codes, bool gapBefore) {
        SCOPED_TRACE(i);
        const history::Column& c = columns[static_cast<std::size_t>(i)];
        ASSERT_EQ(c.present, !codes.empty());
        if (codes.empty()) return;
        std::vector<float> celsius;
        for (int code : codes) celsius.push_back(CelsiusOf(code));
        EXPECT_EQ(c.min, *std::min_element(celsius.begin(), celsius.end()));
        EXPECT_EQ(c.max, *std::max_element(celsius.begin(), celsius.end()));
        EXPECT_EQ(c.first, celsius.front());
        EXPECT_EQ(c.last, celsius.back());
        EXPECT_EQ(c.gapBefore, gapBefore);
    };
    expect(0, {2000, 2100, 2050}, false);
    expect(1, {2200}, false);
    expect(2, {2300}, true);
    expect(3, {2400}, true);

    // The picture draws no line across a gap.
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 12};
    const history::Picture picture = PlotOf(history, {0, 0, 400, 200}, metrics);
    for (const history::Line& line : picture.lines) {
        if (line.ink != history::Ink::Trace || line.x0 == line.x1) continue;
        // Joins run only between neighbours with no failed reading between.
        const int from = (line.x0 - picture.frame.left) * 4000 / picture.frame.width;
        const int to = (line.x1 - picture.frame.left) * 4000 / picture.frame.width;
        EXPECT_FALSE(from < 2100 && to > 2100) << from << " " << to;
        EXPECT_FALSE(from < 3000 && to > 3000) << from << " " << to;
    }
}

// Many readings to a column, with failed readings and readings with no real
// temperature here and there: the columns as a direct walk over every entry
// makes them.
TEST(HistoryRecord, ColumnsOverManyReadingsMatchADirectWalk) {
    History history;
    std::mt19937 random(11);
    std::uniform_int_distribution<int> code(1900, 2300), kind(0, 19);
    std::vector<std::pair<double, float>> entries;  // time, °C (NaN: a gap for the plot)
    // 64 readings a column at 400 columns: columns that are whole groups.
    for (int i = 0; i < 25600; ++i) {
        const double t = i * 0.5;
        const int k = kind(random);
        if (k == 0) {
            AddGap(history, t);
            entries.push_back({t, NAN});
        } else if (k == 1) {
            AddCode(history, 2000, t, "0");
            entries.push_back({t, NAN});
        } else {
            const int c = code(random);
            AddCode(history, c, t);
            entries.push_back({t, CelsiusOf(c)});
        }
    }
    for (const int count : {1, 7, 100, 333, 400, 1000}) {
        SCOPED_TRACE(count);
        const std::int64_t from = 0, to = 12800000000;  // microseconds
        std::vector<history::Column> direct(static_cast<std::size_t>(count));
        bool gapSeen = false;
        for (const auto& [t, c] : entries) {
            if (std::isnan(c)) {
                gapSeen = true;
                continue;
            }
            const std::int64_t at = static_cast<std::int64_t>(t * 1e6);
            const int index = static_cast<int>(
                std::min<std::int64_t>(count - 1, (at - from) * count / (to - from)));
            history::Column& column = direct[static_cast<std::size_t>(index)];
            if (!column.present) {
                column = {true, c, c, c, c, gapSeen};
            } else {
                column.min = std::min(column.min, c);
                column.max = std::max(column.max, c);
                column.last = c;
            }
            gapSeen = false;
        }
        const auto columns = history::Columns(history, count, from, to);
        for (int i = 0; i < count; ++i) {
            const history::Column& a = columns[static_cast<std::size_t>(i)];
            const history::Column& b = direct[static_cast<std::size_t>(i)];
            ASSERT_EQ(a.present, b.present) << i;
            if (!a.present) continue;
            EXPECT_EQ(a.min, b.min) << i;
            EXPECT_EQ(a.max, b.max) << i;
            EXPECT_EQ(a.first, b.first) << i;
            EXPECT_EQ(a.last, b.last) << i;
            EXPECT_EQ(a.gapBefore, b.gapBefore) << i;
        }
    }
}

// The first entry at or after a time, of the whole record and of any stretch
// of it, in a ring that has let its oldest go, with times that repeat and
// spacings far from even: that of a walk along the entries.
TEST(HistoryRecord, TheFirstEntryAtOrAfterATimeInAnyStretch) {
    History history(history::Record::kBlock);
    double t = 0;
    for (int i = 0; i < 1500; ++i) {
        // Three at each time; half a second apart, but an hour's pause, and
        // a burst a millisecond apart.
        if (i % 3 == 0) t += i == 900 ? 3600 : (i > 1200 && i < 1300 ? 0.001 : 0.5);
        AddCode(history, 2000, t);
    }
    const history::Record& record = history.Entries();
    ASSERT_GT(record.Begin(), 0u);
    std::vector<std::int64_t> times{record[record.Begin()].steadyMicroseconds - 1};
    for (std::uint64_t n = record.Begin(); n < record.End(); n += 7) {
        times.push_back(record[n].steadyMicroseconds);
        times.push_back(record[n].steadyMicroseconds + 1);
    }
    for (const std::int64_t at : times) {
        std::uint64_t walked = record.Begin();
        while (walked < record.End() && record[walked].steadyMicroseconds < at) ++walked;
        ASSERT_EQ(record.FirstAtOrAfter(at), walked) << at;
        for (std::uint64_t from = record.Begin(); from <= record.End(); from += 13) {
            for (std::uint64_t to = from; to <= record.End(); to += 11) {
                ASSERT_EQ(record.FirstAtOrAfter(at, from, to), std::clamp(walked, from, to))
                    << at << " in " << from << " to " << to;
            }
            ASSERT_EQ(record.FirstAtOrAfter(at, from, record.End()), std::max(walked, from));
        }
    }
}

// A record two centuries long at a wide screen's columns: each reading in
// its column, though the span times the columns passes 64 bits.
TEST(HistoryRecord, ColumnsOfTwoCenturiesAtAWideScreen) {
    constexpr int kCount = 1920;
    constexpr std::int64_t kColumn = 3'780'000'000'000;  // microseconds: 43.75 days
    History history;
    const int codes[] = {0, 1, 959, 1918, 1919};
    for (const int c : codes) {
        const std::chrono::microseconds at(c * kColumn + kColumn / 2);
        history.Add(MakeReading(SampleOf(2000 + c), kVref, kVsup), kVref, kVsup,
                    history::WallClock::time_point(at), history::SteadyClock::time_point(at));
    }
    const auto columns = history::Columns(history, kCount, 0, kCount * kColumn);
    ASSERT_EQ(columns.size(), std::size_t{kCount});
    for (int c = 0; c < kCount; ++c) {
        const bool present = std::find(std::begin(codes), std::end(codes), c) != std::end(codes);
        ASSERT_EQ(columns[static_cast<std::size_t>(c)].present, present) << c;
        if (present) {
            EXPECT_EQ(columns[static_cast<std::size_t>(c)].min, CelsiusOf(2000 + c)) << c;
        }
    }
}

// Statistics computed directly, in long double, in two passes.
struct Direct {
    long double mean = 0, deviation = 0;
    double min = 0, max = 0;
};
Direct DirectOf(const std::vector<double>& values) {
    Direct d;
    for (double v : values) d.mean += v;
    d.mean /= values.size();
    long double squares = 0;
    for (double v : values) squares += (v - d.mean) * (v - d.mean);
    d.deviation = std::sqrt(squares / values.size());
    d.min = *std::min_element(values.begin(), values.end());
    d.max = *std::max_element(values.begin(), values.end());
    return d;
}

struct ViewCase {
    const char* name;
    history::Span span;
    std::size_t capacity;
    int readings;        // one every 0.5 s, with a failed one now and then
    std::size_t inView;  // readings: the span's, or as many as the record holds less its gaps
};
class HistoryView : public ::testing::TestWithParam<ViewCase> {};
TEST_P(HistoryView, StatisticsAndHistogramMatchADirectCount) {
    const ViewCase& c = GetParam();
    History history(c.capacity);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(2600, 3);
    // Every entry's code, -1 for a failed reading.
    std::vector<int> entries;
    for (int i = 0; i < c.readings; ++i) {
        const int code = std::clamp(int(std::lround(noise(random))), 0, 4095);
        entries.push_back(code);
        AddCode(history, code, i * 0.5);
        if (i % 97 == 50) {
            entries.push_back(-1);
            AddGap(history, i * 0.5 + 0.25);
        }
    }
    // The entries the record still holds, back to the view's start.
    std::vector<int> last;
    for (std::size_t k = entries.size();
         k-- > entries.size() - std::min(entries.size(), c.capacity);) {
        if (entries[k] >= 0) last.push_back(entries[k]);
        if (last.size() == c.inView) break;
    }
    std::vector<double> code, volts, celsius;
    std::array<std::uint32_t, history::kCodes> counts{};
    for (int k : last) {
        const Reading r = MakeReading(SampleOf(k), kVref, kVsup);
        code.push_back(k);
        volts.push_back(r.voltage);
        celsius.push_back(r.temperature->celsius);
        ++counts[static_cast<std::size_t>(k)];
    }
    history::RecordView view(c.span);
    view.AddSeries(history, "COM1");
    const auto [begin, end] = view.EntriesOf(0);
    const history::Summary s = history.Entries().Summarise(begin, end);
    ASSERT_EQ(s.readings, c.inView);
    EXPECT_EQ(CountsOf(history, c.span), counts);
    const auto check = [](const history::Moments& m, double min, double max,
                          const std::vector<double>& values, double tolerance) {
        const Direct d = DirectOf(values);
        EXPECT_NEAR(m.mean, double(d.mean), tolerance);
        EXPECT_NEAR(m.StandardDeviation(), double(d.deviation), tolerance);
        EXPECT_EQ(min, d.min);
        EXPECT_EQ(max, d.max);
    };
    check(s.code, s.minCode, s.maxCode, code, 1e-9);
    check(s.voltage, s.minVoltage, s.maxVoltage, volts, 1e-12);
    check(s.celsius, s.minCelsius, s.maxCelsius, celsius, 1e-10);
    EXPECT_DOUBLE_EQ(history::NoiseFreeBits(s), std::log2(4096.0 / (s.maxCode - s.minCode)));
}
INSTANTIATE_TEST_SUITE_P(
    History, HistoryView,
    ::testing::Values(ViewCase{"LastMinute", history::Span::LastMinute, 8192, 3000, 121},
                      ViewCase{"LastHourAcrossBlocks", history::Span::LastHour, 16384, 9000, 7201},
                      ViewCase{"WholeAfterTheOldestWent", history::Span::Whole, 2048, 5000, 2027},
                      ViewCase{"LastHourAfterTheOldestWent", history::Span::LastHour, 3072, 9000,
                               3040}),
    [](const auto& info) { return info.param.name; });

TEST(HistoryRecord, SpanChangeCountsTheViewAgainAndClearEmptiesIt) {
    History history;
    history::RecordView view(history::Span::LastMinute);
    view.AddSeries(history, "COM1");
    const auto inView = [&] {
        const auto [begin, end] = view.EntriesOf(0);
        return history.Entries().Summarise(begin, end);
    };
    const auto counted = [&](int code) {
        while (!view.StepCounts()) {
        }
        return view.Counts() ? (*view.Counts())[static_cast<std::size_t>(code)] : 0u;
    };
    for (int i = 0; i < 600; ++i) AddCode(history, 100 + i % 5, i * 0.5);
    EXPECT_EQ(inView().readings, 121u);
    EXPECT_EQ(counted(100), 24u);
    view.SetSpan(history::Span::Whole);
    EXPECT_EQ(inView().readings, 600u);
    EXPECT_EQ(counted(100), 120u);
    history.Clear();
    EXPECT_EQ(inView().readings, 0u);
    EXPECT_EQ(counted(100), 0u);
    EXPECT_EQ(history::RecordStartText({&history}), "Record empty");
    AddCode(history, 7, 1000);
    EXPECT_EQ(inView().readings, 1u);
    EXPECT_EQ(history::NoiseFreeBits(inView()), 12.0);
}

// A stretch's times: to the millisecond below a minute, in whole seconds
// from a minute on. Seconds and milliseconds are the same in every zone.
TEST(HistoryTimes, AStretchShorterThanAMinuteToTheMillisecond) {
    struct Case {
        std::int64_t first, last;
        const char *firstEnds, *lastEnds;  // what each time ends in
    };
    // 1797336000000 is on a whole minute.
    constexpr std::int64_t t = 1797336000000;
    constexpr Case kCases[] = {
        {t + 250, t + 3000, ":00.250", ":03.000"},
        {t, t, ":00.000", ":00.000"},
        {t, t + 59'999, ":00.000", ":59.999"},
        {t, t + 60'000, ":00", ":00"},
        {t + 250, t + 3'600'250, ":00", ":00"},
        // As far apart as the record's times go, without overflow.
        {INT64_MIN, INT64_MAX, "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.last));
        const std::string text = history::StretchTimes(c.first, c.last);
        const std::size_t to = text.find(" to ");
        ASSERT_NE(to, std::string::npos);
        const std::string first = text.substr(0, to), last = text.substr(to + 4);
        const bool thousandths = std::string_view(c.firstEnds).find('.') != std::string::npos;
        EXPECT_EQ(first.size(), last.size());
        EXPECT_EQ(first.find('.') != std::string::npos, thousandths) << text;
        EXPECT_TRUE(first.ends_with(c.firstEnds)) << text;
        EXPECT_TRUE(last.ends_with(c.lastEnds)) << text;
    }
    // The statistics of a few seconds say when to the millisecond.
    History history;
    for (int i = 0; i < 5; ++i) AddCode(history, 100, 1797336000.25 + i * 0.5);
    history::RecordView view(history::Span::Whole);
    view.AddSeries(history, "COM1");
    const auto [begin, end] = view.EntriesOf(0);
    const std::string statistics = history::StatisticsText(
        history::StatisticsOf({{"COM1", &history, begin, end}}, view.CurrentStretch()));
    EXPECT_NE(statistics.find(":00.250 to "), std::string::npos) << statistics;
    EXPECT_NE(statistics.find(":02.250\n"), std::string::npos) << statistics;
}

// A large mean and a small spread: the sum of squares loses every digit of
// the variance, the running method none.
TEST(HistoryRecord, MillionReadingsKeepTheirVarianceDigits) {
    history::Moments moments;
    double sum = 0, sumOfSquares = 0;
    const int n = 1000000;
    for (int i = 0; i < n; ++i) {
        const double value = 1e8 + (i % 3);  // variance 2/3
        moments.Add(value);
        sum += value;
        sumOfSquares += value * value;
    }
    // 0, 1, 2 over and over: one 0 more than each of the others.
    const long double mean = (n - 1) / (long double)n;
    const long double variance = (5.0L * (n - 1) / 3) / n - mean * mean;
    const double naive = sumOfSquares / n - (sum / n) * (sum / n);
    EXPECT_GT(std::abs(naive - double(variance)), 0.1) << "the naive variance was meant to fail";
    EXPECT_NEAR(moments.squares / moments.count, double(variance), 1e-9);

    // The same through the record's blocks, in codes.
    History history(n);
    const Reading readings[] = {MakeReading(SampleOf(4000), kVref, kVsup),
                                MakeReading(SampleOf(4001), kVref, kVsup),
                                MakeReading(SampleOf(4002), kVref, kVsup)};
    const std::string vref = kVref, vsup = kVsup;
    for (int i = 0; i < n; ++i) {
        const auto at = history::SteadyClock::time_point(i * 500ms);
        history.Add(readings[i % 3], vref, vsup, history::WallClock::time_point(i * 500ms), at);
    }
    const history::Summary s = history.Entries().Summarise(0, n);
    EXPECT_EQ(s.readings, std::uint64_t(n));
    EXPECT_NEAR(s.code.mean, 4000 + double(mean), 1e-9);
    EXPECT_NEAR(s.code.StandardDeviation(), std::sqrt(double(variance)), 1e-9);
}

struct BarCase {
    int most;
    std::vector<history::Bar> bars;
};
TEST(HistoryRecord, BarsCountTheCodesInView) {
    std::array<std::uint32_t, history::kCodes> counts{};
    for (int code : {100, 100, 100, 101, 103, 103}) ++counts[static_cast<std::size_t>(code)];
    for (const BarCase& c :
         {BarCase{10, {{100, 100, 3}, {101, 101, 1}, {102, 102, 0}, {103, 103, 2}}},
          BarCase{2, {{100, 101, 4}, {102, 103, 2}}}, BarCase{1, {{100, 103, 6}}}}) {
        const auto bars = history::Bars(counts, c.most);
        ASSERT_EQ(bars.size(), c.bars.size()) << c.most;
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(bars[i].firstCode, c.bars[i].firstCode);
            EXPECT_EQ(bars[i].lastCode, c.bars[i].lastCode);
            EXPECT_EQ(bars[i].count, c.bars[i].count);
        }
    }
}

// ---- Pictures: texts clear of each other at every scale --------------------

bool Touch(const form1::Rect& a, const form1::Rect& b) {
    return a.left <= b.Right() && b.left <= a.Right() && a.top <= b.Bottom() && b.top <= a.Bottom();
}

class HistoryPictures : public ::testing::TestWithParam<int> {};
TEST_P(HistoryPictures, TextsStayInsideAndApart) {
    const int percent = GetParam();
    // A font a little wider than most, scaled with the window.
    const history::TextMetrics metrics{
        [percent](const std::string& t) { return int(t.size()) * 8 * percent / 100; },
        15 * percent / 100};
    for (const double spread : {0.0, 0.001, 0.7, 35.0}) {
        for (const history::Span span : history::kSpans) {
            History history;
            for (int i = 0; i < 1000; ++i) {
                const int code = 2000 + int(spread * 20 * std::sin(i / 50.0));
                AddCode(history, code, 1000 + i * 0.5);
            }
            const history::Places places =
                history::Layout(history::kWindow.minWidth * percent / 100,
                                history::kWindow.minHeight * percent / 100, 96 * percent / 100);
            const form1::Rect plotArea = places[history::IndexOf("Plot")];
            const form1::Rect barArea = places[history::IndexOf("Histogram")];
            for (const auto& [area, picture] :
                 {std::pair{plotArea, PlotOf(history, plotArea, metrics, 60, span)},
                  std::pair{barArea,
                            history::CodeHistogram(CountsOf(history, span), barArea, metrics)}}) {
                SCOPED_TRACE(testing::Message() << percent << "% spread " << spread);
                EXPECT_GE(picture.texts.size(), 4u);
                for (std::size_t i = 0; i < picture.texts.size(); ++i) {
                    EXPECT_TRUE(area.Contains(picture.texts[i].place)) << picture.texts[i].text;
                    EXPECT_FALSE(Touch(picture.texts[i].place, picture.frame))
                        << picture.texts[i].text;
                    for (std::size_t j = i + 1; j < picture.texts.size(); ++j) {
                        EXPECT_FALSE(Touch(picture.texts[i].place, picture.texts[j].place))
                            << picture.texts[i].text << " / " << picture.texts[j].text;
                    }
                }
                for (const history::Line& line : picture.lines) {
                    if (!history::IsTrace(line.ink)) continue;
                    EXPECT_TRUE(picture.frame.Contains(
                        {std::min(line.x0, line.x1), std::min(line.y0, line.y1),
                         std::abs(line.x1 - line.x0) + 1, std::abs(line.y1 - line.y0) + 1}));
                }
                for (const history::Box& box : picture.boxes) {
                    EXPECT_TRUE(picture.frame.Contains(box.place));
                }
            }
        }
    }
}
INSTANTIATE_TEST_SUITE_P(History, HistoryPictures, ::testing::Values(100, 150, 200));

TEST(HistoryPictures, ControlsKeepApartAtTheSmallestSize) {
    for (const int percent : {100, 150, 200}) {
        const history::Places places = history::Layout(
            form1::Scaled(history::kWindow.minWidth, 96 * percent / 100),
            form1::Scaled(history::kWindow.minHeight, 96 * percent / 100), 96 * percent / 100);
        for (std::size_t i = 0; i < places.size(); ++i) {
            EXPECT_GT(places[i].width, 0) << history::kControls[i].name;
            EXPECT_GT(places[i].height, 0) << history::kControls[i].name;
            for (std::size_t j = i + 1; j < places.size(); ++j) {
                EXPECT_FALSE(Touch(places[i], places[j]))
                    << history::kControls[i].name << " / " << history::kControls[j].name;
            }
        }
    }
}

// ---- Export ----------------------------------------------------------------

// What both faces do with their toolkit's events: the plot's keys, with
// Shift only on the arrows, the wheel's notches, the statistics' room.
TEST(HistoryDesign, TheRulesBothFacesFollow) {
    using history::PlotInput;
    using history::PlotKey;
    const struct {
        PlotInput input;
        PlotKey key, withShift;
    } keys[] = {
        {PlotInput::Plus, PlotKey::ZoomIn, PlotKey::ZoomIn},
        {PlotInput::Equals, PlotKey::ZoomIn, PlotKey::ZoomIn},
        {PlotInput::Minus, PlotKey::ZoomOut, PlotKey::ZoomOut},
        {PlotInput::Left, PlotKey::Earlier, PlotKey::SelectEarlier},
        {PlotInput::Right, PlotKey::Later, PlotKey::SelectLater},
        {PlotInput::Home, PlotKey::First, PlotKey::First},
        {PlotInput::End, PlotKey::Latest, PlotKey::Latest},
        {PlotInput::Escape, PlotKey::BackToSpan, PlotKey::BackToSpan},
    };
    for (const auto& k : keys) {
        EXPECT_EQ(history::PlotKeyOf(k.input, false), k.key) << static_cast<int>(k.input);
        EXPECT_EQ(history::PlotKeyOf(k.input, true), k.withShift) << static_cast<int>(k.input);
    }

    EXPECT_EQ(history::WheelNotches(120), 1.0);
    EXPECT_EQ(history::WheelNotches(-240), -2.0);
    EXPECT_EQ(history::WheelNotches(30), 0.25);  // a touchpad's part of a notch

    // Columns and lines with one line more for the last line end, the edges,
    // and four pixels at 100 % for the caret, scaled.
    const history::StatisticsMetrics measured{392, 14, 10, 6};
    const history::TextRoom at100 = history::StatisticsRoom(measured, 96);
    EXPECT_EQ(at100.width, 392 + 10 + 4);
    EXPECT_EQ(at100.height, 14 * (history::kStatisticsLines + 1) + 6 + 4);
    EXPECT_EQ(history::StatisticsRoom(measured, 192).width, 392 + 10 + 8);

    // Every control found by its name is the one its name says.
    for (const history::ControlDesign& design : history::kControls) {
        EXPECT_EQ(history::IndexOf(design.name), static_cast<int>(history::IndexOf(design.control)))
            << design.name;
    }
}

TEST(HistoryExport, EachReadingWithTheVoltagesItWasTakenWith) {
    History history;
    AddCode(history, 0x0A63, 1.0);
    AddGap(history, 2.0);
    AddCode(history, 0x0A63, 3.0, "0");
    AddCode(history, 0x0A64, 4.0);
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    history::CsvExport csv(history, history.Entries().Begin(), history.Entries().End(), file,
                           "COM4");
    int slices = 0;
    while (!csv.Done()) {
        ASSERT_TRUE(csv.WriteSlice(2));
        ++slices;
    }
    EXPECT_EQ(slices, 2);
    std::rewind(file);
    std::vector<std::string> lines;
    char line[200];
    while (std::fgets(line, sizeof line, file)) {
        std::string text = line;
        // The times are local; the rest of each line is fixed.
        lines.push_back(lines.empty() ? text : text.substr(text.find(',')));
    }
    std::fclose(file);
    const Reading fourth = MakeReading(SampleOf(0x0A64), kVref, kVsup);
    const std::vector<std::string> expected{
        "time,code,voltage,celsius,fahrenheit,port\n", ",0x0A63,0.9997,-0.0712,31.8718,COM4\n",
        ",0x0A63,0.9997,,,COM4\n",
        ",0x0A64," + fourth.VoltageText() + "," + *fourth.CelsiusDigits() + "," +
            *fourth.FahrenheitDigits() + ",COM4\n"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(csv.LinesWritten(), 3u);
}

TEST(HistoryExport, SaveWritesTheViewInSlicesAndSaysWhetherAllWentOut) {
    History history;
    for (std::size_t i = 0; i <= history::CsvSave::kSlice; ++i) AddCode(history, 0x0A63, i);
    const std::string path =
        (std::filesystem::temp_directory_path() / "ykt-history-save-test.csv").string();
    {
        history::CsvSave save(history, history.Entries().Begin(), history.Entries().End(),
                              std::fopen(path.c_str(), "wb"), "COM4");
        int slices = 1;
        while (save.WriteSlice()) ++slices;
        EXPECT_EQ(slices, 2);
        EXPECT_TRUE(save.Finish());
    }
    {
        std::ifstream written(path);
        std::string line;
        std::size_t lines = 0;
        while (std::getline(written, line)) ++lines;
        EXPECT_EQ(lines, history::CsvSave::kSlice + 2) << "the header and every reading";
    }
    // A file that takes no writes: the save ends at once and says so.
    {
        history::CsvSave save(history, history.Entries().Begin(), history.Entries().End(),
                              std::fopen(path.c_str(), "rb"), "COM4");
        EXPECT_FALSE(save.WriteSlice());
        EXPECT_FALSE(save.Finish());
    }
#ifndef _WIN32
    // A disk that fills: the lines wait in the stream's buffer until the file
    // is closed, and only the close fails.
    {
        History few;
        AddCode(few, 0x0A63, 1.0);
        history::CsvSave save(few, few.Entries().Begin(), few.Entries().End(),
                              std::fopen("/dev/full", "wb"), "COM4");
        EXPECT_FALSE(save.WriteSlice());
        EXPECT_FALSE(save.Finish());
    }
#endif
    std::filesystem::remove(path);
}

// ---- The hook from the window's behaviour ----------------------------------

TEST(HistoryHook, EachReadingAndEachFailureReachesTheRecord) {
    form_test::FakeFace face;
    form_test::ScriptedBoard board;
    form_test::SteppedWorker worker{board};
    Form1Behaviour behaviour{face, [] { return PortNameList{"COM4"}; }, worker};
    struct Heard {
        std::string code, reference, supply;
    };
    std::vector<Heard> heard;
    behaviour.SetReadingObserver(
        [&](const Reading* reading, const std::string& reference, const std::string& supply) {
            heard.push_back({reading ? reading->CodeText() : "gap", reference, supply});
        });
    board.detections.push_back(form_test::FoundOn("COM4"));
    behaviour.FormShow();
    worker.FinishAll();
    board.conversions.push_back(form_test::Sample(0x63, 0x0A));
    behaviour.ReadClick();
    worker.FinishAll();
    face.supply = "3.30";
    board.conversions.push_back(form_test::Sample(0x64, 0x0A));
    behaviour.ReadClick();
    worker.FinishAll();
    board.conversions.push_back(form_test::Failure(TransferError::TimedOut));
    behaviour.ReadClick();
    worker.FinishAll();
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0].code, "0x0A63");
    EXPECT_EQ(heard[0].supply, "5.00");
    EXPECT_EQ(heard[1].code, "0x0A64");
    EXPECT_EQ(heard[1].supply, "3.30");
    EXPECT_EQ(heard[2].code, "gap");
}

}  // namespace
