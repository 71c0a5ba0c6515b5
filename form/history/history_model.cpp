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
    double power = std::pow(10.0, std::floor(std::log10(least)));
    // log10 may land a hair off a power of ten.
    if (power * 10 <= least) power *= 10;
    if (power > least) power /= 10;
    for (const double factor : {1.0, 2.0, 5.0, 10.0}) {
        if (factor * power >= least * (1 - 1e-9)) return factor * power;
    }
    return 10 * power;
}

int DecimalsFor(double step) {
    const int decimals = static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    return std::clamp(decimals, 0, 12);
}

std::string NumberText(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0) rounded = 0;  // no "-0.00"
    char text[64];
    const auto result = std::to_chars(std::begin(text), std::end(text), rounded,
                                      std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

std::vector<Tick> RoundTicks(double low, double high, double step) {
    std::vector<Tick> ticks;
    const int decimals = DecimalsFor(step);
    const double first = std::ceil(low / step - 1e-9);
    // None where the multiples are more than a picture could show, or too
    // close for a double to tell them apart (its step would add nothing).
    if (!(std::abs(first) < 0x1p52) || !((high - low) / step < kMostTicks)) return ticks;
    for (double k = first; k * step <= high + step * 1e-9; k += 1) {
        ticks.push_back({k * step, NumberText(k * step, decimals)});
    }
    return ticks;
}

namespace {

std::string TwoDigits(std::int64_t value) {
    return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

// Floor division, for times before 1970 too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && a < 0); }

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
    return {left, top, std::max(1, right - left), std::max(1, bottom - top)};
}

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
        const int y =
            f.Bottom() - 1 -
            static_cast<int>(std::lround((tick.value - low) / (high - low) * (f.height - 1)));
        if (y < f.top || y >= f.Bottom()) continue;
        picture.lines.push_back({f.left + 1, y, f.Right() - 2, y, Ink::Grid});
        picture.lines.push_back({f.left - 3, y, f.left, y, Ink::Frame});
        const int width = metrics.width(tick.text);
        const form1::Rect place{f.left - kTextGap - width, y - metrics.height / 2, width,
                                metrics.height};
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
        if (place.left < freeFrom || place.Right() > area.Right()) continue;
        picture.texts.push_back({place, tick.text});
        freeFrom = place.Right() + metrics.height / 2;
    }
}

// The step between value ticks: texts at least two lines apart.
double ValueStep(double range, int pixels, int textHeight, double least) {
    const int most = std::max(1, pixels / (2 * std::max(1, textHeight)));
    return RoundStepAtLeast(std::max(least, range / most));
}

int WidestText(const std::vector<Tick>& ticks, const TextMetrics& metrics) {
    int widest = 0;
    for (const Tick& tick : ticks) widest = std::max(widest, metrics.width(tick.text));
    return widest;
}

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

std::vector<Column> Columns(const History& history, int count, std::int64_t from, std::int64_t to) {
    std::vector<Column> columns(static_cast<std::size_t>(std::max(0, count)));
    if (count <= 0 || to <= from) return columns;
    const Record& record = history.Entries();
    constexpr std::uint64_t kGroup = Record::kGroup;
    bool gapSeen = false;
    const auto addEntry = [&gapSeen](Column& column, const Entry& entry) {
        if (entry.IsGap() || !entry.HasCelsius()) {
            gapSeen = true;
            return;
        }
        const float c = entry.celsius;
        if (!column.present) {
            column = {true, c, c, c, c, gapSeen};
        } else {
            column.min = std::min(column.min, c);
            column.max = std::max(column.max, c);
            column.last = c;
        }
        gapSeen = false;
    };
    const auto addGroup = [&gapSeen](Column& column, const Group& group) {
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
        gapSeen = (group.flags & Group::kGapAfter) != 0;
    };
    // Column c holds the entries whose time t has floor((t - from) * count /
    // (to - from)) == c; the last one those at `to` too.
    const std::int64_t span = to - from;
    std::uint64_t begin = record.FirstAtOrAfter(from);
    const std::uint64_t last = std::max(begin, record.FirstAtOrAfter(to + 1));
    for (int c = 0; c < count; ++c) {
        std::uint64_t end = last;
        if (c + 1 < count) {
            // ceil((c + 1) * span / count), of the span's whole columns and
            // its rest apart: the product itself would pass 64 bits for a
            // span of a century and more at a few thousand columns.
            const std::int64_t boundary =
                from + (c + 1) * (span / count) + ((c + 1) * (span % count) + count - 1) / count;
            end = std::clamp(record.FirstAtOrAfter(boundary), begin, last);
        }
        Column& column = columns[static_cast<std::size_t>(c)];
        std::uint64_t n = begin;
        // Entries up to a whole group, whole groups, then the rest.
        const std::uint64_t groupsFrom = (n + kGroup - 1) / kGroup * kGroup;
        const std::uint64_t groupsTo = end / kGroup * kGroup;
        if (groupsFrom < groupsTo) {
            record.ForEach(n, groupsFrom, [&](const Entry& e) { addEntry(column, e); });
            for (std::uint64_t g = groupsFrom / kGroup; g < groupsTo / kGroup; ++g) {
                addGroup(column, record.GroupAt(g));
            }
            n = groupsTo;
        }
        record.ForEach(n, end, [&](const Entry& e) { addEntry(column, e); });
        begin = end;
    }
    return columns;
}

AlarmTimes AlarmsIn(const History& history, const Limits& limits, const TimeRange& range) {
    AlarmTimes times;
    if (!limits.Any() || range.to < range.from) return times;
    const Record& record = history.Entries();
    // The entries up to the first after the range: an alarm holding there
    // holds to the range's end.
    const std::uint64_t past = record.FirstAtOrAfter(range.to);
    const std::uint64_t end = past < record.End() ? past + 1 : past;
    BoardAlarms alarms("", limits);
    std::int64_t since = 0;
    const auto held = [&](LimitSide side, std::int64_t from, std::int64_t to) {
        from = std::max(from, range.from);
        to = std::min(to, range.to);
        if (to <= from) return;
        times.stretches.push_back({from, to, side});
        times.microseconds[static_cast<int>(side)] += to - from;
    };
    std::int64_t last = range.from;
    record.ForEach(record.Begin(), end, [&](const Entry& entry) {
        last = entry.steadyMicroseconds;
        if (entry.IsGap() || !entry.HasCelsius()) return;
        Reading reading;
        reading.temperature = Temperature{entry.celsius, 0.0};
        for (const AlarmEvent& event : alarms.Observe(LocalTime{}, reading)) {
            if (event.change == AlarmChange::Clear) {
                held(event.side, since, entry.steadyMicroseconds);
                continue;
            }
            since = entry.steadyMicroseconds;
            if (since >= range.from && since <= range.to)
                ++times.trips[static_cast<int>(event.side)];
        }
    });
    for (const LimitSide side : {LimitSide::Low, LimitSide::High})
        if (alarms.Holds(side)) held(side, since, past < record.End() ? range.to : last);
    std::sort(times.stretches.begin(), times.stretches.end(),
              [](const AlarmStretch& a, const AlarmStretch& b) { return a.from < b.from; });
    return times;
}

Picture TimePlot(const History& history, const form1::Rect& area, const TextMetrics& metrics,
                 int offsetMinutes, const Limits& limits) {
    return TimePlot(history, SpanRange(history), std::nullopt, area, metrics, offsetMinutes,
                    limits);
}

Picture TimePlot(const History& history, const TimeRange& range,
                 const std::optional<TimeRange>& selection, const form1::Rect& area,
                 const TextMetrics& metrics, int offsetMinutes, const Limits& limits) {
    Picture picture;
    const auto [first, past] = EntriesIn(history.Entries(), range);
    const bool isSpan = first == history.ViewBegin() && past == history.Entries().End();
    const Summary view = isSpan ? history.InView() : history.Entries().Summarise(first, past);
    // The values' range, with a little room above and below: at least
    // 0.01 °C, and at least a millionth of the values' size, within which a
    // float's seven digits tell its values apart (and the ticks' multiples
    // stay whole numbers a double holds).
    double low = view.minCelsius, high = view.maxCelsius;
    if (view.celsius.count == 0) low = 0, high = 1;
    // The limits in the axis too, so that their lines are always seen.
    const auto degrees = [](Celsius4 value) { return static_cast<double>(value.units) / 1e4; };
    if (view.celsius.count > 0) {
        for (const auto& limit : {limits.low, limits.high}) {
            if (!limit) continue;
            low = std::min(low, degrees(*limit));
            high = std::max(high, degrees(*limit));
        }
    }
    const double least = std::max(0.01, std::max(std::abs(low), std::abs(high)) * 1e-6);
    if (high - low < least) {
        const double middle = (low + high) / 2;
        low = middle - least / 2;
        high = middle + least / 2;
    }
    const double margin = (high - low) * 0.05;
    low -= margin;
    high += margin;

    form1::Rect frame = FrameIn(area, 0, metrics.height);
    const double step = ValueStep(high - low, frame.height, metrics.height, 1e-6);
    const std::vector<Tick> ticks = RoundTicks(low, high, step);
    picture.frame = FrameIn(area, WidestText(ticks, metrics), metrics.height);
    AddValueAxis(picture, area, metrics, low, high, ticks);
    AddCaption(picture, metrics, area,
               "\xC2\xB0"
               "C");

    const std::int64_t from = range.from, to = std::max(range.to, range.from + 1);
    const form1::Rect& f = picture.frame;
    const std::int64_t latestWall =
        history.Entries().Size() == 0
            ? 0
            : history.Entries()[history.Entries().End() - 1].wallMilliseconds;
    const std::int64_t latest = history.LatestMicroseconds();
    // Local milliseconds of a monotonic time, by the latest entry's two clocks.
    const std::int64_t offset = static_cast<std::int64_t>(offsetMinutes) * 60000;
    const auto toLocal = [&](std::int64_t steady) {
        return latestWall + offset - FloorDiv(latest - steady, 1000);
    };
    const double millisecondsPerPixel = static_cast<double>(to - from) / 1000.0 / f.width;
    const std::int64_t localFrom = toLocal(from), localTo = toLocal(to);
    std::int64_t timeStep = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const std::int64_t candidate : kTimeSteps) {
        const int textWidth = metrics.width(TimeText(0, candidate));
        if (candidate / millisecondsPerPixel >= textWidth + 2 * metrics.height) {
            timeStep = candidate;
            break;
        }
    }
    // Beyond a day a step of whole days.
    const double dayPixels = 86400000 / millisecondsPerPixel;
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
        return f.left + static_cast<int>(std::lround(part * f.width));
    };
    if (selection) {
        // Shaded under the trace, inside the frame's lines.
        const int left = std::clamp(toX(selection->from), f.left + 1, f.Right() - 1);
        const int right = std::clamp(toX(selection->to) + 1, f.left + 1, f.Right() - 1);
        if (right > left) {
            picture.boxes.push_back(
                {{left, f.top + 1, right - left, f.height - 2}, Ink::Selection});
        }
    }
    if (view.celsius.count == 0) {
        AddEmptyNote(picture, metrics);
        return picture;
    }
    const auto toY = [&](float value) {
        return f.Bottom() - 1 -
               static_cast<int>(std::lround((value - low) / (high - low) * (f.height - 1)));
    };
    // Each limit a line across the plot, under the trace; while an alarm
    // holds, the band beyond its limit shaded, over the selection.
    for (const auto& limit : {limits.low, limits.high}) {
        if (!limit) continue;
        const int y = toY(static_cast<float>(degrees(*limit)));
        picture.lines.push_back({f.left + 1, y, f.Right() - 2, y, Ink::Limit});
    }
    if (limits.Any()) {
        for (const AlarmStretch& stretch : AlarmsIn(history, limits, {from, to}).stretches) {
            const int left = std::clamp(toX(stretch.from), f.left + 1, f.Right() - 1);
            const int right = std::clamp(toX(stretch.to) + 1, f.left + 1, f.Right() - 1);
            const bool above = stretch.side == LimitSide::High;
            const int y = toY(static_cast<float>(degrees(above ? *limits.high : *limits.low)));
            const int top = above ? f.top + 1 : y + 1;
            const int bottom = above ? y : f.Bottom() - 1;
            if (right > left && bottom > top) {
                picture.boxes.push_back({{left, top, right - left, bottom - top},
                                         above ? Ink::AboveShade : Ink::BelowShade});
            }
        }
    }
    const std::vector<Column> columns = Columns(history, f.width, from, to);
    int previous = -1;
    for (int i = 0; i < f.width; ++i) {
        const Column& column = columns[static_cast<std::size_t>(i)];
        if (!column.present) continue;
        const int x = f.left + i;
        if (previous >= 0 && !column.gapBefore) {
            picture.lines.push_back({f.left + previous,
                                     toY(columns[static_cast<std::size_t>(previous)].last), x,
                                     toY(column.first), Ink::Trace});
        }
        picture.lines.push_back({x, toY(column.min), x, toY(column.max), Ink::Trace});
        previous = i;
    }
    return picture;
}

std::vector<Bar> Bars(const History& history, int most) { return Bars(history.CodeCounts(), most); }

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
        for (int code = first; code <= std::min<int>(bar.lastCode, kCodes - 1); ++code) {
            bar.count += counts[static_cast<std::size_t>(code)];
        }
        bars.push_back(bar);
    }
    return bars;
}

Picture CodeHistogram(const History& history, const form1::Rect& area, const TextMetrics& metrics) {
    return CodeHistogram(history.CodeCounts(), area, metrics);
}

Picture CodeHistogram(const std::array<std::uint32_t, kCodes>& counts, const form1::Rect& area,
                      const TextMetrics& metrics) {
    Picture picture;
    form1::Rect frame = FrameIn(area, 0, metrics.height);
    // Bars at least 3 pixels wide.
    const std::vector<Bar> bars = Bars(counts, std::max(1, frame.width / 3));
    std::uint64_t highest = 1;
    for (const Bar& bar : bars) highest = std::max(highest, bar.count);
    const double countStep =
        ValueStep(static_cast<double>(highest), frame.height, metrics.height, 1);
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
    const double codeLow = bars.front().firstCode - 0.5;
    const double codeHigh = bars.back().lastCode + 0.5;
    const double pixelsPerCode = f.width / (codeHigh - codeLow);
    const auto toX = [&](double code) {
        return f.left + static_cast<int>(std::lround((code - codeLow) * pixelsPerCode));
    };
    const double codeStep = RoundStepAtLeast(
        std::max(1.0, (metrics.width("0000") + 2 * metrics.height) / pixelsPerCode));
    AddBottomAxis(picture, area, metrics, RoundTicks(std::ceil(codeLow), codeHigh, codeStep), toX);
    for (const Bar& bar : bars) {
        if (bar.count == 0) continue;
        const int left = toX(bar.firstCode - 0.5);
        int right = toX(bar.lastCode + 0.5);
        if (right - left >= 3) --right;  // a pixel between neighbours
        const int height =
            static_cast<int>(std::lround(static_cast<double>(bar.count) / top * (f.height - 1)));
        picture.boxes.push_back(
            {{left, f.Bottom() - 1 - height, std::max(1, right - left), height}, Ink::Bar});
    }
    AddFrame(picture);
    return picture;
}

namespace {

std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// The width of the first column, and of each value column.
constexpr std::size_t kNameWidth = 15;
constexpr std::size_t kValueWidth = 12;

std::string Row(const char* name, const std::string& code, const std::string& volts,
                const std::string& celsius) {
    std::string row = name;
    row.resize(kNameWidth, ' ');
    return row + Padded(code, kValueWidth) + Padded(volts, kValueWidth) +
           Padded(celsius, kValueWidth) + "\n";
}

}  // namespace

std::string StatisticsText(const History& history, const char* gaps) {
    Stretch span;
    span.times = SpanRange(history);
    span.begin = history.ViewBegin();
    span.end = history.Entries().End();
    span.isSpan = true;
    return StatisticsText(history, span, gaps);
}

std::string DurationText(std::int64_t microseconds) {
    const std::int64_t seconds = std::max<std::int64_t>(0, microseconds) / 1000000;
    const std::int64_t days = seconds / 86400;
    char clock[32];
    std::snprintf(clock, sizeof clock, days > 0 ? "%02d:%02d:%02d" : "%d:%02d:%02d",
                  static_cast<int>(seconds % 86400 / 3600), static_cast<int>(seconds % 3600 / 60),
                  static_cast<int>(seconds % 60));
    return (days > 0 ? std::to_string(days) + " d " : std::string()) + clock;
}

namespace {

// "Above 25.0000 °C: 2 alarms, 0:01:05 (12.5 %)"
std::string AlarmLine(const AlarmTimes& times, LimitSide side, Celsius4 limit,
                      std::int64_t length) {
    const std::uint64_t trips = times.Trips(side);
    const std::int64_t held = times.Microseconds(side);
    std::string line = std::string(side == LimitSide::High ? "Above " : "Below ") +
                       Celsius4Text(limit) + " " + kCelsiusUnit + ": " + std::to_string(trips) +
                       (trips == 1 ? " alarm, " : " alarms, ") + DurationText(held);
    if (length > 0)
        line += " (" +
                NumberText(100.0 * static_cast<double>(held) / static_cast<double>(length), 1) +
                " %)";
    return line + "\n";
}

}  // namespace

std::string StatisticsText(const History& history, const Stretch& stretch, const char* gaps,
                           const Limits& limits) {
    const Record& record = history.Entries();
    const Summary s =
        stretch.isSpan ? history.InView() : record.Summarise(stretch.begin, stretch.end);
    std::string text = (stretch.selected ? "Readings selected: " : "Readings in view: ") +
                       std::to_string(s.readings);
    if (s.gaps > 0) text += std::string(", ") + gaps + ": " + std::to_string(s.gaps);
    text += "\n";
    if (stretch.end > stretch.begin) {
        // The stretch as its first and last entry were stamped.
        text += "From " +
                StretchTimes(record[stretch.begin].wallMilliseconds,
                             record[stretch.end - 1].wallMilliseconds) +
                "\n";
    }
    if (s.readings == 0) return text + RecordStartText(history) + "\n";
    const bool celsius = s.celsius.count > 0;
    const auto c = [&](double value, int decimals) {
        return celsius ? NumberText(value, decimals) : std::string("-");
    };
    text += Row("", "code", "V",
                "\xC2\xB0"
                "C");
    text += Row("Mean", NumberText(s.code.mean, 3), NumberText(s.voltage.mean, 6),
                c(s.celsius.mean, 5));
    text += Row("Std deviation", NumberText(s.code.StandardDeviation(), 3),
                NumberText(s.voltage.StandardDeviation(), 6), c(s.celsius.StandardDeviation(), 5));
    text +=
        Row("Minimum", std::to_string(s.minCode), NumberText(s.minVoltage, 6), c(s.minCelsius, 5));
    text +=
        Row("Maximum", std::to_string(s.maxCode), NumberText(s.maxVoltage, 6), c(s.maxCelsius, 5));
    text += Row("Peak-to-peak", std::to_string(s.maxCode - s.minCode),
                NumberText(static_cast<double>(s.maxVoltage) - s.minVoltage, 6),
                c(static_cast<double>(s.maxCelsius) - s.minCelsius, 5));
    std::string bits = "Noise-free bits";
    bits.resize(kNameWidth, ' ');
    text += bits + Padded(NumberText(NoiseFreeBits(s), 2), kValueWidth) + "\n";
    if (limits.Any()) {
        const AlarmTimes times = AlarmsIn(history, limits, stretch.times);
        if (limits.high)
            text += AlarmLine(times, LimitSide::High, *limits.high, stretch.times.Length());
        if (limits.low)
            text += AlarmLine(times, LimitSide::Low, *limits.low, stretch.times.Length());
    }
    return text + RecordStartText(history) + "\n";
}

std::string RecordStartText(const History& history) {
    const Record& record = history.Entries();
    if (record.Size() == 0) return "Record empty";
    std::string text =
        "Record from " + DateAndTime(ToLocalTime(record[record.Begin()].wallMilliseconds));
    if (record.Dropped() > 0) text += " (older readings dropped)";
    return text;
}

}  // namespace history
