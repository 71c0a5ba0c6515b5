// The History window on the Win32 API: the record of the run as a time plot
// of °C, a histogram of codes and their statistics, with csv export. What it
// shows is computed in form/ (history_model.h); this face only places the
// controls of history_design.h and draws the model's pictures with GDI,
// through a back buffer so that nothing flickers.
#pragma once

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "history_export.h"
#include "history_model.h"
#include "history_record.h"

namespace history_ids {

// The History window's class, and its drawings' class.
inline constexpr wchar_t kWindowClass[] = L"THistory";
inline constexpr wchar_t kDrawingClass[] = L"THistoryDrawing";
// A control's identifier is its place in history::kControls from here.
inline constexpr int kFirstId = 100;
// The main window's menu item (context and system menu) that opens it; a
// system menu command keeps its low four bits clear.
inline constexpr UINT kOpenCommand = 0x0010;

}  // namespace history_ids

class HistoryWindow {
  public:
    explicit HistoryWindow(HINSTANCE instance);
    ~HistoryWindow();
    HistoryWindow(const HistoryWindow&) = delete;
    HistoryWindow& operator=(const HistoryWindow&) = delete;

    // What Form1Behaviour hears: a reading with its voltage texts, or a
    // failed reading (null), stamped with the clocks' times now.
    void Add(const Reading* reading, const std::string& referenceText,
             const std::string& supplyText,
             history::WallClock::time_point wall = history::WallClock::now(),
             history::SteadyClock::time_point steady = history::SteadyClock::now());
    // The board's port as the user knows it, for the saved csv's port field.
    void SetPort(std::string port) { port_ = std::move(port); }

    // Shows the window, made at the first call, or brings it forward. Closing
    // it only hides it: its size, place and record stay for the run.
    void Open();

    // Tab and the arrow keys between its controls; true when dealt with.
    bool TranslateDialogKeys(MSG& message);

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DrawingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);

    void Create();
    void ApplyDpi();
    void Place();
    void Refresh();
    void RefreshStatistics();
    void Paint(HWND drawing);
    HWND Control(const char* name) const;
    int Scaled(int design) const;

    void SaveClick();
    void WriteSlice();
    void EndSave(bool ok);
    void CopyClick();

    HINSTANCE instance_;
    HWND window_ = nullptr;
    UINT dpi_ = 96;
    bool statisticsDue_ = false;
    HFONT font_ = nullptr;
    HFONT fixedFont_ = nullptr;
    history::History history_;
    std::unique_ptr<history::CsvSave> export_;
    std::string port_;
    std::wstring exportPath_;
};
