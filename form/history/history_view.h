// The History window's time view over a record, without a toolkit: the
// stretch of time the plot shows (the chosen span back from the latest
// reading, or where the user zoomed and panned to), the stretch selected in
// it, the entries either holds, and the histogram of codes of a stretch,
// brought up to date a slice at a time. The behaviour turns the plot's mouse
// and keys into these calls; it works over whichever History it shows.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include "form1_design.h"
#include "history_record.h"

namespace history {

// Monotonic times in microseconds, both ends included: the latest reading
// of a span stands at its `to`.
struct TimeRange {
    std::int64_t from = 0, to = 0;
    std::int64_t Length() const { return to - from; }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// The least a view may be zoomed to: a few readings at the record's usual
// spacing (the whole record while it holds fewer), and never under a second.
inline constexpr int kLeastReadingsInView = 4;
inline constexpr std::chrono::microseconds kLeastView = std::chrono::seconds{1};

// The times of the record's first and latest entry; none while it is empty.
std::optional<TimeRange> RecordTimes(const Record& record);
// The least length of a view of `record`.
std::int64_t LeastViewLength(const Record& record);
// The chosen span back from the latest entry, starting at the first entry
// while the record is shorter than the span, and at least LeastViewLength
// long (growing to the right of a record that is shorter still).
TimeRange SpanRange(const History& history);
// The entries whose times lie in `range`: [first, second).
std::pair<std::uint64_t, std::uint64_t> EntriesIn(const Record& record, const TimeRange& range);

// What the statistics, the histogram and a save cover: the selection, or
// the view when nothing is selected.
struct Stretch {
    TimeRange times;
    std::uint64_t begin = 0, end = 0;  // the entries in it
    bool selected = false;
    // Whether it is the chosen span itself, whose entries and counts History
    // keeps up to date as they come.
    bool isSpan = false;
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

class TimeView {
  public:
    // A wheel notch (or +, -) zooms by this factor.
    static constexpr double kZoomStep = 0.5;
    // An arrow key pans by this part of the view.
    static constexpr double kPanStep = 0.1;
    // Shift+arrow moves the selection's end by this part of the view.
    static constexpr double kSelectStep = 0.05;

    // The range the plot shows: where the user went, else SpanRange. A view
    // made over another History, or before a Clear, is the span again.
    TimeRange Shown(const History& history) const;
    // Whether the view stays where the user put it rather than following
    // the span.
    bool Moved(const History& history) const;
    std::optional<TimeRange> Selection(const History& history) const;
    Stretch StretchOf(const History& history) const;

    // Back to the chosen span, with nothing selected.
    void Reset();

    // The time at pixel `x` of a plot whose frame is `frame`, within the view.
    std::int64_t TimeAt(const History& history, const form1::Rect& frame, int x) const;

    // Zooms by `factor` (under 1 zooms in) keeping the time at pixel `x`
    // where it is; within the record and no shorter than LeastViewLength.
    void Zoom(const History& history, const form1::Rect& frame, int x, double factor);
    // Moves the view later by `microseconds` (earlier when negative), never
    // past the record's ends.
    void Pan(const History& history, std::int64_t microseconds);

    // A drag of the mouse in the plot: pressed at pixel `x`, panning the view
    // or, with `select`, selecting the stretch between the press and the
    // pointer. A press and a let-go at one pixel select nothing.
    void Press(const History& history, const form1::Rect& frame, int x, bool select);
    void Drag(const History& history, const form1::Rect& frame, int x);
    void Release(const History& history, const form1::Rect& frame, int x);
    bool Dragging() const { return drag_.has_value(); }

    void Key(const History& history, PlotKey key);

  private:
    // Takes `range` as the view, fitted into the record; back to following
    // the span when it comes out as the span's own range.
    void MoveTo(const History& history, TimeRange range);
    void ZoomAround(const History& history, std::int64_t at, double factor);
    void Select(const History& history, std::int64_t a, std::int64_t b);
    bool Valid(const History& history) const;
    void Stamp(const History& history);

    struct DragState {
        TimeRange view;  // as it was at the press
        int x;
        std::int64_t at;  // the time pressed on
        bool select;
    };
    std::uint64_t of_ = 0;  // the Identity of the History it is over
    std::optional<TimeRange> moved_;
    std::optional<TimeRange> selection_;
    // The selection's end that stays, and the one the pointer or Shift+arrow moves.
    std::int64_t anchor_ = 0, moving_ = 0;
    std::optional<DragState> drag_;
};

// The histogram of codes of a stretch of a record, brought from the
// stretch it last covered to the one aimed at by counting in or out only
// the entries between the two, a slice at a time, so that no step holds the
// window thread for long. Entries the record has let go are counted anew.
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

}  // namespace history
