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
};

struct ControlDesign {
    const char* name;
    Kind kind;
    const char* text = "";
    const char* hint = "";
};

inline constexpr ControlDesign kControls[] = {
    {"SpanBox", Kind::Choice, "", "Which readings are in view"},
    {"SaveCsv", Kind::Button, "Save as CSV\xE2\x80\xA6", "Save the readings in view as csv"},
    {"CopyStatistics", Kind::Button, "Copy", "Copy the statistics as text"},
    {"ClearRecord", Kind::Button, "Clear", "Start the record anew"},
    // ---- Opening a log: the file, its port, back to the live record, the
    // load's cancel and what the load said.
    {"OpenLog", Kind::Button, "Open\xE2\x80\xA6", "Open a log the reader wrote (Ctrl+O)"},
    {"PortBox", Kind::Choice, "", "Which port of the opened log is shown"},
    {"BackToLive", Kind::Button, "Live record", "Back to the live record"},
    {"CancelOpen", Kind::Button, "Cancel", "Stop opening the log"},
    {"LogNote", Kind::Label},
    // ---- End of opening a log.
    {"RecordStart", Kind::Label, "Record empty"},
    {"Plot", Kind::Drawing},
    {"Histogram", Kind::Drawing},
    {"Statistics", Kind::Text},
};
inline constexpr std::size_t kControlCount = std::size(kControls);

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
inline constexpr WindowDesign kWindow{"History", 900, 560, 760, 420, 12};
// The colours the pictures are drawn in, on white.
inline constexpr form1::Colour kBackground{255, 255, 255};
constexpr form1::Colour ColourOf(Ink ink) {
    switch (ink) {
        case Ink::Frame:
            return {96, 96, 96};
        case Ink::Grid:
            return {224, 224, 224};
        case Ink::Trace:
            return {0, 0, 200};
        case Ink::Bar:
            return {0, 128, 0};
        case Ink::Selection:
            return {204, 221, 255};
        case Ink::Text:
            break;
    }
    return form1::kBlack;
}

inline constexpr const char* kMenuItem = "History\xE2\x80\xA6";
inline constexpr const char* kShortcut = "Ctrl+H";
// OpenLog's key in the History window.
inline constexpr const char* kOpenShortcut = "Ctrl+O";
// The controls of an opened log that no log has enabled yet.
inline constexpr const char* kDisabledAtStart[] = {"PortBox", "BackToLive", "CancelOpen"};

// The room the statistics text takes in the face's fixed-pitch font, in
// pixels, frame and scroll bar included; zero for the design's guess.
struct TextRoom {
    int width = 0, height = 0;
};

// Every control's place in a client area `width` by `height` pixels at
// `pixelsPerInch`: the buttons in a row at the top, those of an opened log in
// a row under them, the time plot across the window below them, taking what
// is left, and under it the histogram beside the statistics, which take the
// room their text needs (`statistics`): no column is cut and no part of their
// pane stays empty. A text taller than the room left scrolls.
using Places = std::array<form1::Rect, kControlCount>;
constexpr Places Layout(int width, int height, int pixelsPerInch, TextRoom statistics = {}) {
    const auto s = [pixelsPerInch](int design) { return form1::Scaled(design, pixelsPerInch); };
    const int margin = s(8), row = s(23), gap = s(8);
    const int leastPlotWidth = s(200), leastPlotHeight = s(120);
    if (statistics.width <= 0) statistics.width = s(410);
    if (statistics.height <= 0) statistics.height = s(170);
    Places places{};
    places[IndexOf("SpanBox")] = {margin, margin, s(120), row};
    places[IndexOf("SaveCsv")] = {margin + s(128), margin, s(100), row};
    places[IndexOf("CopyStatistics")] = {margin + s(236), margin, s(70), row};
    places[IndexOf("ClearRecord")] = {margin + s(314), margin, s(70), row};
    const int labelLeft = margin + s(392);
    places[IndexOf("RecordStart")] = {labelLeft, margin + s(4), width - margin - labelLeft, s(17)};
    const int logRow = margin + row + s(4);
    places[IndexOf("OpenLog")] = {margin, logRow, s(80), row};
    places[IndexOf("PortBox")] = {margin + s(88), logRow, s(220), row};
    places[IndexOf("BackToLive")] = {margin + s(316), logRow, s(90), row};
    places[IndexOf("CancelOpen")] = {margin + s(414), logRow, s(70), row};
    const int noteLeft = margin + s(492);
    places[IndexOf("LogNote")] = {noteLeft, logRow + s(4), width - margin - noteLeft, s(17)};
    const int top = logRow + row + gap;
    const int bottom = height - margin;
    const int inner = width - 2 * margin;
    const int statisticsWidth = std::min(statistics.width, inner - gap - leastPlotWidth);
    const int lowerHeight = std::min(statistics.height, bottom - top - gap - leastPlotHeight);
    const int plotHeight = bottom - top - gap - lowerHeight;
    places[IndexOf("Plot")] = {margin, top, inner, plotHeight};
    const int lowerTop = top + plotHeight + gap;
    places[IndexOf("Histogram")] = {margin, lowerTop, inner - gap - statisticsWidth, lowerHeight};
    places[IndexOf("Statistics")] = {width - margin - statisticsWidth, lowerTop, statisticsWidth,
                                     lowerHeight};
    return places;
}

}  // namespace history
