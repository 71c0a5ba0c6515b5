// The History window's behaviour, written once without a toolkit: the
// record with its port and the span in view, the csv save a slice at a time
// and what it says when the file could not be written, the statistics text
// and the stretch of it that changed, the pictures the drawings show and the
// order they are drawn in. A face (the Qt window on Linux, the Win32 window
// on Windows) creates the controls, routes their events to the handlers and
// carries out what HistoryFace asks; its file dialog, its own loop and its
// drawing stay with it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "form1.h"
#include "form1_design.h"
#include "history_export.h"
#include "history_log.h"
#include "history_model.h"
#include "history_record.h"
#include "history_view.h"
#include "worker.h"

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

// What the History window's behaviour asks of its window. Texts are UTF-8.
class HistoryFace {
  public:
    virtual ~HistoryFace() = default;

    // Whether the window is on the screen: a hidden one is not kept up to
    // date, only brought up to date when it opens.
    virtual bool Shown() const = 0;
    // Shows the window, or brings it forward.
    virtual void Show() = 0;

    // RecordStart.
    virtual void SetRecordStartText(const std::string& text) = 0;

    // Statistics. The text is out of date: the face calls
    // HistoryBehaviour::UpdateStatistics, at once or from its own loop.
    virtual void StatisticsDue() = 0;
    // Whether the user has part of the text selected.
    virtual bool StatisticsSelected() const = 0;
    // The text shown becomes change.before + change.inserted + change.after;
    // the stretch between is all that differs from the text shown so far.
    virtual void ShowStatistics(const TextChange& change) = 0;

    // Plot and Histogram: drawn again from their pictures.
    virtual void Redraw() = 0;

    // SaveCsv.
    virtual void SetSaveEnabled(bool enabled) = 0;
    // The file dialog: the file to save into, or empty when the user cancels.
    virtual std::string ChooseSaveFile() = 0;
    // Calls HistoryBehaviour::WriteSlice from the face's own loop, after the
    // events waiting there.
    virtual void ScheduleSaveSlice() = 0;
    // A save has ended: `ok` false when the file could not be written.
    virtual void SaveEnded(bool ok, const std::string& path) = 0;

    // CopyStatistics: `text` to the clipboard.
    virtual void Copy(const std::string& text) = 0;

    // ---- Opening a log ----
    // The file dialog: the log to open, or empty when the user cancels.
    virtual std::string ChooseOpenFile() = 0;
    // The window thread: the load's progress and its end are posted there.
    virtual WindowThread& Thread() = 0;
    // LogNote: the load's progress, what it skipped, or why it refused.
    virtual void SetLogNoteText(const std::string& text) = 0;
    // PortBox: `items` in order with item `chosen` shown, -1 for none. A
    // change event this raises changes nothing.
    virtual void SetPortItems(const std::vector<std::string>& items, int chosen) = 0;
    // SpanBox: item `index` shown. A change event this raises changes nothing.
    virtual void SetSpanChoice(int index) = 0;
    // Whether the control named `name` may be used (OpenLog, PortBox,
    // BackToLive, CancelOpen, ClearRecord).
    virtual void SetControlEnabled(std::string_view name, bool enabled) = 0;
    // ---- End of opening a log.
    // ---- The time view ----
    // Calls HistoryBehaviour::HistogramSlice from the face's own loop, after
    // the events waiting there.
    virtual void ScheduleHistogramSlice() = 0;
};

class HistoryBehaviour {
  public:
    explicit HistoryBehaviour(HistoryFace& face);
    ~HistoryBehaviour();
    HistoryBehaviour(const HistoryBehaviour&) = delete;
    HistoryBehaviour& operator=(const HistoryBehaviour&) = delete;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times; shown at once
    // when the window is.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText, WallClock::time_point wall = WallClock::now(),
             SteadyClock::time_point steady = SteadyClock::now());
    // The board's port as the user knows it, for the saved csv's port field.
    void SetPort(std::string port) { port_ = std::move(port); }

    // Shows the window, brought up to date when it was hidden.
    void Open();
    // The window's texts and drawings brought up to date with the record.
    void Refresh();

    // Handlers. SpanChange takes SpanBox's chosen item, in kSpanItems'
    // order; an index outside them changes nothing.
    void SpanChange(int index);
    // Asks where to save and starts writing there, unless a save runs.
    void SaveClick();
    void CopyClick();
    void ClearClick();

    // The next slice of the save, as the face scheduled it; nothing once the
    // save has ended.
    void WriteSlice();
    // The statistics, as the face was asked for them.
    void UpdateStatistics();

    // What the drawings show, for `area` in the face's font: the time axis in
    // the local zone of the latest entry.
    Picture PlotPicture(const form1::Rect& area, const TextMetrics& metrics) const;
    Picture HistogramPicture(const form1::Rect& area, const TextMetrics& metrics) const;

    // The live record, which the main window's readings go on filling.
    const History& Record() const { return history_; }
    // Whether a csv is being written, a slice at a time.
    bool Saving() const { return save_ != nullptr; }

    // ---- Opening a log ----
    // Handlers: OpenLog asks for a file and opens it; PortBox's chosen item
    // in the order of the opened log's ports (an index outside them changes
    // nothing); BackToLive; CancelOpen.
    void OpenClick();
    void PortChange(int index);
    void BackToLiveClick();
    void CancelOpenClick();
    // Opens the log at `path` (UTF-8), as OpenLog does once its file is
    // chosen and as the program does with a file named on its command line:
    // read on a thread of its own, never the board's worker, its progress
    // and its end posted to the window thread. A load under way is cancelled.
    void OpenLog(const std::string& path);

    // The record shown: the opened log's chosen port, or the live record.
    const History& Shown() const;
    // Whether the opened log is shown, not the live record.
    bool ShowingLog() const { return showingLog_; }
    // The log last opened, while it is kept; null before.
    const LoadedLog* OpenedLog() const { return opened_.get(); }
    // Whether a log is being read.
    bool Loading() const { return load_ != nullptr; }
    // ---- End of opening a log.
    // ---- The time view: zoom, pan and select on the plot ----
    // The pointer's x is in the plot drawing's pixels, read against the frame
    // of the plot as last drawn. The wheel zooms around the pointer, `notches`
    // above zero in; a drag pans, or with `select` (Shift) selects; a double
    // click goes back to the chosen span, as Esc does.
    void PlotWheel(int x, double notches);
    void PlotPress(int x, bool select);
    void PlotDrag(int x);
    void PlotRelease(int x);
    void PlotDoubleClick();
    void PlotKeyPress(PlotKey key);
    // The next slice of the histogram of a stretch, as the face scheduled it.
    void HistogramSlice();
    const TimeView& View() const { return view_; }
    // What the statistics, the histogram and a save cover now.
    Stretch CurrentStretch() const { return view_.StretchOf(ShownHistory()); }
    // Whether the histogram shows the current stretch (it may follow a
    // moment after the plot).
    bool HistogramCurrent() const;

  private:
    void EndSave(bool ok, const std::string& problem = {});

    // ---- Opening a log ----
    struct Load;  // shared with the load's thread
    void LoadProgress(const std::shared_ptr<Load>& load, int percent);
    void LoadEnded(const std::shared_ptr<Load>& load, const std::shared_ptr<LoadedLog>& log);
    void ShowPort(std::size_t index);
    History& ShownHistory();
    std::string RecordText() const;
    // ---- End of opening a log.

    // ---- The time view ----
    // The record the window shows, which the view is over.
    const History& ShownHistory() const { return Shown(); }
    // The histogram aimed at the current stretch, a first slice counted.
    void FollowStretch();
    void ViewChanged();
    TimeView view_;
    StretchCounts counts_;
    bool histogramDue_ = false;
    // Where the plot's frame was drawn, to read the pointer against.
    mutable form1::Rect plotFrame_;

    HistoryFace& face_;
    History history_;
    std::string port_;
    std::unique_ptr<SaveInSlices> save_;
    std::string savePath_;
    // The statistics as the face shows them.
    std::string statistics_;

    // ---- Opening a log ----
    std::shared_ptr<Load> load_;         // the load under way
    std::shared_ptr<LoadedLog> opened_;  // shared with a save of its lines
    std::size_t shownPort_ = 0;
    bool showingLog_ = false;
    // ---- End of opening a log.
};

// Every reading and failed reading of the main window reaches `history`,
// with the port the board answered on as the user knows it.
void RecordReadingsOf(Form1Behaviour& main, HistoryBehaviour& history);

}  // namespace history
