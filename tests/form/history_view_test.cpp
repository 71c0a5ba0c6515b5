// The History window's time view: the span drawn across the plot, zoom
// around the pointer, pan by drag and by key, the selection, their limits
// (the record's ends, the least zoom, a span shorter than one reading, a
// record with gaps), the histogram of a stretch brought up to date a slice at
// a time, and the behaviour's statistics, histogram and save following what
// is in view or selected.
#include "history_view.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "history_behaviour.h"
#include "history_design.h"
#include "history_face.h"
#include "history_model.h"

using history::History;
using history::PlotKey;
using history::RecordView;
using history::TimeRange;

namespace {

constexpr std::int64_t kSecond = 1000000;

std::int64_t Micro(double seconds) { return std::llround(seconds * 1e6); }

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// Where the monotonic clock stands against the times the tests name: the
// same cases run again with the clock before its zero, as on a machine that
// booted a minute ago.
std::int64_t steadyShift = 0;

void AddAt(History& history, int code, double seconds) {
    const auto at = std::chrono::microseconds(Micro(seconds));
    const Reading reading = MakeReading(SampleOf(code), "1.54", "5.00");
    history.Add(reading, "1.54", "5.00", history::WallClock::time_point(at),
                history::SteadyClock::time_point(at + std::chrono::microseconds(steadyShift)));
}

// `count` readings `spacing` seconds apart from 1000 s on, codes 2000 + i % 50.
void Fill(History& history, int count, double spacing, double start = 1000) {
    for (int i = 0; i < count; ++i) AddAt(history, 2000 + i % 50, start + i * spacing);
}

// The plot's frame the tests read the pointer against: 400 pixels from x 50.
constexpr form1::Rect kFrame{50, 20, 400, 200};

struct ViewCase {
    const char* name;
    std::function<void(History&)> record;
    history::Span span;
    std::function<void(RecordView&, History&)> act;
    TimeRange shown;
    bool moved;
    std::optional<TimeRange> selection;
};

}  // namespace

// Each row: a record, a span, what the user did, and the view and selection
// that come of it, in microseconds.
TEST(HistoryTimeView, ZoomPanAndSelectKeepToTheRecordAndTheLeastView) {
    const auto minutes = [](History& h) { Fill(h, 1201, 0.5); };  // 1000 s to 1600 s
    const auto nothing = [](RecordView&, History&) {};
    const ViewCase cases[] = {
        {"a span inside a longer record ends at the latest reading",
         minutes,
         history::Span::LastMinute,
         nothing,
         {Micro(1540), Micro(1600)},
         false,
         {}},
        {"a record shorter than the span is drawn across the plot from its first reading",
         [](History& h) { Fill(h, 21, 0.5); },
         history::Span::LastTenMinutes,
         nothing,
         {Micro(1000), Micro(1010)},
         false,
         {}},
        {"a single reading: the least view, starting at it",
         [](History& h) { Fill(h, 1, 0.5); },
         history::Span::LastTenMinutes,
         nothing,
         {Micro(1000), Micro(1001)},
         false,
         {}},
        {"an empty record: the least view",
         [](History&) {},
         history::Span::Whole,
         nothing,
         {0, kSecond},
         false,
         {}},
        {"the wheel at the left edge keeps the start and halves the length",
         minutes,
         history::Span::Whole,
         [](RecordView& v, History&) { v.Zoom(kFrame, kFrame.left, 0.5); },
         {Micro(1000), Micro(1300)},
         true,
         {}},
        {"the wheel in the middle keeps the middle",
         minutes,
         history::Span::Whole,
         [](RecordView& v, History&) { v.Zoom(kFrame, kFrame.left + 200, 0.25); },
         {Micro(1225), Micro(1375)},
         true,
         {}},
        {"zooming in stops at a few readings",
         minutes,
         history::Span::Whole,
         [](RecordView& v, History&) {
             for (int i = 0; i < 40; ++i) v.Zoom(kFrame, kFrame.left + 200, 0.5);
         },
         {Micro(1299), Micro(1301)},
         true,
         {}},
        {"zooming out stops at the whole record and follows the span again",
         minutes,
         history::Span::Whole,
         [](RecordView& v, History&) {
             v.Zoom(kFrame, kFrame.left + 100, 0.5);
             v.Zoom(kFrame, kFrame.left + 300, 8);
         },
         {Micro(1000), Micro(1600)},
         false,
         {}},
        {"panning stops at the first reading",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) { v.Pan(-3600 * kSecond); },
         {Micro(1000), Micro(1060)},
         true,
         {}},
        {"panning back to the latest reading follows the span again",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Pan(-100 * kSecond);
             v.Pan(3600 * kSecond);
         },
         {Micro(1540), Micro(1600)},
         false,
         {}},
        {"a drag of a quarter of the plot to the right shows a quarter earlier",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Press(kFrame, 100, false);
             v.Drag(kFrame, 150);
             v.Release(kFrame, 200);
         },
         {Micro(1525), Micro(1585)},
         true,
         {}},
        {"a Shift drag selects between the press and the let-go",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Press(kFrame, kFrame.left + 300, true);
             v.Drag(kFrame, kFrame.left + 250);
             v.Release(kFrame, kFrame.left + 100);
         },
         {Micro(1540), Micro(1600)},
         false,
         TimeRange{Micro(1555), Micro(1585)}},
        {"a selection dragged past the record's end stops at its latest reading",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Press(kFrame, kFrame.left + 200, true);
             v.Release(kFrame, kFrame.Right() + 80);
         },
         {Micro(1540), Micro(1600)},
         false,
         TimeRange{Micro(1570), Micro(1600)}},
        {"a Shift click selects nothing",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Press(kFrame, 120, true);
             v.Release(kFrame, 120);
         },
         {Micro(1540), Micro(1600)},
         false,
         {}},
        {"+ zooms in around the middle, - out again",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Key(PlotKey::ZoomIn);
             v.Key(PlotKey::ZoomIn);
             v.Key(PlotKey::ZoomOut);
         },
         {Micro(1555), Micro(1585)},
         true,
         {}},
        {"Left pans a tenth of the view earlier",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) { v.Key(PlotKey::Earlier); },
         {Micro(1534), Micro(1594)},
         true,
         {}},
        {"Home goes to the record's start, End back to the latest",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Key(PlotKey::First);
             EXPECT_EQ(v.View(), (TimeRange{Micro(1000) + steadyShift, Micro(1060) + steadyShift}));
             v.Key(PlotKey::Latest);
         },
         {Micro(1540), Micro(1600)},
         false,
         {}},
        {"Shift+Right selects from the middle, Shift+Left takes it back",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             for (int i = 0; i < 3; ++i) v.Key(PlotKey::SelectLater);
             v.Key(PlotKey::SelectEarlier);
         },
         {Micro(1540), Micro(1600)},
         false,
         TimeRange{Micro(1570), Micro(1576)}},
        {"Esc goes back to the span with nothing selected",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History&) {
             v.Zoom(kFrame, 100, 0.5);
             v.Press(kFrame, 100, true);
             v.Release(kFrame, 200);
             v.Key(PlotKey::BackToSpan);
         },
         {Micro(1540), Micro(1600)},
         false,
         {}},
        {"readings two minutes apart: a span of one minute is widened to four readings",
         [](History& h) { Fill(h, 30, 120); },
         history::Span::LastMinute,
         nothing,
         {Micro(4000), Micro(4480)},
         false,
         {}},
        {"readings two minutes apart: no zoom goes below four of them",
         [](History& h) { Fill(h, 30, 120); },
         history::Span::Whole,
         [](RecordView& v, History&) {
             for (int i = 0; i < 10; ++i) v.Zoom(kFrame, kFrame.left, 0.5);
         },
         {Micro(1000), Micro(1480)},
         true,
         {}},
        {"a record with an hour's gap: the least view stays a few readings",
         [](History& h) {
             Fill(h, 100, 0.5);
             Fill(h, 100, 0.5, 5000);
         },
         history::Span::Whole,
         [](RecordView& v, History&) {
             for (int i = 0; i < 40; ++i) v.Zoom(kFrame, kFrame.left, 0.5);
         },
         {Micro(1000), Micro(1002)},
         true,
         {}},
        {"a view made before a Clear is the span again",
         minutes,
         history::Span::LastMinute,
         [](RecordView& v, History& h) {
             v.Zoom(kFrame, 100, 0.5);
             h.Clear();
             Fill(h, 41, 0.5, 2000);
         },
         {Micro(2000), Micro(2020)},
         false,
         {}},
    };
    // Each case also with every monotonic time before the clock's zero: the
    // arithmetic only moves with it.
    for (const std::int64_t shift : {std::int64_t{0}, -Micro(3000.0005)}) {
        steadyShift = shift;
        const auto moved = [shift](TimeRange range) {
            return TimeRange{range.from + shift, range.to + shift};
        };
        for (const ViewCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", clock moved " << shift << " us");
            History history;
            c.record(history);
            RecordView view(c.span);
            view.AddSeries(history, "COM1");
            c.act(view, history);
            const bool empty = history.Entries().Size() == 0;
            // An empty record has no times to move with the clock.
            EXPECT_EQ(view.View(), empty ? c.shown : moved(c.shown));
            EXPECT_EQ(view.Moved(), c.moved);
            EXPECT_EQ(view.Selection(),
                      c.selection ? std::optional(moved(*c.selection)) : std::nullopt);
        }
    }
    steadyShift = 0;
}

// Several series on one time axis, each with its own times: the series
// shown set the axis, the span, the least zoom and the stretch, and each
// series' entries in a stretch are its own; the same with every time before
// the monotonic clock's zero.
TEST(HistoryRecordView, TheSeriesShownShareOneTimeAxisEachWithItsOwnEntries) {
    for (const std::int64_t shift : {std::int64_t{0}, -Micro(3000.0005)}) {
        SCOPED_TRACE(testing::Message() << "clock moved " << shift << " us");
        steadyShift = shift;
        const auto at = [shift](double seconds) { return Micro(seconds) + shift; };
        History a, b, c;
        Fill(a, 201, 0.5);      // 1000 s to 1100 s
        Fill(b, 126, 2, 1050);  // 1050 s to 1300 s
        Fill(c, 3, 50, 900);    // 900, 950, 1000 s
        RecordView view(history::Span::Whole);
        view.AddSeries(a, "A");
        view.AddSeries(b, "B");
        view.AddSeries(c, "C");
        EXPECT_EQ(view.Times(), (TimeRange{at(900), at(1300)}));
        EXPECT_EQ(view.View(), (TimeRange{at(900), at(1300)}));
        EXPECT_EQ(view.LeastLength(), Micro(2)) << "four of A's readings";
        view.SetSpan(history::Span::LastMinute);
        EXPECT_EQ(view.View(), (TimeRange{at(1240), at(1300)}));
        // A's entries in the last minute: none; B's: 31.
        EXPECT_EQ(view.EntriesOf(0), (std::pair<std::uint64_t, std::uint64_t>{201, 201}));
        EXPECT_EQ(view.EntriesOf(1), (std::pair<std::uint64_t, std::uint64_t>{95, 126}));

        // B hidden: the axis is A's and C's, and so is the least zoom.
        EXPECT_TRUE(view.SetShown(1, false));
        EXPECT_FALSE(view.SetShown(1, false));
        EXPECT_FALSE(view.SetShown(3, false));
        EXPECT_EQ(view.ShownSeries(), (std::vector<std::size_t>{0, 2}));
        EXPECT_EQ(view.Times(), (TimeRange{at(900), at(1100)}));
        EXPECT_EQ(view.View(), (TimeRange{at(1040), at(1100)}));
        view.SetShown(0, false);
        EXPECT_EQ(view.LeastLength(), Micro(100)) << "C's three readings whole";
        view.SetShown(2, false);
        EXPECT_FALSE(view.Times());
        EXPECT_EQ(view.View(), (TimeRange{0, Micro(1)}));
        view.SetShown(0, true);
        view.SetShown(1, true);
        view.SetShown(2, true);

        // Zoomed and selected over every series: a third of the axis from
        // its start, then 1050 s to 1100 s selected.
        view.SetSpan(history::Span::Whole);
        view.Zoom(kFrame, kFrame.left, 0.5);
        EXPECT_EQ(view.View(), (TimeRange{at(900), at(1100)}));
        EXPECT_TRUE(view.Moved());
        view.Press(kFrame, kFrame.left + 300, true);
        view.Release(kFrame, kFrame.Right());
        EXPECT_EQ(view.Selection(), (TimeRange{at(1050), at(1100)}));
        EXPECT_EQ(view.EntriesOf(0), (std::pair<std::uint64_t, std::uint64_t>{100, 201}));
        EXPECT_EQ(view.EntriesOf(1), (std::pair<std::uint64_t, std::uint64_t>{0, 26}));
        EXPECT_EQ(view.EntriesOf(2), (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
        // Panned to the end: the zoom stays, past B's latest reading no further.
        view.Key(PlotKey::Latest);
        EXPECT_EQ(view.View(), (TimeRange{at(1100), at(1300)}));

        // One series cleared: the view is of another record now.
        c.Clear();
        EXPECT_FALSE(view.Moved());
        EXPECT_FALSE(view.Selection());
        EXPECT_EQ(view.View(), (TimeRange{at(1000), at(1300)}));
    }
    steadyShift = 0;
}

// The pointer's time is where the plot draws it, and stays under the pointer
// as the wheel zooms, wherever it is.
TEST(HistoryTimeView, TheTimeUnderThePointerStaysAsTheWheelZooms) {
    History history;
    Fill(history, 5000, 0.5);
    RecordView view(history::Span::Whole);
    view.AddSeries(history, "COM1");
    for (const int x : {kFrame.left, kFrame.left + 37, kFrame.left + 311, kFrame.Right()}) {
        for (const double factor : {0.5, 0.8, 0.125}) {
            SCOPED_TRACE(testing::Message() << x << " " << factor);
            view.Reset();
            view.Zoom(kFrame, kFrame.left + 200, 0.5);
            const std::int64_t before = view.TimeAt(kFrame, x);
            view.Zoom(kFrame, x, factor);
            EXPECT_NEAR(static_cast<double>(view.TimeAt(kFrame, x)), static_cast<double>(before),
                        1.0);
        }
    }
}

// Ten minutes of readings as the window takes them, ending now, wherever the
// monotonic clock's start lies: on a machine up for a minute most of them
// come before it, at negative times. Each row is the latest reading's time,
// with the part below a microsecond that a real clock has.
TEST(HistoryTimeView, TimesBeforeTheMonotonicClocksStartAreTimesLikeAnyOther) {
    using namespace std::chrono;
    const struct {
        const char* name;
        nanoseconds latest;
    } cases[] = {
        {"up for a minute", 60s + 789ns},
        {"the latest reading just after the start", 100ms + 789ns},
        {"every reading before the start", -1h + 789ns},
        {"up for thirty days", hours(30 * 24) + 789ns},
    };
    constexpr int kCount = 1201;  // 600 s at 0.5 s
    const Reading reading = MakeReading(SampleOf(2000), "1.54", "5.00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History history;
        const history::SteadyClock::time_point latest(
            duration_cast<history::SteadyClock::duration>(c.latest));
        const history::WallClock::time_point wall(hours(500000) + 789ns);
        for (int i = 0; i < kCount; ++i) {
            const auto back = (kCount - 1 - i) * 500ms;
            history.Add(reading, "1.54", "5.00", wall - back, latest - back);
        }
        const history::Record& record = history.Entries();
        const std::int64_t last = floor<microseconds>(c.latest).count();
        ASSERT_EQ(record.Size(), std::size_t{kCount});
        for (int n = 0; n < kCount; ++n) {
            ASSERT_EQ(record[n].steadyMicroseconds, last - (kCount - 1 - n) * kSecond / 2) << n;
        }
        RecordView view(history::Span::Whole);
        view.AddSeries(history, "COM1");
        EXPECT_EQ(view.View(), (TimeRange{last - 600 * kSecond, last}));
        view.Key(PlotKey::ZoomIn);
        EXPECT_EQ(view.View().Length(), 300 * kSecond);
        EXPECT_EQ(history::EntriesIn(record, {last - 60 * kSecond, last}),
                  (std::pair<std::uint64_t, std::uint64_t>{kCount - 121, kCount}));
        view.SetSpan(history::Span::LastMinute);
        EXPECT_FALSE(view.Moved());
        EXPECT_EQ(view.EntriesOf(0),
                  (std::pair<std::uint64_t, std::uint64_t>{kCount - 121, kCount}));
    }
}

// The stretch's entries are those whose times lie in it, ends included; a
// selection narrower than one reading's spacing holds one or none; one in a
// gap holds none.
TEST(HistoryTimeView, AStretchHoldsTheEntriesInItsTimes) {
    History history;
    Fill(history, 100, 0.5);        // 1000 s to 1049.5 s: entries 0 to 99
    Fill(history, 100, 0.5, 5000);  // after an hour away: 100 to 199
    struct Case {
        const char* name;
        TimeRange times;
        std::uint64_t begin, end;
    } cases[] = {
        {"both ends on readings", {Micro(1001), Micro(1002)}, 2, 5},
        {"narrower than a reading's spacing, on none", {Micro(1001.1), Micro(1001.3)}, 3, 3},
        {"narrower than a reading's spacing, on one", {Micro(1001.4), Micro(1001.6)}, 3, 4},
        {"inside the gap", {Micro(2000), Micro(4000)}, 100, 100},
        {"across the gap", {Micro(1049), Micro(5000.5)}, 98, 102},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(history::EntriesIn(history.Entries(), c.times),
                  (std::pair<std::uint64_t, std::uint64_t>{c.begin, c.end}));
    }
    // Selected in the gap: the statistics say so, with no times to give.
    RecordView view(history::Span::Whole);
    view.AddSeries(history, "COM1");
    view.Press(kFrame, kFrame.left + 200, true);
    view.Release(kFrame, kFrame.left + 210);
    const history::Stretch stretch = view.CurrentStretch();
    EXPECT_TRUE(stretch.selected);
    const auto [begin, end] = view.EntriesOf(0);
    EXPECT_EQ(begin, end);
    const std::string text =
        history::StatisticsText(history::StatisticsOf({{"COM1", &history, begin, end}}, stretch));
    EXPECT_EQ(text, "Readings selected: 0\nRecord from " +
                        history::DateAndTime(history::ToLocalTime(1000000)) + "\n");
}

// Moved from stretch to stretch, in slices of a few entries, the counts are
// always those a direct count gives, also once the record let its oldest go.
TEST(HistoryStretchCounts, FollowEveryStretchAsADirectCountDoes) {
    History history(4096);
    std::mt19937 random(5);
    std::uniform_int_distribution<int> code(1990, 2010);
    for (int i = 0; i < 3000; ++i) {
        if (i % 17 == 0) {
            history.AddGap(history::WallClock::time_point{}, history::SteadyClock::time_point{});
        } else {
            AddAt(history, code(random), i * 0.5);
        }
    }
    const auto direct = [&](std::uint64_t begin, std::uint64_t end) {
        std::array<std::uint32_t, history::kCodes> counts{};
        history.Entries().ForEach(begin, end, [&](const history::Entry& e) {
            if (!e.IsGap()) ++counts[e.Code()];
        });
        return counts;
    };
    const std::pair<std::uint64_t, std::uint64_t> aims[] = {
        {100, 900},   {300, 1200},  {50, 700},    {400, 450}, {400, 400},
        {2000, 2900}, {1900, 2950}, {1950, 1951}, {10, 2990},
    };
    history::StretchCounts counts;
    for (const std::uint64_t slice : {7ull, 1000ull, 1ull << 20}) {
        for (const auto& [begin, end] : aims) {
            SCOPED_TRACE(testing::Message() << slice << ": " << begin << " " << end);
            counts.Aim(history, begin, end);
            int steps = 1;
            while (!counts.Step(history, slice)) ++steps;
            EXPECT_TRUE(counts.Shows(history, begin, end));
            EXPECT_EQ(counts.Counts(), direct(begin, end));
            EXPECT_LE(steps, static_cast<int>(3000 / slice) + 3);
        }
    }
    // The ring lets the oldest entries go, in and out of the stretch counted.
    counts.Aim(history, 200, 2500);
    while (!counts.Step(history)) {
    }
    for (int i = 3000; i < 4500; ++i) AddAt(history, code(random), i * 0.5);
    const std::uint64_t begin = history.Entries().Begin();
    counts.Aim(history, begin, begin + 1000);
    while (!counts.Step(history, 100)) {
    }
    EXPECT_EQ(counts.Counts(), direct(begin, begin + 1000));
    // A full ring followed reading by reading: each step counts the one that
    // came in and the one that left, so that a step of two entries keeps up.
    counts.Aim(history, history.Entries().Begin(), history.Entries().End());
    while (!counts.Step(history)) {
    }
    for (int i = 4500; i < 4600; ++i) {
        if (i % 7 == 0) {
            history.AddGap(history::WallClock::time_point{}, history::SteadyClock::time_point{});
        } else {
            AddAt(history, code(random), i * 0.5);
        }
        counts.Aim(history, history.Entries().Begin(), history.Entries().End());
        ASSERT_TRUE(counts.Step(history, 2)) << i;
    }
    EXPECT_EQ(counts.Counts(), direct(history.Entries().Begin(), history.Entries().End()));
    // Started anew, the record's old counts are no stretch of it.
    EXPECT_TRUE(counts.ShowsSome(history));
    history.Clear();
    EXPECT_FALSE(counts.ShowsSome(history));
    EXPECT_FALSE(counts.Shows(history, begin, begin + 1000));
}

// A view and its counts belong to one record as it was: a record made where
// a freed one was, or the same record cleared, is another one to them.
TEST(HistoryTimeView, AViewAndItsCountsKeepToTheirRecordNotToItsAddress) {
    std::optional<History> record(std::in_place);
    Fill(*record, 600, 0.5);
    RecordView view(history::kSpanAtStart);
    view.AddSeries(*record, "COM1");
    history::StretchCounts counts;
    const auto follow = [&](const History& history) {
        view.Key(PlotKey::ZoomIn);
        view.Press(kFrame, 100, true);
        view.Release(kFrame, 300);
        counts.Aim(history, 10, 20);
        while (!counts.Step(history)) {
        }
        ASSERT_TRUE(view.Moved());
        ASSERT_TRUE(view.Selection());
        ASSERT_TRUE(counts.ShowsSome(history));
    };
    const auto another = [&](const History& history) {
        EXPECT_FALSE(view.Moved());
        EXPECT_FALSE(view.Selection());
        EXPECT_EQ(view.View(), view.SpanRange());
        EXPECT_FALSE(counts.ShowsSome(history));
    };
    follow(*record);
    const History* const at = &*record;
    record.reset();
    record.emplace();
    ASSERT_EQ(&*record, at);
    Fill(*record, 600, 0.5);
    another(*record);

    follow(*record);
    record->Clear();
    Fill(*record, 600, 0.5);
    another(*record);

    // Moved (as an opened log's ports are), the record is the same one.
    follow(*record);
    const History moved = std::move(*record);
    EXPECT_TRUE(counts.ShowsSome(moved));
}

// ---- The behaviour over the view ----------------------------------------------

namespace {

void AddAt(history::HistoryBehaviour& behaviour, int code, double seconds) {
    const auto at = std::chrono::microseconds(Micro(seconds));
    const Reading reading = MakeReading(SampleOf(code), "1.54", "5.00");
    behaviour.Add(&reading, "1.54", "5.00", history::WallClock::time_point(at),
                  history::SteadyClock::time_point(at));
}

const history::TextMetrics kMetrics{[](const std::string& t) { return int(t.size()) * 7; }, 13};

// The bars a histogram draws.
std::uint64_t BarsOf(const history::Picture& histogram) {
    std::uint64_t boxes = 0;
    for (const history::Box& box : histogram.boxes) boxes += box.ink == history::Ink::Bar;
    return boxes;
}

}  // namespace

// A selection made with the mouse: its statistics name it, its first and
// last time and count; the histogram follows it a slice at a time; Esc goes
// back to the span.
TEST(HistoryViewBehaviour, StatisticsAndHistogramFollowTheSelection) {
    HistoryFace face;
    face.shown = true;
    history::HistoryBehaviour behaviour{face};
    behaviour.SpanChange(static_cast<int>(history::Span::Whole));
    // More readings than a slice counts, with one code apart in the second half.
    const int count = static_cast<int>(history::StretchCounts::kSlice) * 3;
    face.shown = false;
    for (int i = 0; i < count; ++i) AddAt(behaviour, i < count / 2 ? 2000 : 2100, i * 0.5);
    face.shown = true;
    behaviour.Refresh();
    face.RunLoop(behaviour);
    const history::Picture plot = behaviour.PlotPicture({0, 0, 600, 300}, kMetrics);
    const form1::Rect& f = plot.frame;

    // The second half of the plot, selected: only code 2100.
    behaviour.PlotPress(f.left + f.width / 2 + 2, true);
    behaviour.PlotRelease(f.Right() - 1);
    const history::Stretch stretch = behaviour.CurrentStretch();
    ASSERT_TRUE(stretch.selected);
    EXPECT_FALSE(behaviour.HistogramCurrent()) << "a slice at a time";
    face.RunLoop(behaviour);
    EXPECT_TRUE(behaviour.HistogramCurrent());
    const auto [begin, end] = behaviour.View().EntriesOf(0);
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')),
              "Readings selected: " + std::to_string(end - begin));
    const history::Record& record = behaviour.Record().Entries();
    const std::string from =
        history::DateAndTime(history::ToLocalTime(record[begin].wallMilliseconds));
    const std::string to =
        history::DateAndTime(history::ToLocalTime(record[end - 1].wallMilliseconds));
    EXPECT_NE(face.statistics.find("\nFrom " + from + " to " + to + "\n"), std::string::npos)
        << face.statistics;
    ASSERT_EQ(face.table.rows.size(), 1u);
    EXPECT_EQ(face.table.rows[0].summary.minCode, 2100);
    EXPECT_EQ(face.table.rows[0].summary.maxCode, 2100);
    EXPECT_EQ(BarsOf(behaviour.HistogramPicture({0, 0, 400, 200}, kMetrics)), 1u)
        << "code 2100 alone";
    // The plot shades it where its times are drawn.
    const history::Picture shaded = behaviour.PlotPicture({0, 0, 600, 300}, kMetrics);
    ASSERT_EQ(shaded.boxes.size(), 1u);
    EXPECT_EQ(shaded.boxes[0].ink, history::Ink::Selection);
    EXPECT_NEAR(shaded.boxes[0].place.left, f.left + f.width / 2 + 2, 1);
    EXPECT_NEAR(shaded.boxes[0].place.Right(), f.Right() - 1, 1);

    behaviour.PlotKeyPress(PlotKey::BackToSpan);
    face.RunLoop(behaviour);
    EXPECT_FALSE(behaviour.View().Moved());
    EXPECT_FALSE(behaviour.CurrentStretch().selected);
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')),
              "Readings in view: " + std::to_string(count));
    EXPECT_EQ(BarsOf(behaviour.HistogramPicture({0, 0, 400, 200}, kMetrics)), 2u);
}

// Zoomed with the wheel, the statistics are those of the readings in view,
// and stay put while live readings come after it.
TEST(HistoryViewBehaviour, AZoomedViewStaysWhileReadingsComeAndItsStatisticsWithIt) {
    HistoryFace face;
    face.shown = true;
    history::HistoryBehaviour behaviour{face};
    behaviour.SpanChange(static_cast<int>(history::Span::Whole));
    for (int i = 0; i < 2000; ++i) AddAt(behaviour, 2000 + i % 9, i * 0.5);
    face.RunLoop(behaviour);
    const form1::Rect f = behaviour.PlotPicture({0, 0, 600, 300}, kMetrics).frame;
    behaviour.PlotWheel(f.left, 2);  // a quarter, from the first reading
    face.RunLoop(behaviour);
    const auto zoomed = behaviour.View().EntriesOf(0);
    EXPECT_EQ(zoomed.first, 0u);
    EXPECT_NEAR(static_cast<double>(zoomed.second), 500, 1);
    const std::string text = face.statistics;
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Readings in view: " + std::to_string(zoomed.second - zoomed.first));
    for (int i = 2000; i < 2100; ++i) AddAt(behaviour, 3000, i * 0.5);
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, text);
    // Dragged to the right by half the plot: back to the first reading, no further.
    behaviour.PlotPress(f.left + 10, false);
    behaviour.PlotRelease(f.left + 10 + f.width / 2);
    EXPECT_EQ(behaviour.View().EntriesOf(0).first, 0u);
    // The save writes what is in view, or selected.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "ykt-history-view-save-test.csv";
    face.chosen = path.string();
    const auto savedLines = [&] {
        behaviour.SaveClick();
        face.RunLoop(behaviour);
        std::ifstream file(path);
        std::uint64_t lines = 0;
        for (std::string line; std::getline(file, line);) ++lines;
        return lines;
    };
    EXPECT_EQ(savedLines(), zoomed.second - zoomed.first + 1) << "the header and the view";
    behaviour.PlotPress(f.left + 100, true);
    behaviour.PlotRelease(f.left + 200);
    ASSERT_TRUE(behaviour.CurrentStretch().selected);
    const auto selected = behaviour.View().EntriesOf(0);
    EXPECT_EQ(savedLines(), selected.second - selected.first + 1) << "the header and the selection";
    std::filesystem::remove(path);
    // A span chosen anew forgets the zoom.
    behaviour.SpanChange(static_cast<int>(history::Span::LastMinute));
    EXPECT_FALSE(behaviour.View().Moved());
    EXPECT_FALSE(behaviour.CurrentStretch().selected);
}

// ---- The layout gives the statistics their room ---------------------------------

TEST(HistoryLayout, TheStatisticsHaveTheRoomTheirTextNeedsAtTheSmallestSize) {
    for (const int percent : {100, 150, 200}) {
        const int ppi = 96 * percent / 100;
        // A fixed-pitch font 7.2 pixels to a character and 15 to a line at 100 %.
        const history::TextRoom room{form1::Scaled(history::kStatisticsColumns * 72 / 10 + 24, ppi),
                                     form1::Scaled(history::kStatisticsLines * 15 + 8, ppi)};
        for (const auto& [width, height] :
             {std::pair{history::kWindow.minWidth, history::kWindow.minHeight}, std::pair{800, 600},
              std::pair{history::kWindow.width, history::kWindow.height}}) {
            SCOPED_TRACE(testing::Message() << percent << "% " << width << "x" << height);
            const history::Places places =
                history::Layout(form1::Scaled(width, ppi), form1::Scaled(height, ppi), ppi, room);
            const form1::Rect statistics = places[history::IndexOf("Statistics")];
            EXPECT_EQ(statistics.width, room.width);
            EXPECT_EQ(statistics.height, room.height) << "no more, no less";
            EXPECT_EQ(places[history::IndexOf("Histogram")].height, room.height);
            EXPECT_GE(places[history::IndexOf("Histogram")].width, form1::Scaled(200, ppi));
        }
    }
}

// No statistics line is longer than the room the faces give them, nor, for
// one board, more numerous: with gaps, the oldest readings gone, the codes'
// extremes, long names and limits.
// Each series' gaps under the table, counted in words: "1 gap", "2 gaps",
// and a live record's failed readings alike for one and many.
TEST(HistoryStatistics, EachSeriesGapsAreCountedInWords) {
    History a(2048), b(2048);
    const auto gap = [](History& history, double seconds) {
        history.AddGap(history::WallClock::now(),
                       history::SteadyClock::time_point(
                           std::chrono::milliseconds(static_cast<std::int64_t>(seconds * 1000))));
    };
    AddAt(a, 100, 0);
    gap(a, 0.5);
    AddAt(a, 101, 1);
    AddAt(b, 200, 0);
    gap(b, 0.5);
    gap(b, 1);
    AddAt(b, 201, 1.5);
    RecordView view(history::Span::Whole);
    view.AddSeries(a, "a");
    view.AddSeries(b, "b");
    std::vector<history::StatisticsSeries> series;
    for (const std::size_t i : view.ShownSeries()) {
        const auto [begin, end] = view.EntriesOf(i);
        series.push_back({view.SeriesAt(i).name, view.SeriesAt(i).history, begin, end});
    }
    struct Row {
        const char* gaps;
        const char* one;
        const char* two;
    };
    for (const Row& row : {Row{history::kLogGaps, "a: 1 gap\n", "b: 2 gaps\n"},
                           Row{history::kFailedReadings, "a: 1 failed\n", "b: 2 failed\n"}}) {
        const std::string text =
            history::StatisticsText(history::StatisticsOf(series, view.CurrentStretch(), row.gaps));
        EXPECT_NE(text.find(row.one), std::string::npos) << text;
        EXPECT_NE(text.find(row.two), std::string::npos) << text;
    }
}

TEST(HistoryLayout, StatisticsTextsKeepWithinTheirColumnsAndLines) {
    History history(2048), other(2048);
    Limits limits;
    limits.low = ParseCelsius4("-10");
    limits.high = ParseCelsius4("30");
    const auto check = [&](const RecordView& view, const Limits& under) {
        std::vector<history::StatisticsSeries> series;
        for (const std::size_t i : view.ShownSeries()) {
            const auto [begin, end] = view.EntriesOf(i);
            series.push_back(
                {history::LegendText(view.SeriesAt(i)), view.SeriesAt(i).history, begin, end});
        }
        const std::string text = history::StatisticsText(
            history::StatisticsOf(series, view.CurrentStretch(), history::kFailedReadings, under));
        int lines = 0;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            ++lines;
            int characters = 0;
            for (std::size_t i = start; i < end; ++i) {
                characters += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            }
            EXPECT_LE(characters, history::kStatisticsColumns) << text.substr(start, end - start);
        }
        if (series.size() == 1) {
            EXPECT_LE(lines, history::kStatisticsLines) << text;
        }
    };
    RecordView view(history::Span::Whole);
    view.AddSeries(history, "COM1");
    check(view, {});
    for (int i = 0; i < 5000; ++i) {
        if (i % 3 == 0) {
            history.AddGap(history::WallClock::now(),
                           history::SteadyClock::time_point(std::chrono::milliseconds(500 * i)));
        } else {
            AddAt(history, i % 2 ? 0 : 4095, i * 0.5);
        }
        AddAt(other, i % 2 ? 1 : 4094, i * 0.5);
    }
    ASSERT_GT(history.Entries().Dropped(), 0u);
    check(view, limits);
    view.Press(kFrame, 60, true);
    view.Release(kFrame, 300);
    check(view, limits);
    RecordView two(history::Span::Whole);
    two.AddSeries(history, "/dev/serial/by-id/usb-YKA2950_EVK_0042-if00-port0", "night.csv");
    two.AddSeries(other, "COM12");
    check(two, limits);
}
