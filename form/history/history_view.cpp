#include "history_view.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace history {

std::optional<TimeRange> RecordTimes(const Record& record) {
    if (record.Size() == 0) return std::nullopt;
    return TimeRange{record[record.Begin()].steadyMicroseconds,
                     record[record.End() - 1].steadyMicroseconds};
}

std::int64_t LeastViewLength(const Record& record) {
    const std::int64_t least = kLeastView.count();
    if (record.Size() < 2) return least;
    // The usual spacing near the end: a median, which a gap (a board away,
    // slots missed) does not stretch.
    std::vector<std::int64_t> spacings;
    const std::uint64_t from = record.End() - std::min<std::uint64_t>(record.Size(), 64);
    for (std::uint64_t n = from + 1; n < record.End(); ++n) {
        spacings.push_back(record[n].steadyMicroseconds - record[n - 1].steadyMicroseconds);
    }
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    const std::int64_t whole =
        record[record.End() - 1].steadyMicroseconds - record[record.Begin()].steadyMicroseconds;
    return std::max(least, std::min(whole, kLeastReadingsInView * spacings[spacings.size() / 2]));
}

TimeRange SpanRange(const History& history) {
    const Record& record = history.Entries();
    const std::int64_t least = LeastViewLength(record);
    const auto times = RecordTimes(record);
    if (!times) return {0, least};
    TimeRange range = *times;
    if (const auto length = LengthOf(history.CurrentSpan())) {
        range.from = std::max(
            times->from,
            times->to - std::chrono::duration_cast<std::chrono::microseconds>(*length).count());
    }
    if (range.Length() < least) {
        range.from = std::max(times->from, range.to - least);
        range.to = range.from + least;
    }
    return range;
}

std::pair<std::uint64_t, std::uint64_t> EntriesIn(const Record& record, const TimeRange& range) {
    const std::uint64_t first = record.FirstAtOrAfter(range.from);
    return {first, std::max(first, record.FirstAtOrAfter(range.to + 1))};
}

namespace {

// `range` within the record's times, at least `least` long and no longer
// than the record (or than `least`, for a record shorter than that).
TimeRange Fit(const Record& record, TimeRange range) {
    const auto times = RecordTimes(record);
    if (!times) return range;
    const std::int64_t least = LeastViewLength(record);
    const std::int64_t length = std::clamp(range.Length(), least, std::max(least, times->Length()));
    const std::int64_t from = length >= times->Length()
                                  ? times->from
                                  : std::clamp(range.from, times->from, times->to - length);
    return {from, from + length};
}

}  // namespace

bool TimeView::Valid(const History& history) const { return of_ == history.Identity(); }

void TimeView::Stamp(const History& history) {
    if (Valid(history)) return;
    Reset();
    of_ = history.Identity();
}

void TimeView::Reset() {
    moved_.reset();
    selection_.reset();
    drag_.reset();
}

TimeRange TimeView::Shown(const History& history) const {
    if (Valid(history) && moved_) return Fit(history.Entries(), *moved_);
    return SpanRange(history);
}

bool TimeView::Moved(const History& history) const { return Valid(history) && moved_; }

std::optional<TimeRange> TimeView::Selection(const History& history) const {
    if (!Valid(history) || !selection_) return std::nullopt;
    return selection_;
}

Stretch TimeView::StretchOf(const History& history) const {
    Stretch stretch;
    const auto selection = Selection(history);
    stretch.selected = selection.has_value();
    stretch.times = selection ? *selection : Shown(history);
    const Record& record = history.Entries();
    std::tie(stretch.begin, stretch.end) = EntriesIn(record, stretch.times);
    stretch.isSpan = !stretch.selected && !Moved(history) && stretch.begin == history.ViewBegin() &&
                     stretch.end == record.End();
    return stretch;
}

std::int64_t TimeView::TimeAt(const History& history, const form1::Rect& frame, int x) const {
    const TimeRange view = Shown(history);
    const double part =
        std::clamp(static_cast<double>(x - frame.left) / std::max(1, frame.width), 0.0, 1.0);
    return view.from + std::llround(part * static_cast<double>(view.Length()));
}

void TimeView::MoveTo(const History& history, TimeRange range) {
    Stamp(history);
    const TimeRange fitted = Fit(history.Entries(), range);
    if (fitted == SpanRange(history)) {
        moved_.reset();
    } else {
        moved_ = fitted;
    }
}

void TimeView::Zoom(const History& history, const form1::Rect& frame, int x, double factor) {
    ZoomAround(history, TimeAt(history, frame, x), factor);
}

void TimeView::ZoomAround(const History& history, std::int64_t at, double factor) {
    const TimeRange view = Shown(history);
    const Record& record = history.Entries();
    const auto times = RecordTimes(record);
    if (!times || view.Length() <= 0) return;
    const std::int64_t least = LeastViewLength(record);
    const std::int64_t length =
        std::clamp<std::int64_t>(std::llround(static_cast<double>(view.Length()) * factor), least,
                                 std::max(least, times->Length()));
    // The time under the pointer stays under it.
    const double part = static_cast<double>(at - view.from) / static_cast<double>(view.Length());
    const std::int64_t from = at - std::llround(part * static_cast<double>(length));
    MoveTo(history, {from, from + length});
}

void TimeView::Pan(const History& history, std::int64_t microseconds) {
    const TimeRange view = Shown(history);
    MoveTo(history, {view.from + microseconds, view.to + microseconds});
}

void TimeView::Select(const History& history, std::int64_t anchor, std::int64_t moving) {
    Stamp(history);
    const auto times = RecordTimes(history.Entries());
    if (!times) return;
    const auto inside = [&](std::int64_t t) { return std::clamp(t, times->from, times->to); };
    selection_ = TimeRange{inside(std::min(anchor, moving)), inside(std::max(anchor, moving))};
    anchor_ = inside(anchor);
    moving_ = inside(moving);
}

void TimeView::Press(const History& history, const form1::Rect& frame, int x, bool select) {
    Stamp(history);
    drag_ = DragState{Shown(history), x, TimeAt(history, frame, x), select};
}

void TimeView::Drag(const History& history, const form1::Rect& frame, int x) {
    if (!drag_ || !Valid(history)) return;
    const DragState drag = *drag_;
    if (drag.select) {
        if (x == drag.x) {
            selection_.reset();
        } else {
            Select(history, drag.at, TimeAt(history, frame, x));
        }
        return;
    }
    // The time pressed on stays under the pointer.
    const std::int64_t shift =
        std::llround(static_cast<double>(drag.x - x) * static_cast<double>(drag.view.Length()) /
                     std::max(1, frame.width));
    MoveTo(history, {drag.view.from + shift, drag.view.to + shift});
    drag_ = drag;
}

void TimeView::Release(const History& history, const form1::Rect& frame, int x) {
    Drag(history, frame, x);
    drag_.reset();
}

void TimeView::Key(const History& history, PlotKey key) {
    const TimeRange view = Shown(history);
    const auto times = RecordTimes(history.Entries());
    const auto step = [&](double part) {
        return std::llround(static_cast<double>(view.Length()) * part);
    };
    switch (key) {
        case PlotKey::ZoomIn:
        case PlotKey::ZoomOut:
            ZoomAround(history, view.from + view.Length() / 2,
                       key == PlotKey::ZoomIn ? kZoomStep : 1 / kZoomStep);
            break;
        case PlotKey::Earlier:
            Pan(history, -step(kPanStep));
            break;
        case PlotKey::Later:
            Pan(history, step(kPanStep));
            break;
        case PlotKey::First:
            if (times) MoveTo(history, {times->from, times->from + view.Length()});
            break;
        case PlotKey::Latest:
            if (times) MoveTo(history, {times->to - view.Length(), times->to});
            break;
        case PlotKey::SelectEarlier:
        case PlotKey::SelectLater: {
            const std::int64_t by = step(kSelectStep) * (key == PlotKey::SelectLater ? 1 : -1);
            if (Selection(history)) {
                Select(history, anchor_, moving_ + by);
            } else {
                const std::int64_t middle = view.from + view.Length() / 2;
                Select(history, middle, middle + by);
            }
            break;
        }
        case PlotKey::BackToSpan:
            Reset();
            break;
    }
}

// ---- The histogram of a stretch ----------------------------------------------

void StretchCounts::Restart(const History& history) {
    of_ = history.Identity();
    valid_ = false;
    shownValid_ = false;
}

void StretchCounts::Aim(const History& history, std::uint64_t begin, std::uint64_t end) {
    if (of_ != history.Identity()) Restart(history);
    aimBegin_ = begin;
    aimEnd_ = std::max(begin, end);
}

bool StretchCounts::ShowsSome(const History& history) const {
    return shownValid_ && of_ == history.Identity();
}

bool StretchCounts::Shows(const History& history, std::uint64_t begin, std::uint64_t end) const {
    return ShowsSome(history) && shownBegin_ == begin && shownEnd_ == end;
}

bool StretchCounts::Step(const History& history, std::uint64_t most) {
    if (of_ != history.Identity()) Restart(history);
    const Record& record = history.Entries();
    // What the record let go cannot be counted out: those are other entries now.
    aimBegin_ = std::max(aimBegin_, record.Begin());
    aimEnd_ = std::clamp(aimEnd_, aimBegin_, record.End());
    if (!valid_ || begin_ < record.Begin() || aimEnd_ <= begin_ || aimBegin_ >= end_) {
        counts_.fill(0);
        begin_ = end_ = aimBegin_;
        valid_ = true;
    }
    const auto count = [&](std::uint64_t from, std::uint64_t to, int by) {
        record.ForEach(from, to, [&](const Entry& entry) {
            if (!entry.IsGap()) counts_[entry.Code()] += static_cast<std::uint32_t>(by);
        });
    };
    while (most > 0 && !(begin_ == aimBegin_ && end_ == aimEnd_)) {
        if (aimBegin_ < begin_) {
            const std::uint64_t n = std::min(most, begin_ - aimBegin_);
            count(begin_ - n, begin_, 1);
            begin_ -= n;
            most -= n;
        } else if (end_ < aimEnd_) {
            const std::uint64_t n = std::min(most, aimEnd_ - end_);
            count(end_, end_ + n, 1);
            end_ += n;
            most -= n;
        } else if (begin_ < aimBegin_) {
            const std::uint64_t n = std::min(most, aimBegin_ - begin_);
            count(begin_, begin_ + n, -1);
            begin_ += n;
            most -= n;
        } else {
            const std::uint64_t n = std::min(most, end_ - aimEnd_);
            count(end_ - n, end_, -1);
            end_ -= n;
            most -= n;
        }
    }
    if (!Done()) return false;
    if (!Shows(history, begin_, end_)) {
        shown_ = counts_;
        shownBegin_ = begin_;
        shownEnd_ = end_;
        shownValid_ = true;
    }
    return true;
}

}  // namespace history
