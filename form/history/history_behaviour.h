// The History window's behaviour, written once without a toolkit, composed
// of its parts (history_live.h, history_opened_logs.h,
// history_navigation.h): the record shown (the live record, or an opened
// log's ports) with its legend, the statistics table and the stretch of its
// text that changed, the pictures the drawings show and the order they are
// drawn in. A face (the Qt window on Linux, the Win32 window on Windows)
// creates the controls, routes their events to the handlers and carries
// out what HistoryFace asks; its file dialog, its own loop and its drawing
// stay with it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "face.h"
#include "form1.h"
#include "form1_design.h"
#include "history_live.h"
#include "history_log.h"
#include "history_model.h"
#include "history_navigation.h"
#include "history_opened_logs.h"
#include "history_record.h"
#include "history_view.h"

namespace history {

// What makes one text of another: the same `before` and `after` in both,
// and between them `removed` in the old text, `inserted` in the new one.
// Views into the two texts.
struct TextChange {
    std::string_view before, removed, inserted, after;
};

// The shortest stretch in which `shown` and `text` differ, at whole UTF-8
// characters, so that a face may count it in its own units. Equal texts give
// an empty stretch at their end.
TextChange ChangedStretch(std::string_view shown, std::string_view text);

// The name offered for a save of the readings stamped from
// `firstMilliseconds` to `lastMilliseconds` since 1970, of the log named
// `logName` ("history" for the live record): the log's name without its
// type, and the stretch's local times as a file name may hold them,
// "night_2026-12-15_120000-123000.csv", the second date only where it
// differs, and to the millisecond where the stretch lasts less than a
// minute. An empty stretch (`lastMilliseconds` before the first) names
// no times.
std::string SaveName(const std::string& logName, std::int64_t firstMilliseconds,
                     std::int64_t lastMilliseconds);

// What a face draws a Picture with.
class Painter {
  public:
    virtual ~Painter() = default;
    virtual void PaintLine(const Line& line) = 0;
    virtual void PaintBox(const Box& box) = 0;
    virtual void PaintText(const Text& text) = 0;
};

// Draws `picture` in its order: the grid lines, the boxes over them, the
// other lines over the boxes, the texts on top.
void Draw(const Picture& picture, Painter& painter);

// An item of the legend: a series of the record shown.
struct LegendItem {
    // Its port (LegendText: after its file's name where several files are
    // open), shortened in its middle to the room LegendItemRoom gives.
    std::string name;
    form1::Colour colour;  // its trace's, as RGB (SeriesColour)
    bool shown;            // its check box: ticked while its trace is drawn
    bool chosen;           // the one the histogram shows; one item is
    friend bool operator==(const LegendItem&, const LegendItem&) = default;
};

// What the History window's behaviour asks of its window: what its parts
// ask, and the rest. Texts are UTF-8. Its one way to run something later is
// WindowThread::Post: a task run on the window's own loop, after the events
// waiting there, and dropped with the window; the behaviour keeps what is
// due itself, one task for each, however often it is asked for.
//
// The legend and the statistics are the record shown's, a series each:
// the legend lists them all, and the statistics table has a row for each
// series shown. A face tells the behaviour of the legend's events through
// kToggleRoutes (a check box ticked or cleared: LegendToggle) and
// kChoiceRoutes (an item clicked: LegendClick), each with the item's index.
class HistoryFace : public SaveFace, public LogFace, public WindowThread {
  public:
    // Whether the window is on the screen: a hidden one is not kept up to
    // date, only brought up to date when it opens.
    virtual bool Shown() const = 0;
    // Shows the window, or brings it forward.
    virtual void Show() = 0;

    // Plot and Histogram: drawn again from their pictures.
    virtual void Redraw() = 0;

    // Legend: `items` in order, a series each, replacing those shown. Called
    // only when an item changed; the events this raises change nothing.
    virtual void SetLegend(const std::vector<LegendItem>& items) = 0;
    // The room Legend gives an item's name, beside its check box and colour.
    virtual ItemRoom LegendItemRoom() const = 0;

    // Statistics: whether the user has part of the text selected.
    virtual bool StatisticsSelected() const = 0;
    // The statistics of the stretch in view or selected, whenever their
    // text changed and the user has none of it selected: `table`, a row per
    // series shown in the legend's order (each with its place in the legend,
    // for its colour; its header's titles and its cells' texts, column by
    // column, and the numbers they were made from; its head and foot are
    // what a table does not say), and the same as one fixed-pitch text
    // (StatisticsText), for a face that shows them as text: that text
    // becomes text.before + text.inserted + text.after, the stretch between
    // all that differs from the text shown so far. A face shows one or the
    // other.
    virtual void ShowStatistics(const StatisticsTable& table, const TextChange& text) = 0;

    // The file dialogs: the file to save into, offered `name` in `folder`
    // (the face's own folder when empty), and the logs to open, one file or
    // several opened as one; empty when the user cancels.
    virtual std::string ChooseSaveFile(const std::string& folder, const std::string& name) = 0;
    virtual std::vector<std::string> ChooseOpenFiles() = 0;
    // SpanBox: item `index` shown. A change event this raises changes nothing.
    virtual void SetSpanChoice(int index) = 0;

    // CopyStatistics: `text` (the table as TabSeparated) to the clipboard.
    virtual void Copy(const std::string& text) = 0;
};

// The window's behaviour, composed of its parts: the live record and its
// save, the opened logs, the navigation over the plot; it routes the
// window's events to them over the record shown, and keeps the legend and
// the statistics text as the face shows them.
class HistoryBehaviour : private PlotFace {
  public:
    explicit HistoryBehaviour(HistoryFace& face);
    HistoryBehaviour(const HistoryBehaviour&) = delete;
    HistoryBehaviour& operator=(const HistoryBehaviour&) = delete;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times; shown at once
    // when the window is.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall = WallClock::now(),
             SteadyClock::time_point steady = SteadyClock::now());
    // The board's port as the user knows it, for the saved csv's port field
    // and the live record's legend.
    void SetPort(std::string port);
    // The main window's limits, drawn and counted over every record shown,
    // the live one and an opened log's.
    void SetLimits(const Limits& limits);
    const Limits& CurrentLimits() const { return limits_; }

    // Shows the window, brought up to date when it was hidden.
    void Open();
    // The room the legend gives its items changed (the window was resized
    // or scaled): their names fitted to it again.
    void LegendRoomChanged() { UpdateLegend(); }
    // The window's texts and drawings brought up to date with the record.
    void Refresh();
    // From here on no thread posts to the window (OpenedLogs::Stop): for a
    // face whose window goes before the behaviour does (a Win32 window, at
    // WM_NCDESTROY); the behaviour's end stops them too.
    void Stop() { logs_.Stop(); }

    // Handlers. SpanChange takes SpanBox's chosen item, in kSpanItems'
    // order; an index outside them changes nothing.
    void SpanChange(int index);
    // Asks where to save and starts writing there, unless a save runs.
    void SaveClick();
    void CopyClick();
    void ClearClick();
    // OpenLog asks for files and opens them; BackToLive, ShowLog (back to
    // the log opened, which stays while the live record is shown);
    // CancelOpen.
    void OpenClick();
    void BackToLiveClick() { logs_.BackToLive(); }
    void ShowLogClick() { logs_.ShowLog(); }
    void CancelOpenClick() { logs_.Cancel(); }
    // Legend: item `index`'s check box ticked (`shown`) or cleared: its
    // series drawn, in the values' axis and the statistics, or not; and
    // item `index` clicked: the histogram shows its series. An index outside
    // the items changes nothing.
    void LegendToggle(int index, bool shown);
    void LegendClick(int index);
    // Opens the logs at `paths` (UTF-8; files and folders) as one, as
    // OpenLog does once its files are chosen and as the program does with
    // those named on its command line.
    void OpenLog(std::vector<std::string> paths) { logs_.Open(std::move(paths)); }
    void OpenLog(const std::string& path) { logs_.Open({path}); }
    // The plot's mouse and keys (PlotNavigation); a double click goes back to
    // the chosen span, as Esc does.
    void PlotWheel(int x, double notches) { plot_.Wheel(ShownView(), x, notches); }
    void PlotPress(int x, bool select) { plot_.Press(ShownView(), x, select); }
    void PlotDrag(int x) { plot_.Drag(ShownView(), x); }
    void PlotRelease(int x) { plot_.Release(ShownView(), x); }
    void PlotDoubleClick() { PlotKeyPress(PlotKey::BackToSpan); }
    void PlotKeyPress(PlotKey key) { plot_.Key(ShownView(), key); }

    // What the behaviour posts to the window's loop: the next slice of the
    // save (nothing once it has ended), the statistics, the next slice of
    // the histogram of a stretch.
    void WriteSlice() { live_.WriteSlice(); }
    void UpdateStatistics();
    void HistogramSlice() { plot_.HistogramSlice(ShownView()); }

    // What the drawings show, for `area` in the face's font.
    Picture PlotPicture(const form1::Rect& area, const TextMetrics& metrics) const {
        return plot_.PlotPicture(View(), area, metrics, limits_);
    }
    Picture HistogramPicture(const form1::Rect& area, const TextMetrics& metrics) const {
        return plot_.HistogramPicture(View(), area, metrics);
    }

    // The live record, which the main window's readings go on filling.
    const History& Record() const { return live_.Record(); }
    // Whether a csv is being written, a slice at a time.
    bool Saving() const { return live_.Saving(); }
    // The record shown, with its series, span, zoom, selection and counts:
    // the opened log's ports, or the live record.
    const RecordView& View() const;
    // Whether the opened log is shown, not the live record.
    bool ShowingLog() const { return logs_.Showing(); }
    // The log last opened, while it is kept; null before.
    const LoadedLog* OpenedLog() const { return logs_.Log(); }
    // Whether a log is being read.
    bool Loading() const { return logs_.Loading(); }
    // What the statistics, the histogram and a save cover now.
    Stretch CurrentStretch() const { return View().CurrentStretch(); }
    // Whether the histogram shows the chosen series' current stretch (it may
    // follow a moment after the plot).
    bool HistogramCurrent() const { return View().CountsCurrent(); }

  private:
    // PlotFace: what the navigation asks.
    void Redraw() override { face_.Redraw(); }
    void StatisticsDue() override;

    RecordView& ShownView();
    void ShownChanged();
    // The legend sent to the face where an item of it changed.
    void UpdateLegend();
    std::string RecordText() const;
    StatisticsTable Statistics() const;

    HistoryFace& face_;
    LiveRecord live_;
    PlotNavigation plot_;
    Limits limits_;
    // The legend and the statistics as the face shows them, and whether an
    // update of the statistics is posted: readings that come before it runs
    // share one update.
    std::vector<LegendItem> legend_;
    std::string statistics_;
    bool statisticsDue_ = false;
    // Last: its load's thread posts nothing once it has gone.
    OpenedLogs logs_;
};

// Which handler answers a control: a button's click, the item chosen in a
// list (its index passed on), or an item's check box ticked or cleared (its
// index and whether it is ticked). Both faces route their controls by these.
using ClickHandler = void (HistoryBehaviour::*)();
using ChoiceHandler = void (HistoryBehaviour::*)(int index);
using ToggleHandler = void (HistoryBehaviour::*)(int index, bool on);
struct ClickRoute {
    Control control;
    ClickHandler handler;
};
struct ChoiceRoute {
    Control control;
    ChoiceHandler handler;
};
struct ToggleRoute {
    Control control;
    ToggleHandler handler;
};
inline constexpr ClickRoute kClickRoutes[] = {
    {Control::SaveCsv, &HistoryBehaviour::SaveClick},
    {Control::CopyStatistics, &HistoryBehaviour::CopyClick},
    {Control::ClearRecord, &HistoryBehaviour::ClearClick},
    {Control::OpenLog, &HistoryBehaviour::OpenClick},
    {Control::BackToLive, &HistoryBehaviour::BackToLiveClick},
    {Control::ShowLog, &HistoryBehaviour::ShowLogClick},
    {Control::CancelOpen, &HistoryBehaviour::CancelOpenClick},
};
inline constexpr ChoiceRoute kChoiceRoutes[] = {
    {Control::SpanBox, &HistoryBehaviour::SpanChange},
    {Control::Legend, &HistoryBehaviour::LegendClick},
};
inline constexpr ToggleRoute kToggleRoutes[] = {
    {Control::Legend, &HistoryBehaviour::LegendToggle},
};

// Runs the handler of a click on `control`, of item `index` chosen in it,
// or of item `index`'s check box ticked (`on`) or cleared, under the
// handlers' guard (form1::RunGuarded: an exception is shown, and goes no
// further); false when no handler answers it.
bool RaiseClick(HistoryBehaviour& behaviour, Control control, const form1::ExceptionShower& show);
bool RaiseChoice(HistoryBehaviour& behaviour, Control control, int index,
                 const form1::ExceptionShower& show);
bool RaiseToggle(HistoryBehaviour& behaviour, Control control, int index, bool on,
                 const form1::ExceptionShower& show);

// Every reading and failed reading of the main window reaches `history`,
// with the port the board answered on as the user knows it.
void RecordReadingsOf(Form1Behaviour& main, HistoryBehaviour& history);

}  // namespace history
