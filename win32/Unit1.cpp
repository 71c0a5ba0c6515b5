#include "Unit1.h"

#include <commctrl.h>
#include <windowsx.h>

#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "balloon_notifier.h"
#include "control_ids.h"
#include "evkora232.h"
#include "form1_design.h"
#include "history_window.h"
#include "limits_dialog.h"
#include "logo.h"
#include "win32_text.h"
#include "window_helpers.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

namespace ids = form1_ids;

constexpr wchar_t kProgramName[] = L"ykt7410-reader";
constexpr UINT_PTR kTimer1 = 1;
// Posted after the first paint: detection starts only once the window can be
// seen.
constexpr UINT kFormShowMessage = WM_APP + 1;
// Posted by the worker's thread: tasks wait in the window's queue.
constexpr UINT kRunPostedMessage = WM_APP + 2;

// Height of the drop-down list under ComboBoxTimer, room for its seven
// items, in design pixels.
constexpr int kIntervalListHeight = 120;

bool IsFrame(const form1::ControlDesign& design) {
    return design.kind == form1::Kind::GroupBox || design.kind == form1::Kind::BevelBox;
}

// The window class and styles a kind of control is made with. Each control
// that takes the focus starts a group of its own, so the arrow keys do not
// wander between them.
struct WindowKind {
    const wchar_t* className;
    DWORD style;
    DWORD exStyle = 0;
};
WindowKind WindowKindOf(const form1::ControlDesign& design) {
    WindowKind kind{L"STATIC", SS_OWNERDRAW};
    switch (design.kind) {
        case form1::Kind::BevelLine:
        case form1::Kind::BevelBox:
        case form1::Kind::Picture:
            break;
        case form1::Kind::GroupBox:
            kind = {L"BUTTON", BS_GROUPBOX};
            break;
        case form1::Kind::Label:
            kind = {L"STATIC", static_cast<DWORD>(design.align == form1::Align::Centre  ? SS_CENTER
                                                  : design.align == form1::Align::Right ? SS_RIGHT
                                                                                        : SS_LEFT) |
                                   SS_NOPREFIX};
            break;
        case form1::Kind::CheckBox:
            kind = {L"BUTTON", BS_AUTOCHECKBOX};
            break;
        case form1::Kind::ComboBox:
            kind = {L"COMBOBOX", CBS_DROPDOWN | WS_VSCROLL};
            break;
        case form1::Kind::Button:
            kind = {L"BUTTON", BS_PUSHBUTTON};
            break;
        case form1::Kind::Edit:
            kind = {L"EDIT", ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
            break;
    }
    if (design.tabOrder > 0) kind.style |= WS_TABSTOP | WS_GROUP;
    return kind;
}

using win32_text::Narrow;
using win32_text::Widen;
using namespace win32_window;

SIZE TextExtent(HWND control, HFONT font) {
    const std::wstring text = WindowText(control);
    SIZE size{};
    const HDC dc = GetDC(control);
    const HGDIOBJ previous = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size;
}

// Without WS_CLIPCHILDREN: the group boxes draw only their frames, so the
// window's own background must reach under them.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

TForm1::TForm1(HINSTANCE instance, int showCommand, std::shared_ptr<Board> board,
               Form1Behaviour::PortSource ports)
    : instance_(instance),
      showCommand_(showCommand),
      // Only the worker posts here, and only through its link, which is cut
      // when the window goes (WM_NCDESTROY): window_ is set before its first
      // job and cleared after the cut.
      posted_([this] { PostMessageW(window_, kRunPostedMessage, 0, 0); }),
      alarms_(static_cast<AlarmFace&>(*this), static_cast<Notifier&>(*this)),
      behaviour_(*this, std::move(ports), worker_),
      worker_(posted_, std::move(board)) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TForm1::WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = static_cast<HICON>(
        LoadImageW(instance_, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpszClassName = form1_ids::kWindowClass;
    RegisterClassExW(&windowClass);

    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, form1_ids::kWindowClass,
                              Widen(form1::kWindow.caption).c_str(), kWindowStyle,
                              form1::kWindow.left, form1::kWindow.top, form1::kWindow.width,
                              form1::kWindow.height, nullptr, nullptr, instance_, this);
    if (window_ == nullptr) throw std::runtime_error("The main window could not be created.");
    dpi_ = DpiOf(window_);
    CreateControls();
    AddTooltips();
    ApplyDpi();
    RECT frame{0, 0, Scaled(form1::kWindow.width), Scaled(form1::kWindow.height)};
    AdjustForDpi(frame, kWindowStyle, WS_EX_CONTROLPARENT, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);

    // The History window: every reading and failed reading reaches its record.
    history_ = std::make_unique<HistoryWindow>(instance_);
    history::RecordReadingsOf(behaviour_, history_->Behaviour());
    const HMENU systemMenu = GetSystemMenu(window_, FALSE);
    AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
    AppendCommands(systemMenu);
    balloon_ = std::make_unique<BalloonNotifier>(window_, windowClass.hIconSm);
    behaviour_.SetAlarms(&alarms_);
    // The window's limits apply to every record the History window shows.
    alarms_.SetLimitsObserver(
        [this](const Limits& limits) { history_->Behaviour().SetLimits(limits); });
}

std::optional<LimitsEntry> TForm1::AskLimits(const LimitsEntry& entry, const std::string& problem) {
    return limits_dialog::Ask(instance_, window_, entry, problem);
}

void TForm1::ShowAlarm(std::optional<LimitSide> side) {
    alarmLook_ = side;
    for (const int id : {ids::LabelTemperature, ids::LabelTemperatureF})
        InvalidateRect(Control(id), nullptr, TRUE);
}

void TForm1::Sound() { MessageBeep(MB_ICONWARNING); }

void TForm1::Notify(const std::string& summary, const std::string& body) {
    if (balloon_) balloon_->Notify(summary, body);
}

void TForm1::ShowHistory() { history_->Open(); }

void TForm1::SetLimitsAtStart(const Limits& limits) { alarms_.SetLimits(limits, false); }

void TForm1::OpenLogAtStart(std::vector<std::string> paths) {
    behaviour_.OpeningLog();
    history_->Open();
    history_->Behaviour().OpenLog(std::move(paths));
}

TForm1::~TForm1() {
    // The icon leaves the notification area while its window is there.
    balloon_.reset();
    if (window_ != nullptr) DestroyWindow(window_);
    DeleteFonts();
    for (const auto& [colour, brush] : brushes_) DeleteObject(brush);
}

void TForm1::Show() {
    ShowWindow(window_, showCommand_);
    SetFocus(Control(ids::CheckBoxAutoConvert));
    UpdateWindow(window_);
}

int TForm1::RunLoop() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (TranslateDialogKeys(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

bool TForm1::TranslateDialogKeys(MSG& message) {
    if (window_ == nullptr) return false;
    for (const form1::CommandDesign& command : form1::kCommands) {
        if (IsShortcut(message, window_, static_cast<WPARAM>(command.key.letter))) {
            Raise(command.control, form1::Event::Click);
            return true;
        }
    }
    if (history_ && history_->TranslateDialogKeys(message)) return true;
    return IsDialogMessageW(window_, &message);
}

void TForm1::AppendCommands(HMENU menu) {
    for (const form1::CommandDesign& command : form1::kCommands) {
        AppendMenuW(menu, MF_STRING, ids::CommandIdOf(command.control),
                    Widen(std::string(command.menuItem) + "\t" + command.key.text).c_str());
    }
}

void TForm1::CreateControls() {
    for (const form1::ControlDesign& design : form1::kControls) {
        const WindowKind kind = WindowKindOf(design);
        CreateWindowExW(kind.exStyle, kind.className, Widen(design.text).c_str(),
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ids::IdOf(design.control))),
                        instance_, nullptr);
    }
    // Tab visits the controls in the order they lie on top of each other.
    const form1::TabOrder order = form1::KeyboardOrder();
    for (std::size_t i = 1; i < order.count; ++i) {
        SetWindowPos(Control(ids::IdOf(order.controls[i]->control)),
                     Control(ids::IdOf(order.controls[i - 1]->control)), 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
    // The frames lie under the controls they hold: innermost first to the
    // bottom, so the outermost ends lowest.
    for (auto design = std::rbegin(form1::kControls); design != std::rend(form1::kControls);
         ++design) {
        if (IsFrame(*design)) {
            SetWindowPos(Control(ids::IdOf(design->control)), HWND_BOTTOM, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }

    const HWND intervals = Control(ids::ComboBoxTimer);
    for (const form1::Interval& interval : form1::kIntervals) {
        SendMessageW(intervals, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Widen(interval.item).c_str()));
    }
    // The text shows the period in force at start, with no item selected.
    SendMessageW(intervals, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    const HWND edit = IntervalEdit();
    if (edit != nullptr) {
        SetWindowTextW(edit, Widen(form1::kIntervalTextAtStart).c_str());
        // No typed, pasted, cut or deleted text changes the interval; the
        // list still opens and picks, also from the keyboard.
        SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    }
}

HWND TForm1::IntervalEdit() const {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    return GetComboBoxInfo(Control(ids::ComboBoxTimer), &info) ? info.hwndItem : nullptr;
}

void TForm1::AddTooltips() {
    tooltips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    for (const form1::ControlDesign& design : form1::kControls) {
        if (*design.hint == '\0') continue;
        std::wstring hint = Widen(design.hint);
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(Control(ids::IdOf(design.control)));
        tool.lpszText = hint.data();
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

HFONT TForm1::FontFor(int pixels, bool bold) {
    for (const DesignFont& font : fonts_) {
        if (font.pixels == pixels && font.bold == bold) return font.font;
    }
    const HFONT font = MakeFont(DialogFace(dpi_).c_str(), pixels, bold);
    fonts_.push_back({pixels, bold, font});
    return font;
}

void TForm1::DeleteFonts() {
    for (const DesignFont& font : fonts_) DeleteObject(font.font);
    fonts_.clear();
}

HBRUSH TForm1::BrushFor(COLORREF colour) {
    for (const auto& [made, brush] : brushes_) {
        if (made == colour) return brush;
    }
    brushes_.emplace_back(colour, CreateSolidBrush(colour));
    return brushes_.back().second;
}

void TForm1::ApplyDpi() {
    DeleteFonts();
    for (const form1::ControlDesign& design : form1::kControls) {
        SendMessageW(Control(ids::IdOf(design.control)), WM_SETFONT,
                     reinterpret_cast<WPARAM>(FontFor(Scaled(design.fontHeight), design.bold)),
                     FALSE);
    }
    for (const form1::ControlDesign& design : form1::kControls) {
        PlaceControl(ids::IdOf(design.control));
    }
    // The voltage boxes are narrow by design: the text gets the room that
    // the edits' own side margins would take.
    for (int id : {ids::EditVref, ids::EditVsup}) {
        SendMessageW(Control(id), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
    }
    // The edit field of the interval box keeps its designed height.
    const form1::Rect intervals =
        form1::ScaledPlace(form1::PlaceInWindow(ids::DesignOf(ids::ComboBoxTimer)), dpi_);
    SendMessageW(Control(ids::ComboBoxTimer), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                 intervals.height - 6);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm1::PlaceControl(int id) {
    const form1::ControlDesign& design = ids::DesignOf(id);
    const HWND control = Control(id);
    form1::Rect place = form1::ScaledPlaceInWindow(design, static_cast<int>(dpi_));
    if (design.kind == form1::Kind::Label) {
        // Grown to the text in this system's font (form1::FitLabel).
        const form1::LabelFit fit =
            form1::FitLabel(design, static_cast<int>(dpi_), [&](int pixels) {
                const SIZE text = TextExtent(control, FontFor(pixels, design.bold));
                return form1::TextMetrics{text.cx, text.cx, text.cy};
            });
        const HFONT font = FontFor(fit.pixels, design.bold);
        if (reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) != font) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        place = fit.place;
    }
    if (id == ids::ComboBoxTimer) place.height += Scaled(kIntervalListHeight);
    SetWindowPos(control, nullptr, place.left, place.top, place.width, place.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A centred text moves when its label shrinks, which by itself repaints nothing.
    InvalidateRect(control, nullptr, TRUE);
}

void TForm1::DrawItem(const DRAWITEMSTRUCT& item) {
    RECT area = item.rcItem;
    switch (ids::DesignOf(static_cast<int>(item.CtlID)).kind) {
        case form1::Kind::BevelLine:
            FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNSHADOW));
            break;
        case form1::Kind::BevelBox:
            DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT);
            break;
        case form1::Kind::Picture:
            static_assert(kLogoWidth == form1::DesignOf(form1::Control::Image1)->place.width &&
                          kLogoHeight == form1::DesignOf(form1::Control::Image1)->place.height);
            // The logo's own design pixels are of a 96 pixels per inch screen.
            DrawLogo(item.hDC, area, MulDiv(dpi_, 96, form1::kDesignPixelsPerInch),
                     DialogFace(dpi_).c_str());
            break;
        default:
            break;
    }
}

HBRUSH TForm1::ControlColour(HDC dc, HWND control) {
    if (control == IntervalEdit()) {
        // Read-only, the edit asks as a static control would; it keeps the
        // colours of a writable one.
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        return GetSysColorBrush(COLOR_WINDOW);
    }
    const int id = GetDlgCtrlID(control);
    if (id < ids::kFirstId || id >= ids::kFirstId + static_cast<int>(form1::kControlCount)) {
        return GetSysColorBrush(COLOR_BTNFACE);
    }
    const form1::ControlDesign& design = ids::DesignOf(id);
    const bool temperature = id == ids::LabelTemperature || id == ids::LabelTemperatureF;
    SetTextColor(dc, ToColorRef(temperature && alarmLook_ ? form1::AlarmColour(*alarmLook_)
                                                          : design.textColour));
    if (design.background) {
        SetBkColor(dc, ToColorRef(*design.background));
        return BrushFor(ToColorRef(*design.background));
    }
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    return GetSysColorBrush(COLOR_BTNFACE);
}

void TForm1::RunHandler(const std::function<void()>& handler) {
    form1::RunGuarded(handler, [this](const std::string& text) { ShowException(text); });
}

void TForm1::Raise(form1::Control control, form1::Event event) {
    form1::Raise(behaviour_, control, event,
                 [this](const std::string& text) { ShowException(text); });
}

void TForm1::ShowException(const std::string& text) {
    MessageBoxW(window_, Widen(text).c_str(), kProgramName, MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TForm1*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TForm1*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    // No exception may unwind through the system's code that called us.
    try {
        return self->Dispatch(window, message, wParam, lParam);
    } catch (...) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT TForm1::Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            BeginPaint(window_, &paint);
            EndPaint(window_, &paint);
            if (!formShowPosted_) {
                formShowPosted_ = true;
                PostMessageW(window_, kFormShowMessage, 0, 0);
            }
            return 0;
        }
        case kFormShowMessage:
            // The posted message overtakes the controls' own first paint.
            RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            Raise(form1::Control::Form1, form1::Event::Show);
            return 0;
        case kRunPostedMessage:
            RunPosted();
            return 0;
        case WM_CLOSE:
            Raise(form1::Control::Form1, form1::Event::Close);
            break;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_CONTEXTMENU: {
            POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            if (at.x == -1 && at.y == -1) {  // from the keyboard: at the window's corner
                at = {0, 0};
                ClientToScreen(window_, &at);
            }
            // The item chosen comes back as WM_COMMAND, like a control's click.
            const HMENU menu = CreatePopupMenu();
            AppendCommands(menu);
            TrackPopupMenu(menu, TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr);
            DestroyMenu(menu);
            return 0;
        }
        case WM_SYSCOMMAND: {
            const auto command = ids::ControlOfId(static_cast<UINT>(wParam & 0xFFF0));
            if (command && form1::CommandOf(*command) != nullptr) {
                Raise(*command, form1::Event::Click);
                return 0;
            }
            break;
        }
        case WM_TIMER:
            if (wParam == kTimer1) Raise(form1::Control::Timer1, form1::Event::Timer);
            return 0;
        case WM_CTLCOLORSTATIC:
            return reinterpret_cast<LRESULT>(
                ControlColour(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
        case WM_DRAWITEM:
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_SETCURSOR:
            if (busy_) {
                SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                return TRUE;
            }
            break;
        case WM_ACTIVATE:
            // The focus goes back where it was when a message box closes.
            if (LOWORD(wParam) == WA_INACTIVE) {
                focusBeforeDeactivation_ = GetFocus();
            } else if (focusBeforeDeactivation_ != nullptr &&
                       IsChild(window_, focusBeforeDeactivation_)) {
                SetFocus(focusBeforeDeactivation_);
                return 0;
            }
            break;
        case WM_DPICHANGED: {
            dpi_ = HIWORD(wParam);
            MoveToSuggested(window_, lParam);
            ApplyDpi();
            return 0;
        }
        case WM_DESTROY:
            KillTimer(window_, kTimer1);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            // Nothing of the worker's reaches a window that has gone.
            worker_.Stop();
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

namespace {

// The event a control's notification (or a menu item's, code 0) stands for.
std::optional<form1::Event> EventOf(form1::Control control, int code) {
    const form1::ControlDesign* design = form1::DesignOf(control);
    if (design == nullptr) {
        if (form1::CommandOf(control) != nullptr && code == 0) return form1::Event::Click;
        return std::nullopt;
    }
    switch (design->kind) {
        case form1::Kind::Button:
        case form1::Kind::CheckBox:
            // Only a click raises BN_CLICKED: a tick set by the program
            // (BM_SETCHECK) does not come back here.
            if (code == BN_CLICKED) return form1::Event::Click;
            break;
        case form1::Kind::ComboBox:
            if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) return form1::Event::Change;
            break;
        default:
            break;
    }
    return std::nullopt;
}

}  // namespace

void TForm1::Command(int id, int code) {
    const std::optional<form1::Control> control = ids::ControlOfId(static_cast<UINT>(id));
    if (!control) return;
    if (const std::optional<form1::Event> event = EventOf(*control, code)) Raise(*control, *event);
}

void TForm1::SetLabelText(Label label, const std::string& text) {
    const int id = ids::IdOf(form1::ControlOf(label));
    SetWindowTextW(Control(id), Widen(text).c_str());
    PlaceControl(id);
}

bool TForm1::AutoReadTicked() const {
    return SendMessageW(Control(ids::CheckBoxAutoConvert), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void TForm1::SetAutoReadTicked(bool ticked) {
    SendMessageW(Control(ids::CheckBoxAutoConvert), BM_SETCHECK,
                 ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void TForm1::SetAutoReadEnabled(bool enabled) {
    EnableControl(window_, Control(ids::CheckBoxAutoConvert), enabled);
}

void TForm1::SetReadEnabled(bool enabled) { EnableControl(window_, Control(ids::Read), enabled); }

int TForm1::SelectedIntervalIndex() const {
    return static_cast<int>(SendMessageW(Control(ids::ComboBoxTimer), CB_GETCURSEL, 0, 0));
}

std::string TForm1::ReferenceText() const { return Narrow(WindowText(Control(ids::EditVref))); }

std::string TForm1::SupplyText() const { return Narrow(WindowText(Control(ids::EditVsup))); }

void TForm1::ArmTimer(std::chrono::milliseconds period) {
    // Without a window SetTimer would make a timer of the thread instead.
    if (window_ != nullptr) SetTimer(window_, kTimer1, static_cast<UINT>(period.count()), nullptr);
}

void TForm1::DisarmTimer() {
    if (window_ != nullptr) KillTimer(window_, kTimer1);
}

void TForm1::ShowMessage(const std::string& caption, const std::string& text) {
    MessageBoxW(window_, Widen(text).c_str(), Widen(caption).c_str(), MB_OK);
}

void TForm1::SetCaption(const std::string& text) {
    if (window_ != nullptr) SetWindowTextW(window_, Widen(text).c_str());
}

void TForm1::SetBusy(bool busy) {
    busy_ = busy;
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void TForm1::Terminate() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void TForm1::RunPosted() {
    // One task per message: a task that shows a message box runs a loop of
    // its own, where the next message takes the next task.
    if (std::function<void()> task = posted_.Take()) RunHandler(task);
}
