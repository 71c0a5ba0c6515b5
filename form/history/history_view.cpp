/*
 * Works out which stretch of time a view over several records shows, and which entries, alarms and
 * histogram counts belong to it. RecordView keeps a moved view, a selection and a drag that hold
 * only while the identities it stamped match its series; a change calls Stamp first, and a new
 * view range then goes through Fit into the times on record. With no move in force, the view is
 * worked out afresh from the span, so it follows new readings. Each series carries an
 * AlarmTimeline and a StretchCounts, which are brought up to date from where they last stopped and
 * start over when the history's identity changes.
 */
#include "history_view.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace history {

std::optional<TimeRange> RecordTimes(const Record& record) {
    if (record.Size() == 0) return std::nullopt;
    // Entries stand in time order, so the first and last are the extremes. A single entry gives a
    // range of no length.
    return TimeRange{record[record.Begin()].steadyMicroseconds,
                     record[record.End() - 1].steadyMicroseconds};
}

std::int64_t LeastViewLength(const Record& record) {
    const std::int64_t least = kLeastView.count();
    if (record.Size() < 2) return least;
    // The usual spacing near the end: a median, which a gap (a board away,
    // slots missed) does not stretch.
    std::vector<std::int64_t> spacings;
    // At most the latest 64 entries, so at most 63 spacings; two entries or more make at least
    // one, which the median below needs.
    const std::uint64_t from = record.End() - std::min<std::uint64_t>(record.Size(), 64);
    for (std::uint64_t n = from + 1; n < record.End(); ++n) {
        spacings.push_back(record[n].steadyMicroseconds - record[n - 1].steadyMicroseconds);
    }
    // Puts just the middle spacing in its place, the upper of the two middle ones for an even
    // number. Spacings of 0.5, 0.5 and 60 s give 0.5 s.
    std::nth_element(spacings.begin(), spacings.begin() + spacings.size() / 2, spacings.end());
    const std::int64_t whole =
        record[record.End() - 1].steadyMicroseconds - record[record.Begin()].steadyMicroseconds;
    // The whole record's length caps what the spacing asks for, so a short record can be seen in
    // full; kLeastView is applied last and wins over both.
    return std::max(least, std::min(whole, kLeastReadingsInView * spacings[spacings.size() / 2]));
}

// A time range includes both its ends while entry numbers are half-open, hence the search for
// range.to + 1. With entries 0, 1 and 2 at 100, 200 and 300, the range 100 to 200 gives [0, 2). A
// reversed range gives an empty pair.
std::pair<std::uint64_t, std::uint64_t> EntriesIn(const Record& record, const TimeRange& range) {
    const std::uint64_t first = record.FirstAtOrAfter(range.from);
    return {first, std::max(first, record.FirstAtOrAfter(range.to + 1))};
}

namespace {

bool SameLimits(const Limits& a, const Limits& b) {
    return a.low == b.low && a.high == b.high && a.hysteresis == b.hysteresis;
}

}  // namespace

// Carries the alarm state forward over the entries added since the last call, next_ being the
// first not yet walked. It begins again at the oldest entry for another identity or other limits,
// or when the ring has dropped entries before they were walked, as the alarm state would lack
// them.
void AlarmTimeline::Follow(const History& history, const Limits& limits) {
    const Record& record = history.Entries();
    if (!alarms_ || of_ != history.Identity() || !SameLimits(limits_, limits) ||
        next_ < record.Begin()) {
        of_ = history.Identity();
        limits_ = limits;
        alarms_.emplace("", limits);
        next_ = record.Begin();
        held_.clear();
    }
    if (!limits.Any()) {
        // Nothing can trip without limits, so the entries count as walked. Limits set later differ
        // from limits_ and start the walk from the beginning again.
        next_ = record.End();
        return;
    }
    Reading reading;
    // Puts a block's extremes through ShownCelsius before they are tested. It shares `reading`
    // with the walk, which sets the temperature again for each entry it observes.
    const auto shown = [&reading](float celsius) {
        reading.temperature = Temperature{celsius, 0.0};
        return *ShownCelsius(reading);
    };
    const auto walk = [&](const Entry& entry) {
        // Neither a gap nor a reading without a temperature reaches the alarms, so an open alarm
        // carries on across them.
        if (entry.IsGap() || !entry.HasCelsius()) return;
        reading.temperature = Temperature{entry.celsius, 0.0};
        for (const AlarmEvent& event : alarms_->Observe(LocalTime{}, reading)) {
            if (event.change == AlarmChange::Clear) {
                // The side's alarm still open is the last of that side.
                for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
                    if (held->side == event.side && held->open) {
                        held->to = entry.steadyMicroseconds;
                        held->open = false;
                        break;
                    }
                }
                continue;
            }
            // The end stays 0 while the alarm is open, and In looks at `open` before using it.
            // Entries come in time order, so held_ is sorted by start.
            held_.push_back({entry.steadyMicroseconds, 0, event.side, true});
        }
    };
    // A whole block whose temperatures can neither trip nor clear an alarm
    // is passed by: a week of eight boards that seldom cross new limits is
    // walked within a millisecond instead of a tenth of a second.
    const std::uint64_t end = record.End();
    while (next_ < end) {
        const std::uint64_t blockEnd = (next_ / Record::kBlock + 1) * Record::kBlock;
        // The summary speaks for all of a block, so it is used only from the block's first entry
        // and once the block is full. From entry 1500 the walk reads 1500 to 2047 one by one, and
        // the block at 2048 is the first that can be skipped.
        if (next_ % Record::kBlock == 0 && blockEnd <= end) {
            const Summary& block = record.Block(next_ / Record::kBlock);
            // The count is tested first: with no temperatures the block's minimum and maximum are
            // just their initial 0.
            if (block.celsius.count == 0 ||
                !alarms_->AnyChangeWithin(shown(block.minCelsius), shown(block.maxCelsius))) {
                next_ = blockEnd;
                continue;
            }
        }
        const std::uint64_t to = std::min(blockEnd, end);
        record.ForEach(next_, to, walk);
        next_ = to;
    }
}

// Reads what Follow last found, so Follow must have been called for the same history first. An
// alarm that began before the range adds its time inside it but no trip.
AlarmTimes AlarmTimeline::In(const History& history, const TimeRange& range) const {
    AlarmTimes times;
    if (!limits_.Any() || range.to < range.from) return times;
    const Record& record = history.Entries();
    // One still holding holds to the range's end where a reading comes at
    // or after it, else to the latest reading's time.
    const bool later = record.FirstAtOrAfter(range.to) < record.End();
    const std::int64_t latest =
        record.Size() == 0 ? range.from : record[record.End() - 1].steadyMicroseconds;
    for (const Held& held : held_) {
        // held_ is sorted by start, so no later one can reach the range.
        if (held.from > range.to) break;
        const int side = static_cast<int>(held.side);
        if (held.from >= range.from) ++times.trips[side];
        const std::int64_t from = std::max(held.from, range.from);
        // For a range of 100 to 200, an alarm open since 50 and a latest reading at 180, `later`
        // is false and the stretch is 100 to 180: 80 microseconds and no trip.
        const std::int64_t to =
            std::min(held.open ? (later ? range.to : latest) : held.to, range.to);
        // Drops alarms that were over before the range and those without length. A trip inside the
        // range has been counted by then, even where its stretch is dropped.
        if (to <= from) continue;
        times.stretches.push_back({from, to, held.side});
        times.microseconds[side] += to - from;
    }
    return times;
}

AlarmTimes AlarmsIn(const History& history, const Limits& limits, const TimeRange& range) {
    AlarmTimeline timeline;
    timeline.Follow(history, limits);
    return timeline.In(history, range);
}

// The file "run.csv" with an empty name gives "run.csv: (no port)".
std::string LegendText(const Series& series) {
    const std::string name = series.name.empty() ? std::string("(no port)") : series.name;
    return series.file.empty() ? name : series.file + ": " + name;
}

RecordView::RecordView(Span span) : span_(span) {}

// Keeps a pointer to the history, which must therefore stay in place for as long as the view uses
// it.
void RecordView::AddSeries(const History& history, std::string name, std::string file) {
    Series series{&history, std::move(name), std::move(file), true, {}, {}};
    series_.push_back(std::move(series));
    // A view over other series is another view.
    stamps_.clear();
}

// Tells whether anything changed; an index out of range or a state already set does nothing.
bool RecordView::SetShown(std::size_t index, bool shown) {
    if (index >= series_.size() || series_[index].shown == shown) return false;
    series_[index].shown = shown;
    return true;
}

bool RecordView::Choose(std::size_t index) {
    if (index >= series_.size() || index == chosen_) return false;
    chosen_ = index;
    return true;
}

std::vector<std::size_t> RecordView::ShownSeries() const {
    std::vector<std::size_t> shown;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (series_[i].shown) shown.push_back(i);
    }
    return shown;
}

void RecordView::SetSpan(Span span) {
    span_ = span;
    Reset();
}

std::optional<TimeRange> RecordView::Times() const {
    std::optional<TimeRange> times;
    for (const Series& series : series_) {
        if (!series.shown) continue;
        const auto own = RecordTimes(series.history->Entries());
        if (!own) continue;
        times = times ? TimeRange{std::min(times->from, own->from), std::max(times->to, own->to)}
                      : *own;
    }
    return times;
}

// The smallest of the shown records' least lengths, so the most closely spaced one can still be
// zoomed in on fully beside a slower one.
std::int64_t RecordView::LeastLength() const {
    std::optional<std::int64_t> least;
    for (const Series& series : series_) {
        if (!series.shown || series.history->Entries().Size() == 0) continue;
        const std::int64_t own = LeastViewLength(series.history->Entries());
        least = least ? std::min(*least, own) : own;
    }
    return least.value_or(kLeastView.count());
}

TimeRange RecordView::SpanRange() const {
    const std::int64_t least = LeastLength();
    const auto times = Times();
    if (!times) return {0, least};
    TimeRange range = *times;
    if (const auto length = LengthOf(span_)) {
        // Counted back from the latest reading of any shown series, not from the present time.
        // Readings from 0 to 7200 s with a span of an hour give 3600 to 7200 s.
        range.from = std::max(
            times->from,
            times->to - std::chrono::duration_cast<std::chrono::microseconds>(*length).count());
    }
    // Too short a range grows backwards first, then past the latest reading. With readings from 0
    // to 2 s and a least length of 10 s, it becomes 0 to 10 s.
    if (range.Length() < least) {
        range.from = std::max(times->from, range.to - least);
        range.to = range.from + least;
    }
    return range;
}

// A cleared history has a new identity and an added series empties the stamps; either makes the
// stored move, selection and drag void without touching them.
bool RecordView::Valid() const {
    if (stamps_.size() != series_.size()) return false;
    for (std::size_t i = 0; i < series_.size(); ++i) {
        if (stamps_[i] != series_[i].history->Identity()) return false;
    }
    return true;
}

// Must come before a move, selection or drag is stored. The reset goes with the new stamps, as
// otherwise state left from a cleared record would count as valid again.
void RecordView::Stamp() {
    if (Valid()) return;
    Reset();
    stamps_.clear();
    for (const Series& series : series_) stamps_.push_back(series.history->Identity());
}

void RecordView::Reset() {
    moved_.reset();
    selection_.reset();
    drag_.reset();
}

// Keeps the length where it can and slides the range inside the record. With times of 0 to 100 and
// a least length of 10, 90 to 130 becomes 60 to 100.
TimeRange RecordView::Fit(TimeRange range) const {
    const auto times = Times();
    if (!times) return range;
    const std::int64_t least = LeastLength();
    const std::int64_t length = std::clamp(range.Length(), least, std::max(least, times->Length()));
    // A range as long as the record or longer starts at its beginning. Clamping it instead would
    // give std::clamp a lower bound above its upper one.
    const std::int64_t from = length >= times->Length()
                                  ? times->from
                                  : std::clamp(range.from, times->from, times->to - length);
    return {from, from + length};
}

TimeRange RecordView::View() const {
    // Fitted again at each call, as the record's ends move when readings arrive and the ring drops
    // old ones.
    if (Valid() && moved_) return Fit(*moved_);
    return SpanRange();
}

bool RecordView::Moved() const { return Valid() && moved_; }

std::optional<TimeRange> RecordView::Selection() const {
    if (!Valid() || !selection_) return std::nullopt;
    return selection_;
}

Stretch RecordView::CurrentStretch() const {
    Stretch stretch;
    const auto selection = Selection();
    stretch.selected = selection.has_value();
    stretch.times = selection ? *selection : View();
    return stretch;
}

// The numbers are those of the selection if there is one, else of the view. An index out of range
// throws.
std::pair<std::uint64_t, std::uint64_t> RecordView::EntriesOf(std::size_t index) const {
    return EntriesIn(series_.at(index).history->Entries(), CurrentStretch().times);
}

// A point outside the frame gives the nearer edge's time, and a frame without width does not
// divide by zero. With left 10 and width 200, x = 60 is a quarter of the way through the view.
std::int64_t RecordView::TimeAt(const form1::Rect& frame, int x) const {
    const TimeRange view = View();
    const double part =
        std::clamp(static_cast<double>(x - frame.left) / std::max(1, frame.width), 0.0, 1.0);
    return view.from + std::llround(part * static_cast<double>(view.Length()));
}

void RecordView::MoveTo(TimeRange range) {
    Stamp();
    const TimeRange fitted = Fit(range);
    // A range equal to the span's own is kept as no move at all, so the view goes back to
    // following new readings.
    if (fitted == SpanRange()) {
        moved_.reset();
    } else {
        moved_ = fitted;
    }
}

void RecordView::Zoom(const form1::Rect& frame, int x, double factor) {
    ZoomAround(TimeAt(frame, x), factor);
}

// A factor below 1 zooms in. For a view of 0 to 100, a time of 20 and a factor of 0.5, the time
// lies a fifth of the way along, so the new view is 10 to 60. MoveTo may still shift it at the
// record's ends.
void RecordView::ZoomAround(std::int64_t at, double factor) {
    const TimeRange view = View();
    const auto times = Times();
    if (!times || view.Length() <= 0) return;
    const std::int64_t least = LeastLength();
    const std::int64_t length =
        std::clamp<std::int64_t>(std::llround(static_cast<double>(view.Length()) * factor), least,
                                 std::max(least, times->Length()));
    // The time under the pointer stays under it.
    const double part = static_cast<double>(at - view.from) / static_cast<double>(view.Length());
    const std::int64_t from = at - std::llround(part * static_cast<double>(length));
    MoveTo({from, from + length});
}

// At an end of the record the view stops with its length unchanged, since MoveTo fits it.
void RecordView::Pan(std::int64_t microseconds) {
    const TimeRange view = View();
    MoveTo({view.from + microseconds, view.to + microseconds});
}

void RecordView::Select(std::int64_t anchor, std::int64_t moving) {
    Stamp();
    const auto times = Times();
    if (!times) return;
    const auto inside = [&](std::int64_t t) { return std::clamp(t, times->from, times->to); };
    selection_ = TimeRange{inside(std::min(anchor, moving)), inside(std::max(anchor, moving))};
    // selection_ is sorted, but these two remember which end is fixed. The selection keys move
    // moving_ alone, so a selection can shrink to nothing and grow again on the other side of its
    // anchor.
    anchor_ = inside(anchor);
    moving_ = inside(moving);
}

// Keeps the view and the time as they were at the press, so each later Drag is worked out from the
// same start and rounding does not add up. Stamp goes first because it may drop a drag.
void RecordView::Press(const form1::Rect& frame, int x, bool select) {
    Stamp();
    drag_ = DragState{View(), x, TimeAt(frame, x), select};
}

void RecordView::Drag(const form1::Rect& frame, int x) {
    // If a history is cleared during the drag, the stamps no longer match and the rest of the drag
    // is ignored.
    if (!drag_ || !Valid()) return;
    const DragState drag = *drag_;
    if (drag.select) {
        // Back at the pressed column there is nothing to select, so a selecting press and release
        // in one place removes the selection.
        if (x == drag.x) {
            selection_.reset();
        } else {
            Select(drag.at, TimeAt(frame, x));
        }
        return;
    }
    // The time pressed on stays under the pointer.
    const std::int64_t shift =
        std::llround(static_cast<double>(drag.x - x) * static_cast<double>(drag.view.Length()) /
                     std::max(1, frame.width));
    MoveTo({drag.view.from + shift, drag.view.to + shift});
    drag_ = drag;
}

// Applies the last position first, so the drag ends where the pointer was let go even if no Drag
// came for that place.
void RecordView::Release(const form1::Rect& frame, int x) {
    Drag(frame, x);
    drag_.reset();
}

void RecordView::Key(PlotKey key) {
    const TimeRange view = View();
    const auto times = Times();
    const auto step = [&](double part) {
        return std::llround(static_cast<double>(view.Length()) * part);
    };
    switch (key) {
        case PlotKey::ZoomIn:
        case PlotKey::ZoomOut:
            ZoomAround(view.from + view.Length() / 2,
                       key == PlotKey::ZoomIn ? kZoomStep : 1 / kZoomStep);
            break;
        case PlotKey::Earlier:
            Pan(-step(kPanStep));
            break;
        case PlotKey::Later:
            Pan(step(kPanStep));
            break;
        case PlotKey::First:
            if (times) MoveTo({times->from, times->from + view.Length()});
            break;
        case PlotKey::Latest:
            if (times) MoveTo({times->to - view.Length(), times->to});
            break;
        case PlotKey::SelectEarlier:
        case PlotKey::SelectLater: {
            const std::int64_t by = step(kSelectStep) * (key == PlotKey::SelectLater ? 1 : -1);
            // Only Select sets a selection, so anchor_ and moving_ hold its ends here. Without
            // one, a new selection starts from the middle of the view.
            if (Selection()) {
                Select(anchor_, moving_ + by);
            } else {
                const std::int64_t middle = view.from + view.Length() / 2;
                Select(middle, middle + by);
            }
            break;
        }
        case PlotKey::BackToSpan:
            Reset();
            break;
    }
}

// Call it again until it returns true; each call counts at most `most` entries in or out. The aim
// is taken anew each time, because readings arrive and the view moves between calls. With no
// chosen series there is nothing to do, so it is true at once.
bool RecordView::StepCounts(std::uint64_t most) {
    if (chosen_ >= series_.size()) return true;
    Series& series = series_[chosen_];
    const auto [begin, end] = EntriesOf(chosen_);
    series.counts.Aim(*series.history, begin, end);
    return series.counts.Step(*series.history, most);
}

// False again as soon as the stretch covers other entries, for instance when a live view takes in
// a new reading.
bool RecordView::CountsCurrent() const {
    if (chosen_ >= series_.size()) return true;
    const Series& series = series_[chosen_];
    const auto [begin, end] = EntriesOf(chosen_);
    return series.counts.Shows(*series.history, begin, end);
}

// Follows before returning, so the timeline is up to date with the record. The reference lies
// inside series_, and a later AddSeries may move it.
const AlarmTimeline& RecordView::Alarms(std::size_t index, const Limits& limits) const {
    const Series& series = series_.at(index);
    series.alarms.Follow(*series.history, limits);
    return series.alarms;
}

// Null until a first count has finished for this identity. After that it may be the counts of an
// earlier stretch while the next is being counted.
const std::array<std::uint32_t, kCodes>* RecordView::Counts() const {
    if (chosen_ >= series_.size()) return nullptr;
    const Series& series = series_[chosen_];
    return series.counts.ShowsSome(*series.history) ? &series.counts.Counts() : nullptr;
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

// counts_ covers entries [begin_, end_), and each call moves those ends towards the aim. Entries
// near each other are thus not counted over for a small pan, and shown_ changes only when the aim
// is reached.
bool StretchCounts::Step(const History& history, std::uint64_t most) {
    if (of_ != history.Identity()) Restart(history);
    const Record& record = history.Entries();
    // What the record let go cannot be counted out: those are other entries now.
    aimBegin_ = std::max(aimBegin_, record.Begin());
    aimEnd_ = std::clamp(aimEnd_, aimBegin_, record.End());
    // Possible only if the codes of all the dropped entries from begin_ on are still kept. end_
    // must have reached Begin(), or the loop would take out entries that were never counted in.
    if (valid_ && begin_ < record.Begin() && begin_ >= record.LeftBegin() &&
        end_ >= record.Begin()) {
        // Those the ring let go are counted out by the codes it keeps of them.
        for (std::uint64_t n = begin_; n < record.Begin(); ++n) {
            const std::uint16_t code = record.LeftCode(n);
            if (code != Record::kLeftGap) --counts_[code];
        }
        begin_ = record.Begin();
    }
    // Starts from zero when dropped entries can no longer be counted out, or when the old and new
    // stretches share nothing: going from [0, 1000) to [5000, 6000), it begins empty at 5000.
    if (!valid_ || begin_ < record.Begin() || aimEnd_ <= begin_ || aimBegin_ >= end_) {
        counts_.fill(0);
        begin_ = end_ = aimBegin_;
        valid_ = true;
    }
    const auto count = [&](std::uint64_t from, std::uint64_t to, int by) {
        record.ForEach(from, to, [&](const Entry& entry) {
            // The counts are unsigned, so a `by` of -1 becomes the largest 32-bit value, and
            // adding it wraps round to one less.
            if (!entry.IsGap()) counts_[entry.Code()] += static_cast<std::uint32_t>(by);
        });
    };
    // Grows towards the aim before it shrinks. From [100, 200) to [150, 260) with `most` at 64, it
    // counts in 200 to 259 and counts out 100 to 103; the next call takes out the other 46.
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
    // Entries keep their numbers and contents under one identity, so equal bounds mean equal
    // counts and the copy can be spared.
    if (!Shows(history, begin_, end_)) {
        shown_ = counts_;
        shownBegin_ = begin_;
        shownEnd_ = end_;
        shownValid_ = true;
    }
    return true;
}

}  // namespace history
