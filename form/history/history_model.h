// What the History window draws, computed without a toolkit: the time plot
// of °C and the histogram of codes as lines, boxes and texts in pixels, with
// round ticks and their texts, and the statistics as text. Each face only
// draws these with its own toolkit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "form1_design.h"
#include "history_record.h"
#include "history_view.h"
#include "temperature_limits.h"

namespace history {

// ---- Round ticks ---------------------------------------------------------

struct Tick {
    double value;
    std::string text;
};

// The smallest of 1, 2 and 5 times a power of ten that is at least `least`
// (which must be above zero).
double RoundStepAtLeast(double least);
// The decimals a tick text needs for ticks `step` apart.
int DecimalsFor(double step);
// A number with `decimals` digits after the point, whatever the locale; never "-0".
std::string NumberText(double value, int decimals);
// The multiples of `step` within [low, high], with their texts; none where
// there would be kMostTicks or more, or where a double holds them no longer
// apart.
inline constexpr double kMostTicks = 100000;
std::vector<Tick> RoundTicks(double low, double high, double step);

// Steps for a time axis, in milliseconds: 1 s to 1 day, as clocks divide them.
inline constexpr std::int64_t kTimeSteps[] = {
    1000,   2000,   5000,    10000,   15000,   30000,    60000,    120000,   300000,
    600000, 900000, 1800000, 3600000, 7200000, 10800000, 21600000, 43200000, 86400000,
};
// Local times (milliseconds since 1970 in the local zone) that are whole
// multiples of `step` within [from, to], as "12:17:50" for steps under a
// minute, "12:17" under a day and "12-15" (month and day) beyond.
std::vector<Tick> TimeTicks(std::int64_t from, std::int64_t to, std::int64_t step);

// ---- Pictures -----------------------------------------------------------

// How wide a text is in the face's font, in pixels, and how tall a line is.
struct TextMetrics {
    std::function<int(const std::string&)> width;
    int height = 12;
};

// Text last: a face may keep one pen per ink up to it. Each series' trace
// has an ink of its own, Trace for the first, Trace2 for the second and so
// on; a ninth series takes the first's again.
enum class Ink {
    Frame,
    Grid,
    Trace,
    Trace2,
    Trace3,
    Trace4,
    Trace5,
    Trace6,
    Trace7,
    Trace8,
    Bar,
    Selection,
    Limit,
    AboveShade,
    BelowShade,
    Text
};
inline constexpr int kTraceInks = 8;
// The trace's ink of series `index` (in the legend's order).
constexpr Ink TraceInk(std::size_t index) {
    return static_cast<Ink>(static_cast<int>(Ink::Trace) + static_cast<int>(index % kTraceInks));
}
constexpr bool IsTrace(Ink ink) {
    return static_cast<int>(ink) >= static_cast<int>(Ink::Trace) &&
           static_cast<int>(ink) < static_cast<int>(Ink::Trace) + kTraceInks;
}

struct Line {
    int x0, y0, x1, y1;
    Ink ink;
};
// A filled rectangle.
struct Box {
    form1::Rect place;
    Ink ink;
};
// A text drawn in its box, from the box's top left corner.
struct Text {
    form1::Rect place;
    std::string text;
};

// Drawn in this order: the grid lines, the boxes, the other lines, the texts.
struct Picture {
    form1::Rect frame;  // the plotting area, inside the axes' texts
    std::vector<Line> lines;
    std::vector<Box> boxes;
    std::vector<Text> texts;
};

// The readings of one pixel column of the time plot.
struct Column {
    bool present = false;  // any reading with a temperature
    float min = 0, max = 0;
    float first = 0, last = 0;
    // A failed reading (or one with no real temperature) lies between the
    // previous column's last reading and this column's first.
    bool gapBefore = false;
};
// `count` columns over the monotonic times [from, to] in microseconds.
std::vector<Column> Columns(const History& history, int count, std::int64_t from, std::int64_t to);

// ---- Limits -------------------------------------------------------------

// A stretch of monotonic time, in microseconds, in which an alarm held.
struct AlarmStretch {
    std::int64_t from, to;
    LimitSide side;
    friend bool operator==(const AlarmStretch&, const AlarmStretch&) = default;
};

// The alarms of a record's readings under `limits` within `range`, by the
// rule the window's own alarms follow, from the record's first entry (so
// that an alarm tripped before the range holds into it): each alarm holds
// from the reading that tripped it to the one that cleared it, across gaps,
// and one still holding at the end holds to the range's end (the latest
// reading's time where none is later).
struct AlarmTimes {
    std::vector<AlarmStretch> stretches;  // within the range, in order
    // By LimitSide: the trips within the range, and how long alarms held in it.
    std::uint64_t trips[2] = {};
    std::int64_t microseconds[2] = {};
    std::uint64_t Trips(LimitSide side) const { return trips[static_cast<int>(side)]; }
    std::int64_t Microseconds(LimitSide side) const { return microseconds[static_cast<int>(side)]; }
};
AlarmTimes AlarmsIn(const History& history, const Limits& limits, const TimeRange& range);

// °C against time over the view, in `area`; the times are shown in the zone
// `offsetMinutes` east of UTC.
Picture TimePlot(const History& history, const form1::Rect& area, const TextMetrics& metrics,
                 int offsetMinutes, const Limits& limits = {});
// °C against time over `view`, with `selection` shaded; the values' axis
// fits the readings in view, and the limits where there are any: each is
// a line across the plot, and while an alarm holds the band beyond its
// limit is shaded, over the selection.
Picture TimePlot(const History& history, const TimeRange& view,
                 const std::optional<TimeRange>& selection, const form1::Rect& area,
                 const TextMetrics& metrics, int offsetMinutes, const Limits& limits = {});

// A bar of the histogram: the codes [firstCode, lastCode] and how many
// readings in view have one of them.
struct Bar {
    int firstCode, lastCode;
    std::uint64_t count;
};
// The codes from the least to the greatest in view, in at most `most` bars
// of equal width in codes.
std::vector<Bar> Bars(const History& history, int most);
// The same for readings counted by code.
std::vector<Bar> Bars(const std::array<std::uint32_t, kCodes>& counts, int most);

// The histogram of codes in view, in `area`.
Picture CodeHistogram(const History& history, const form1::Rect& area, const TextMetrics& metrics);
Picture CodeHistogram(const std::array<std::uint32_t, kCodes>& counts, const form1::Rect& area,
                      const TextMetrics& metrics);

// What the statistics call the gaps of a record: failed readings in the
// live record, breaks in the spacing in an opened log (whose lines are
// readings only).
inline constexpr const char* kFailedReadings = "failed";
inline constexpr const char* kLogGaps = "gaps";

// The statistics of the readings in view, as lines of text (UTF-8) to be
// shown in a fixed-pitch font, selected and copied; its gaps counted under
// `gaps`.
std::string StatisticsText(const History& history, const char* gaps = kFailedReadings);
// The same for `stretch`, with its first and last time: "Readings in view"
// or "Readings selected"; under limits, a line for each limit set with the
// alarms that tripped in the stretch and how long alarms held in it, as a
// time and a share of the stretch.
std::string StatisticsText(const History& history, const Stretch& stretch,
                           const char* gaps = kFailedReadings, const Limits& limits = {});
// "0:01:05", "2 d 03:00:00".
std::string DurationText(std::int64_t microseconds);
// The most characters and lines a statistics text takes, for the face to
// give it room in its fixed-pitch font.
inline constexpr int kStatisticsColumns = 56;
inline constexpr int kStatisticsLines = 12;

// "Record from 2026-12-15 12:00:00", with a note once the oldest readings
// have gone; "Record empty" before the first entry.
std::string RecordStartText(const History& history);

}  // namespace history
