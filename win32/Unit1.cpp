#include "Unit1.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

#include "control_ids.h"
#include "evkora232.h"
#include "logo.h"

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace {

namespace ids = form1_ids;

constexpr wchar_t kCaption[] = L"YKT7410 Application Note Software";
constexpr wchar_t kProgramName[] = L"ykt7410-reader";
constexpr UINT_PTR kTimer1 = 1;
// Posted after the first paint: detection starts only once the window can be
// seen.
constexpr UINT kFormShowMessage = WM_APP + 1;
// Posted by the worker's thread: tasks wait in the window's queue.
constexpr UINT kRunPostedMessage = WM_APP + 2;

// The window's client area and its place on the screen, in design pixels.
constexpr int kClientWidth = 429;
constexpr int kClientHeight = 307;
constexpr POINT kWindowPosition{200, 112};

const COLORREF kGreen = RGB(0, 128, 0);
const COLORREF kBlue = RGB(0, 0, 255);
const COLORREF kChannelHeaderBackground = RGB(128, 255, 255);

enum class FontKind { Normal, Bold, Large };

// One control as designed. Position within its parent (a group box, or the
// window itself); a width of 0 sizes a label to its text, and every label
// grows where its text needs more room than designed in this system's font.
struct ControlDesign {
    int id;
    int parent;  // 0: the window
    const wchar_t* className;
    const wchar_t* text;
    DWORD style;
    int left, top, width, height;
    FontKind font = FontKind::Normal;
};

constexpr DWORD kLabel = SS_LEFT | SS_NOPREFIX;
constexpr DWORD kCentredLabel = SS_CENTER | SS_NOPREFIX;
constexpr DWORD kGroupBox = BS_GROUPBOX;
// Each control that takes the focus starts a group of its own, so the arrow
// keys do not wander between them.
constexpr DWORD kFocusable = WS_TABSTOP | WS_GROUP;

// In keyboard order for the controls that take the focus: the order in which
// they are created is the order in which Tab visits them.
const ControlDesign kControls[] = {
    {ids::Bevel1, 0, L"STATIC", L"", SS_OWNERDRAW, 0, 0, kClientWidth, 1},
    {ids::Values, 0, L"BUTTON", L"Temperature Reading", kGroupBox, 8, 12, 401, 221},
    {ids::LabelTemperature, ids::Values, L"STATIC", L"##.####\u00B0C", kCentredLabel, 24, 16, 151,
     37, FontKind::Large},
    {ids::LabelTemperatureF, ids::Values, L"STATIC", L"##.####\u00B0F", kCentredLabel, 24, 48, 148,
     37, FontKind::Large},
    {ids::Bevel2, ids::Values, L"STATIC", L"", SS_OWNERDRAW, 207, 8, 185, 81},
    {ids::Label12, ids::Values, L"STATIC", L"ADC Value Display", kLabel, 256, 20, 89, 13},
    {ids::Label2, ids::Values, L"STATIC", L" Channel      Code     Voltage ", kLabel, 211, 38, 171,
     13, FontKind::Bold},
    {ids::LabelCh1, ids::Values, L"STATIC", L"Ch1", kCentredLabel, 225, 62, 19, 13},
    {ids::LabelCode1, ids::Values, L"STATIC", L"0x####", kLabel, 281, 62, 39, 13},
    {ids::LabelVolt1, ids::Values, L"STATIC", L"#.####", kLabel, 342, 62, 38, 13},
    {ids::GroupBox2, ids::Values, L"BUTTON", L"Control", kGroupBox, 8, 94, 385, 47},
    {ids::CheckBoxAutoConvert, ids::GroupBox2, L"BUTTON", L"Auto Read",
     BS_AUTOCHECKBOX | kFocusable, 20, 19, 90, 17},
    {ids::Label1, ids::GroupBox2, L"STATIC", L"Time Interval", kLabel, 127, 20, 61, 13},
    {ids::ComboBoxTimer, ids::GroupBox2, L"COMBOBOX", L"", CBS_DROPDOWN | WS_VSCROLL | kFocusable,
     197, 17, 49, 21},
    {ids::Read, ids::GroupBox2, L"BUTTON", L"Read Temp", BS_PUSHBUTTON | kFocusable, 288, 16, 75,
     25},
    {ids::GroupBox1, ids::Values, L"BUTTON", L"Setting", kGroupBox, 8, 150, 385, 63},
    {ids::Label3, ids::GroupBox1, L"STATIC", L"YKA2950 EV kit reference voltage", kLabel, 16, 20, 0,
     13},
    {ids::EditVref, ids::GroupBox1, L"EDIT", L"1.54", ES_LEFT | ES_AUTOHSCROLL | kFocusable, 16, 36,
     33, 21},
    {ids::Label4, ids::GroupBox1, L"STATIC", L"V", kLabel, 56, 40, 0, 13},
    {ids::Label5, ids::GroupBox1, L"STATIC", L"YKT7410 supply voltage", kLabel, 208, 20, 0, 13},
    {ids::EditVsup, ids::GroupBox1, L"EDIT", L"5.00", ES_LEFT | ES_AUTOHSCROLL | kFocusable, 208,
     35, 33, 21},
    {ids::Label6, ids::GroupBox1, L"STATIC", L"V", kLabel, 248, 39, 0, 13},
    {ids::Image1, 0, L"STATIC", L"", SS_OWNERDRAW, 8, 240, kLogoWidth, kLogoHeight},
    {ids::Exit, 0, L"BUTTON", L"Exit", BS_PUSHBUTTON | kFocusable, 312, 242, 75, 25},
};

// The frames lie under the controls they hold: the group boxes and the bevel
// box go to the bottom of the drawing order, outermost last.
constexpr int kFramesInnermostFirst[] = {ids::Bevel2, ids::GroupBox1, ids::GroupBox2, ids::Values};

// Height of the drop-down list under ComboBoxTimer, room for its seven items.
constexpr int kIntervalListHeight = 120;

const ControlDesign* DesignOf(int id) {
    for (const ControlDesign& design : kControls) {
        if (design.id == id) return &design;
    }
    return nullptr;
}

// The control's top-left corner within the window, in design pixels.
POINT DesignOrigin(const ControlDesign& design) {
    POINT origin{design.left, design.top};
    for (const ControlDesign* parent = DesignOf(design.parent); parent != nullptr;
         parent = DesignOf(parent->parent)) {
        origin.x += parent->left;
        origin.y += parent->top;
    }
    return origin;
}

bool IsLabel(const ControlDesign& design) {
    return std::wstring(design.className) == L"STATIC" &&
           (design.style & SS_TYPEMASK) != SS_OWNERDRAW;
}

std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    if (text.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                        length, nullptr, nullptr);
    return narrow;
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The per-monitor DPI functions arrived with Windows 10; on an older system
// the window keeps the system's DPI.
template <typename Function>
Function User32Function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

UINT DpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The system's dialog font as it stands at this DPI.
LOGFONTW DialogFont(UINT dpi) {
    using ParametersForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto parametersForDpi =
        User32Function<ParametersForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool found =
        parametersForDpi != nullptr
            ? parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != 0
            : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0;
    LOGFONTW font{};
    if (found) font = metrics.lfMessageFont;
    if (font.lfFaceName[0] == L'\0') lstrcpynW(font.lfFaceName, L"MS Shell Dlg 2", LF_FACESIZE);
    return font;
}

HFONT MakeFont(const LOGFONTW& dialogFont, int height, int weight) {
    LOGFONTW font{};
    font.lfHeight = height;
    font.lfWeight = weight;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    lstrcpynW(font.lfFaceName, dialogFont.lfFaceName, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

void DeleteFont(HFONT& font) {
    if (font != nullptr) DeleteObject(font);
    font = nullptr;
}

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

BOOL AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    return adjustForDpi != nullptr ? adjustForDpi(&rect, style, FALSE, exStyle, dpi)
                                   : AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

// Without WS_CLIPCHILDREN: the group boxes draw only their frames, so the
// window's own background must reach under them.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace

TForm1::TForm1(HINSTANCE instance)
    : instance_(instance),
      worker_(static_cast<WindowThread&>(*this)),
      behaviour_(*this, ListComPorts, ProgramBoard(), worker_) {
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

    headerBrush_ = CreateSolidBrush(kChannelHeaderBackground);
    window_ = CreateWindowExW(WS_EX_CONTROLPARENT, form1_ids::kWindowClass, kCaption, kWindowStyle,
                              kWindowPosition.x, kWindowPosition.y, kClientWidth, kClientHeight,
                              nullptr, nullptr, instance_, this);
    if (window_ == nullptr) throw std::runtime_error("The main window could not be created.");
    dpi_ = DpiOf(window_);
    CreateControls();
    AddTooltips();
    ApplyDpi();
    RECT frame{0, 0, Scaled(kClientWidth), Scaled(kClientHeight)};
    AdjustForDpi(frame, kWindowStyle, WS_EX_CONTROLPARENT, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TForm1::~TForm1() {
    if (window_ != nullptr) DestroyWindow(window_);
    DeleteFont(font_);
    DeleteFont(boldFont_);
    DeleteFont(largeFont_);
    if (headerBrush_ != nullptr) DeleteObject(headerBrush_);
}

void TForm1::Show(int showCommand) {
    ShowWindow(window_, showCommand);
    SetFocus(Control(ids::CheckBoxAutoConvert));
    UpdateWindow(window_);
}

bool TForm1::TranslateDialogKeys(MSG& message) {
    return window_ != nullptr && IsDialogMessageW(window_, &message);
}

void TForm1::CreateControls() {
    for (const ControlDesign& design : kControls) {
        const DWORD exStyle = std::wstring(design.className) == L"EDIT" ? WS_EX_CLIENTEDGE : 0;
        CreateWindowExW(exStyle, design.className, design.text,
                        WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | design.style, 0, 0, 0, 0, window_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(design.id)), instance_,
                        nullptr);
    }
    for (int id : kFramesInnermostFirst) {
        SetWindowPos(Control(id), HWND_BOTTOM, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    const HWND intervals = Control(ids::ComboBoxTimer);
    for (const form1::Interval& interval : form1::kIntervals) {
        SendMessageW(intervals, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Widen(interval.item).c_str()));
    }
    // The text shows the period in force at start, with no item selected.
    SendMessageW(intervals, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (GetComboBoxInfo(intervals, &info) && info.hwndItem != nullptr) {
        SetWindowTextW(info.hwndItem, Widen(form1::kIntervalTextAtStart).c_str());
        SetWindowSubclass(info.hwndItem, &TForm1::IntervalEditProc, 0,
                          reinterpret_cast<DWORD_PTR>(this));
    }
}

void TForm1::AddTooltips() {
    tooltips_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, instance_, nullptr);
    const std::pair<int, const wchar_t*> hints[] = {
        {ids::Read, L"Perform an ADC conversion"},
        {ids::Exit, L"Close the program"},
    };
    for (const auto& [id, hint] : hints) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = window_;
        tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
        tool.lpszText = const_cast<wchar_t*>(hint);
        SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void TForm1::ApplyDpi() {
    const LOGFONTW dialogFont = DialogFont(dpi_);
    DeleteFont(font_);
    DeleteFont(boldFont_);
    DeleteFont(largeFont_);
    font_ = MakeFont(dialogFont, -Scaled(12), FW_NORMAL);
    boldFont_ = MakeFont(dialogFont, -Scaled(12), FW_BOLD);
    largeFont_ = MakeFont(dialogFont, -Scaled(32), FW_NORMAL);
    for (const ControlDesign& design : kControls) {
        const HFONT font = design.font == FontKind::Large  ? largeFont_
                           : design.font == FontKind::Bold ? boldFont_
                                                           : font_;
        SendMessageW(Control(design.id), WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        PlaceControl(design.id);
    }
    // The voltage boxes are narrow by design: the text gets the room that
    // the edits' own side margins would take.
    for (int id : {ids::EditVref, ids::EditVsup}) {
        SendMessageW(Control(id), EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(1, 1));
    }
    // The edit field of the interval box keeps its designed height.
    SendMessageW(Control(ids::ComboBoxTimer), CB_SETITEMHEIGHT, static_cast<WPARAM>(-1),
                 Scaled(21) - 6);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm1::PlaceControl(int id) {
    const ControlDesign* design = DesignOf(id);
    if (design == nullptr) return;
    const HWND control = Control(id);
    const POINT origin = DesignOrigin(*design);
    int width = Scaled(design->width);
    int height = Scaled(design->height);
    if (IsLabel(*design)) {
        const HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
        const SIZE text = TextExtent(control, font);
        width = std::max<int>(width, text.cx);
        height = std::max<int>(height, text.cy);
    }
    if (id == ids::ComboBoxTimer) height += Scaled(kIntervalListHeight);
    SetWindowPos(control, nullptr, Scaled(origin.x), Scaled(origin.y), width, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // A centred text moves when its label shrinks, which by itself repaints nothing.
    InvalidateRect(control, nullptr, TRUE);
}

void TForm1::DrawItem(const DRAWITEMSTRUCT& item) {
    RECT area = item.rcItem;
    switch (item.CtlID) {
        case ids::Bevel1:
            // A lowered line along the top edge.
            FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNSHADOW));
            break;
        case ids::Bevel2:
            DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT);
            break;
        case ids::Image1:
            DrawLogo(item.hDC, area, dpi_, DialogFont(dpi_).lfFaceName);
            break;
        default:
            break;
    }
}

HBRUSH TForm1::ControlColour(HDC dc, HWND control) {
    SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
    SetTextColor(dc, RGB(0, 0, 0));
    switch (GetDlgCtrlID(control)) {
        case ids::LabelTemperature:
            SetTextColor(dc, kGreen);
            break;
        case ids::LabelTemperatureF:
            SetTextColor(dc, kBlue);
            break;
        case ids::Label2:
            SetBkColor(dc, kChannelHeaderBackground);
            return headerBrush_;
        default:
            break;
    }
    return GetSysColorBrush(COLOR_BTNFACE);
}

template <typename Handler>
void TForm1::RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ShowException(Widen(e.what()));
    } catch (...) {
        ShowException(L"Unknown exception.");
    }
}

void TForm1::ShowException(const std::wstring& text) {
    MessageBoxW(window_, text.c_str(), kProgramName, MB_OK | MB_ICONERROR);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<TForm1*>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        self->postTarget_ = window;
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
            RunHandler([this] { behaviour_.FormShow(); });
            return 0;
        case kRunPostedMessage:
            RunPosted();
            return 0;
        case WM_CLOSE:
            RunHandler([this] { behaviour_.FormClose(); });
            break;
        case WM_COMMAND:
            Command(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_TIMER:
            if (wParam == kTimer1) RunHandler([this] { behaviour_.Timer1Timer(); });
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
            const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                         suggested.right - suggested.left, suggested.bottom - suggested.top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            ApplyDpi();
            return 0;
        }
        case WM_DESTROY:
            KillTimer(window_, kTimer1);
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            postTarget_ = nullptr;
            window_ = nullptr;
            break;
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void TForm1::Command(int id, int code) {
    switch (id) {
        case ids::Read:
            if (code == BN_CLICKED) RunHandler([this] { behaviour_.ReadClick(); });
            break;
        case ids::CheckBoxAutoConvert:
            // Only a click raises BN_CLICKED: a tick set by the program
            // (BM_SETCHECK) does not come back here.
            if (code == BN_CLICKED) RunHandler([this] { behaviour_.CheckBoxAutoConvertClick(); });
            break;
        case ids::ComboBoxTimer:
            if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE) {
                RunHandler([this] { behaviour_.ComboBoxTimerChange(); });
            }
            break;
        case ids::Exit:
            if (code == BN_CLICKED) RunHandler([this] { behaviour_.ExitClick(); });
            break;
        default:
            break;
    }
}

LRESULT CALLBACK TForm1::IntervalEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR self) {
    auto* form = reinterpret_cast<TForm1*>(self);
    switch (message) {
        case WM_CHAR: {
            char32_t key = static_cast<char32_t>(wParam);
            form->RunHandler([&] { form->behaviour_.ComboBoxTimerKeyPress(key); });
            if (key == 0) return 0;
            wParam = static_cast<WPARAM>(key);
            break;
        }
        // Text that arrives without a typed character: paste, cut, delete.
        case WM_PASTE:
        case WM_CUT:
        case WM_CLEAR:
        case WM_UNDO:
            return 0;
        case WM_KEYDOWN:
            if (wParam == VK_DELETE) return 0;
            break;
        case WM_NCDESTROY:
            RemoveWindowSubclass(edit, &TForm1::IntervalEditProc, 0);
            break;
        default:
            break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

void TForm1::SetLabelText(Label label, const std::string& text) {
    int id = ids::LabelTemperature;
    switch (label) {
        case Label::Temperature:
            id = ids::LabelTemperature;
            break;
        case Label::TemperatureF:
            id = ids::LabelTemperatureF;
            break;
        case Label::Code1:
            id = ids::LabelCode1;
            break;
        case Label::Volt1:
            id = ids::LabelVolt1;
            break;
    }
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
    EnableWindow(Control(ids::CheckBoxAutoConvert), enabled);
}

void TForm1::SetReadEnabled(bool enabled) { EnableWindow(Control(ids::Read), enabled); }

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

void TForm1::SetBusy(bool busy) {
    busy_ = busy;
    SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void TForm1::Terminate() {
    if (window_ != nullptr) DestroyWindow(window_);
}

void TForm1::Post(std::function<void()> task) {
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    // A window that is gone takes no message; its tasks go with it.
    if (const HWND target = postTarget_; target != nullptr) {
        PostMessageW(target, kRunPostedMessage, 0, 0);
    }
}

void TForm1::RunPosted() {
    // One task per message: a task that shows a message box runs a loop of
    // its own, where the next message takes the next task.
    std::function<void()> task;
    {
        std::lock_guard lock(postedMutex_);
        if (posted_.empty()) return;
        task = std::move(posted_.front());
        posted_.pop_front();
    }
    RunHandler(task);
}
