// The History window's record, model and Qt face with many readings: memory
// per reading, the window thread's work on the record per reading, the time
// to draw the time plot and the histogram, and zooming, panning and
// selecting on the plot (each event's redraw, and the histogram after it);
// then eight boards of 1,200,000 readings each in one plot, zoomed, panned
// and selected, each event's redraw with everything a face needs for it
// (history_series.h).
//
//   ykt-history-bench [readings...]     (default 10000 100000 1000000)
//   ykt-history-bench --series          (the eight boards only)
//
// Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_export.h"
#include "history_model.h"
#include "history_record.h"
#include "history_series.h"
#include "history_source.h"
#include "history_view.h"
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

// The histogram's counts of the stretch `view` shows, counted whole.
const std::array<std::uint32_t, history::kCodes>& CountsOf(history::RecordView& view) {
    while (!view.StepCounts()) {
    }
    return *view.Counts();
}

void Model(std::size_t count, Source& source) {
    std::vector<double> adds(count);  // taken before the memory is counted
    const long before = Resident();
    history::History history;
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
        history::CsvExport csv(history, history.Entries().Begin(), history.Entries().End(), sink,
                               "/dev/ttyACM0");
        csv.WriteSlice(4000);
    });
    std::fclose(sink);
    std::printf("    memory           %8.1f MB resident more, %5.1f bytes a reading\n",
                (after - before) / 1e6, double(after - before) / count);
    std::printf("    add              %s (the record alone)\n", Spread(adds).c_str());
    std::printf("    csv slice        %8.3f ms for 4000 readings (median of 15)\n", slice);
    for (const history::Span span : history::kSpans) {
        const auto changed = Clock::now();
        history::RecordView view(span);
        view.AddSeries(history, "/dev/ttyACM0");
        const auto& counts = CountsOf(view);
        std::printf("    span change      %8.3f ms to %s, its histogram counted whole\n",
                    Milliseconds(Clock::now() - changed),
                    history::kSpanItems[static_cast<int>(span)]);
        const double plotTime = Median(15, [&] {
            (void)history::TimePlot({{&history}}, view.View(), std::nullopt, plot, metrics, 60);
        });
        const double barTime =
            Median(15, [&] { (void)history::CodeHistogram(counts, bars, metrics); });
        // A reading as the window takes it: the record, and the histogram
        // brought up to the span again.
        double longest = 0;
        for (std::size_t i = count; i < count + 200; ++i) {
            const auto start = Clock::now();
            history.Add(source.Next(i), kVref, kVsup, WallAt(i), At(i));
            view.StepCounts();
            longest = std::max(longest, Milliseconds(Clock::now() - start));
        }
        std::printf("    %-13s   plot %7.3f ms, histogram %7.3f ms, add longest %7.3f ms\n",
                    history::kSpanItems[static_cast<int>(span)], plotTime, barTime, longest);
    }
}

// The time view at this many readings: the model's own parts, then the Qt
// face turning wheel, drag and Shift-drag events into redrawn drawings and
// statistics, and the histogram that follows a moment later.
void ViewModel(const history::History& history) {
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 14};
    const form1::Rect plot{0, 0, 880, 330};
    history::RecordView view(history::Span::Whole);
    view.AddSeries(history, "/dev/ttyACM0");
    const history::TimeRange whole = view.View();
    // A stretch a third of the record long, in its middle.
    const history::TimeRange third{whole.from + whole.Length() / 3,
                                   whole.from + 2 * whole.Length() / 3};
    const double plotTime =
        Median(15, [&] { (void)history::TimePlot({{&history}}, third, third, plot, metrics, 60); });
    history::Stretch stretch;
    stretch.times = third;
    stretch.selected = true;
    const auto [begin, end] = history::EntriesIn(history.Entries(), third);
    const double statistics = Median(15, [&] {
        (void)history::StatisticsText(
            history::StatisticsOf({{"/dev/ttyACM0", &history, begin, end}}, stretch));
    });
    // The histogram of that stretch counted afresh, a slice at a time.
    history::StretchCounts counts;
    counts.Aim(history, begin, end);
    double longest = 0, total = 0;
    for (bool done = false; !done;) {
        const auto start = Clock::now();
        done = counts.Step(history);
        const double took = Milliseconds(Clock::now() - start);
        longest = std::max(longest, took);
        total += took;
    }
    std::printf("    view, a third of the record (%llu readings):\n",
                static_cast<unsigned long long>(end - begin));
    std::printf("      time plot with selection %7.3f ms, statistics %7.3f ms (medians of 15)\n",
                plotTime, statistics);
    std::printf("      histogram afresh  %7.3f ms in all, longest slice %7.3f ms\n", total,
                longest);
}

void SendMouse(QWidget* widget, QEvent::Type type, int x, Qt::KeyboardModifiers modifiers) {
    const QPointF at(x, widget->height() / 2);
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

void ViewFace(HistoryWindow& window) {
    window.Plot->repaint();
    const form1::Rect frame = window.Plot->LastPicture().frame;
    const auto x = [&](double part) { return frame.left + static_cast<int>(frame.width * part); };
    // One event as the window thread takes it: the handler, both drawings and
    // the statistics painted again; then the histogram's slices, each an
    // event of its own, until it shows the stretch.
    std::vector<double> redraws, follows;
    double longestEvent = 0;
    const auto timed = [&](const std::function<void()>& send) {
        const auto start = Clock::now();
        send();
        window.Plot->repaint();
        window.Histogram->repaint();
        window.Statistics->viewport()->repaint();
        const double took = Milliseconds(Clock::now() - start);
        redraws.push_back(took);
        longestEvent = std::max(longestEvent, took);
        const auto following = Clock::now();
        while (!window.Behaviour().HistogramCurrent()) {
            const auto slice = Clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            longestEvent = std::max(longestEvent, Milliseconds(Clock::now() - slice));
        }
        window.Histogram->repaint();
        follows.push_back(Milliseconds(Clock::now() - following));
    };
    const auto report = [&](const char* what) {
        std::printf("    Qt face %-9s redraw %s\n", what, Spread(redraws).c_str());
        std::printf("    Qt face %-9s histogram after it %s; longest event %.3f ms\n", what,
                    Spread(follows).c_str(), longestEvent);
        redraws.clear();
        follows.clear();
        longestEvent = 0;
    };
    for (int i = 0; i < 20; ++i) {
        const int at = x(0.3 + 0.02 * i);
        timed([&] {
            QWheelEvent wheel(QPointF(at, 10), window.Plot->mapToGlobal(QPointF(at, 10)), {},
                              QPoint(0, i < 10 ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(window.Plot, &wheel);
        });
    }
    report("zoom");
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
    for (int i = 0; i < 3; ++i) window.Behaviour().PlotKeyPress(history::PlotKey::ZoomIn);
    SendMouse(window.Plot, QEvent::MouseButtonPress, x(0.8), Qt::NoModifier);
    for (int i = 1; i <= 20; ++i) {
        timed([&] { SendMouse(window.Plot, QEvent::MouseMove, x(0.8) - 12 * i, Qt::NoModifier); });
    }
    SendMouse(window.Plot, QEvent::MouseButtonRelease, x(0.8) - 240, Qt::NoModifier);
    report("pan");
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
    SendMouse(window.Plot, QEvent::MouseButtonPress, x(0.1), Qt::ShiftModifier);
    for (int i = 1; i <= 20; ++i) {
        timed([&] {
            SendMouse(window.Plot, QEvent::MouseMove, x(0.1 + 0.04 * i), Qt::ShiftModifier);
        });
    }
    SendMouse(window.Plot, QEvent::MouseButtonRelease, x(0.9), Qt::ShiftModifier);
    report("select");
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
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
    ViewModel(window.Record());
    ViewFace(window);
}

// Draws a picture with QPainter, as the Qt face does.
void PaintImage(QImage& image, const history::Picture& picture) {
    QPainter painter(&image);
    const auto colour = [](history::Ink ink) {
        const form1::Colour c = history::ColourOf(ink);
        return QColor(c.red, c.green, c.blue);
    };
    painter.fillRect(image.rect(), Qt::white);
    const auto lines = [&](bool grid) {
        for (const history::Line& line : picture.lines) {
            if ((line.ink == history::Ink::Grid) != grid) continue;
            painter.setPen(colour(line.ink));
            painter.drawLine(line.x0, line.y0, line.x1, line.y1);
        }
    };
    lines(true);
    for (const history::Box& box : picture.boxes) {
        painter.fillRect(box.place.left, box.place.top, box.place.width, box.place.height,
                         colour(box.ink));
    }
    lines(false);
    painter.setPen(colour(history::Ink::Text));
    for (const history::Text& text : picture.texts) {
        painter.drawText(
            QRect(text.place.left, text.place.top, text.place.width, text.place.height),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, QString::fromStdString(text.text));
    }
}

// The eight boards' redraws with QPainter, each picture into an image, and
// the statistics text set in a QPlainTextEdit and painted.
class QtSeries final : public SeriesFace {
  public:
    QtSeries() {
        statistics_.resize(560, 190);
        statistics_.show();
    }
    form1::Rect PlotArea() const override { return AreaOf(history::Control::Plot); }
    form1::Rect BarsArea() const override { return AreaOf(history::Control::Histogram); }
    history::TextMetrics Metrics() const override {
        return {[](const std::string& t) { return int(t.size()) * 7; }, 14};
    }
    void Paint(const history::Picture& plot, const history::Picture& bars) override {
        PaintImage(plotImage_, plot);
        PaintImage(barsImage_, bars);
    }
    void PaintBars(const history::Picture& bars) override { PaintImage(barsImage_, bars); }
    void ShowText(const std::string& text) override {
        statistics_.setPlainText(QString::fromStdString(text));
        statistics_.viewport()->repaint();
    }

  private:
    // The control's area at the window's first size.
    static form1::Rect AreaOf(history::Control control) {
        const form1::Rect place = history::Layout(history::kWindow.width, history::kWindow.height,
                                                  96)[history::IndexOf(control)];
        return {0, 0, place.width, place.height};
    }

    QImage plotImage_{PlotArea().width, PlotArea().height, QImage::Format_RGB32};
    QImage barsImage_{BarsArea().width, BarsArea().height, QImage::Format_RGB32};
    QPlainTextEdit statistics_;
};

void EightBoards(Source& source) {
    QtSeries face;
    std::printf("Qt face, QPainter: ");
    history_bench::EightBoards(source, face);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Source source;
    if (argc == 2 && std::strcmp(argv[1], "--series") == 0) {
        EightBoards(source);
        return 0;
    }
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10000, 100000, 1000000};
    std::printf("entry %zu bytes; record capacity %zu readings\n", sizeof(history::Entry),
                history::Record::kDefaultCapacity);
    for (const std::size_t count : counts) {
        Model(count, source);
        Face(count, source);
    }
    EightBoards(source);
    return 0;
}
