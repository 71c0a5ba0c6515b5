// What the History window draws, computed without a toolkit: the time plot
// of °C of every series shown and the histogram of codes of one, as lines,
// boxes and texts in pixels, with round ticks and their texts, and the
// statistics as a table with a row per series. Each face only draws these
// with its own toolkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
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

// One series of the time plot: its record, its trace's ink, and its alarms'
// timeline where the caller keeps one up to date under the limits drawn
// (AlarmsIn walks the record otherwise).
struct PlotSeries {
    const History* history;
    Ink ink = Ink::Trace;
    const AlarmTimeline* alarms = nullptr;
};

// °C against time over `view`, of each of `series` in its own ink and from
// its own entries and gaps, with `selection` shaded; the values' axis fits
// the readings of every series in view, and the limits where there are any:
// each is a line across the plot, and while an alarm of a series holds the
// band beyond its limit is shaded, over the selection. The times are shown
// in the zone `offsetMinutes` east of UTC, placed by the two clocks of the
// latest entry of any series.
Picture TimePlot(const std::vector<PlotSeries>& series, const TimeRange& view,
                 const std::optional<TimeRange>& selection, const form1::Rect& area,
                 const TextMetrics& metrics, int offsetMinutes, const Limits& limits = {});

// A bar of the histogram: the codes [firstCode, lastCode] and how many
// readings have one of them.
struct Bar {
    int firstCode, lastCode;
    std::uint64_t count;
};
// The codes from the least to the greatest counted, in at most `most` bars
// of equal width in codes.
std::vector<Bar> Bars(const std::array<std::uint32_t, kCodes>& counts, int most);

// The histogram of readings counted by code, in `area`.
Picture CodeHistogram(const std::array<std::uint32_t, kCodes>& counts, const form1::Rect& area,
                      const TextMetrics& metrics);

// ---- Statistics ---------------------------------------------------------

// What the statistics call the gaps of a record: failed readings in the
// live record, breaks in the spacing in an opened log (whose lines are
// readings only).
inline constexpr const char* kFailedReadings = "failed";
inline constexpr const char* kLogGaps = "gaps";

// One series of the statistics: its name as the legend gives it, its
// record, its entries in the stretch ([begin, end), EntriesIn), its alarms'
// timeline as PlotSeries has it, and its place in the legend.
struct StatisticsSeries {
    std::string name;
    const History* history;
    std::uint64_t begin = 0, end = 0;
    const AlarmTimeline* alarms = nullptr;
    std::size_t series = 0;
};

// The columns of the statistics table, in their order; the alarms' only
// where their limit is set, the high limit's first.
enum class StatisticsColumn {
    Series,
    Count,  // readings
    Mean,   // the temperatures', in °C, as every value column to PeakToPeak
    StandardDeviation,
    Minimum,
    Maximum,
    PeakToPeak,
    NoiseFreeBits,  // of the codes
    Gaps,           // failed readings, or an opened log's breaks
    From,           // the series' first and last entry in the stretch
    To,
    AlarmsAbove,  // the alarms tripped in the stretch,
    TimeAbove,    // how long alarms held in it,
    ShareAbove,   // and as a share of the stretch
    AlarmsBelow,
    TimeBelow,
    ShareBelow,
};

// A row of the table: a series over the stretch, its numbers and the
// texts of its cells.
struct StatisticsRow {
    std::string name;
    std::size_t series = 0;                    // its place in the legend, for its colour
    Summary summary;                           // its entries in the stretch
    std::uint64_t entries = 0;                 // readings and gaps
    std::int64_t firstWall = 0, lastWall = 0;  // as they were stamped, where it has entries
    AlarmTimes alarms;                         // under the limits, where any is set
    std::vector<std::string> cells;            // a text per column; "-" where none is
};

// The statistics of a stretch: a row per series, in the order given, and
// what a table does not say.
struct StatisticsTable {
    std::vector<StatisticsColumn> columns;
    std::vector<std::string> header;  // a title per column: "Mean °C", "Alarms above 25.0000 °C"
    std::vector<StatisticsRow> rows;
    // The stretch, lines ending in "\n": "Readings in view: 240, failed: 2"
    // ("Readings selected: …"), the readings of every series with their
    // gaps, and "From 2026-12-15 12:00:00 to 2026-12-15 12:02:00", its first
    // and last entry of any series, where there is one.
    std::string head;
    // "Record from 2026-12-15 12:00:00\n": the earliest entry of any series.
    std::string foot;
    Stretch stretch;
    const char* gaps = kFailedReadings;
    Limits limits;
};

// The statistics of `stretch` of each of `series`, their gaps counted as
// `gaps`, their alarms under `limits`.
StatisticsTable StatisticsOf(const std::vector<StatisticsSeries>& series, const Stretch& stretch,
                             const char* gaps = kFailedReadings, const Limits& limits = {});
// The table as lines of text (UTF-8) to be shown in a fixed-pitch font,
// selected and copied: its head; the columns from Series to NoiseFreeBits
// under their titles, each series' name shortened in its middle to
// kStatisticsNameWidth - 1 characters; where there are several series, a
// line for each one's gaps; for each limit set, a line of each series'
// alarms and how long they held, as a time and a share of the stretch
// ("Above 25.0000 °C: 2 alarms, 0:01:05 (12.5 %)", after the series' name
// where there are several); its foot. With no reading, its head and foot.
std::string StatisticsText(const StatisticsTable& table);
// The table as tab-separated text, what Copy gives: the header's titles and
// a line per row, every column, each line ending in "\n".
std::string TabSeparated(const StatisticsTable& table);
// "0:01:05", "2 d 03:00:00".
std::string DurationText(std::int64_t microseconds);
// The most characters a statistics text's lines take, and the lines the
// face gives it room for in its fixed-pitch font (more scroll); the first
// column's width.
inline constexpr int kStatisticsColumns = 74;
inline constexpr int kStatisticsLines = 12;
inline constexpr int kStatisticsNameWidth = 12;

// "Record from 2026-12-15 12:00:00": the earliest entry of any of
// `histories`, with a note once the oldest readings of any have gone;
// "Record empty" before the first entry.
std::string RecordStartText(const std::vector<const History*>& histories);

// The room a list gives an item's text: its width in pixels, and the width
// of a text (UTF-8) in the list's font, as the face's toolkit measures it.
struct ItemRoom {
    int width = 0;
    std::function<int(const std::string&)> measure;
};

// `name` followed by `rest` (" — 12010 readings"), within `room`: `rest`
// whole, and as much of `name` as fits around an ellipsis in its middle, at
// whole characters, its end (a by-id name's device) kept where one is odd
// out. A text that fits stays as it is.
std::string FitInMiddle(const std::string& name, const std::string& rest, const ItemRoom& room);

}  // namespace history
