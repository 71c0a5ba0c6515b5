// What the programs driving the Windows program's History window share: its
// controls by their design name, its legend's items as the program shows
// them, its font's metrics as the program measures text, and the model's
// pictures and statistics of a record as the window computes them at its
// size.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_model.h"
#include "history_view.h"
#include "history_window.h"
#include "window_driver.h"

namespace window_driver {

inline HWND HistoryControl(HWND history, const char* name) {
    return GetDlgItem(history, history_ids::kFirstId + history::IndexOf(name));
}

// The text of item `index` of a list view of another process: the item is
// read into memory of that process, which the list writes into.
inline std::wstring ListItemText(HWND list, int index) {
    DWORD id = 0;
    GetWindowThreadProcessId(list, &id);
    const HANDLE process =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (process == nullptr) return L"";
    constexpr int kLength = 512;
    const SIZE_T bytes = sizeof(LVITEMW) + kLength * sizeof(wchar_t);
    auto* remote = static_cast<char*>(
        VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    std::wstring text;
    if (remote != nullptr) {
        LVITEMW item{};
        item.iSubItem = 0;
        item.cchTextMax = kLength;
        item.pszText = reinterpret_cast<wchar_t*>(remote + sizeof(LVITEMW));
        WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
        const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index),
                                         reinterpret_cast<LPARAM>(remote));
        std::vector<wchar_t> read(kLength);
        if (ReadProcessMemory(process, remote + sizeof(LVITEMW), read.data(),
                              kLength * sizeof(wchar_t), nullptr)) {
            text.assign(read.data(), static_cast<std::size_t>(std::max<LRESULT>(0, length)));
        }
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

// Ticks or clears item `index`'s check box as a click on it does, through
// memory of the list's process.
inline void SetListItemChecked(HWND list, int index, bool on) {
    DWORD id = 0;
    GetWindowThreadProcessId(list, &id);
    const HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, id);
    if (process == nullptr) return;
    void* remote =
        VirtualAllocEx(process, nullptr, sizeof(LVITEMW), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote != nullptr) {
        LVITEMW item{};
        item.stateMask = LVIS_STATEIMAGEMASK;
        item.state = INDEXTOSTATEIMAGEMASK(on ? 2 : 1);
        WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(remote));
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
}

inline int ListItemCount(HWND list) {
    return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
}

// Whether item `index`'s check box is ticked.
inline bool ListItemChecked(HWND list, int index) {
    const auto state = static_cast<UINT>(
        SendMessageW(list, LVM_GETITEMSTATE, static_cast<WPARAM>(index), LVIS_STATEIMAGEMASK));
    return state == INDEXTOSTATEIMAGEMASK(2);
}

// The plot of the whole of `record`, one board, as the window draws it.
inline history::Picture WholePlot(const history::History& record, const form1::Rect& area,
                                  const history::TextMetrics& metrics, int offsetMinutes) {
    history::RecordView view(history::Span::Whole);
    view.AddSeries(record, "");
    return history::TimePlot({{&record}}, view.View(), std::nullopt, area, metrics, offsetMinutes);
}

// The histogram of the whole of `record`.
inline history::Picture WholeHistogram(const history::History& record, const form1::Rect& area,
                                       const history::TextMetrics& metrics) {
    std::array<std::uint32_t, history::kCodes> counts{};
    record.Entries().ForEach(record.Entries().Begin(), record.Entries().End(),
                             [&](const history::Entry& entry) {
                                 if (!entry.IsGap()) ++counts[entry.Code()];
                             });
    return history::CodeHistogram(counts, area, metrics);
}

// The statistics of the stretch `view` shows or has selected, as the window
// words them.
inline std::string ModelStatistics(const history::RecordView& view,
                                   const char* gaps = history::kFailedReadings) {
    std::vector<history::StatisticsSeries> series;
    for (const std::size_t i : view.ShownSeries()) {
        const auto [begin, end] = view.EntriesOf(i);
        series.push_back(
            {history::LegendText(view.SeriesAt(i)), view.SeriesAt(i).history, begin, end});
    }
    return history::StatisticsText(history::StatisticsOf(series, view.CurrentStretch(), gaps));
}

// A text as an edit control holds it, its lines ending in CR LF.
inline std::wstring AsEditText(const std::string& text) {
    std::wstring edit;
    for (const wchar_t c : Wide(text)) {
        if (c == L'\n') edit += L'\r';
        edit += c;
    }
    return edit;
}

// The History window's font at `dpi`, measuring as the program does.
class DesignFont {
  public:
    explicit DesignFont(int dpi = 96)
        : font_(form1::Scaled(history::kWindow.fontHeight, dpi), false) {}
    history::TextMetrics Metrics() const {
        TEXTMETRICW line{};
        GetTextMetricsW(font_.Dc(), &line);
        return {[dc = font_.Dc()](const std::string& text) {
                    const std::wstring wide = Wide(text);
                    SIZE size{};
                    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
                    return static_cast<int>(size.cx);
                },
                static_cast<int>(line.tmHeight)};
    }

  private:
    DialogFont font_;
};

}  // namespace window_driver
