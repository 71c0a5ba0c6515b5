/*
 * Turns the readings of records into pictures of lines, boxes and texts, and into statistics as a
 * table, aligned text or tab separated lines. Both pictures are laid out in two passes: a trial
 * frame without value texts gives the height, from which the step and the ticks follow, and the
 * final frame then leaves room for the widest tick text. Everything drawn after that is placed
 * against the final frame, so it has to be set first. The time plot takes its trace from columns
 * one pixel wide, reduced from single entries and the record's group summaries. The statistics are
 * computed once into a table, and the two text forms read that table without going back to the
 * records. The functions keep no state between calls.
 */
#include "history_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "calendar.h"
#include "history_export.h"

namespace history {

// ---- Round ticks ---------------------------------------------------------

double RoundStepAtLeast(double least) {
    // The power of ten at or below `least`, which has to be above zero for the logarithm to be
    // finite. For 0.03 the logarithm is about -1.52, its floor -2 and the power 0.01; the factors
    // 1 and 2 are too small and 5 gives 0.05.
    double power = std::pow(10.0, std::floor(std::log10(least)));
    // log10 may land a hair off a power of ten.
    if (power * 10 <= least) power *= 10;
    // The same correction the other way, where the logarithm was rounded up to the next whole
    // number.
    if (power > least) power /= 10;
    // The tolerance accepts a step that falls short of `least` by rounding alone: 0.2000000000001
    // gives 0.2 and not 0.5. The factor 10 serves what lies above 5 powers, so 70 gives 100.
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= least * (1 - 1e-9)) return factor * power;
    }
    return 10 * power;
}

// The decimals that multiples of a round step need: 0.05 has -log10 of about 1.3 and gets 2, while
// 20 comes out negative and is raised to 0. The small subtraction keeps a step of 0.01 at 2
// decimals when its logarithm lands a hair above 2.
int DecimalsFor(double step) {
    const int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return std::clamp(decimals, 0, 12);
}

std::string NumberText(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0) rounded = 0;  // no "-0.00"
    char text[64];
    // to_chars takes no notice of the locale, so the decimal point is a full stop wherever the
    // program runs.
    const auto result = std::to_chars(std::begin(text), std::end(text), rounded,
                                      std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::vector<Tick> RoundTicks(double low, double high, double step) {
    std::vector<Tick> ticks;
    const int decimals = DecimalsFor(step);
    // The small subtraction keeps a tick at `low` when `low` is a multiple but for rounding. The
    // test that follows is made of negated less-thans, so that a bound that is not a number gives
    // no ticks either.
    const double first = std::ceil(low / step - 1e-9);
    // None where the multiples are more than a picture could show, or too
    // close for a double to tell them apart (its step would add nothing).
    if (!(std::abs(first) < 0x1p52) || !((high - low) / step < kMostTicks)) return ticks;
    // Counts in whole multiples and multiplies each time, since adding the step up would gather
    // its rounding error from tick to tick. The tolerance keeps a tick that falls on `high`
    // itself.
    for (double k = first; k * step <= high + step * 1e-9; k += 1) {
        ticks.push_back({k * step, NumberText(k * step, decimals)});
    }
    return ticks;
}

namespace {

// The last two digits of a value that must not be negative: 7 gives "07" and 107 gives "07" too.
std::string TwoDigits(std::int64_t value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Floor division, for times before 1970 too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

// The text of a tick at `local`, local milliseconds since 1970, as fine as `step` calls for: month
// and day for steps of a day and more, seconds for steps below a minute, else hours and minutes.
// Floor division puts -1 ms in day -1 at second 86399, so it reads 23:59:59 and not a negative
// time.
std::string TimeText(std::int64_t local, std::int64_t step) {
    const std::int64_t day = FloorDiv(local, 86400000);
    const std::int64_t inDay = (local - day * 86400000) / 1000;
    if (step >= 86400000) {
        // Month and day of the calendar date.
        const std::chrono::year_month_day date = DateOfDay(day);
        return TwoDigits(static_cast<unsigned>(date.month())) + "-" +
               TwoDigits(static_cast<unsigned>(date.day()));
    }
    std::string text = TwoDigits(inDay / 3600) + ":" + TwoDigits(inDay / 60 % 60);
    if (step < 60000) text += ":" + TwoDigits(inDay % 60);
    return text;
}

}  // namespace

// Starts at the first multiple of `step` at or after `from`: for 61000 and a step of 60000 that is
// 120999 / 60000 = 2 steps, 120000. The caller passes local times, so the multiples fall on round
// local clock times. `step` must be above zero, or the division fails and the loop does not move
// on.
std::vector<Tick> TimeTicks(std::int64_t from, std::int64_t to, std::int64_t step) {
    std::vector<Tick> ticks;
    for (std::int64_t t = FloorDiv(from + step - 1, step) * step; t <= to; t += step) {
        ticks.push_back({static_cast<double>(t), TimeText(t, step)});
    }
    return ticks;
}

// ---- Pictures -----------------------------------------------------------

namespace {

constexpr int kTextGap = 4;  // between an axis and its texts

// The frame inside `area`, with room on the left for texts `labelWidth`
// wide, a line of text above (the unit) and one below (the x texts).
form1::Rect FrameIn(const form1::Rect& area, int labelWidth, int textHeight) {
    const int left = area.left + labelWidth + kTextGap + 2;
    const int top = area.top + textHeight + kTextGap;
    const int right = area.Right() - textHeight / 2 - 1;
    const int bottom = area.Bottom() - textHeight - kTextGap;
    // At least one pixel each way, even where the area is smaller than its texts, since the plots
    // divide by the frame's width.
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

// The edges lie on the frame's own outermost pixels. Grid lines, selection and alarm shades
// therefore start one pixel further in.
void AddFrame(Picture& picture) {
    const form1::Rect& f = picture.frame;
    const int r = f.Right() - 1, b = f.Bottom() - 1;
    picture.lines.push_back({f.left, f.top, r, f.top, Ink::Frame});
    picture.lines.push_back({r, f.top, r, b, Ink::Frame});
    picture.lines.push_back({r, b, f.left, b, Ink::Frame});
    picture.lines.push_back({f.left, b, f.left, f.top, Ink::Frame});
}

// Ticks up the frame's side, for values [low, high], with their texts right
// aligned against the frame and grid lines across it.
void AddValueAxis(Picture& picture, const form1::Rect& area, const TextMetrics& metrics, double low,
                  double high, const std::vector<Tick>& ticks) {
    const form1::Rect& f = picture.frame;
    for (const Tick& tick : ticks) {
        // `low` falls on the frame's bottom row and `high` on its top row: in a frame 101 pixels
        // high they are 100 rows apart. `high` must differ from `low`, which both callers see to
        // before they come here.
        const int y =
            f.Bottom() - 1 -
            static_cast<int>(std::lround((tick.value - low) / (high - low) * (f.height - 1)));
        if (y < f.top || y >= f.Bottom()) continue;
        picture.lines.push_back({f.left + 1, y, f.Right() - 2, y, Ink::Grid});
        picture.lines.push_back({f.left - 3, y, f.left, y, Ink::Frame});
        const int width = metrics.width(tick.text);
        const form1::Rect place{f.left - kTextGap - width, y - metrics.height / 2, width,
                                metrics.height};
        // A text that would stick out of the area is left out, while its mark and grid line stay.
        if (place.top >= area.top && place.Bottom() <= area.Bottom()) {
            picture.texts.push_back({place, tick.text});
        }
    }
}

// Ticks along the bottom at x(value), texts centred under them and kept
// inside the area, each clear of the one before.
template <typename ToX>
void AddBottomAxis(Picture& picture, const form1::Rect& area, const TextMetrics& metrics,
                   const std::vector<Tick>& ticks, ToX toX) {
    const form1::Rect& f = picture.frame;
    // Clear of the value texts, whose lowest reaches down beside these.
    int freeFrom = f.left - kTextGap + 2;
    for (const Tick& tick : ticks) {
        const int x = toX(tick.value);
        if (x < f.left || x >= f.Right()) continue;
        picture.lines.push_back({x, f.top + 1, x, f.Bottom() - 2, Ink::Grid});
        picture.lines.push_back({x, f.Bottom(), x, f.Bottom() + 2, Ink::Frame});
        const int width = metrics.width(tick.text);
        const form1::Rect place{x - width / 2, f.Bottom() + kTextGap, width, metrics.height};
        // A text that would touch the one before it, or pass the area's right edge, is left out,
        // though its grid line and mark are already drawn. `freeFrom` moves on with the texts
        // placed, so one left out does not push away the next.
        if (place.left < freeFrom || place.Right() > area.Right()) continue;
        picture.texts.push_back({place, tick.text});
        freeFrom = place.Right() + metrics.height / 2;
    }
}

// The step between value ticks: texts at least two lines apart.
double ValueStep(double range, int pixels, int textHeight, double least) {
    // The number of steps that fit: 200 pixels with texts 12 high give 200 / 24 = 8, and a range
    // of 1.1 then needs 0.1375 a step, rounded up to 0.2. `least` keeps the step above zero, which
    // RoundStepAtLeast requires.
    const int most = std::max(1, pixels / (2 * std::max(1, textHeight)));
    return RoundStepAtLeast(std::max(least, range / most));
}

int WidestText(const std::vector<Tick>& ticks, const TextMetrics& metrics) {
    int widest = 0;
    for (const Tick& tick : ticks) widest = std::max(widest, metrics.width(tick.text));
    return widest;
}

// Placed in the line of text that FrameIn leaves above the frame, so the picture's final frame
// must be set before this is called.
void AddCaption(Picture& picture, const TextMetrics& metrics, const form1::Rect& area,
                const std::string& text) {
    picture.texts.push_back(
        {{picture.frame.left + kTextGap, area.top, metrics.width(text), metrics.height}, text});
}

void AddEmptyNote(Picture& picture, const TextMetrics& metrics) {
    const std::string text = "No readings in view";
    const int width = metrics.width(text);
    const form1::Rect& f = picture.frame;
    picture.texts.push_back({{f.left + (f.width - width) / 2,
                              f.top + (f.height - metrics.height) / 2, width, metrics.height},
                             text});
}

}  // namespace

// Reduces the entries from `from` to `to`, both included, to `count` columns with their lowest,
// highest, first and last temperature. Where whole groups lie inside a column their summaries
// stand in for the entries, so a long record need not be read entry by entry. With no columns
// asked for or an empty range, no column is marked present.
std::vector<Column> Columns(const History& history, int count, std::int64_t from, std::int64_t to) {
    std::vector<Column> columns(static_cast<std::size_t>(std::max(0, count)));
    if (count <= 0 || to <= from) return columns;
    const Record& record = history.Entries();
    constexpr std::uint64_t kGroup = Record::kGroup;
    // Carried from column to column, so that a gap in a column without readings still breaks the
    // line into the next one that has some.
    bool gapSeen = false;
    const auto addEntry = [&gapSeen](Column& column, const Entry& entry) {
        // An entry without a temperature has nothing to draw, so the trace breaks there as it does
        // at a gap.
        if (entry.IsGap() || !entry.HasCelsius()) {
            gapSeen = true;
            return;
        }
        const float c = entry.celsius;
        if (!column.present) {
            // The gap is noted with the column's first reading alone. One between two readings of
            // the same column leaves no mark, as both are drawn in the same column of pixels.
            column = {true, c, c, c, c, gapSeen};
        } else {
            column.min = std::min(column.min, c);
            column.max = std::max(column.max, c);
            column.last = c;
        }
        gapSeen = false;
    };
    const auto addGroup = [&gapSeen](Column& column, const Group& group) {
        // A group without a temperature adds nothing to the column, but a gap it reports must
        // still reach the next reading, and one seen earlier must not be lost.
        if (!(group.flags & Group::kPresent)) {
            gapSeen = gapSeen || (group.flags & Group::kGapAfter);
            return;
        }
        if (!column.present) {
            column = {true,        group.min,  group.max,
                      group.first, group.last, gapSeen || (group.flags & Group::kGapBefore) != 0};
        } else {
            column.min = std::min(column.min, group.min);
            column.max = std::max(column.max, group.max);
            column.last = group.last;
        }
        // Set and not merged: the group's readings come after any earlier gap, so just a gap
        // behind its last reading matters to what follows.
        gapSeen = (group.flags & Group::kGapAfter) != 0;
    };
    // Column c holds the entries whose time t has floor((t - from) * count /
    // (to - from)) == c; the last one those at `to` too.
    const std::int64_t span = to - from;
    std::uint64_t begin = record.FirstAtOrAfter(from);
    // One past `to`, so that entries stamped exactly `to` are included. The maximum keeps the end
    // from falling before the begin.
    const std::uint64_t last = std::max(begin, record.FirstAtOrAfter(to + 1));
    for (int c = 0; c < count; ++c) {
        std::uint64_t end = last;
        if (c + 1 < count) {
            // ceil((c + 1) * span / count), of the span's whole columns and
            // its rest apart: the product itself would pass 64 bits for a
            // span of a century and more at a few thousand columns.
            const std::int64_t boundary =
                from + (c + 1) * (span / count) + ((c + 1) * (span % count) + count - 1) / count;
            // For a span of 10 and 4 columns the boundaries are 3, 5 and 8 after `from`, the
            // quarters 2.5, 5 and 7.5 rounded up. The search starts where the column before ended,
            // so the columns share no entry and leave none out between them.
            end = record.FirstAtOrAfter(boundary, begin, last);
        }
        Column& column = columns[static_cast<std::size_t>(c)];
        std::uint64_t n = begin;
        // Entries up to a whole group, whole groups, then the rest.
        const std::uint64_t groupsFrom = (n + kGroup - 1) / kGroup * kGroup;
        const std::uint64_t groupsTo = end / kGroup * kGroup;
        // If a group were 64 entries, entries 100 to 299 would be read as 100 to 127 singly, then
        // the groups 2 and 3, then 256 to 299 singly. Where no whole group fits, `n` stays at the
        // begin and the last loop reads the column entry by entry.
        if (groupsFrom < groupsTo) {
            record.ForEach(n, groupsFrom, [&](const Entry& e) { addEntry(column, e); });
            record.ForEachGroup(groupsFrom / kGroup, groupsTo / kGroup,
                                [&](const Group& g) { addGroup(column, g); });
            n = groupsTo;
        }
        record.ForEach(n, end, [&](const Entry& e) { addEntry(column, e); });
        begin = end;
    }
    return columns;
}

// The series share both axes. `range`, `selection` and the alarm stretches are in microseconds of
// the monotonic clock and are placed by it directly; local wall time serves the tick texts and
// their grid lines.
Picture TimePlot(const std::vector<PlotSeries>& series, const TimeRange& range,
                 const std::optional<TimeRange>& selection, const form1::Rect& area,
                 const TextMetrics& metrics, int offsetMinutes, const Limits& limits) {
    Picture picture;
    // The values' axis fits the readings of every series in view.
    Summary view;
    for (const PlotSeries& one : series) {
        const auto [first, past] = EntriesIn(one.history->Entries(), range);
        view.Merge(one.history->Entries().Summarise(first, past));
    }
    // The values' range, with a little room above and below: at least
    // 0.01 °C, and at least a millionth of the values' size, within which a
    // float's seven digits tell its values apart (and the ticks' multiples
    // stay whole numbers a double holds).
    double low = view.minCelsius, high = view.maxCelsius;
    // Without a temperature in view the axis still needs a range that is not zero.
    if (view.celsius.count == 0) low = 0, high = 1;
    // The limits in the axis too, so that their lines are always seen.
    const auto degrees = [](Celsius4 value) { return static_cast<double>(value.units) / 1e4; };
    // The limits do not stretch the axis of an empty plot, which returns below before any limit is
    // drawn.
    if (view.celsius.count > 0) {
        for (const auto& limit : {limits.low, limits.high}) {
            if (!limit) continue;
            low = std::min(low, degrees(*limit));
            high = std::max(high, degrees(*limit));
        }
    }
    const double least = std::max(0.01, std::max(std::abs(low), std::abs(high)) * 1e-6);
    // A flat trace at 25 gets the least range of 0.01, from 24.995 to 25.005. Without it the
    // height would be divided by zero when the readings are all equal.
    if (high - low < least) {
        const double middle = (low + high) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;

    // Wanted for its height alone, which does not depend on the width of the value texts. The
    // width is known once the ticks are.
    form1::Rect frame = FrameIn(area, 0, metrics.height);
    const double step = ValueStep(high - low, frame.height, metrics.height, 1e-6);
    const std::vector<Tick> ticks = RoundTicks(low, high, step);
    picture.frame = FrameIn(area, WidestText(ticks, metrics), metrics.height);
    AddValueAxis(picture, area, metrics, low, high, ticks);
    AddCaption(picture, metrics, area,
               "\xC2\xB0"
               "C");

    // At least one microsecond long, since the scales below divide by the length.
    const std::int64_t from = range.from, to = std::max(range.to, range.from + 1);
    const form1::Rect& f = picture.frame;
    // Local milliseconds of a monotonic time, by the two clocks of the
    // latest entry of any series.
    std::int64_t latestWall = 0, latest = 0;
    bool any = false;
    for (const PlotSeries& one : series) {
        const Record& record = one.history->Entries();
        if (record.Size() == 0) continue;
        const Entry& last = record[record.End() - 1];
        // One entry supplies both clocks for the whole plot, so that all the series share a single
        // conversion. On a tie the series listed first is kept.
        if (any && last.steadyMicroseconds <= latest) continue;
        any = true;
        latest = last.steadyMicroseconds;
        latestWall = last.wallMilliseconds;
    }
    const std::int64_t offset = static_cast<std::int64_t>(offsetMinutes) * 60000;
    const auto toLocal = [&](std::int64_t steady) {
        // Counts back from the latest entry: a time 1,500,000 microseconds before it is 1500 ms
        // before its wall time. Floor division rounds times after the latest entry in the same
        // direction as those before it.
        return latestWall + offset - FloorDiv(latest - steady, 1000);
    };
    const double millisecondsPerPixel = static_cast<double>(to - from) / 1000.0 / f.width;
    const std::int64_t localFrom = toLocal(from), localTo = toLocal(to);
    // The last step of the table stands when no step leaves its texts room enough.
    std::int64_t timeStep = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const std::int64_t candidate : kTimeSteps) {
        const int textWidth = metrics.width(TimeText(0, candidate));
        // A step must be as wide as its text and two text heights. For a text 40 wide and 12 high
        // that is 64 pixels: at 500 ms a pixel, half a minute takes 60 and is too close, a minute
        // takes 120 and will do.
        if (candidate / millisecondsPerPixel >= textWidth + 2 * metrics.height) {
            timeStep = candidate;
            break;
        }
    }
    // Beyond a day a step of whole days.
    const double dayPixels = 86400000 / millisecondsPerPixel;
    // With days 20 pixels wide and 64 needed, the factor is ceil(3.2) = 4 and the ticks stand four
    // days apart. Where a day is wide enough already the factor stays 1.
    if (timeStep == kTimeSteps[std::size(kTimeSteps) - 1] && dayPixels > 0) {
        const int needed = metrics.width("00-00") + 2 * metrics.height;
        timeStep *= static_cast<std::int64_t>(std::max(1.0, std::ceil(needed / dayPixels)));
    }
    AddBottomAxis(
        picture, area, metrics, TimeTicks(localFrom, localTo, timeStep), [&](double local) {
            return f.left + static_cast<int>(std::lround((local - static_cast<double>(localFrom)) /
                                                         millisecondsPerPixel));
        });
    AddFrame(picture);

    const auto toX = [&](std::int64_t t) {
        const double part = static_cast<double>(t - from) / static_cast<double>(to - from);
        // `range.to` falls one pixel past the frame's last column, so whatever uses this for a box
        // clamps the result to the inside of the frame.
        return f.left + static_cast<int>(std::lround(part * f.width));
    };
    if (selection) {
        // Shaded under the trace, inside the frame's lines.
        const int left = std::clamp(toX(selection->from), f.left + 1, f.Right() - 1);
        // One pixel is added because the box's right edge is exclusive and the pixel of the
        // selection's end belongs to it. A selection wholly outside the view is clamped to nothing
        // and not drawn.
        const int right = std::clamp(toX(selection->to) + 1, f.left + 1, f.Right() - 1);
        if (right > left) {
            picture.boxes.push_back(
                {{left, f.top + 1, right - left, f.height - 2}, Ink::Selection});
        }
    }
    // The axes and the selection are drawn by now. The limits, the alarms and the traces are left
    // out, as the axis was not fitted to them.
    if (view.celsius.count == 0) {
        AddEmptyNote(picture, metrics);
        return picture;
    }
    // The same mapping as in AddValueAxis, so that traces and limits agree with the grid. The two
    // must change together.
    const auto toY = [&](float value) {
        return f.Bottom() - 1 -
               static_cast<int>(std::lround((value - low) / (high - low) * (f.height - 1)));
    };
    // Each limit a line across the plot, under the trace; while an alarm
    // holds, the band beyond its limit shaded, over the selection.
    for (const auto& limit : {limits.low, limits.high}) {
        if (!limit) continue;
        // No test against the frame is needed, since `low` and `high` were widened to take in both
        // limits.
        const int y = toY(static_cast<float>(degrees(*limit)));
        picture.lines.push_back({f.left + 1, y, f.Right() - 2, y, Ink::Limit});
    }
    for (const PlotSeries& one : series) {
        if (!limits.Any()) break;
        // A series that brings its own alarms is asked for those in view; for others they are
        // worked out from the history. Both cover the plotted range, not the selection.
        const AlarmTimes alarms = one.alarms ? one.alarms->In(*one.history, {from, to})
                                             : AlarmsIn(*one.history, limits, {from, to});
        for (const AlarmStretch& stretch : alarms.stretches) {
            const int left = std::clamp(toX(stretch.from), f.left + 1, f.Right() - 1);
            const int right = std::clamp(toX(stretch.to) + 1, f.left + 1, f.Right() - 1);
            const bool above = stretch.side == LimitSide::High;
            // A stretch's side picks the limit to read, so a series' own alarms must not name a
            // side for which `limits` has none.
            const int y = toY(static_cast<float>(degrees(above ? *limits.high : *limits.low)));
            // From the limit to the frame's edge on the alarm's side, without the row of the
            // limit's own line. Tops are inclusive and bottoms exclusive, so a limit at the very
            // edge leaves no height and no box.
            const int top = above ? f.top + 1 : y + 1;
            const int bottom = above ? y : f.Bottom() - 1;
            if (right > left && bottom > top) {
                picture.boxes.push_back({{left, top, right - left, bottom - top},
                                         above ? Ink::AboveShade : Ink::BelowShade});
            }
        }
    }
    // Each series' trace from its own columns: its own entries and gaps.
    for (const PlotSeries& one : series) {
        // As many columns as the frame has pixels across, so that column `i` is drawn at f.left +
        // i.
        const std::vector<Column> columns = Columns(*one.history, f.width, from, to);
        int previous = -1;
        for (int i = 0; i < f.width; ++i) {
            const Column& column = columns[static_cast<std::size_t>(i)];
            if (!column.present) continue;
            const int x = f.left + i;
            // Joins the last reading of the previous column that had any to the first of this one.
            // Columns without readings in between are bridged, as sparse readings are not a gap in
            // themselves.
            if (previous >= 0 && !column.gapBefore) {
                picture.lines.push_back({f.left + previous,
                                         toY(columns[static_cast<std::size_t>(previous)].last), x,
                                         toY(column.first), one.ink});
            }
            // An upright line over all the temperatures of the column, so that a short peak shows
            // however many readings share the pixel. A single reading gives a line that starts and
            // ends at one point.
            picture.lines.push_back({x, toY(column.min), x, toY(column.max), one.ink});
            previous = i;
        }
    }
    return picture;
}

// Cuts off the empty codes at both ends and shares the rest among at most `most` bars of equal
// width. Codes 100 to 350 with 100 bars allowed are 251 codes, 3 to a bar, 84 bars. There are no
// bars when all the counts are zero or `most` is not above zero.
std::vector<Bar> Bars(const std::array<std::uint32_t, kCodes>& counts, int most) {
    std::vector<Bar> bars;
    int minCode = 0, maxCode = kCodes - 1;
    while (minCode < kCodes && counts[static_cast<std::size_t>(minCode)] == 0) ++minCode;
    while (maxCode >= minCode && counts[static_cast<std::size_t>(maxCode)] == 0) --maxCode;
    if (minCode > maxCode || most <= 0) return bars;
    const int codes = maxCode - minCode + 1;
    const int perBar = (codes + most - 1) / most;
    for (int first = minCode; first <= maxCode; first += perBar) {
        Bar bar{first, first + perBar - 1, 0};
        // The last bar keeps its full width and may reach past the last code there is, so the
        // counting stops at the end of the table. In the example the last bar is 349 to 351.
        for (int code = first; code <= std::min<int>(bar.lastCode, kCodes - 1); ++code) {
            bar.count += counts[static_cast<std::size_t>(code)];
        }
        bars.push_back(bar);
    }
    return bars;
}

Picture CodeHistogram(const std::array<std::uint32_t, kCodes>& counts, const form1::Rect& area,
                      const TextMetrics& metrics) {
    Picture picture;
    form1::Rect frame = FrameIn(area, 0, metrics.height);
    // Bars at least 3 pixels wide.
    const std::vector<Bar> bars = Bars(counts, std::max(1, frame.width / 3));
    // Starts at 1, so that the scale is not zero when there are no bars.
    std::uint64_t highest = 1;
    for (const Bar& bar : bars) highest = std::max(highest, bar.count);
    const double countStep =
        ValueStep(static_cast<double>(highest), frame.height, metrics.height, 1);
    // Rounded up to a whole step, so that the highest tick lies on the frame's top edge: 437
    // readings with a step of 100 give 500. ValueStep's least of 1 keeps the steps whole numbers
    // of readings.
    const double top = std::ceil(static_cast<double>(highest) / countStep) * countStep;
    const std::vector<Tick> ticks = RoundTicks(0, top, countStep);
    picture.frame = FrameIn(area, WidestText(ticks, metrics), metrics.height);
    AddValueAxis(picture, area, metrics, 0, top, ticks);
    AddCaption(picture, metrics, area, "readings per code");
    const form1::Rect& f = picture.frame;
    if (bars.empty()) {
        AddFrame(picture);
        AddEmptyNote(picture, metrics);
        return picture;
    }
    // Half a code is added at either end, so that a code's share of the width is centred on its
    // number and its tick stands in the middle.
    const double codeLow = bars.front().firstCode - 0.5;
    const double codeHigh = bars.back().lastCode + 0.5;
    const double pixelsPerCode = f.width / (codeHigh - codeLow);
    const auto toX = [&](double code) {
        return f.left + static_cast<int>(std::lround((code - codeLow) * pixelsPerCode));
    };
    // At least one code, and wide enough for a text of four digits with two text heights of space.
    const double codeStep = RoundStepAtLeast(
        std::max(1.0, (metrics.width("0000") + 2 * metrics.height) / pixelsPerCode));
    AddBottomAxis(picture, area, metrics, RoundTicks(std::ceil(codeLow), codeHigh, codeStep), toX);
    for (const Bar& bar : bars) {
        if (bar.count == 0) continue;
        const int left = toX(bar.firstCode - 0.5);
        // The right edge, lastCode + 0.5, is the next bar's left edge, so neighbours round to the
        // same pixel. One pixel is taken off where three or more leave room for it.
        int right = toX(bar.lastCode + 0.5);
        if (right - left >= 3) --right;  // a pixel between neighbours
        const int height =
            static_cast<int>(std::lround(static_cast<double>(bar.count) / top * (f.height - 1)));
        // The box ends on the row just above the frame's bottom line. Bars are at least one pixel
        // wide even where many codes share few pixels.
        picture.boxes.push_back(
            {{left, f.Bottom() - 1 - height, std::max(1, right - left), height}, Ink::Bar});
    }
    AddFrame(picture);
    return picture;
}

namespace {

// The characters of a UTF-8 text.
int CharactersOf(const std::string& text) {
    int characters = 0;
    // Bytes of the form 10xxxxxx continue a character and are not counted: the degree sign and C
    // are 3 bytes and 2 characters.
    for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return characters;
}

// A text `width` characters wide, spaces before it.
std::string Padded(const std::string& text, int width) {
    const int characters = CharactersOf(text);
    // A text that is already too long comes back whole, not cut, and pushes the rest of its line
    // to the right. Counting characters and not bytes keeps columns with a degree sign aligned.
    return characters >= width ? text : std::string(width - characters, ' ') + text;
}

// A text `width` characters wide, spaces after it.
std::string Left(const std::string& text, int width) {
    const int characters = CharactersOf(text);
    return characters >= width ? text : text + std::string(width - characters, ' ');
}

const char* const kCelsius =
    "\xC2\xB0"
    "C";

std::string CelsiusText(Celsius4 limit) { return Celsius4Text(limit) + " " + kCelsius; }

// "Above 25.0000 °C: 2 alarms, 0:01:05 (12.5 %)"
std::string AlarmLine(const AlarmTimes& times, LimitSide side, Celsius4 limit,
                      std::int64_t length) {
    const std::uint64_t trips = times.Trips(side);
    const std::int64_t held = times.Microseconds(side);
    std::string line = std::string(side == LimitSide::High ? "Above " : "Below ") +
                       CelsiusText(limit) + ": " + std::to_string(trips) +
                       (trips == 1 ? " alarm, " : " alarms, ") + DurationText(held);
    // The share is left out where the stretch has no length, as there would be nothing to divide
    // by.
    if (length > 0)
        line += " (" +
                NumberText(100.0 * static_cast<double>(held) / static_cast<double>(length), 1) +
                " %)";
    return line;
}

// As in AlarmLine, to one decimal, but as a cell of its own, so a stretch without length needs a
// dash.
std::string Share(std::int64_t held, std::int64_t length) {
    return length > 0
               ? NumberText(100.0 * static_cast<double>(held) / static_cast<double>(length), 1) +
                     " %"
               : std::string("-");
}

// The limits set, high first: each side with its limit.
std::vector<std::pair<LimitSide, Celsius4>> LimitsSet(const Limits& limits) {
    // This order sets both the order of the alarm columns and that of the alarm lines in the text
    // form.
    std::vector<std::pair<LimitSide, Celsius4>> set;
    if (limits.high) set.emplace_back(LimitSide::High, *limits.high);
    if (limits.low) set.emplace_back(LimitSide::Low, *limits.low);
    return set;
}

// The times of a stretch's first and last entry, to the millisecond where
// they are less than a minute apart.
std::pair<std::string, std::string> StretchEnds(std::int64_t first, std::int64_t last) {
    // Subtracted unsigned, since the distance between two far apart signed times may not fit a
    // signed number; the test before it makes sure the result is not below zero. Ends 59,999 ms
    // apart show milliseconds, ends 60,000 ms apart do not.
    const bool withinAMinute =
        last >= first &&
        static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) < 60'000;
    return {DateAndTime(ToLocalTime(first), withinAMinute),
            DateAndTime(ToLocalTime(last), withinAMinute)};
}

}  // namespace

// Whole seconds, the rest cut off, and anything negative as zero. 65 seconds read "0:01:05" and
// 90,061 seconds "1 d 01:01:01"; the hours have two digits when days stand before them.
std::string DurationText(std::int64_t microseconds) {
    const std::int64_t seconds = std::max<std::int64_t>(0, microseconds) / 1000000;
    const std::int64_t days = seconds / 86400;
    char clock[32];
    std::snprintf(clock, sizeof clock, days > 0 ? "%02d:%02d:%02d" : "%d:%02d:%02d",
                  static_cast<int>(seconds % 86400 / 3600), static_cast<int>(seconds % 3600 / 60),
                  static_cast<int>(seconds % 60));
    return (days > 0 ? std::to_string(days) + " d " : std::string()) + clock;
}

// Makes the list of columns first and then fills every row by walking that same list, so the cells
// cannot get out of step with the titles. A new column needs its title here and its case in the
// switch below.
StatisticsTable StatisticsOf(const std::vector<StatisticsSeries>& series, const Stretch& stretch,
                             const char* gaps, const Limits& limits) {
    StatisticsTable table;
    table.stretch = stretch;
    table.gaps = gaps;
    table.limits = limits;
    const auto limitsSet = LimitsSet(limits);
    // The columns, and their titles.
    const auto column = [&](StatisticsColumn c, std::string title) {
        // The two lists grow together: an index into one is good for the other and for the cells
        // of a row.
        table.columns.push_back(c);
        table.header.push_back(std::move(title));
    };
    column(StatisticsColumn::Series, "Series");
    column(StatisticsColumn::Count, "Count");
    column(StatisticsColumn::Mean, std::string("Mean ") + kCelsius);
    column(StatisticsColumn::StandardDeviation, std::string("Std deviation ") + kCelsius);
    column(StatisticsColumn::Minimum, std::string("Minimum ") + kCelsius);
    column(StatisticsColumn::Maximum, std::string("Maximum ") + kCelsius);
    column(StatisticsColumn::PeakToPeak, std::string("Peak-to-peak ") + kCelsius);
    column(StatisticsColumn::NoiseFreeBits, "Noise-free bits");
    std::string gapsTitle = gaps;
    if (!gapsTitle.empty()) gapsTitle[0] = static_cast<char>(std::toupper(gapsTitle[0]));
    column(StatisticsColumn::Gaps, gapsTitle);
    column(StatisticsColumn::From, "From");
    column(StatisticsColumn::To, "To");
    // A limit that is not set adds no columns, so the table's width depends on the limits.
    for (const auto& [side, limit] : limitsSet) {
        const std::string where = side == LimitSide::High ? "above " : "below ";
        const bool high = side == LimitSide::High;
        column(high ? StatisticsColumn::AlarmsAbove : StatisticsColumn::AlarmsBelow,
               "Alarms " + where + CelsiusText(limit));
        column(high ? StatisticsColumn::TimeAbove : StatisticsColumn::TimeBelow,
               "Time " + where + CelsiusText(limit));
        column(high ? StatisticsColumn::ShareAbove : StatisticsColumn::ShareBelow,
               "Share " + where + CelsiusText(limit));
    }

    std::uint64_t readings = 0, gapCount = 0;
    std::optional<std::int64_t> first, last;
    std::vector<const History*> histories;
    const std::int64_t length = stretch.times.Length();
    for (const StatisticsSeries& one : series) {
        histories.push_back(one.history);
        const Record& record = one.history->Entries();
        StatisticsRow row;
        row.name = one.name;
        row.series = one.series;
        row.summary = record.Summarise(one.begin, one.end);
        // Counts the gaps' entries too, unlike the summary's readings.
        row.entries = one.end - one.begin;
        // An empty stretch has no last entry, and `end - 1` would point before its begin.
        if (one.end > one.begin) {
            row.firstWall = record[one.begin].wallMilliseconds;
            row.lastWall = record[one.end - 1].wallMilliseconds;
            first = first ? std::min(*first, row.firstWall) : row.firstWall;
            last = last ? std::max(*last, row.lastWall) : row.lastWall;
        }
        // Without limits the row's alarms stay as they were made, and no column asks for them.
        if (limits.Any()) {
            row.alarms = one.alarms ? one.alarms->In(*one.history, stretch.times)
                                    : AlarmsIn(*one.history, limits, stretch.times);
        }
        readings += row.summary.readings;
        gapCount += row.summary.gaps;

        const Summary& s = row.summary;
        const bool celsius = s.celsius.count > 0;
        // A row can have readings and yet no temperature. Its temperature cells then show a dash,
        // while the count stays a number.
        const auto c = [&](double value, int decimals) {
            return celsius ? NumberText(value, decimals) : std::string("-");
        };
        const auto [from, to] = row.entries > 0 ? StretchEnds(row.firstWall, row.lastWall)
                                                : std::pair<std::string, std::string>{"-", "-"};
        for (const StatisticsColumn col : table.columns) {
            // `what` is 0 for the number of alarms, 1 for the time they held and 2 for its share
            // of the stretch.
            const auto alarm = [&](LimitSide side, int what) {
                const std::int64_t held = row.alarms.Microseconds(side);
                return what == 0   ? std::to_string(row.alarms.Trips(side))
                       : what == 1 ? DurationText(held)
                                   : Share(held, length);
            };
            switch (col) {
                case StatisticsColumn::Series:
                    row.cells.push_back(one.name);
                    break;
                case StatisticsColumn::Count:
                    row.cells.push_back(std::to_string(s.readings));
                    break;
                case StatisticsColumn::Mean:
                    row.cells.push_back(c(s.celsius.mean, 5));
                    break;
                case StatisticsColumn::StandardDeviation:
                    row.cells.push_back(c(s.celsius.StandardDeviation(), 5));
                    break;
                case StatisticsColumn::Minimum:
                    row.cells.push_back(c(s.minCelsius, 4));
                    break;
                case StatisticsColumn::Maximum:
                    row.cells.push_back(c(s.maxCelsius, 4));
                    break;
                case StatisticsColumn::PeakToPeak:
                    // Widened before subtracting, so that the difference is not rounded to a float
                    // once more.
                    row.cells.push_back(c(static_cast<double>(s.maxCelsius) - s.minCelsius, 4));
                    break;
                case StatisticsColumn::NoiseFreeBits:
                    // Depends on there being readings, not temperatures, so it can be a number
                    // beside dashes.
                    row.cells.push_back(s.readings > 0 ? NumberText(NoiseFreeBits(s), 2)
                                                       : std::string("-"));
                    break;
                case StatisticsColumn::Gaps:
                    row.cells.push_back(std::to_string(s.gaps));
                    break;
                case StatisticsColumn::From:
                    row.cells.push_back(from);
                    break;
                case StatisticsColumn::To:
                    row.cells.push_back(to);
                    break;
                case StatisticsColumn::AlarmsAbove:
                case StatisticsColumn::TimeAbove:
                case StatisticsColumn::ShareAbove:
                    // The distance from AlarmsAbove serves as `what`, so the three columns must
                    // stay next to one another in the enumeration, in the order alarms, time,
                    // share. The same goes for the three below.
                    row.cells.push_back(alarm(
                        LimitSide::High,
                        static_cast<int>(col) - static_cast<int>(StatisticsColumn::AlarmsAbove)));
                    break;
                case StatisticsColumn::AlarmsBelow:
                case StatisticsColumn::TimeBelow:
                case StatisticsColumn::ShareBelow:
                    row.cells.push_back(alarm(
                        LimitSide::Low,
                        static_cast<int>(col) - static_cast<int>(StatisticsColumn::AlarmsBelow)));
                    break;
            }
        }
        table.rows.push_back(std::move(row));
    }
    table.head = (stretch.selected ? "Readings selected: " : "Readings in view: ") +
                 std::to_string(readings);
    // Uses the caller's word for gaps, which the title of the gaps column shows with a capital
    // letter.
    if (gapCount > 0) table.head += std::string(", ") + gaps + ": " + std::to_string(gapCount);
    table.head += "\n";
    // The stretch as its first and last entry of any series were stamped.
    if (first) table.head += "From " + StretchTimes(*first, *last) + "\n";
    // Speaks of the whole records and not of the stretch, so it is filled in even when the stretch
    // is empty.
    table.foot = RecordStartText(histories) + "\n";
    return table;
}

namespace {

// The text form's columns: their widths in characters, the series' name
// first, and their titles.
struct TextColumn {
    StatisticsColumn column;
    int width;
    const char* title;
};
constexpr TextColumn kTextColumns[] = {
    {StatisticsColumn::Series, kStatisticsNameWidth, "Series"},
    {StatisticsColumn::Count, 8, "Count"},
    {StatisticsColumn::Mean, 10,
     "Mean \xC2\xB0"
     "C"},
    {StatisticsColumn::StandardDeviation, 9, "Std dev"},
    {StatisticsColumn::Minimum, 9, "Minimum"},
    {StatisticsColumn::Maximum, 9, "Maximum"},
    {StatisticsColumn::PeakToPeak, 9, "Pk-pk"},
    {StatisticsColumn::NoiseFreeBits, 8, "NF bits"},
};
// Worked out when the code is compiled, so that the check below stops a build in which a column's
// width was changed without the total.
constexpr int TextWidth() {
    int width = 0;
    for (const TextColumn& c : kTextColumns) width += c.width;
    return width;
}
static_assert(TextWidth() == kStatisticsColumns, "the text form's columns fill its width");

// Fitted to `width` characters by an ellipsis in its middle.
std::string NameIn(const std::string& name, int width) {
    // The room is measured in characters here and not in pixels, to suit a text of fixed columns.
    return FitInMiddle(name, "", {width, [](const std::string& t) { return CharactersOf(t); }});
}

}  // namespace

std::string StatisticsText(const StatisticsTable& table) {
    std::string text = table.head;
    std::uint64_t readings = 0;
    for (const StatisticsRow& row : table.rows) readings += row.summary.readings;
    // Without readings the columns would hold little but dashes, so just the head and the foot are
    // given, and no alarm lines.
    if (readings == 0) return text + table.foot;
    // Where a text column's cell is in the table's rows. There is no check for a column that is
    // missing, so whatever stands in kTextColumns must be among those StatisticsOf adds
    // unconditionally.
    const auto at = [&](StatisticsColumn c) {
        return static_cast<std::size_t>(std::find(table.columns.begin(), table.columns.end(), c) -
                                        table.columns.begin());
    };
    for (const TextColumn& c : kTextColumns) {
        text += c.column == StatisticsColumn::Series ? Left(c.title, c.width)
                                                     : Padded(c.title, c.width);
    }
    text += "\n";
    for (const StatisticsRow& row : table.rows) {
        for (const TextColumn& c : kTextColumns) {
            // The name is fitted to one character less than its column, which leaves a space
            // before the count. Names are aligned left, numbers right.
            text += c.column == StatisticsColumn::Series
                        ? Left(NameIn(row.name, c.width - 1), c.width)
                        : Padded(row.cells[at(c.column)], c.width);
        }
        text += "\n";
    }
    // What the columns do not say, series by series: its gaps where there
    // are several series (the head counts them all), its alarms.
    const bool several = table.rows.size() > 1;
    for (const StatisticsRow& row : table.rows) {
        // A single series needs no name before its lines.
        const std::string who = several ? NameIn(row.name, kStatisticsNameWidth - 1) + ": " : "";
        if (several && row.summary.gaps > 0) {
            // "1 gap", "2 gaps"; "1 failed" as "2 failed".
            const bool one = row.summary.gaps == 1 && std::string_view(table.gaps) == kLogGaps;
            text +=
                who + std::to_string(row.summary.gaps) + " " + (one ? "gap" : table.gaps) + "\n";
        }
        for (const auto& [side, limit] : LimitsSet(table.limits)) {
            text += who + AlarmLine(row.alarms, side, limit, table.stretch.times.Length()) + "\n";
        }
    }
    return text + table.foot;
}

// The header first, then a line per row, with the cells in the order of the table's columns.
// Unlike the text form it gives all the columns and keeps the names in full.
std::string TabSeparated(const StatisticsTable& table) {
    const auto line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) text += '\t';
            // A tab or a line's end inside a cell would split it.
            for (const char c : cells[i]) text += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        return text + "\n";
    };
    std::string text = line(table.header);
    for (const StatisticsRow& row : table.rows) text += line(row.cells);
    return text;
}

namespace {

// Where each UTF-8 character of `text` begins, and its end.
std::vector<std::size_t> CharacterStarts(const std::string& text) {
    // One offset more than there are characters, the last being the text's size: a letter followed
    // by a two-byte character gives 0, 1 and 3. Cutting at these offsets does not split a
    // character.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    }
    starts.push_back(text.size());
    return starts;
}

}  // namespace

// Shortens the name alone; `rest` is kept whole. Without a measure there is nothing to fit to, and
// the full text is returned.
std::string FitInMiddle(const std::string& name, const std::string& rest, const ItemRoom& room) {
    const std::string whole = name + rest;
    if (!room.measure || room.measure(whole) <= room.width) return whole;
    const std::vector<std::size_t> starts = CharacterStarts(name);
    const std::size_t characters = starts.size() - 1;
    // `kept` characters of the name, its end taking the odd one.
    const auto shortened = [&](std::size_t kept) {
        // Keeping 5 characters of "temperature" takes 2 from its head and 3 from its tail:
        // "te…ure".
        const std::size_t head = kept / 2, tail = kept - head;
        return name.substr(0, starts[head]) + "\xE2\x80\xA6" +
               name.substr(starts[characters - tail]) + rest;
    };
    // The most characters that fit: the text's width grows with them.
    std::size_t fits = 0, tooMany = characters;
    // Halves the range between a number that fits and one that does not. `tooMany` starts at the
    // whole name, already found too wide. `fits` starts at 0 without being measured, so in a very
    // narrow room the result is the ellipsis and `rest`, even if they are wider than the room.
    while (tooMany - fits > 1) {
        const std::size_t kept = fits + (tooMany - fits) / 2;
        (room.measure(shortened(kept)) <= room.width ? fits : tooMany) = kept;
    }
    return shortened(fits);
}

// The earliest start among the records, whatever the order of the series. The note on dropped
// readings is added as soon as one of the records has let some go, even if another is complete.
std::string RecordStartText(const std::vector<const History*>& histories) {
    std::optional<std::int64_t> first;
    bool dropped = false;
    for (const History* history : histories) {
        const Record& record = history->Entries();
        // An empty record has no first entry to read, and takes no part in the note on dropped
        // readings.
        if (record.Size() == 0) continue;
        const std::int64_t own = record[record.Begin()].wallMilliseconds;
        first = first ? std::min(*first, own) : own;
        dropped = dropped || record.Dropped() > 0;
    }
    if (!first) return "Record empty";
    std::string text = "Record from " + DateAndTime(ToLocalTime(*first));
    if (dropped) text += " (older readings dropped)";
    return text;
}

}  // namespace history
