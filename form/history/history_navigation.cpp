#include "history_navigation.h"

#include <array>
#include <cmath>

#include "history_export.h"

namespace history {

void PlotNavigation::FollowStretch(const History& shown) {
    const Stretch stretch = StretchOf(shown);
    // The chosen span's counts History keeps itself, reading by reading.
    if (stretch.isSpan) return;
    counts_.Aim(shown, stretch.begin, stretch.end);
    if (!counts_.Step(shown)) PostSlice();
}

void PlotNavigation::PostSlice() {
    if (histogramDue_) return;  // one slice at a time, whatever asks for more
    histogramDue_ = true;
    loop_.Post([this] {
        histogramDue_ = false;
        HistogramSlice(shown_());
    });
}

void PlotNavigation::HistogramSlice(const History& shown) {
    const Stretch stretch = StretchOf(shown);
    if (stretch.isSpan) return;
    counts_.Aim(shown, stretch.begin, stretch.end);
    if (counts_.Step(shown)) {
        face_.Redraw();
    } else {
        PostSlice();
    }
}

bool PlotNavigation::HistogramCurrent(const History& shown) const {
    const Stretch stretch = StretchOf(shown);
    return stretch.isSpan || counts_.Shows(shown, stretch.begin, stretch.end);
}

void PlotNavigation::Changed(const History& shown) {
    FollowStretch(shown);
    face_.StatisticsDue();
    face_.Redraw();
}

void PlotNavigation::Wheel(const History& shown, int x, double notches) {
    if (notches == 0) return;
    view_.Zoom(shown, plotFrame_, x, std::pow(TimeView::kZoomStep, notches));
    Changed(shown);
}

void PlotNavigation::Press(const History& shown, int x, bool select) {
    view_.Press(shown, plotFrame_, x, select);
}

void PlotNavigation::Drag(const History& shown, int x) {
    if (!view_.Dragging()) return;
    view_.Drag(shown, plotFrame_, x);
    Changed(shown);
}

void PlotNavigation::Release(const History& shown, int x) {
    if (!view_.Dragging()) return;
    view_.Release(shown, plotFrame_, x);
    Changed(shown);
}

void PlotNavigation::Key(const History& shown, PlotKey key) {
    view_.Key(shown, key);
    Changed(shown);
}

Picture PlotNavigation::PlotPicture(const History& shown, const form1::Rect& area,
                                    const TextMetrics& metrics, const Limits& limits) const {
    const Record& record = shown.Entries();
    const int offsetMinutes =
        record.Size() == 0 ? 0
                           : ToLocalTime(record[record.End() - 1].wallMilliseconds).offsetMinutes;
    Picture picture = TimePlot(shown, view_.Shown(shown), view_.Selection(shown), area, metrics,
                               offsetMinutes, limits);
    plotFrame_ = picture.frame;
    return picture;
}

Picture PlotNavigation::HistogramPicture(const History& shown, const form1::Rect& area,
                                         const TextMetrics& metrics) const {
    if (StretchOf(shown).isSpan) return CodeHistogram(shown, area, metrics);
    // Until the first count of a stretch is done, no bars rather than
    // another record's.
    static constexpr std::array<std::uint32_t, kCodes> kNone{};
    return CodeHistogram(counts_.ShowsSome(shown) ? counts_.Counts() : kNone, area, metrics);
}

}  // namespace history
