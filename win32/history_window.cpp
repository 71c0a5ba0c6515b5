#include "history_window.h"

#include <commctrl.h>
#include <commdlg.h>

#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include "history_design.h"
#include "history_gdi.h"
#include "win32_text.h"
#include "window_helpers.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

using win32_text::Narrow;
using win32_text::Widen;
using namespace win32_window;

// A task posted to the window thread: the next slice of a save or of a
// histogram, the statistics, a log's load and its progress. The statistics
// come in a task of their own after a reading: a multi-line edit lays its
// text out again on every change, which takes Wine about 10 ms, and the
// reading's own work and drawing then stay apart from it.
constexpr UINT kRunPostedMessage = WM_APP + 3;

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;

// A file dialog's filter: each type's name with its patterns, then the
// patterns, each ending in a null, the whole in one more.
template <std::size_t N>
std::wstring Filter(const history::FileType (&types)[N]) {
    std::wstring filter;
    for (const history::FileType& type : types) {
        std::string patterns;
        for (const char* pattern : type.patterns) {
            if (pattern != nullptr)
                patterns += (patterns.empty() ? "" : ";") + std::string(pattern);
        }
        filter += Widen(std::string(type.name) + " (" + patterns + ")");
        filter += L'\0';
        filter += Widen(patterns);
        filter += L'\0';
    }
    return filter;
}

int IdOf(history::Control control) {
    return history_ids::kFirstId + static_cast<int>(history::IndexOf(control));
}

// The statistics' edit, with a vertical scroll bar only while its room is
// shorter than its text: Wine draws an edit's scroll bar again at every
// change of its text, even when nothing about the bar changed, which took
// most of the 6 to 40 ms a statistics update took.
DWORD StatisticsStyle(bool scrolls) {
    return WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL |
           WS_TABSTOP | WS_GROUP | (scrolls ? WS_VSCROLL : 0);
}

int ScrollBarWidth(UINT dpi) {
    using MetricsForDpiFunction = int(WINAPI*)(int, UINT);
    static const auto metricsForDpi =
        User32Function<MetricsForDpiFunction>("GetSystemMetricsForDpi");
    return metricsForDpi != nullptr ? metricsForDpi(SM_CXVSCROLL, dpi)
                                    : GetSystemMetrics(SM_CXVSCROLL);
}

}  // namespace

HistoryWindow::HistoryWindow(HINSTANCE instance) : instance_(instance) {}

HistoryWindow::~HistoryWindow() {
    // The legend destroys the colours' images it holds as it goes.
    if (window_ != nullptr) DestroyWindow(window_);
    if (font_ != nullptr) DeleteObject(font_);
    if (fixedFont_ != nullptr) DeleteObject(fixedFont_);
}

void HistoryWindow::Open() {
    if (window_ == nullptr) Create();
    behaviour_.Open();
}

bool HistoryWindow::TranslateDialogKeys(MSG& message) {
    if (window_ == nullptr || !IsWindowVisible(window_)) return false;
    if (IsShortcut(message, window_, WPARAM(history::kOpenShortcut.letter))) {
        Command(IdOf(history::Control::OpenLog), BN_CLICKED);
        return true;
    }
    return IsDialogMessageW(window_, &message);
}

HWND HistoryWindow::ControlWindow(history::Control control) const {
    return GetDlgItem(window_, IdOf(control));
}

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
    drawingClass.style = CS_DBLCLKS;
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
                // The plot takes the keys that zoom, pan and select.
                if (design.control == history::Control::Plot) style |= WS_TABSTOP | WS_GROUP;
                break;
            case history::Kind::Text:
                className = L"EDIT";
                style = StatisticsStyle(false);
                exStyle = WS_EX_CLIENTEDGE;
                break;
            case history::Kind::Legend:
                // One column, the item's check box and colour before its name.
                className = WC_LISTVIEWW;
                style |= LVS_REPORT | LVS_NOCOLUMNHEADER | LVS_SINGLESEL | LVS_SHOWSELALWAYS |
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
        if (design.kind == history::Kind::Legend) {
            SendMessageW(control, LVM_SETEXTENDEDLISTVIEWSTYLE,
                         LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT,
                         LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
            LVCOLUMNW column{};
            column.mask = LVCF_WIDTH;
            column.cx = 100;
            SendMessageW(control, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
        }
    }
    const HWND spans = ControlWindow(history::Control::SpanBox);
    for (const char* item : history::kSpanItems) {
        SendMessageW(spans, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Widen(item).c_str()));
    }
    SendMessageW(spans, CB_SETCURSEL, static_cast<WPARAM>(history::kSpanAtStart), 0);
    for (const history::Control control : history::kDisabledAtStart) {
        EnableWindow(ControlWindow(control), FALSE);
    }
    posted_ = std::make_unique<form1::TaskQueue>(
        [window = window_] { PostMessageW(window, kRunPostedMessage, 0, 0); });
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
    font_ = MakeFont(DialogFace(dpi_).c_str(), pixels);
    fixedFont_ = MakeFont(L"Courier New", pixels, false, FIXED_PITCH | FF_MODERN);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const HWND control = GetDlgItem(window_, history_ids::kFirstId + static_cast<int>(i));
        const HFONT font = history::kControls[i].kind == history::Kind::Text ? fixedFont_ : font_;
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The series' colours as small squares, the legend's images.
    const int side = Scaled(12);
    const HIMAGELIST swatches = ImageList_Create(side, side, ILC_COLOR24, history::kTraceInks, 0);
    const HDC screen = GetDC(window_);
    for (std::size_t i = 0; i < static_cast<std::size_t>(history::kTraceInks); ++i) {
        const HBITMAP bitmap = CreateCompatibleBitmap(screen, side, side);
        const HDC dc = CreateCompatibleDC(screen);
        const HGDIOBJ previous = SelectObject(dc, bitmap);
        const RECT square{0, 0, side, side};
        const HBRUSH brush = CreateSolidBrush(ToColorRef(history::SeriesColour(i)));
        FillRect(dc, &square, brush);
        DeleteObject(brush);
        SelectObject(dc, previous);
        DeleteDC(dc);
        ImageList_Add(swatches, bitmap, nullptr);
        DeleteObject(bitmap);
    }
    ReleaseDC(window_, screen);
    // The list draws with the new ones before the old go; it holds the ones
    // it has, and destroys them as it goes.
    SendMessageW(ControlWindow(history::Control::Legend), LVM_SETIMAGELIST, LVSIL_SMALL,
                 reinterpret_cast<LPARAM>(swatches));
    if (swatches_ != nullptr) ImageList_Destroy(swatches_);
    swatches_ = swatches;
    MeasureStatisticsRoom();
    Place();
}

void HistoryWindow::MeasureStatisticsRoom() {
    const HWND statistics = ControlWindow(history::Control::Statistics);
    // The edit's frame and margins, read from the edit at a size of its
    // own; its scroll bar, when it has one, apart.
    SetWindowPos(statistics, nullptr, 0, 0, Scaled(400), Scaled(200),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT outer{}, client{};
    GetWindowRect(statistics, &outer);
    GetClientRect(statistics, &client);
    const DWORD margins = static_cast<DWORD>(SendMessageW(statistics, EM_GETMARGINS, 0, 0));
    const HDC dc = GetDC(statistics);
    const HGDIOBJ previous = SelectObject(dc, fixedFont_);
    TEXTMETRICW line{};
    GetTextMetricsW(dc, &line);
    const std::wstring widest(static_cast<std::size_t>(history::kStatisticsColumns), L'0');
    SIZE text{};
    GetTextExtentPoint32W(dc, widest.c_str(), static_cast<int>(widest.size()), &text);
    SelectObject(dc, previous);
    ReleaseDC(statistics, dc);
    scrollBarWidth_ = ScrollBarWidth(dpi_);
    const int frame =
        outer.right - outer.left - client.right - (statisticsScroll_ ? scrollBarWidth_ : 0);
    statisticsRoom_ =
        history::StatisticsRoom({static_cast<int>(text.cx), static_cast<int>(line.tmHeight),
                                 frame + LOWORD(margins) + HIWORD(margins),
                                 static_cast<int>(outer.bottom - outer.top - client.bottom)},
                                static_cast<int>(dpi_));
}

void HistoryWindow::Place() {
    RECT client{};
    GetClientRect(window_, &client);
    history::TextRoom room = statisticsRoom_;
    history::Places places =
        history::Layout(client.right, client.bottom, static_cast<int>(dpi_), room);
    // Shorter than their text, the statistics scroll, their bar beside the
    // columns.
    const bool scrolls =
        places[history::IndexOf(history::Control::Statistics)].height < room.height;
    if (scrolls) {
        room.width += scrollBarWidth_;
        places = history::Layout(client.right, client.bottom, static_cast<int>(dpi_), room);
    }
    MakeStatistics(scrolls);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const form1::Rect& place = places[i];
        int height = place.height;
        // The drop-down list's room below the box.
        if (history::kControls[i].kind == history::Kind::Choice) height += Scaled(100);
        SetWindowPos(GetDlgItem(window_, history_ids::kFirstId + static_cast<int>(i)), nullptr,
                     place.left, place.top, place.width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The legend's one column across it.
    const HWND legend = ControlWindow(history::Control::Legend);
    RECT inside{};
    GetClientRect(legend, &inside);
    SendMessageW(legend, LVM_SETCOLUMNWIDTH, 0, MAKELPARAM(inside.right, 0));
    behaviour_.LegendRoomChanged();
    Redraw();
}

void HistoryWindow::MakeStatistics(bool scrolls) {
    if (scrolls == statisticsScroll_) return;
    // An edit takes no scroll bar after it is made: a new one in its place,
    // with its text, selection, focus and place in the keyboard order.
    const HWND old = ControlWindow(history::Control::Statistics);
    const std::wstring text = WindowText(old);
    DWORD start = 0, end = 0;
    SendMessageW(old, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    const bool focused = GetFocus() == old;
    const HWND before = GetWindow(old, GW_HWNDPREV);
    DestroyWindow(old);
    const HWND made = CreateWindowExW(
        WS_EX_CLIENTEDGE, L"EDIT", text.c_str(), StatisticsStyle(scrolls), 0, 0, 0, 0, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(history::Control::Statistics))),
        instance_, nullptr);
    SetWindowPos(made, before != nullptr ? before : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(fixedFont_), FALSE);
    SendMessageW(made, EM_SETSEL, start, end);
    if (focused) SetFocus(made);
    statisticsScroll_ = scrolls;
}

void HistoryWindow::Paint(HWND drawing) {
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(drawing, &paint);
    RECT client{};
    GetClientRect(drawing, &client);
    const bool plot = GetDlgCtrlID(drawing) == IdOf(history::Control::Plot);
    const HDC buffer = buffers_[plot ? 0 : 1].At(dc, client);
    const HGDIOBJ previousFont = SelectObject(buffer, font_);
    const history::TextMetrics metrics = history_gdi::MetricsOf(buffer);
    const form1::Rect area{0, 0, client.right, client.bottom};
    history_gdi::PaintPicture(
        buffer, client,
        plot ? behaviour_.PlotPicture(area, metrics) : behaviour_.HistogramPicture(area, metrics));
    // Where the keys go, as the system marks a focused control.
    if (GetFocus() == drawing) DrawFocusRect(buffer, &client);
    BitBlt(dc, 0, 0, client.right, client.bottom, buffer, 0, 0, SRCCOPY);
    SelectObject(buffer, previousFont);
    EndPaint(drawing, &paint);
}

LRESULT CALLBACK HistoryWindow::DrawingProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
    auto* self = reinterpret_cast<HistoryWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_ERASEBKGND) return 1;  // the back buffer covers it all
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    bool handled = true;
    LRESULT result = 0;
    self->Guarded([&] {
        if (message == WM_PAINT) {
            self->Paint(window);
        } else {
            handled = GetDlgCtrlID(window) == IdOf(history::Control::Plot) &&
                      self->PlotInput(window, message, wParam, lParam, result);
        }
    });
    return handled ? result : DefWindowProcW(window, message, wParam, lParam);
}

bool HistoryWindow::PlotInput(HWND plot, UINT message, WPARAM wParam, LPARAM lParam,
                              LRESULT& result) {
    using history::PlotKey;
    const int x = static_cast<short>(LOWORD(lParam));
    switch (message) {
        case WM_GETDLGCODE: {
            // Arrows, Home, End and the zoom keys are the plot's; so is Esc,
            // which would otherwise close nothing.
            result = DLGC_WANTARROWS | DLGC_WANTCHARS;
            const auto* key = reinterpret_cast<const MSG*>(lParam);
            if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_ESCAPE) {
                result |= DLGC_WANTMESSAGE;
            }
            return true;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(plot, nullptr, FALSE);
            return false;
        case WM_LBUTTONDOWN:
            SetFocus(plot);
            SetCapture(plot);
            behaviour_.PlotPress(x, (wParam & MK_SHIFT) != 0);
            return true;
        case WM_MOUSEMOVE:
            if (wParam & MK_LBUTTON) behaviour_.PlotDrag(x);
            return true;
        case WM_LBUTTONUP:
            if (GetCapture() == plot) ReleaseCapture();
            behaviour_.PlotRelease(x);
            return true;
        case WM_LBUTTONDBLCLK:
            behaviour_.PlotDoubleClick();
            return true;
        case WM_MOUSEWHEEL: {
            // In screen coordinates.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            ScreenToClient(plot, &at);
            behaviour_.PlotWheel(at.x, history::WheelNotches(GET_WHEEL_DELTA_WPARAM(wParam)));
            return true;
        }
        case WM_CHAR:
        case WM_KEYDOWN: {
            using Input = history::PlotInput;
            using Code = std::pair<WPARAM, Input>;
            // +, = and - by character, the others by key.
            static constexpr Code kCharacters[] = {
                {L'+', Input::Plus}, {L'=', Input::Equals}, {L'-', Input::Minus}};
            static constexpr Code kKeys[] = {{VK_LEFT, Input::Left},
                                             {VK_RIGHT, Input::Right},
                                             {VK_HOME, Input::Home},
                                             {VK_END, Input::End},
                                             {VK_ESCAPE, Input::Escape}};
            const std::span<const Code> codes = message == WM_CHAR
                                                    ? std::span<const Code>(kCharacters)
                                                    : std::span<const Code>(kKeys);
            for (const auto& [code, input] : codes) {
                if (wParam == code) {
                    behaviour_.PlotKeyPress(history::PlotKeyOf(input, GetKeyState(VK_SHIFT) < 0));
                    return true;
                }
            }
            // Every character is the plot's; a key it does not know is not.
            return message == WM_CHAR;
        }
        default:
            return false;
    }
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
    LRESULT result = 0;
    self->Guarded([&] { result = self->Dispatch(message, wParam, lParam); });
    return result;
}

void HistoryWindow::Guarded(const std::function<void()>& handler) {
    // No exception may unwind through the system's code that called us.
    form1::RunGuarded(handler, [this](const std::string& text) { ShowException(text); });
}

void HistoryWindow::ShowException(const std::string& text) {
    MessageBoxW(window_, Widen(text).c_str(), L"ykt7410-reader", MB_OK | MB_ICONERROR);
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
            if (reinterpret_cast<HWND>(lParam) == ControlWindow(history::Control::Statistics)) {
                SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
                return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
            }
            break;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_NOTIFY: {
            const auto& notice = *reinterpret_cast<const NMHDR*>(lParam);
            if (notice.idFrom == static_cast<UINT_PTR>(IdOf(history::Control::Legend))) {
                LegendNotice(notice);
                return 0;
            }
            break;
        }
        case WM_MOUSEWHEEL: {
            // A wheel turned over the plot while another control has the
            // focus reaches this window: the plot's all the same.
            POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            const HWND plot = ControlWindow(history::Control::Plot);
            RECT place{};
            GetWindowRect(plot, &place);
            if (PtInRect(&place, at)) {
                LRESULT result = 0;
                PlotInput(plot, message, wParam, lParam, result);
                return 0;
            }
            break;
        }
        case kRunPostedMessage:
            if (std::function<void()> task = posted_->Take()) task();
            return 0;
        case WM_NCDESTROY:
            // Nothing of a load's or of the follow's reaches a window that
            // has gone, nor a handle the system may give another window.
            behaviour_.Stop();
            gone_ = true;
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void HistoryWindow::Command(int id, int code) {
    const int index = id - history_ids::kFirstId;
    if (index < 0 || index >= static_cast<int>(history::kControlCount)) return;
    const history::Control control = history::kControls[index].control;
    const auto show = [this](const std::string& text) { ShowException(text); };
    if (code == BN_CLICKED) {
        history::RaiseClick(behaviour_, control, show);
    } else if (code == CBN_SELCHANGE) {
        const auto chosen = SendMessageW(ControlWindow(control), CB_GETCURSEL, 0, 0);
        history::RaiseChoice(behaviour_, control, static_cast<int>(chosen), show);
    }
}

void HistoryWindow::LegendNotice(const NMHDR& notice) {
    if (notice.code != LVN_ITEMCHANGED || settingLegend_) return;
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(notice);
    if (!(change.uChanged & LVIF_STATE) || change.iItem < 0) return;
    const auto show = [this](const std::string& text) { ShowException(text); };
    const UINT checks = change.uNewState & LVIS_STATEIMAGEMASK;
    // A check box's image changes from none as the item is made: no toggle.
    if (checks != (change.uOldState & LVIS_STATEIMAGEMASK) &&
        (change.uOldState & LVIS_STATEIMAGEMASK) != 0) {
        history::RaiseToggle(behaviour_, history::Control::Legend, change.iItem,
                             checks == INDEXTOSTATEIMAGEMASK(2), show);
    }
    if ((change.uNewState & LVIS_SELECTED) && !(change.uOldState & LVIS_SELECTED)) {
        history::RaiseChoice(behaviour_, history::Control::Legend, change.iItem, show);
    }
}

// What the behaviour asks of the window.

bool HistoryWindow::Shown() const { return window_ != nullptr && IsWindowVisible(window_); }

void HistoryWindow::Show() {
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
}

void HistoryWindow::SetRecordStartText(const std::string& text) {
    SetWindowTextW(ControlWindow(history::Control::RecordStart), Widen(text).c_str());
}

void HistoryWindow::SetLegend(const std::vector<history::LegendItem>& items) {
    const HWND legend = ControlWindow(history::Control::Legend);
    settingLegend_ = true;
    // Items changed in place where there are as many: this may run inside
    // the list's own notification about one of them.
    const int count = static_cast<int>(SendMessageW(legend, LVM_GETITEMCOUNT, 0, 0));
    if (count != static_cast<int>(items.size())) {
        SendMessageW(legend, LVM_DELETEALLITEMS, 0, 0);
        for (std::size_t i = 0; i < items.size(); ++i) {
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = const_cast<wchar_t*>(L"");
            SendMessageW(legend, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::wstring name = Widen(items[i].name);
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_STATE;
        item.iItem = static_cast<int>(i);
        item.pszText = name.data();
        item.iImage = static_cast<int>(i % history::kTraceInks);
        item.state = INDEXTOSTATEIMAGEMASK(items[i].shown ? 2 : 1) |
                     (items[i].chosen ? LVIS_SELECTED | LVIS_FOCUSED : 0);
        item.stateMask = LVIS_STATEIMAGEMASK | LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(legend, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    settingLegend_ = false;
}

history::ItemRoom HistoryWindow::LegendItemRoom() const {
    // The list's one column less the check box, the colour and their margins.
    const HWND legend = ControlWindow(history::Control::Legend);
    RECT client{};
    GetClientRect(legend, &client);
    const int room = client.right - GetSystemMetrics(SM_CXSMICON) - Scaled(12) - Scaled(16);
    const HFONT font = font_;
    return {room, [legend, font](const std::string& text) {
                const std::wstring wide = Widen(text);
                const HDC dc = GetDC(legend);
                const HGDIOBJ previous = SelectObject(dc, font);
                SIZE size{};
                GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
                SelectObject(dc, previous);
                ReleaseDC(legend, dc);
                return static_cast<int>(size.cx);
            }};
}

bool HistoryWindow::StatisticsSelected() const {
    DWORD start = 0, end = 0;
    SendMessageW(ControlWindow(history::Control::Statistics), EM_GETSEL,
                 reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return start != end;
}

// The table's rows are in the text.
void HistoryWindow::ShowStatistics(const history::StatisticsTable&,
                                   const history::TextChange& change) {
    history_gdi::ReplaceChangedText(ControlWindow(history::Control::Statistics), change);
}

void HistoryWindow::Redraw() {
    InvalidateRect(ControlWindow(history::Control::Plot), nullptr, FALSE);
    InvalidateRect(ControlWindow(history::Control::Histogram), nullptr, FALSE);
}

void HistoryWindow::SetSaveEnabled(bool enabled) {
    EnableWindow(ControlWindow(history::Control::SaveCsv), enabled);
}

std::string HistoryWindow::ChooseSaveFile(const std::string& folder, const std::string& name) {
    wchar_t path[MAX_PATH] = L"";
    const std::wstring offered = Widen(name), initialFolder = Widen(folder);
    offered.copy(path, MAX_PATH - 1);
    OPENFILENAMEW dialog{};
    if (!initialFolder.empty()) dialog.lpstrInitialDir = initialFolder.c_str();
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    const std::wstring filter = Filter(history::kSaveTypes);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = path;
    dialog.nMaxFile = MAX_PATH;
    dialog.lpstrDefExt = L"csv";
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    return GetSaveFileNameW(&dialog) ? Narrow(path) : std::string();
}

// Nothing here waits for a save's end.
void HistoryWindow::SaveEnded(bool, const std::string&) {}

void HistoryWindow::Copy(const std::string& text) {
    const std::wstring wide = history_gdi::WithCrLf(text);
    // Another program may hold the clipboard for a moment (one that reads
    // it as it changes does): a few tries, a few milliseconds apart.
    for (int tries = 1; !OpenClipboard(window_); ++tries) {
        if (tries == 20) return;
        Sleep(5);
    }
    EmptyClipboard();
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    if (const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        std::memcpy(GlobalLock(memory), wide.c_str(), bytes);
        GlobalUnlock(memory);
        if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    }
    CloseClipboard();
}

std::vector<std::string> HistoryWindow::ChooseOpenFiles() {
    // Room for a folder and a few thousand names: several files of a
    // folder, a month of daily logs, open as one.
    std::vector<wchar_t> chosen(1 << 16, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    const std::wstring filter = Filter(history::kOpenTypes);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = static_cast<DWORD>(chosen.size());
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_ALLOWMULTISELECT |
                   OFN_EXPLORER;
    std::vector<std::string> paths;
    if (!GetOpenFileNameW(&dialog)) return paths;
    for (const std::wstring& path : win32_window::ChosenFiles(chosen.data())) {
        paths.push_back(Narrow(path));
    }
    return paths;
}

void HistoryWindow::Post(std::function<void()> task) {
    // Dropped with the window. Only the window thread posts here once it
    // has gone: the other threads' links are cut first.
    if (gone_) return;
    // A log named on the command line may come before the window is shown.
    if (window_ == nullptr) Create();
    posted_->Post(std::move(task));
}

void HistoryWindow::SetLogNoteText(const std::string& text) {
    SetWindowTextW(ControlWindow(history::Control::LogNote), Widen(text).c_str());
}

void HistoryWindow::SetSpanChoice(int index) {
    SendMessageW(ControlWindow(history::Control::SpanBox), CB_SETCURSEL, static_cast<WPARAM>(index),
                 0);
}

void HistoryWindow::SetControlEnabled(history::Control control, bool enabled) {
    EnableWindow(ControlWindow(control), enabled);
}
