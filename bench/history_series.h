// Eight boards of 1,200,000 readings each (a week at 0.5 s), each with its
// own times and a failed reading now and then, in one plot: each zoom, pan
// and selection event as the window thread takes it, with everything a face
// needs for it: the view's arithmetic and the histogram's first slice, the
// plot's and the histogram's pictures, both painted with the face's toolkit,
// and the statistics table with its text put in the face's control. The
// histogram's other slices follow, each an event of its own. Both faces'
// benchmarks run it, each with its toolkit's painting and text control.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_model.h"
#include "history_record.h"
#include "history_source.h"
#include "history_view.h"
#include "temperature_limits.h"

namespace history_bench {

// What a face does with its toolkit for the eight boards' redraws.
class SeriesFace {
  public:
    virtual ~SeriesFace() = default;
    // The plot's and the histogram's areas, in pixels.
    virtual form1::Rect PlotArea() const = 0;
    virtual form1::Rect BarsArea() const = 0;
    // The text measurement the pictures are made with.
    virtual history::TextMetrics Metrics() const = 0;
    // The pictures painted where the face shows them: both, or the
    // histogram's alone.
    virtual void Paint(const history::Picture& plot, const history::Picture& bars) = 0;
    virtual void PaintBars(const history::Picture& bars) = 0;
    // The statistics text in the face's control, shown.
    virtual void ShowText(const std::string& text) = 0;
    // Between events: what the face's loop has waiting, untimed.
    virtual void Idle() {}
};

inline void EightBoards(Source& source, SeriesFace& face) {
    constexpr std::size_t kSeries = 8, kReadings = 1'200'000;
    std::vector<std::unique_ptr<history::History>> boards;
    history::RecordView view(history::Span::Whole);
    const auto filling = Clock::now();
    for (std::size_t k = 0; k < kSeries; ++k) {
        boards.push_back(std::make_unique<history::History>());
        history::History& board = *boards.back();
        // No common sampling: each board a little later than the one before.
        const auto offset = std::chrono::milliseconds(61 * k);
        for (std::size_t i = 0; i < kReadings; ++i) {
            if (i % (10007 + 13 * k) == 5000) {
                board.AddGap(WallAt(i) + offset, At(i) + offset);
                continue;
            }
            board.Add(source.Next(i + 150000 * k), kVref, kVsup, WallAt(i) + offset,
                      At(i) + offset);
        }
        view.AddSeries(board, "/dev/ttyACM" + std::to_string(k));
    }
    std::printf("%zu boards of %zu readings in one plot (filled in %.1f s)\n", kSeries, kReadings,
                Milliseconds(Clock::now() - filling) / 1000);

    const form1::Rect plotArea = face.PlotArea(), barsArea = face.BarsArea();
    const history::TextMetrics metrics = face.Metrics();
    form1::Rect frame;
    Limits limits;
    // What the last redraw drew: its traces' lines and inks, its table's rows.
    std::size_t traceLines = 0, inks = 0, rows = 0;
    struct Parts {
        std::vector<double> handler, plot, histogram, table, paint, text;
    } parts;
    const auto timed = [&](std::vector<double>& into, const auto& work) {
        const auto start = Clock::now();
        work();
        into.push_back(Milliseconds(Clock::now() - start));
    };
    static constexpr std::array<std::uint32_t, history::kCodes> kNone{};
    // One redraw: what the window draws and shows after an event.
    const auto redraw = [&] {
        history::Picture plot, bars;
        timed(parts.plot, [&] {
            std::vector<history::PlotSeries> series;
            for (const std::size_t i : view.ShownSeries()) {
                series.push_back({view.SeriesAt(i).history, history::TraceInk(i),
                                  limits.Any() ? &view.Alarms(i, limits) : nullptr});
            }
            plot = history::TimePlot(series, view.View(), view.Selection(), plotArea, metrics, 60,
                                     limits);
            frame = plot.frame;
        });
        std::vector<history::Ink> seen;
        traceLines = 0;
        for (const history::Line& line : plot.lines) {
            if (!history::IsTrace(line.ink)) continue;
            ++traceLines;
            if (std::find(seen.begin(), seen.end(), line.ink) == seen.end())
                seen.push_back(line.ink);
        }
        inks = seen.size();
        timed(parts.histogram, [&] {
            bars =
                history::CodeHistogram(view.Counts() ? *view.Counts() : kNone, barsArea, metrics);
        });
        history::StatisticsTable table;
        std::string text;
        timed(parts.table, [&] {
            std::vector<history::StatisticsSeries> series;
            for (const std::size_t i : view.ShownSeries()) {
                const auto [begin, end] = view.EntriesOf(i);
                series.push_back({history::LegendText(view.SeriesAt(i)), view.SeriesAt(i).history,
                                  begin, end, limits.Any() ? &view.Alarms(i, limits) : nullptr});
            }
            table = history::StatisticsOf(series, view.CurrentStretch(), history::kFailedReadings,
                                          limits);
            text = history::StatisticsText(table);
        });
        rows = table.rows.size();
        timed(parts.paint, [&] { face.Paint(plot, bars); });
        timed(parts.text, [&] { face.ShowText(text); });
    };
    redraw();
    face.Idle();
    std::printf(
        "    a redraw of it all: %zu trace lines in %zu colours, %zu rows in the table; "
        "plot %dx%d, histogram %dx%d pixels\n",
        traceLines, inks, rows, plotArea.width, plotArea.height, barsArea.width, barsArea.height);
    parts = {};
    std::vector<double> redraws, follows, slices;
    const auto event = [&](const std::function<void()>& handle) {
        const auto start = Clock::now();
        timed(parts.handler, [&] {
            handle();
            view.StepCounts();
        });
        redraw();
        redraws.push_back(Milliseconds(Clock::now() - start));
        face.Idle();
        // The histogram's other slices, then its picture painted again.
        const auto following = Clock::now();
        for (bool done = view.CountsCurrent(); !done;) {
            const auto slice = Clock::now();
            done = view.StepCounts();
            slices.push_back(Milliseconds(Clock::now() - slice));
        }
        face.PaintBars(history::CodeHistogram(*view.Counts(), barsArea, metrics));
        follows.push_back(Milliseconds(Clock::now() - following));
        face.Idle();
    };
    const auto median = [](std::vector<double> times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const auto report = [&](const char* what) {
        std::printf("    %-7s redraw %s\n", what, Spread(redraws).c_str());
        std::printf(
            "            of it (medians): handler and first slice %.3f, plot %.3f, "
            "histogram %.3f, table %.3f, painting %.3f, edit %.3f ms\n",
            median(parts.handler), median(parts.plot), median(parts.histogram), median(parts.table),
            median(parts.paint), median(parts.text));
        std::printf("            histogram after it %s; longest slice %.3f ms\n",
                    Spread(follows).c_str(),
                    slices.empty() ? 0.0 : *std::max_element(slices.begin(), slices.end()));
        std::fflush(stdout);
        parts = {};
        redraws.clear();
        follows.clear();
        slices.clear();
    };
    const auto x = [&](double part) { return frame.left + static_cast<int>(frame.width * part); };
    for (int i = 0; i < 20; ++i) {
        const int at = x(0.3 + 0.02 * i);
        event([&] { view.Zoom(frame, at, i < 10 ? history::RecordView::kZoomStep : 2); });
    }
    report("zoom");
    view.Reset();
    for (int i = 0; i < 3; ++i) view.Key(history::PlotKey::ZoomIn);
    redraw();
    view.Press(frame, x(0.8), false);
    for (int i = 1; i <= 20; ++i) event([&] { view.Drag(frame, x(0.8) - 12 * i); });
    view.Release(frame, x(0.8) - 240);
    report("pan");
    view.Reset();
    redraw();
    view.Press(frame, x(0.1), true);
    for (int i = 1; i <= 20; ++i) event([&] { view.Drag(frame, x(0.1 + 0.04 * i)); });
    view.Release(frame, x(0.9));
    report("select");
    // Under limits the plot shades each board's alarms and the table counts
    // them, each from the board's first reading.
    limits.high = ParseCelsius4("40");
    limits.low = ParseCelsius4("35");
    view.Reset();
    const auto first = Clock::now();
    redraw();
    std::printf(
        "    limits set: the first redraw, each board's alarms walked from its first "
        "reading, %.3f ms; then %zu alarm stretches in view\n",
        Milliseconds(Clock::now() - first), [&] {
            std::size_t stretches = 0;
            for (std::size_t i = 0; i < kSeries; ++i) {
                stretches += view.Alarms(i, limits).In(*boards[i], view.View()).stretches.size();
            }
            return stretches;
        }());
    face.Idle();
    parts = {};
    for (int i = 0; i < 6; ++i) {
        const int at = x(0.3 + 0.02 * i);
        event([&] { view.Zoom(frame, at, i < 3 ? history::RecordView::kZoomStep : 2); });
    }
    report("limits");
}

}  // namespace history_bench
