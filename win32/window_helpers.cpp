#include "window_helpers.h"

namespace win32_window {

COLORREF ToColorRef(const form1::Colour& colour) {
    return RGB(colour.red, colour.green, colour.blue);
}

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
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

void MoveToSuggested(HWND window, LPARAM suggestedRect) {
    const RECT& suggested = *reinterpret_cast<const RECT*>(suggestedRect);
    SetWindowPos(window, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi) {
    using AdjustForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi =
        User32Function<AdjustForDpiFunction>("AdjustWindowRectExForDpi");
    return adjustForDpi != nullptr ? adjustForDpi(&rect, style, FALSE, exStyle, dpi)
                                   : AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

std::wstring DialogFace(UINT dpi) {
    using ParametersForDpiFunction = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    static const auto parametersForDpi =
        User32Function<ParametersForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const bool found =
        parametersForDpi != nullptr
            ? parametersForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi) != 0
            : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0) != 0;
    if (!found || metrics.lfMessageFont.lfFaceName[0] == L'\0') return L"MS Shell Dlg 2";
    return metrics.lfMessageFont.lfFaceName;
}

HFONT MakeFont(const wchar_t* face, int pixels, bool bold, BYTE pitch) {
    LOGFONTW font{};
    font.lfHeight = -pixels;
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = CLEARTYPE_QUALITY;
    font.lfPitchAndFamily = pitch;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    return CreateFontIndirectW(&font);
}

bool IsShortcut(const MSG& message, HWND window, WPARAM key) {
    return (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) &&
           message.wParam == key && GetKeyState(VK_CONTROL) < 0 && GetKeyState(VK_MENU) >= 0 &&
           (message.hwnd == window || IsChild(window, message.hwnd));
}

void EnableControl(HWND window, HWND control, bool enabled) {
    if (!enabled && GetFocus() == control) {
        const HWND next = GetNextDlgTabItem(window, control, FALSE);
        if (next != nullptr && next != control) SetFocus(next);
    }
    EnableWindow(control, enabled);
}

std::vector<std::wstring> ChosenFiles(const wchar_t* list) {
    std::vector<std::wstring> parts;
    for (const wchar_t* at = list; *at != L'\0'; at += parts.back().size() + 1) {
        parts.emplace_back(at);
    }
    if (parts.size() < 2) return parts;
    std::wstring folder = parts.front();
    // The folder is a drive's root ("C:\\") with its separator, else without.
    if (folder.back() != L'\\') folder += L'\\';
    std::vector<std::wstring> files;
    for (std::size_t i = 1; i < parts.size(); ++i) files.push_back(folder + parts[i]);
    return files;
}

}  // namespace win32_window
