// The program entry on Windows: the main window and its message loop.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "Unit1.h"
#include "worker.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    int code = 1;
    try {
        TForm1 Form1(instance);
        Form1.Show(showCommand);
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (Form1.TranslateDialogKeys(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        code = static_cast<int>(message.wParam);
    } catch (const std::exception& e) {
        const int length = static_cast<int>(std::strlen(e.what()));
        std::wstring what(static_cast<std::size_t>(length), L'\0');
        what.resize(static_cast<std::size_t>(
            MultiByteToWideChar(CP_UTF8, 0, e.what(), length, what.data(), length)));
        MessageBoxW(nullptr, what.c_str(), L"ykt7410-reader", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxW(nullptr, L"Unknown exception.", L"ykt7410-reader", MB_OK | MB_ICONERROR);
    }
    // Ended during detection or a reading: the worker may wait up to the
    // line's deadline, and must not see the program torn down under it, so
    // the process ends here at once.
    if (ThreadWorker::JobsLeftRunning()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
