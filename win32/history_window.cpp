#include "history_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "history_design.h"
#include "win32_text.h"
#include "window_helpers.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

using win32_text::Narrow;
using win32_text::Widen;
using namespace win32_window;

// Posted to itself: the next slice of a csv being saved.
constexpr UINT kExportSliceMessage = WM_APP + 1;
// The statistics text, set in a message of its own after a reading: a
// multi-line edit lays its text out again on every change, which takes Wine
// about 10 ms, and the reading's own work and drawing then stay apart from
// it. Readings that come before it is handled share one update.
constexpr UINT kStatisticsMessage = WM_APP + 2;
// Entries written per message: a few milliseconds' work.

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

int IdOf(const char* name) { return history_ids::kFirstId + history::IndexOf(name); }

// The system's message font face, as the main window uses it.
std::wstring DialogFace() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) &&
        metrics.lfMessageFont.lfFaceName[0] != L'\0') {
        return metrics.lfMessageFont.lfFaceName;
    }
    return L"MS Shell Dlg 2";
}

HFONT MakeFont(const wchar_t* face, int pixels, BYTE pitch) {
    LOGFONTW font{};
    font.lfHeight = -pixels;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfPitchAndFamily = pitch;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

// Lines end in CR LF in an edit control.
std::wstring WithCrLf(const std::string& text) {
    std::wstring wide;
    for (wchar_t c : Widen(text)) {
        if (c == L'\n') wide += L'\r';
        wide += c;
    }
    return wide;
}

void DrawPicture(HDC dc, const history::Picture& picture) {
    HPEN pens[static_cast<int>(history::Ink::Text) + 1];
    for (int ink = 0; ink < static_cast<int>(std::size(pens)); ++ink) {
        pens[ink] = CreatePen(PS_SOLID, 1, ToColorRef(history::ColourOf(history::Ink(ink))));
    }
    const HGDIOBJ previousPen = SelectObject(dc, pens[0]);
    const auto drawLines = [&](bool grid) {
        for (const history::Line& line : picture.lines) {
            if ((line.ink == history::Ink::Grid) != grid) continue;
            SelectObject(dc, pens[static_cast<int>(line.ink)]);
            MoveToEx(dc, line.x0, line.y0, nullptr);
            LineTo(dc, line.x1, line.y1);
            // LineTo stops short of its end: the model's lines include it.
            SetPixel(dc, line.x1, line.y1, ToColorRef(history::ColourOf(line.ink)));
        }
    };
    drawLines(true);
    for (const history::Box& box : picture.boxes) {
        const HBRUSH brush = CreateSolidBrush(ToColorRef(history::ColourOf(box.ink)));
        const RECT rect{box.place.left, box.place.top, box.place.Right(), box.place.Bottom()};
        FillRect(dc, &rect, brush);
        DeleteObject(brush);
    }
    drawLines(false);
    SelectObject(dc, previousPen);
    for (const HPEN pen : pens) DeleteObject(pen);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(history::ColourOf(history::Ink::Text)));
    for (const history::Text& text : picture.texts) {
        const std::wstring wide = Widen(text.text);
        TextOutW(dc, text.place.left, text.place.top, wide.c_str(), static_cast<int>(wide.size()));
    }
}

}  // namespace

HistoryWindow::HistoryWindow(HINSTANCE instance) : instance_(instance) {
    history_.SetSpan(history::kSpanAtStart);
}

HistoryWindow::~HistoryWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
    if (fixedFont_ != nullptr) DeleteObject(fixedFont_);
}

void HistoryWindow::Add(const Reading* reading, const std::string& referenceText,
                        const std::string& supplyText, history::WallClock::time_point wall,
                        history::SteadyClock::time_point steady) {
    history_.Add(reading, referenceText, supplyText, wall, steady);
    if (window_ != nullptr && IsWindowVisible(window_)) Refresh();
}

void HistoryWindow::Open() {
    if (window_ == nullptr) Create();
    if (!IsWindowVisible(window_)) Refresh();
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

bool HistoryWindow::TranslateDialogKeys(MSG& message) {
    return window_ != nullptr && IsWindowVisible(window_) && IsDialogMessageW(window_, &message);
}

HWND HistoryWindow::Control(const char* name) const { return GetDlgItem(window_, IdOf(name)); }

int HistoryWindow::Scaled(int design) const {
    return form1::Scaled(design, static_cast<int>(dpi_));
}

void HistoryWindow::Create() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &HistoryWindow::WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = history_ids::kWindowClass;
    RegisterClassExW(&windowClass);
    WNDCLASSEXW drawingClass{};
    drawingClass.cbSize = sizeof drawingClass;
    drawingClass.lpfnWndProc = &HistoryWindow::DrawingProc;
    drawingClass.hInstance = instance_;
    drawingClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    drawingClass.lpszClassName = history_ids::kDrawingClass;
    RegisterClassExW(&drawingClass);

    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, history_ids::kWindowClass,
                              Widen(history::kWindow.caption).c_str(), kWindowStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, history::kWindow.width, history::kWindow.height,
                              nullptr, nullptr, instance_, this);
    if (window_ == nullptr) throw std::runtime_error("The History window could not be created.");
    dpi_ = DpiOf(window_);

    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const history::ControlDesign& design = history::kControls[i];
        const wchar_t* className = L"STATIC";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD exStyle = 0;
        switch (design.kind) {
            case history::Kind::Choice:
                className = L"COMBOBOX";
                style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP;
                break;
            case history::Kind::Button:
                className = L"BUTTON";
                style |= BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP;
                break;
            case history::Kind::Label:
                style |= SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS;
                break;
            case history::Kind::Drawing:
                className = history_ids::kDrawingClass;
                break;
            case history::Kind::Text:
                className = L"EDIT";
                style |= ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL |
                         WS_TABSTOP | WS_GROUP;
                exStyle = WS_EX_CLIENTEDGE;
                break;
        }
        const HWND control = CreateWindowExW(
            exStyle, className, Widen(design.text).c_str(), style, 0, 0, 0, 0, window_,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(history_ids::kFirstId + i)), instance_,
            nullptr);
        if (design.kind == history::Kind::Drawing) {
            SetWindowLongPtrW(control, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
    }
    const HWND spans = Control("SpanBox");
    for (const char* item : history::kSpanItems) {
        SendMessageW(spans, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }
    SendMessageW(spans, CB_SETCURSEL, static_cast<WPARAM>(history::kSpanAtStart), 0);
    ApplyDpi();
    RECT frame{0, 0, Scaled(history::kWindow.width), Scaled(history::kWindow.height)};
    AdjustForDpi(frame, kWindowStyle, 0, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HistoryWindow::ApplyDpi() {
    if (font_ != nullptr) DeleteObject(font_);
    if (fixedFont_ != nullptr) DeleteObject(fixedFont_);
    const int pixels = Scaled(history::kWindow.fontHeight);
    font_ = MakeFont(DialogFace().c_str(), pixels, DEFAULT_PITCH);
    fixedFont_ = MakeFont(L"Courier New", pixels, FIXED_PITCH | FF_MODERN);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const HWND control = GetDlgItem(window_, history_ids::kFirstId + static_cast<int>(i));
        const HFONT font = history::kControls[i].kind == history::Kind::Text ? fixedFont_ : font_;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    Place();
}

void HistoryWindow::Place() {
    RECT client{};
    GetClientRect(window_, &client);
    const history::Places places =
        history::Layout(client.right, client.bottom, static_cast<int>(dpi_));
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const form1::Rect& place = places[i];
        int height = place.height;
        // The drop-down list's room below the box.
        if (history::kControls[i].kind == history::Kind::Choice) height += Scaled(100);
        SetWindowPos(GetDlgItem(window_, history_ids::kFirstId + static_cast<int>(i)), nullptr,
                     place.left, place.top, place.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    InvalidateRect(Control("Plot"), nullptr, FALSE);
    InvalidateRect(Control("Histogram"), nullptr, FALSE);
}

void HistoryWindow::Refresh() {
    if (window_ == nullptr) return;
    SetWindowTextW(Control("RecordStart"), Widen(history::RecordStartText(history_)).c_str());
    if (!statisticsDue_ && PostMessageW(window_, kStatisticsMessage, 0, 0)) statisticsDue_ = true;
    InvalidateRect(Control("Plot"), nullptr, FALSE);
    InvalidateRect(Control("Histogram"), nullptr, FALSE);
}

void HistoryWindow::RefreshStatistics() {
    statisticsDue_ = false;
    const HWND statistics = Control("Statistics");
    const std::wstring text = WithCrLf(history::StatisticsText(history_));
    DWORD start = 0, end = 0;
    SendMessageW(statistics, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    // A selection the user is making stays until it is let go.
    if (start != end) return;
    const std::wstring shown = WindowText(statistics);
    if (text == shown) return;
    // Only the text from the first change to the last is replaced, so that
    // the edit lays out just those lines again; the caret stays where it was.
    const auto same = static_cast<std::size_t>(
        std::mismatch(shown.begin(), shown.end(), text.begin(), text.end()).first - shown.begin());
    const auto sameEnd = static_cast<std::size_t>(
        std::mismatch(shown.rbegin(), shown.rend() - same, text.rbegin(), text.rend() - same)
            .first -
        shown.rbegin());
    const std::wstring changed = text.substr(same, text.size() - same - sameEnd);
    SendMessageW(statistics, EM_SETSEL, same, shown.size() - sameEnd);
    SendMessageW(statistics, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(changed.c_str()));
    SendMessageW(statistics, EM_SETSEL, start, start);
}

void HistoryWindow::Paint(HWND drawing) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(drawing, &paint);
    RECT client{};
    GetClientRect(drawing, &client);
    // Drawn whole into a bitmap, then copied at once: nothing flickers.
    const HDC buffer = CreateCompatibleDC(dc);
    const HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max<LONG>(1, client.right),
                                                  std::max<LONG>(1, client.bottom));
    const HGDIOBJ previousBitmap = SelectObject(buffer, bitmap);
    const HGDIOBJ previousFont = SelectObject(buffer, font_);
    const HBRUSH background = CreateSolidBrush(ToColorRef(history::kBackground));
    FillRect(buffer, &client, background);
    DeleteObject(background);
    TEXTMETRICW textMetrics{};
    GetTextMetricsW(buffer, &textMetrics);
    const history::TextMetrics metrics{
        [buffer](const std::string& text) {
            const std::wstring wide = Widen(text);
            SIZE size{};
            GetTextExtentPoint32W(buffer, wide.c_str(), static_cast<int>(wide.size()), &size);
            return static_cast<int>(size.cx);
        },
        static_cast<int>(textMetrics.tmHeight)};
    const form1::Rect area{0, 0, client.right, client.bottom};
    if (GetDlgCtrlID(drawing) == IdOf("Plot")) {
        const history::Record& record = history_.Entries();
        const int offset =
            record.Size() == 0
                ? 0
                : history::ToLocalTime(record[record.End() - 1].wallMilliseconds).offsetMinutes;
        DrawPicture(buffer, history::TimePlot(history_, area, metrics, offset));
    } else {
        DrawPicture(buffer, history::CodeHistogram(history_, area, metrics));
    }
    BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, previousFont);
    SelectObject(buffer, previousBitmap);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    EndPaint(drawing, &paint);
}

LRESULT CALLBACK HistoryWindow::DrawingProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = reinterpret_cast<HistoryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    try {
        if (message == WM_ERASEBKGND) return 1;  // the back buffer covers it all
        if (message == WM_PAINT && self != nullptr) {
            self->Paint(window);
            return 0;
        }
    } catch (...) {
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK HistoryWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<HistoryWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<HistoryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No exception may unwind through the system's code that called us.
    try {
        return self->Dispatch(message, wParam, lParam);
    } catch (const std::exception& e) {
        MessageBoxW(window, Widen(e.what()).c_str(), L"ykt7410-reader", MB_OK | MB_ICONERROR);
        return 0;
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT HistoryWindow::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Hidden, not gone: its place, size and record stay for the run.
            ShowWindow(window_, SW_HIDE);
            return 0;
        case WM_SIZE:
            Place();
            return 0;
        case WM_GETMINMAXINFO: {
            RECT frame{0, 0, Scaled(history::kWindow.minWidth), Scaled(history::kWindow.minHeight)};
            AdjustForDpi(frame, kWindowStyle, 0, dpi_);
            auto& info = *reinterpret_cast<MINMAXINFO*>(lParam);
            info.ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
            return 0;
        }
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            MoveToSuggested(window_, lParam);
            ApplyDpi();
            return 0;
        }
        case WM_CTLCOLORSTATIC:
            // The read-only statistics on white, as text to be read.
            if (reinterpret_cast<HWND>(lParam) == Control("Statistics")) {
                SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case kExportSliceMessage:
            if (export_) WriteSlice();
            return 0;
        case kStatisticsMessage:
            RefreshStatistics();
            return 0;
        case WM_NCDESTROY:
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void HistoryWindow::Command(int id, int code) {
    if (id == IdOf("SpanBox") && code == CBN_SELCHANGE) {
        const auto index = SendMessageW(Control("SpanBox"), CB_GETCURSEL, 0, 0);
        if (index >= 0 && index < static_cast<LRESULT>(std::size(history::kSpans))) {
            history_.SetSpan(history::kSpans[index]);
            Refresh();
        }
    } else if (code == BN_CLICKED && id == IdOf("SaveCsv")) {
        SaveClick();
    } else if (code == BN_CLICKED && id == IdOf("CopyStatistics")) {
        CopyClick();
    } else if (code == BN_CLICKED && id == IdOf("ClearRecord")) {
        history_.Clear();
        Refresh();
    }
}

void HistoryWindow::SaveClick() {
    if (export_) return;
    wchar_t path[MAX_PATH] = L"history.csv";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = L"CSV (*.csv)\0*.csv\0All files\0*.*\0";
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return;
    exportPath_ = path;
    std::FILE* file = _wfopen(path, L"wb");
    if (file == nullptr) {
        EndSave(false);
        return;
    }
    export_ = std::make_unique<history::CsvSave>(history_, file, port_);
    EnableWindow(Control("SaveCsv"), FALSE);
    WriteSlice();
}

void HistoryWindow::WriteSlice() {
    if (export_->WriteSlice()) {
        PostMessageW(window_, kExportSliceMessage, 0, 0);
    } else {
        EndSave(export_->Finish());
    }
}

void HistoryWindow::EndSave(bool ok) {
    export_.reset();
    EnableWindow(Control("SaveCsv"), TRUE);
    if (!ok) {
        SetWindowTextW(Control("RecordStart"), (L"Could not write " + exportPath_ + L".").c_str());
    }
}

void HistoryWindow::CopyClick() {
    const std::wstring text = WithCrLf(history::StatisticsText(history_));
    if (!OpenClipboard(window_)) return;
    EmptyClipboard();
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(memory), text.c_str(), bytes);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}
