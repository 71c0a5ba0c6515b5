// The program entry on Windows: the main window and its message loop.
#include <commctrl.h>
#include <windows.h>

#include <exception>
#include <string>

#include "Unit1.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    try {
        TForm1 Form1(instance);
        Form1.Show(showCommand);
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (Form1.TranslateDialogKeys(message)) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return static_cast<int>(message.wParam);
    } catch (const std::exception& e) {
        const std::string what = e.what();
        MessageBoxA(nullptr, what.c_str(), "ykt7410-reader", MB_OK | MB_ICONERROR);
    } catch (...) {
        MessageBoxA(nullptr, "Unknown exception.", "ykt7410-reader", MB_OK | MB_ICONERROR);
    }
    return 1;
}
