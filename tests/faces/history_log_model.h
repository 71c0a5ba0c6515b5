// What the History window's faces are checked against when they show an
// opened log, shared by the Qt and the Win32 window's tests and picture
// programs: the model of the log as the window shows it once opened (every
// port, the whole of it), computed in the checking process from the same
// file, with its plot for an area and its statistics for a stretch; and a
// small log of three ports whose traces lie apart.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history_export.h"
#include "history_log.h"
#include "history_model.h"
#include "history_view.h"
#include "reading.h"
#include "reading_lines.h"
#include "temperature_limits.h"

namespace history_faces {

// The readings of each port of ThreePortLog: `kLogReadings` a second apart
// from 2026-12-15 12:00:00 UTC, every port's reading in one second.
inline constexpr int kLogReadings = 40;
inline constexpr int kLogPorts = 3;
// Port `port`'s code at reading `i`: around 2600, 2700 and 2800, some 10 °C
// apart, each wandering over a few codes so that its trace has a height.
inline int LogCode(int port, int i) { return 2600 + 100 * port + (i * 7 + port) % 5 - 2; }
inline std::string LogPortName(int port) { return "COM" + std::to_string(port + 3); }

// The csv a reader writing three boards makes: header, then a line per port
// each second.
inline std::string ThreePortLog() {
    std::string text = CsvHeader();
    for (int i = 0; i < kLogReadings; ++i) {
        const LocalTime time{2026, 12, 15, 12, i / 60, i % 60, 0, 0};
        for (int port = 0; port < kLogPorts; ++port) {
            const int code = LogCode(port, i);
            const Reading reading = MakeReading(
                {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)},
                "1.54", "5.00");
            text += CsvLine(time, reading, LogPortName(port));
        }
    }
    return text;
}

// The log at a path as the window shows it when it opens it: every port a
// series, in the order of their first line, over the whole record.
class LogModel {
  public:
    explicit LogModel(const std::string& path) {
        const std::atomic<bool> cancel{false};
        log_ = history::LoadLog(path, cancel, {});
        for (const history::LogPort& port : log_.ports) view_.AddSeries(port.history, port.name);
    }
    LogModel(const LogModel&) = delete;
    LogModel& operator=(const LogModel&) = delete;

    const history::LoadedLog& Log() const { return log_; }
    // Hidden or shown, zoomed or selected as the window's view is.
    history::RecordView& View() { return view_; }
    const history::RecordView& View() const { return view_; }

    // The readings of the series shown in the stretch, the gaps left out.
    std::uint64_t Readings() const {
        std::uint64_t readings = 0;
        for (const std::size_t i : view_.ShownSeries()) {
            const history::Record& record = view_.SeriesAt(i).history->Entries();
            const auto [begin, end] = view_.EntriesOf(i);
            for (std::uint64_t at = begin; at < end; ++at) readings += !record[at].IsGap();
        }
        return readings;
    }

    // The time plot of the series shown for `area`: each in its own ink,
    // whichever others are hidden, its times in the zone of the latest entry.
    history::Picture Plot(const form1::Rect& area, const history::TextMetrics& metrics) const {
        std::vector<history::PlotSeries> series;
        const history::Entry* latest = nullptr;
        for (const std::size_t i : view_.ShownSeries()) {
            const history::History& port = *view_.SeriesAt(i).history;
            series.push_back({&port, history::TraceInk(i)});
            const history::Record& entries = port.Entries();
            if (entries.Size() == 0) continue;
            const history::Entry& last = entries[entries.End() - 1];
            if (latest == nullptr || last.steadyMicroseconds > latest->steadyMicroseconds) {
                latest = &last;
            }
        }
        const int offsetMinutes =
            latest == nullptr ? 0 : history::ToLocalTime(latest->wallMilliseconds).offsetMinutes;
        return history::TimePlot(series, view_.View(), view_.Selection(), area, metrics,
                                 offsetMinutes);
    }

    // The statistics of the stretch the view covers: a row per series shown,
    // its gaps counted as an opened log's.
    history::StatisticsTable Statistics(const Limits& limits = {}) const {
        std::vector<history::StatisticsSeries> series;
        for (const std::size_t i : view_.ShownSeries()) {
            const auto [begin, end] = view_.EntriesOf(i);
            series.push_back({history::LegendText(view_.SeriesAt(i)), view_.SeriesAt(i).history,
                              begin, end, nullptr, i});
        }
        return history::StatisticsOf(series, view_.CurrentStretch(), history::kLogGaps, limits);
    }

  private:
    history::LoadedLog log_;
    history::RecordView view_{history::Span::Whole};
};

// The first pixel of a plot with frame `frame` of `view` at or after the
// time `seconds` after its first entry.
inline int PixelAt(const history::RecordView& view, const form1::Rect& frame, double seconds) {
    const std::int64_t at = view.Times()->from + static_cast<std::int64_t>(seconds * 1e6);
    int x = frame.left;
    while (x < frame.Right() && view.TimeAt(frame, x) < at) ++x;
    return x;
}

}  // namespace history_faces
