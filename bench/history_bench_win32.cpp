// The History window's Win32 face with many readings: the memory the record
// takes, the time to redraw the time plot and the histogram, and a reading
// as the window thread takes it (the record, the statistics text and both
// drawings again), and zooming, panning and selecting on the plot, each
// event's redraw and what follows it; then eight boards of 1,200,000
// readings each in one plot, zoomed, panned and selected, each event's
// redraw with everything the face needs for it (history_series.h), drawn
// with the face's own GDI painting into its own drawings and statistics.
// Run under Wine with a display (scripts/wine-suite.sh --history-bench):
//
//   wine ykt-history-bench-win32.exe [readings...]   (default 10000 100000 1000000)
//   wine ykt-history-bench-win32.exe --series        (the eight boards only)
#include <windows.h>
// After windows.h, which they build on.
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_gdi.h"
#include "history_series.h"
#include "history_source.h"
#include "history_window.h"
#include "win32_text.h"
#include "window_helpers.h"

namespace {

using namespace history_bench;

// The memory this process has committed, in bytes (Wine leaves PrivateUsage
// at zero; PagefileUsage is the same figure on Windows).
double Committed() {
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<double>(counters.PagefileUsage);
}

// Handles the messages waiting; how long that took, in ms.
double Pump() {
    const auto start = Clock::now();
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return Milliseconds(Clock::now() - start);
}

HWND Control(HWND history, const char* name) {
    return GetDlgItem(history, history_ids::kFirstId + history::IndexOf(name));
}

void Redraw(HWND drawing) {
    RedrawWindow(drawing, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

// Handles the messages waiting one at a time; the longest, in ms.
double PumpLongest() {
    double longest = 0;
    MSG message{};
    for (;;) {
        const auto start = Clock::now();
        if (!PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
        longest = std::max(longest, Milliseconds(Clock::now() - start));
    }
    return longest;
}

// Zooming, panning and selecting on the plot at this many readings, as the
// window thread takes each event: the handler and both drawings, then the
// statistics text and the histogram's slices, each a message of its own.
void ViewFace(HistoryWindow& window, HWND history) {
    const HWND plot = Control(history, "Plot"), bars = Control(history, "Histogram");
    const HWND statistics = Control(history, "Statistics");
    RECT client{};
    GetClientRect(plot, &client);
    const auto x = [&](double part) { return static_cast<int>(client.right * part); };
    std::vector<double> redraws, follows;
    double longestMessage = 0;
    const auto timed = [&](UINT message, WPARAM wParam, LPARAM lParam) {
        const auto start = Clock::now();
        SendMessageW(plot, message, wParam, lParam);
        UpdateWindow(plot);
        UpdateWindow(bars);
        const double drawn = Milliseconds(Clock::now() - start);
        longestMessage = std::max(longestMessage, drawn);
        // The statistics text and the histogram's slices, posted by it.
        const auto following = Clock::now();
        while (!window.Behaviour().HistogramCurrent()) {
            longestMessage = std::max(longestMessage, PumpLongest());
        }
        longestMessage = std::max(longestMessage, PumpLongest());
        UpdateWindow(statistics);
        UpdateWindow(bars);
        redraws.push_back(drawn);
        follows.push_back(Milliseconds(Clock::now() - following));
    };
    const auto report = [&](const char* what) {
        std::printf("    Win32 face %-7s redraw %s\n", what, Spread(redraws).c_str());
        std::printf(
            "    Win32 face %-7s statistics and histogram after it %s; longest message "
            "%.3f ms\n",
            what, Spread(follows).c_str(), longestMessage);
        redraws.clear();
        follows.clear();
        longestMessage = 0;
    };
    const auto point = [&](int at) { return MAKELPARAM(at, client.bottom / 2); };
    for (int i = 0; i < 20; ++i) {
        POINT screen{x(0.3 + 0.02 * i), client.bottom / 2};
        ClientToScreen(plot, &screen);
        timed(WM_MOUSEWHEEL, MAKEWPARAM(0, i < 10 ? WHEEL_DELTA : -WHEEL_DELTA),
              MAKELPARAM(screen.x, screen.y));
    }
    report("zoom");
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
    for (int i = 0; i < 3; ++i) window.Behaviour().PlotKeyPress(history::PlotKey::ZoomIn);
    SendMessageW(plot, WM_LBUTTONDOWN, MK_LBUTTON, point(x(0.8)));
    for (int i = 1; i <= 20; ++i) timed(WM_MOUSEMOVE, MK_LBUTTON, point(x(0.8) - 12 * i));
    SendMessageW(plot, WM_LBUTTONUP, 0, point(x(0.8) - 240));
    report("pan");
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
    SendMessageW(plot, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, point(x(0.1)));
    for (int i = 1; i <= 20; ++i) {
        timed(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, point(x(0.1 + 0.04 * i)));
    }
    SendMessageW(plot, WM_LBUTTONUP, MK_SHIFT, point(x(0.9)));
    report("select");
    // What of it is the model's, without GDI or the edit: the plot's and the
    // histogram's pictures and the statistics text of the selection.
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 14};
    const form1::Rect area{0, 0, client.right, client.bottom};
    const double pictures = Median(15, [&] {
        (void)window.Behaviour().PlotPicture(area, metrics);
        (void)window.Behaviour().HistogramPicture(area, metrics);
    });
    const double text = Median(15, [&] {
        const history::RecordView& view = window.Behaviour().View();
        const auto [begin, end] = view.EntriesOf(0);
        (void)history::StatisticsText(history::StatisticsOf(
            {{history::LegendText(view.SeriesAt(0)), &window.Behaviour().Record(), begin, end}},
            view.CurrentStretch()));
    });
    std::printf("    model alone      pictures %.3f ms, statistics text %.3f ms (medians of 15)\n",
                pictures, text);
    window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
    Pump();
}

void Face(std::size_t count, Source& source) {
    std::vector<const Reading*> readings(count);  // taken before the memory is counted
    for (std::size_t i = 0; i < count; ++i) readings[i] = &source.Next(i);
    const double before = Committed();
    HistoryWindow window(GetModuleHandleW(nullptr));
    for (std::size_t i = 0; i < count; ++i) window.Add(readings[i], kVref, kVsup, WallAt(i), At(i));
    const double after = Committed();

    window.Open();
    const HWND history = FindWindowW(history_ids::kWindowClass, nullptr);
    const HWND spans = Control(history, "SpanBox");
    SendMessageW(spans, CB_SETCURSEL, static_cast<WPARAM>(history::Span::Whole), 0);
    SendMessageW(history, WM_COMMAND,
                 MAKEWPARAM(history_ids::kFirstId + history::IndexOf("SpanBox"), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(spans));
    Pump();
    const HWND plot = Control(history, "Plot"), bars = Control(history, "Histogram");
    const double redraw = Median(15, [&] {
        Redraw(plot);
        Redraw(bars);
    });
    // A reading as the window thread takes it: the record and both drawings,
    // then, in a message of its own, the statistics text.
    std::vector<double> drawn, texts;
    for (std::size_t i = count; i < count + 200; ++i) {
        const Reading& reading = source.Next(i);
        const auto start = Clock::now();
        window.Add(&reading, kVref, kVsup, WallAt(i), At(i));
        UpdateWindow(plot);
        UpdateWindow(bars);
        drawn.push_back(Milliseconds(Clock::now() - start));
        texts.push_back(Pump());
    }
    std::printf("%9zu readings  Win32 face\n", count);
    std::printf("    memory           %8.1f MB committed more, %5.1f bytes a reading\n",
                (after - before) / 1e6, (after - before) / count);
    std::printf("    redraw           %8.3f ms (median of 15)\n", redraw);
    std::printf("    a reading and its drawings: %s\n", Spread(drawn).c_str());
    std::printf("    the statistics text after it: %s\n", Spread(texts).c_str());
    ViewFace(window, history);
    std::fflush(stdout);
}

// The eight boards' redraws as the Win32 face does them, on the History
// window's own controls at its first size: each picture painted with the
// face's GDI painter into a back buffer in the window's font and copied to
// its drawing, and the statistics' edit changed by the stretch of its text
// that changed, then painted. The window itself, with an empty record,
// paints nothing meanwhile: nothing asks it to.
class Win32Series final : public SeriesFace {
  public:
    explicit Win32Series(HWND history)
        : plot_(Control(history, "Plot")),
          bars_(Control(history, "Histogram")),
          statistics_(Control(history, "Statistics")),
          font_(
              reinterpret_cast<HFONT>(SendMessageW(Control(history, "SaveCsv"), WM_GETFONT, 0, 0))),
          measure_(CreateCompatibleDC(nullptr)),
          previous_(SelectObject(measure_, font_)),
          shown_(win32_text::Narrow(win32_window::WindowText(statistics_))) {
        // The text shown so far, as the face keeps it: without CR.
        std::erase(shown_, '\r');
    }
    ~Win32Series() override {
        SelectObject(measure_, previous_);
        DeleteDC(measure_);
    }
    Win32Series(const Win32Series&) = delete;
    Win32Series& operator=(const Win32Series&) = delete;

    form1::Rect PlotArea() const override { return AreaOf(plot_); }
    form1::Rect BarsArea() const override { return AreaOf(bars_); }
    history::TextMetrics Metrics() const override { return history_gdi::MetricsOf(measure_); }
    void Paint(const history::Picture& plot, const history::Picture& bars) override {
        PaintInto(plot_, plotBuffer_, plot);
        PaintInto(bars_, barsBuffer_, bars);
    }
    void PaintBars(const history::Picture& bars) override { PaintInto(bars_, barsBuffer_, bars); }
    void ShowText(const std::string& text) override {
        history_gdi::ReplaceChangedText(statistics_, history::ChangedStretch(shown_, text));
        shown_ = text;
        UpdateWindow(statistics_);
    }
    void Idle() override { Pump(); }

  private:
    static form1::Rect AreaOf(HWND drawing) {
        RECT client{};
        GetClientRect(drawing, &client);
        return {0, 0, client.right, client.bottom};
    }
    void PaintInto(HWND drawing, history_gdi::BackBuffer& buffer, const history::Picture& picture) {
        RECT client{};
        GetClientRect(drawing, &client);
        const HDC dc = GetDC(drawing);
        const HDC into = buffer.At(dc, client);
        const HGDIOBJ previous = SelectObject(into, font_);
        history_gdi::PaintPicture(into, client, picture);
        BitBlt(dc, 0, 0, client.right, client.bottom, into, 0, 0, SRCCOPY);
        SelectObject(into, previous);
        ReleaseDC(drawing, dc);
    }

    HWND plot_, bars_, statistics_;
    HFONT font_;
    HDC measure_;  // the font's text measurement
    HGDIOBJ previous_;
    history_gdi::BackBuffer plotBuffer_, barsBuffer_;
    std::string shown_;
};

void EightBoards(Source& source) {
    HistoryWindow window(GetModuleHandleW(nullptr));
    window.Open();
    Pump();
    const HWND history = FindWindowW(history_ids::kWindowClass, nullptr);
    const HWND statistics = Control(history, "Statistics");
    Win32Series face(history);
    std::printf("Win32 face, GDI (statistics %s a scroll bar): ",
                (GetWindowLongW(statistics, GWL_STYLE) & WS_VSCROLL) != 0 ? "with" : "without");
    history_bench::EightBoards(source, face);
}

}  // namespace

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    Source source;
    if (argc == 2 && std::strcmp(argv[1], "--series") == 0) {
        EightBoards(source);
        return 0;
    }
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10000, 100000, 1000000};
    for (const std::size_t count : counts) Face(count, source);
    EightBoards(source);
    return 0;
}
