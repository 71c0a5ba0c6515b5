// What both Win32 windows (the main window and the History window) need of
// the system beyond their own controls: colours, a window's text, the
// dialog font, and the screen's DPI with the per-monitor functions where the
// system has them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "form1_design.h"

namespace win32_window {

COLORREF ToColorRef(const form1::Colour& colour);

// A window's text, UTF-16.
std::wstring WindowText(HWND window);

// A function of user32 looked up at run time: the per-monitor DPI functions
// arrived with Windows 10; on an older system the window keeps the system's
// DPI. Null where the system lacks it.
template <typename Function>
Function User32Function(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The DPI of the monitor the window is on.
UINT DpiOf(HWND window);

// WM_DPICHANGED: moves the window to the place and size the system suggests
// (its lParam).
void MoveToSuggested(HWND window, LPARAM suggestedRect);

// AdjustWindowRectEx at `dpi`.
BOOL AdjustForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

// The face of the system's dialog font (its message font) as the system
// gives it at `dpi`; "MS Shell Dlg 2" where it names none.
std::wstring DialogFace(UINT dpi);

// A font of `face` whose characters are `pixels` high on the screen, the
// line's leading not counted: each window scales its design's heights to
// its own DPI (form1::Scaled) before it asks. `pitch` as LOGFONT has it.
HFONT MakeFont(const wchar_t* face, int pixels, bool bold = false, BYTE pitch = DEFAULT_PITCH);

// Whether `message` is Ctrl+`key` (Alt up) pressed in `window` or one of
// its controls. With the focus on no control (a click on the background
// after the focused one was disabled) the system sends the active window
// WM_SYSKEYDOWN instead of WM_KEYDOWN: a shortcut counts either way.
bool IsShortcut(const MSG& message, HWND window, WPARAM key);

// The files an open dialog with OFN_ALLOWMULTISELECT | OFN_EXPLORER chose,
// from what it wrote: one path, or its folder and then the names in it,
// each ended by a zero and the list by another.
std::vector<std::wstring> ChosenFiles(const wchar_t* list);

// Enables or disables a control of `window`; a control that loses the focus
// by being disabled hands it to the next one in the keyboard order, as a
// dialog does, rather than leave it on no control.
void EnableControl(HWND window, HWND control, bool enabled);

}  // namespace win32_window
