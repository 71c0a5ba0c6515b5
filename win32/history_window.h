// The History window on the Win32 API: the record of the run as a time plot
// of °C, a histogram of codes and their statistics, with csv export. What it
// does is HistoryBehaviour's (form/history/history_behaviour.h); this face places
// the controls of history_design.h, routes their notifications there,
// carries out what HistoryFace asks and draws the model's pictures with GDI,
// through a back buffer so that nothing flickers.
#pragma once

#include <windows.h>
// After windows.h, which it builds on: the legend's list view.
#include <commctrl.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "face.h"
#include "history_behaviour.h"
#include "history_design.h"
#include "history_gdi.h"
#include "history_record.h"

namespace history_ids {

// The History window's class, and its drawings' class.
inline constexpr wchar_t kWindowClass[] = L"THistory";
inline constexpr wchar_t kDrawingClass[] = L"THistoryDrawing";
// A control's identifier is its place in history::kControls from here.
inline constexpr int kFirstId = 100;

}  // namespace history_ids

class HistoryWindow final : private history::HistoryFace {
  public:
    explicit HistoryWindow(HINSTANCE instance);
    ~HistoryWindow() override;
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times now.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText,
             history::WallClock::time_point wall = history::WallClock::now(),
             history::SteadyClock::time_point steady = history::SteadyClock::now()) {
        behaviour_.Add(reading, referenceText, supplyText, wall, steady);
    }

    // Shows the window, made at the first call, or brings it forward. Closing
    // it only hides it: its size, place and record stay for the run.
    void Open();

    history::HistoryBehaviour& Behaviour() { return behaviour_; }

    // Tab and the arrow keys between its controls; true when dealt with.
    bool TranslateDialogKeys(MSG& message);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DrawingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The plot's mouse, wheel and keys, turned into the behaviour's calls;
    // true when dealt with.
    bool PlotInput(HWND plot, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The room the statistics text takes in the fixed-pitch font.
    void MeasureStatisticsRoom();
    // The statistics' edit with a vertical scroll bar or without one.
    void MakeStatistics(bool scrolls);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    // A control's event, to its handler (history::kClickRoutes,
    // kChoiceRoutes) under the guard.
    void Command(int id, int code);
    // The legend's notifications: a check box ticked or cleared, an item
    // chosen (history::kToggleRoutes, kChoiceRoutes).
    void LegendNotice(const NMHDR& notice);
    // Runs `handler` under the handlers' guard, its exception shown.
    void Guarded(const std::function<void()>& handler);
    void ShowException(const std::string& text);

    void Create();
    void ApplyDpi();
    void Place();
    void Paint(HWND drawing);
    HWND ControlWindow(history::Control control) const;
    int Scaled(int design) const;

    // HistoryFace: what the behaviour asks of the window.
    bool Shown() const override;
    void Show() override;
    void SetRecordStartText(const std::string& text) override;
    void SetLegend(const std::vector<history::LegendItem>& items) override;
    history::ItemRoom LegendItemRoom() const override;
    bool StatisticsSelected() const override;
    void ShowStatistics(const history::StatisticsTable& table,
                        const history::TextChange& text) override;
    void Redraw() override;
    void SetSaveEnabled(bool enabled) override;
    std::string ChooseSaveFile(const std::string& folder, const std::string& name) override;
    void SaveEnded(bool ok, const std::string& path) override;
    void Copy(const std::string& text) override;
    std::vector<std::string> ChooseOpenFiles() override;
    void SetLogNoteText(const std::string& text) override;
    void SetSpanChoice(int index) override;
    void SetControlEnabled(history::Control control, bool enabled) override;
    void Post(std::function<void()> task) override;
    // The tasks posted to this window, one a message; made with the window,
    // and gone after the behaviour. The behaviour's threads post nothing
    // once the window has gone (HistoryBehaviour::Stop at WM_NCDESTROY).
    std::unique_ptr<form1::TaskQueue> posted_;
    bool gone_ = false;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    history::TextRoom statisticsRoom_;
    bool statisticsScroll_ = false;
    int scrollBarWidth_ = 0;
    HFONT font_ = nullptr;
    HFONT fixedFont_ = nullptr;
    // The legend's colours, one small image each, made for the resolution;
    // the legend destroys them with itself.
    HIMAGELIST swatches_ = nullptr;
    // The legend is being set: its notifications are the behaviour's own.
    bool settingLegend_ = false;
    // The plot's and the histogram's back buffers.
    history_gdi::BackBuffer buffers_[2];
    history::HistoryBehaviour behaviour_{*this};
};
