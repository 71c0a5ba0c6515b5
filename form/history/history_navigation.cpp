/*
 * Turns pointer and key input into changes of the record's view, and makes the pictures of plot
 * and histogram. Input that moves the view ends in Changed, which advances the histogram count by
 * one step and asks the window for new statistics and a redraw. A count left unfinished goes on as
 * slices posted to the loop, each posting the next until StepCounts reports the end. Drawing feeds
 * back into input: PlotPicture keeps the frame against which later pointer positions are read.
 */
#include "history_navigation.h"

#include <array>
#include <cmath>

#include "history_export.h"

namespace history {

void PlotNavigation::FollowStretch(RecordView& shown) {
    if (!shown.StepCounts()) PostSlice();
}

void PlotNavigation::PostSlice() {
    if (histogramDue_) return;  // one slice at a time, whatever asks for more
    histogramDue_ = true;
    // The flag is cleared before the slice runs, because an unfinished slice calls PostSlice
    // again; still set, it would turn that call away and the count would stall.
    loop_.Post([this] {
        histogramDue_ = false;
        HistogramSlice(shown_());
    });
}

void PlotNavigation::HistogramSlice(RecordView& shown) {
    if (shown.StepCounts()) {
        face_.Redraw();
    } else {
        PostSlice();
    }
}

void PlotNavigation::Changed(RecordView& shown) {
    FollowStretch(shown);
    face_.StatisticsDue();
    face_.Redraw();
}

void PlotNavigation::Wheel(RecordView& shown, int x, double notches) {
    if (notches == 0) return;
    // The factor is a power of the step, so one notch in and one out multiply to 1, and fractions
    // of a notch work too.
    shown.Zoom(plotFrame_, x, std::pow(RecordView::kZoomStep, notches));
    Changed(shown);
}

void PlotNavigation::Press(RecordView& shown, int x, bool select) {
    shown.Press(plotFrame_, x, select);
}

void PlotNavigation::Drag(RecordView& shown, int x) {
    if (!shown.Dragging()) return;
    shown.Drag(plotFrame_, x);
    Changed(shown);
}

void PlotNavigation::Release(RecordView& shown, int x) {
    if (!shown.Dragging()) return;
    shown.Release(plotFrame_, x);
    Changed(shown);
}

void PlotNavigation::Key(RecordView& shown, PlotKey key) {
    shown.Key(key);
    Changed(shown);
}

Picture PlotNavigation::PlotPicture(const RecordView& shown, const form1::Rect& area,
                                    const TextMetrics& metrics, const Limits& limits) const {
    std::vector<PlotSeries> series;
    const Entry* latest = nullptr;
    for (const std::size_t index : shown.ShownSeries()) {
        const History& history = *shown.SeriesAt(index).history;
        // A series keeps its colour, whichever others are hidden.
        series.push_back(
            {&history, TraceInk(index), limits.Any() ? &shown.Alarms(index, limits) : nullptr});
        const Record& record = history.Entries();
        if (record.Size() == 0) continue;
        const Entry& last = record[record.End() - 1];
        // Compared by the steady clock, since the wall clock may be set back between entries.
        if (latest == nullptr || last.steadyMicroseconds > latest->steadyMicroseconds) {
            latest = &last;
        }
    }
    const int offsetMinutes =
        latest == nullptr ? 0 : ToLocalTime(latest->wallMilliseconds).offsetMinutes;
    Picture picture =
        TimePlot(series, shown.View(), shown.Selection(), area, metrics, offsetMinutes, limits);
    plotFrame_ = picture.frame;
    return picture;
}

Picture PlotNavigation::HistogramPicture(const RecordView& shown, const form1::Rect& area,
                                         const TextMetrics& metrics) const {
    // Until the first count of a stretch is done, no bars rather than
    // another record's.
    static constexpr std::array<std::uint32_t, kCodes> kNone{};
    const auto* counts = shown.Counts();
    return CodeHistogram(counts != nullptr ? *counts : kNone, area, metrics);
}

}  // namespace history
