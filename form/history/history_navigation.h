// The History window's navigation over the plot: the record shown's view
// (zoom around the pointer, pan, the selection), the histogram of the chosen
// series in the stretch in view or selected counted a slice at a time on the
// window's loop, and the pictures of both. It works over whichever record
// the window shows, passed to each call.
#pragma once

#include <functional>
#include <utility>

#include "form1_design.h"
#include "history_model.h"
#include "history_record.h"
#include "history_view.h"
#include "worker.h"

namespace history {

// What the navigation asks of the window.
class PlotFace {
  public:
    virtual ~PlotFace() = default;
    // Plot and Histogram: drawn again from their pictures.
    virtual void Redraw() = 0;
    // What the statistics cover has changed.
    virtual void StatisticsDue() = 0;
};

class PlotNavigation {
  public:
    // The histogram's slices are counted on `loop`, one task at a time, in
    // the record `shown` gives when the task runs.
    PlotNavigation(PlotFace& face, WindowThread& loop, std::function<RecordView&()> shown)
        : face_(face), loop_(loop), shown_(std::move(shown)) {}

    // The pointer's x is in the plot drawing's pixels, read against the frame
    // of the plot as last drawn. The wheel zooms around the pointer, `notches`
    // above zero in; a drag pans, or with `select` selects.
    void Wheel(RecordView& shown, int x, double notches);
    void Press(RecordView& shown, int x, bool select);
    void Drag(RecordView& shown, int x);
    void Release(RecordView& shown, int x);
    void Key(RecordView& shown, PlotKey key);

    // The histogram of the chosen series aimed at the current stretch of
    // `shown`, a first slice counted, the others on the loop until it is done.
    void FollowStretch(RecordView& shown);
    // The next slice of the histogram; the record shown must be `shown`.
    void HistogramSlice(RecordView& shown);

    // What the drawings show, for `area` in the face's font: the series
    // shown, each in its own colour, the time axis in the local zone of the
    // latest entry, and the limits with each series' alarms; the chosen
    // series' histogram.
    Picture PlotPicture(const RecordView& shown, const form1::Rect& area,
                        const TextMetrics& metrics, const Limits& limits = {}) const;
    Picture HistogramPicture(const RecordView& shown, const form1::Rect& area,
                             const TextMetrics& metrics) const;

  private:
    void Changed(RecordView& shown);
    void PostSlice();

    PlotFace& face_;
    WindowThread& loop_;
    std::function<RecordView&()> shown_;
    // A slice of the histogram is posted to the loop.
    bool histogramDue_ = false;
    // Where the plot's frame was drawn, to read the pointer against.
    mutable form1::Rect plotFrame_;
};

}  // namespace history
