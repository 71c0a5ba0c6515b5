// What the History window shows of a record, without a toolkit: the series
// it draws (the live record's one board, or an opened log's ports), each
// shown or hidden, on one time axis; the stretch of time the plot shows (the
// chosen span back from the latest reading, or where the user zoomed and
// panned to) and the stretch selected in it, over every series shown; and
// for each series the histogram of its codes in that stretch, brought up to
// date a slice at a time. The behaviour turns the plot's mouse and keys and
// the legend's clicks into these calls, on the window thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "form1_design.h"
#include "history_record.h"
#include "temperature_limits.h"

namespace history {

// Monotonic times in microseconds, both ends included: the latest reading
// of a span stands at its `to`.
struct TimeRange {
    std::int64_t from = 0, to = 0;
    std::int64_t Length() const { return to - from; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// The least a view may be zoomed to: a few readings at a record's usual
// spacing (the whole record while it holds fewer), and never under a second.
inline constexpr int kLeastReadingsInView = 4;
inline constexpr std::chrono::microseconds kLeastView = std::chrono::seconds{1};

// The times of the record's first and latest entry; none while it is empty.
std::optional<TimeRange> RecordTimes(const Record& record);
// The least length of a view of `record`.
std::int64_t LeastViewLength(const Record& record);
// The entries whose times lie in `range`: [first, second).
std::pair<std::uint64_t, std::uint64_t> EntriesIn(const Record& record, const TimeRange& range);

// What the statistics, the histogram and a save cover: the selection, or
// the view when nothing is selected; each series' entries in it are those
// whose times lie in `times` (EntriesIn), from its own readings.
struct Stretch {
    TimeRange times;
    bool selected = false;
};

// The keys of the plot.
enum class PlotKey {
    ZoomIn,         // +
    ZoomOut,        // -
    Earlier,        // Left
    Later,          // Right
    First,          // Home
    Latest,         // End
    SelectEarlier,  // Shift+Left: the selection's moving end earlier
    SelectLater,    // Shift+Right
    BackToSpan,     // Esc
};

// The histogram of codes of a stretch of a record, brought from the
// stretch it last covered to the one aimed at by counting in or out only
// the entries between the two, a slice at a time, so that no step holds the
// window thread for long. Entries the record let go are counted out by the
// codes it keeps of them (Record::LeftCode); beyond those, counted anew.
class StretchCounts {
  public:
    // Entries counted in one step: about a millisecond.
    static constexpr std::uint64_t kSlice = 1 << 18;

    void Aim(const History& history, std::uint64_t begin, std::uint64_t end);
    // Counts up to `most` entries; true once the counts are those aimed at.
    bool Step(const History& history, std::uint64_t most = kSlice);
    bool Done() const { return begin_ == aimBegin_ && end_ == aimEnd_ && valid_; }
    // The counts of the stretch last completed.
    const std::array<std::uint32_t, kCodes>& Counts() const { return shown_; }
    // Whether those are of a stretch of `history` as it is now (not from
    // before a Clear, nor of another record).
    bool ShowsSome(const History& history) const;
    // Whether the counts shown are those of [begin, end) of `history`.
    bool Shows(const History& history, std::uint64_t begin, std::uint64_t end) const;

  private:
    void Restart(const History& history);

    std::uint64_t of_ = 0;  // the Identity of the History counted
    bool valid_ = false;
    std::uint64_t aimBegin_ = 0, aimEnd_ = 0;
    std::uint64_t begin_ = 0, end_ = 0;  // what `counts_` covers
    std::array<std::uint32_t, kCodes> counts_{};
    std::array<std::uint32_t, kCodes> shown_{};
    std::uint64_t shownBegin_ = 0, shownEnd_ = 0;
    bool shownValid_ = false;
};

// ---- Alarms under limits --------------------------------------------------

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

// The alarms of a record under limits, by the same rule, kept from its
// first entry: brought up to date by walking only the entries that came
// since, so that a redraw under limits costs what the alarms in view do,
// not the whole record.
class AlarmTimeline {
  public:
    // Up to the record's latest entry under `limits`; walked anew from its
    // first entry where the record was cleared, is another, or let go of
    // entries not yet walked, or the limits changed.
    void Follow(const History& history, const Limits& limits);
    // The alarms within `range` of `history`, the record last followed.
    AlarmTimes In(const History& history, const TimeRange& range) const;

  private:
    // An alarm from the reading that tripped it, to the one that cleared it.
    struct Held {
        std::int64_t from, to;
        LimitSide side;
        bool open;  // not cleared yet: `to` is not known
    };
    std::uint64_t of_ = 0;  // the Identity of the History followed
    Limits limits_;
    std::optional<BoardAlarms> alarms_;
    std::uint64_t next_ = 0;  // the next entry to walk
    std::vector<Held> held_;  // in the order they tripped
};

// One series of a record shown: a board's History, as the legend names it.
struct Series {
    const History* history;
    std::string name;  // the port as the user knows it
    // The file it was read from, where a window shows several; empty
    // otherwise. The legend's text then names both (LegendText).
    std::string file;
    bool shown = true;
    StretchCounts counts;  // of its entries in the stretch, while it is chosen
    // Its alarms under the limits last drawn, brought up to date as drawn.
    mutable AlarmTimeline alarms;
};

// The legend's text for a series: its name, "(no port)" for none, after its
// file's name where there is one ("night.csv: COM3").
std::string LegendText(const Series& series);

// What the window shows of one record: its series, in the legend's order
// (the order their colours go by), and over those shown one time view and
// one selection. "In view" means one thing: the range View gives, which the
// chosen span sets until the user zooms or pans. A view holds its series'
// Histories, which must outlive it; a series cleared (a new Identity) takes
// the view back to the span with nothing selected, as a view of another
// record would be.
class RecordView {
  public:
    // A wheel notch (or +, -) zooms by this factor.
    static constexpr double kZoomStep = 0.5;
    // An arrow key pans by this part of the view.
    static constexpr double kPanStep = 0.1;
    // Shift+arrow moves the selection's end by this part of the view.
    static constexpr double kSelectStep = 0.05;

    explicit RecordView(Span span);

    // ---- The series ----
    void AddSeries(const History& history, std::string name, std::string file = {});
    std::size_t SeriesCount() const { return series_.size(); }
    const Series& SeriesAt(std::size_t index) const { return series_.at(index); }
    void Rename(std::size_t index, std::string name) { series_.at(index).name = std::move(name); }
    // Shows or hides series `index` (the legend's check box); false where
    // that changes nothing, an index outside the series included.
    bool SetShown(std::size_t index, bool shown);
    // The series whose histogram is drawn: the one last chosen (clicked in
    // the legend), the first until then. Choose is false where that changes
    // nothing.
    std::size_t Chosen() const { return chosen_; }
    bool Choose(std::size_t index);
    // The indices of the series shown, in order.
    std::vector<std::size_t> ShownSeries() const;

    // ---- The span, the zoom and the selection, over the series shown ----
    Span CurrentSpan() const { return span_; }
    // The span chosen anew: back to it, with nothing selected.
    void SetSpan(Span span);
    // From the first entry of any series shown to the latest of any; none
    // while they hold no entry.
    std::optional<TimeRange> Times() const;
    // The least the view may be zoomed to: that of the series shown with the
    // closest readings.
    std::int64_t LeastLength() const;
    // The chosen span back from the latest entry, starting at the first
    // entry while the series are shorter than the span, and at least
    // LeastLength long (growing to the right of series shorter still).
    TimeRange SpanRange() const;
    // The range the plot shows: where the user went, else SpanRange.
    TimeRange View() const;
    // Whether the view stays where the user put it rather than following
    // the span.
    bool Moved() const;
    std::optional<TimeRange> Selection() const;
    Stretch CurrentStretch() const;
    // The entries of series `index` in the current stretch.
    std::pair<std::uint64_t, std::uint64_t> EntriesOf(std::size_t index) const;

    // Back to the chosen span, with nothing selected.
    void Reset();

    // The time at pixel `x` of a plot whose frame is `frame`, within the view.
    std::int64_t TimeAt(const form1::Rect& frame, int x) const;
    // Zooms by `factor` (under 1 zooms in) keeping the time at pixel `x`
    // where it is; within the series' times and no shorter than LeastLength.
    void Zoom(const form1::Rect& frame, int x, double factor);
    // Moves the view later by `microseconds` (earlier when negative), never
    // past the series' ends.
    void Pan(std::int64_t microseconds);
    // A drag of the mouse in the plot: pressed at pixel `x`, panning the view
    // or, with `select`, selecting the stretch between the press and the
    // pointer. A press and a let-go at one pixel select nothing.
    void Press(const form1::Rect& frame, int x, bool select);
    void Drag(const form1::Rect& frame, int x);
    void Release(const form1::Rect& frame, int x);
    bool Dragging() const { return drag_.has_value(); }
    void Key(PlotKey key);

    // ---- The histogram of the chosen series ----
    // Aims the chosen series' counts at its entries in the current stretch
    // and counts up to `most` entries; true once they show that stretch.
    bool StepCounts(std::uint64_t most = StretchCounts::kSlice);
    // Whether the histogram shows the chosen series' current stretch (it may
    // follow a moment after the plot).
    bool CountsCurrent() const;
    // The chosen series' counts of the stretch last completed; none until the
    // first is (no bars rather than another record's).
    const std::array<std::uint32_t, kCodes>* Counts() const;

    // ---- The alarms of each series ----
    // Series `index`'s alarms under `limits`, brought up to its latest entry.
    const AlarmTimeline& Alarms(std::size_t index, const Limits& limits) const;

  private:
    // Whether the series are those the view's state was made over.
    bool Valid() const;
    // The state made over the series as they are, or reset where it was not.
    void Stamp();
    // `range` within the series' times, at least LeastLength long and no
    // longer than they are.
    TimeRange Fit(TimeRange range) const;
    // Takes `range` as the view, fitted; back to following the span when it
    // comes out as the span's own range.
    void MoveTo(TimeRange range);
    void ZoomAround(std::int64_t at, double factor);
    void Select(std::int64_t anchor, std::int64_t moving);

    struct DragState {
        TimeRange view;  // as it was at the press
        int x;
        std::int64_t at;  // the time pressed on
        bool select;
    };
    std::vector<Series> series_;
    Span span_;
    std::size_t chosen_ = 0;
    std::vector<std::uint64_t> stamps_;  // each series' Identity, as the state was made
    std::optional<TimeRange> moved_;
    std::optional<TimeRange> selection_;
    // The selection's end that stays, and the one the pointer or Shift+arrow moves.
    std::int64_t anchor_ = 0, moving_ = 0;
    std::optional<DragState> drag_;
};

}  // namespace history
