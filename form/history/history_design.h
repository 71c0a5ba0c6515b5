// The History window's controls, written once without a toolkit: what each
// one is, what it says and where it sits for a given size of the window. Each
// face creates its controls from this table and places them by Layout.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "form1_design.h"
#include "history_model.h"
#include "history_record.h"

namespace history {

enum class Kind {
    Choice,  // a drop-down list: the span in view
    Button,
    Label,
    Drawing,  // drawn from a Picture
    Text,     // read-only text the user can select and copy
    // A list of the series, each item with its trace's colour and a check
    // box that shows or hides it; the item clicked is the one chosen.
    Legend,
};

// The controls, by name, in the order of kControls.
enum class Control {
    SpanBox,
    SaveCsv,
    CopyStatistics,
    ClearRecord,
    OpenLog,
    BackToLive,
    ShowLog,
    CancelOpen,
    LogNote,
    RecordStart,
    Plot,
    Legend,
    Histogram,
    Statistics,
};

struct ControlDesign {
    Control control;
    const char* name;  // the control's name in the face, for its tests to find it by
    Kind kind;
    const char* text = "";
    const char* hint = "";
};

// A key with Ctrl: its letter, and how the hints and Qt's key sequences
// write it.
struct Shortcut {
    char letter;  // upper case
    const char* text;
};
// OpenLog's key in the History window.
inline constexpr Shortcut kOpenShortcut{'O', "Ctrl+O"};
static_assert(std::string_view(kOpenShortcut.text).back() == kOpenShortcut.letter);

inline constexpr ControlDesign kControls[] = {
    {Control::SpanBox, "SpanBox", Kind::Choice, "", "Which readings are in view"},
    {Control::SaveCsv, "SaveCsv", Kind::Button, "Save as CSV\xE2\x80\xA6",
     "Save the readings in view as csv"},
    {Control::CopyStatistics, "CopyStatistics", Kind::Button, "Copy",
     "Copy the statistics as text"},
    {Control::ClearRecord, "ClearRecord", Kind::Button, "Clear", "Start the record anew"},
    // The opened logs: the file, back to the live record and to the log
    // again, the load's cancel and what the load said.
    {Control::OpenLog, "OpenLog", Kind::Button, "Open\xE2\x80\xA6",
     "Open a log the reader wrote (Ctrl+O)"},
    {Control::BackToLive, "BackToLive", Kind::Button, "Live record", "Back to the live record"},
    {Control::ShowLog, "ShowLog", Kind::Button, "Opened log", "Back to the log opened"},
    {Control::CancelOpen, "CancelOpen", Kind::Button, "Cancel", "Stop opening the log"},
    {Control::LogNote, "LogNote", Kind::Label},
    {Control::RecordStart, "RecordStart", Kind::Label, "Record empty"},
    {Control::Plot, "Plot", Kind::Drawing},
    {Control::Legend, "Legend", Kind::Legend, "",
     "Tick a series to show it; click it for its histogram"},
    {Control::Histogram, "Histogram", Kind::Drawing},
    {Control::Statistics, "Statistics", Kind::Text},
};
inline constexpr std::size_t kControlCount = std::size(kControls);

constexpr std::size_t IndexOf(Control control) { return static_cast<std::size_t>(control); }
constexpr const ControlDesign& DesignOf(Control control) { return kControls[IndexOf(control)]; }

constexpr bool InOrder() {
    for (std::size_t i = 0; i < kControlCount; ++i) {
        if (IndexOf(kControls[i].control) != i) return false;
    }
    return true;
}
static_assert(InOrder(), "kControls in the order of Control");
static_assert(std::string_view(DesignOf(Control::OpenLog).hint).find(kOpenShortcut.text) !=
              std::string_view::npos);

// The control named `name` in the face, for tests that find it by its name;
// -1 for none.
constexpr int IndexOf(std::string_view name) {
    for (std::size_t i = 0; i < kControlCount; ++i) {
        if (kControls[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// The items of SpanBox, in the order of kSpans.
inline constexpr const char* kSpanItems[] = {"Last 1 min", "Last 10 min", "Last 1 h",
                                             "Whole record"};
static_assert(std::size(kSpanItems) == std::size(kSpans));
inline constexpr Span kSpanAtStart = Span::LastTenMinutes;

// The window, in design pixels at 100 % (form1::kDesignPixelsPerInch).
struct WindowDesign {
    const char* caption;
    int width, height;        // the client area at first
    int minWidth, minHeight;  // the least it may be made
    int fontHeight;           // every control's font, the statistics' fixed-pitch too
};
// Wide enough for the statistics' columns beside the least histogram.
inline constexpr WindowDesign kWindow{"History", 900, 560, 800, 420, 12};
// The colours the pictures are drawn in, on white.
inline constexpr form1::Colour kBackground{255, 255, 255};
// The series' colours, in the legend's order: Okabe and Ito's eight, which
// people with any common kind of reduced colour vision tell apart. Strong
// and far apart first: blue, so that one board's trace stays blue, then
// vermillion, bluish green and reddish purple; orange after them. Sky blue
// late, being lighter and near the selection's shade; black late, beside
// the near-black frame and texts; yellow last, as it stands out least from
// the white background.
inline constexpr form1::Colour kSeriesColours[kTraceInks] = {
    {0x00, 0x72, 0xB2}, {0xD5, 0x5E, 0x00}, {0x00, 0x9E, 0x73}, {0xCC, 0x79, 0xA7},
    {0xE6, 0x9F, 0x00}, {0x56, 0xB4, 0xE9}, {0x00, 0x00, 0x00}, {0xF0, 0xE4, 0x42},
};
constexpr form1::Colour ColourOf(Ink ink) {
    if (IsTrace(ink)) return kSeriesColours[static_cast<int>(ink) - static_cast<int>(Ink::Trace)];
    switch (ink) {
        case Ink::Frame:
            return {96, 96, 96};
        case Ink::Grid:
            return {224, 224, 224};
        case Ink::Bar:
            return {0, 128, 0};
        case Ink::Selection:
            return {204, 221, 255};
        // The alarms' colours (form1::kAboveColour, kBelowColour), the
        // shades light enough for the trace to read over them.
        case Ink::Limit:
            return {160, 0, 160};
        case Ink::AboveShade:
            return {255, 214, 214};
        case Ink::BelowShade:
            return {200, 236, 226};
        default:
            break;
    }
    return form1::kBlack;
}
// The colour of series `index`'s trace, and of its item in the legend.
constexpr form1::Colour SeriesColour(std::size_t index) { return ColourOf(TraceInk(index)); }

// The controls of an opened log that no log has enabled yet.
inline constexpr Control kDisabledAtStart[] = {Control::BackToLive, Control::ShowLog,
                                               Control::CancelOpen};

// The room the statistics text takes in the face's fixed-pitch font, in
// pixels, frame and scroll bar included; zero for the design's guess.
struct TextRoom {
    int width = 0, height = 0;
};

// Every control's place in a client area `width` by `height` pixels at
// `pixelsPerInch`: the buttons in a row at the top, those of an opened log in
// a row under them, the time plot across the window below them with the
// legend at its right, taking what is left, and under them the histogram
// beside the statistics, which take the room their text needs
// (`statistics`): no column is cut and no part of their pane stays empty. A
// text taller than the room left scrolls.
using Places = std::array<form1::Rect, kControlCount>;
constexpr Places Layout(int width, int height, int pixelsPerInch, TextRoom statistics = {}) {
    const auto s = [pixelsPerInch](int design) { return form1::Scaled(design, pixelsPerInch); };
    const int margin = s(8), row = s(23), gap = s(8);
    const int leastPlotWidth = s(200), leastPlotHeight = s(120);
    const int legendWidth = s(170);
    if (statistics.width <= 0) statistics.width = s(560);
    if (statistics.height <= 0) statistics.height = s(170);
    Places places{};
    places[IndexOf(Control::SpanBox)] = {margin, margin, s(120), row};
    places[IndexOf(Control::SaveCsv)] = {margin + s(128), margin, s(100), row};
    places[IndexOf(Control::CopyStatistics)] = {margin + s(236), margin, s(70), row};
    places[IndexOf(Control::ClearRecord)] = {margin + s(314), margin, s(70), row};
    const int labelLeft = margin + s(392);
    places[IndexOf(Control::RecordStart)] = {labelLeft, margin + s(4), width - margin - labelLeft,
                                             s(17)};
    const int logRow = margin + row + s(4);
    places[IndexOf(Control::OpenLog)] = {margin, logRow, s(80), row};
    places[IndexOf(Control::BackToLive)] = {margin + s(88), logRow, s(90), row};
    places[IndexOf(Control::ShowLog)] = {margin + s(186), logRow, s(90), row};
    places[IndexOf(Control::CancelOpen)] = {margin + s(284), logRow, s(70), row};
    const int noteLeft = margin + s(362);
    places[IndexOf(Control::LogNote)] = {noteLeft, logRow + s(4), width - margin - noteLeft, s(17)};
    const int top = logRow + row + gap;
    const int bottom = height - margin;
    const int inner = width - 2 * margin;
    const int statisticsWidth = std::min(statistics.width, inner - gap - leastPlotWidth);
    const int lowerHeight = std::min(statistics.height, bottom - top - gap - leastPlotHeight);
    const int plotHeight = bottom - top - gap - lowerHeight;
    places[IndexOf(Control::Plot)] = {margin, top, inner - gap - legendWidth, plotHeight};
    places[IndexOf(Control::Legend)] = {width - margin - legendWidth, top, legendWidth, plotHeight};
    const int lowerTop = top + plotHeight + gap;
    places[IndexOf(Control::Histogram)] = {margin, lowerTop, inner - gap - statisticsWidth,
                                           lowerHeight};
    places[IndexOf(Control::Statistics)] = {width - margin - statisticsWidth, lowerTop,
                                            statisticsWidth, lowerHeight};
    return places;
}

// ---- What both faces do with their toolkit's events, without it ----

// The plot's keys as the face reads them: + and = by the character typed,
// so that + is + on every keyboard layout; the others by key.
enum class PlotInput { Plus, Equals, Minus, Left, Right, Home, End, Escape };
// What a key does on the plot, with Shift held or not.
constexpr PlotKey PlotKeyOf(PlotInput input, bool shift) {
    switch (input) {
        case PlotInput::Plus:
        case PlotInput::Equals:
            return PlotKey::ZoomIn;
        case PlotInput::Minus:
            return PlotKey::ZoomOut;
        case PlotInput::Left:
            return shift ? PlotKey::SelectEarlier : PlotKey::Earlier;
        case PlotInput::Right:
            return shift ? PlotKey::SelectLater : PlotKey::Later;
        case PlotInput::Home:
            return PlotKey::First;
        case PlotInput::End:
            return PlotKey::Latest;
        case PlotInput::Escape:
            break;
    }
    return PlotKey::BackToSpan;
}

// A wheel's turn in notches, from the toolkit's units: 120 to a notch, of
// which finer wheels and touchpads send parts.
inline constexpr int kWheelUnitsPerNotch = 120;
constexpr double WheelNotches(int units) {
    return static_cast<double>(units) / kWheelUnitsPerNotch;
}

// What the face measured of its statistics' edit, in pixels: the width of
// kStatisticsColumns digits and the height of a line in its fixed-pitch
// font, and what its frame and margins add across and down.
struct StatisticsMetrics {
    int columnsWidth, lineHeight;
    int edgesWidth, edgesHeight;
};
// The room the statistics take: their columns and lines (the edit shows
// the text's last line end as an empty line of its own), and a few pixels
// for the caret.
constexpr TextRoom StatisticsRoom(const StatisticsMetrics& m, int pixelsPerInch) {
    const int slack = form1::Scaled(4, pixelsPerInch);
    return {m.columnsWidth + m.edgesWidth + slack,
            m.lineHeight * (kStatisticsLines + 1) + m.edgesHeight + slack};
}

// The file dialogs' types: a name and its patterns; the last type of each
// is every file.
struct FileType {
    const char* name;
    std::array<const char*, 4> patterns;  // as many as it has, the rest null
};
inline constexpr FileType kAllFiles{"All files", {"*"}};
inline constexpr FileType kOpenTypes[] = {{"Reading logs", {"*.csv", "*.json", "*.jsonl", "*.log"}},
                                          kAllFiles};
inline constexpr FileType kSaveTypes[] = {{"CSV", {"*.csv"}}, kAllFiles};

}  // namespace history
