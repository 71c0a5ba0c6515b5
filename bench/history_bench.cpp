// The History window's record, model and Qt face with many readings: memory
// per reading, the window thread's work on the record per reading, and the
// time to draw the time plot and the histogram.
//
//   ykt-history-bench [readings...]     (default 10000 100000 1000000)
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_export.h"
#include "history_model.h"
#include "history_record.h"
#include "history_source.h"
#include "history_window.h"

namespace {

using namespace history_bench;

// Resident memory of this process, in bytes.
long Resident() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

void Model(std::size_t count, Source& source) {
    std::vector<double> adds(count);  // taken before the memory is counted
    const long before = Resident();
    history::History history;
    history.SetSpan(history::Span::Whole);
    for (std::size_t i = 0; i < count; ++i) {
        const auto start = Clock::now();
        history.Add(source.Next(i), kVref, kVsup, WallAt(i), At(i));
        adds[i] = Milliseconds(Clock::now() - start);
    }
    const long after = Resident();
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 14};
    const form1::Rect plot{0, 0, 480, 300}, bars{0, 0, 480, 190};
    std::printf("%9zu readings  model\n", count);
    // One slice of a csv export, as the window writes it between events.
    std::FILE* sink = std::fopen("/dev/null", "wb");
    const double slice = Median(15, [&] {
        history::CsvExport csv(history, history.ViewBegin(), history.Entries().End(), sink,
                               "/dev/ttyACM0");
        csv.WriteSlice(4000);
    });
    std::fclose(sink);
    std::printf("    memory           %8.1f MB resident more, %5.1f bytes a reading\n",
                (after - before) / 1e6, double(after - before) / count);
    std::printf("    add              %s (whole record in view)\n", Spread(adds).c_str());
    std::printf("    csv slice        %8.3f ms for 4000 readings (median of 15)\n", slice);
    for (const history::Span span : history::kSpans) {
        const auto changed = Clock::now();
        history.SetSpan(span);
        std::printf("    span change      %8.3f ms to %s\n", Milliseconds(Clock::now() - changed),
                    history::kSpanItems[static_cast<int>(span)]);
        const double plotTime =
            Median(15, [&] { (void)history::TimePlot(history, plot, metrics, 60); });
        const double barTime =
            Median(15, [&] { (void)history::CodeHistogram(history, bars, metrics); });
        double longest = 0;
        for (std::size_t i = count; i < count + 200; ++i) {
            const auto start = Clock::now();
            history.Add(source.Next(i), kVref, kVsup, WallAt(i), At(i));
            longest = std::max(longest, Milliseconds(Clock::now() - start));
        }
        std::printf("    %-13s   plot %7.3f ms, histogram %7.3f ms, add longest %7.3f ms\n",
                    history::kSpanItems[static_cast<int>(span)], plotTime, barTime, longest);
    }
}

void Face(std::size_t count, Source& source) {
    HistoryWindow window;
    for (std::size_t i = 0; i < count; ++i) {
        const Reading& reading = source.Next(i);
        window.Add(&reading, kVref, kVsup, WallAt(i), At(i));
    }
    window.SpanBox->setCurrentIndex(static_cast<int>(history::Span::Whole));
    window.Open();
    QApplication::processEvents();
    const double redraw = Median(15, [&] {
        window.Plot->repaint();
        window.Histogram->repaint();
    });
    // A reading while the window is open: the record, the statistics text
    // and both drawings again, as the window thread does it.
    std::vector<double> readings;
    for (std::size_t i = count; i < count + 200; ++i) {
        const Reading& reading = source.Next(i);
        const auto start = Clock::now();
        window.Add(&reading, kVref, kVsup, WallAt(i), At(i));
        window.Plot->repaint();
        window.Histogram->repaint();
        readings.push_back(Milliseconds(Clock::now() - start));
    }
    std::printf("    Qt face          redraw %.3f ms (median of 15)\n", redraw);
    std::printf("    Qt face          a reading with its redraw: %s\n", Spread(readings).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10000, 100000, 1000000};
    Source source;
    std::printf("entry %zu bytes; record capacity %zu readings\n", sizeof(history::Entry),
                history::Record::kDefaultCapacity);
    for (const std::size_t count : counts) {
        Model(count, source);
        Face(count, source);
    }
    return 0;
}
