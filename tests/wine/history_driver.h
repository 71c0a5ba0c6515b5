// What the programs driving the Windows program's History window share: its
// controls by their design name, and its font's metrics as the program
// measures text, to compute the model's pictures at the window's size.
#pragma once

#include <windows.h>

#include <string>

#include "history_design.h"
#include "history_model.h"
#include "history_window.h"
#include "window_driver.h"

namespace window_driver {

inline HWND HistoryControl(HWND history, const char* name) {
    return GetDlgItem(history, history_ids::kFirstId + history::IndexOf(name));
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
