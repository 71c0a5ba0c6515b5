// The program entry on Windows: the main window and its message loop.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <string>

#include "Unit1.h"
#include "face.h"
#include "serial_board.h"
#include "win32_text.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The program's one board, handed to the window's worker. Ended during
    // detection or a reading, the worker may still use it: EndProgram then
    // ends the process before the board goes.
    SerialBoard board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            TForm1 Form1(instance, board);
            Form1.Show(showCommand);
            MSG message{};
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                if (Form1.TranslateDialogKeys(message)) continue;
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            code = static_cast<int>(message.wParam);
        },
        [](const std::string& text) {
            MessageBoxW(nullptr, win32_text::Widen(text).c_str(), L"ykt7410-reader",
                        MB_OK | MB_ICONERROR);
        });
    return form1::EndProgram(code);
}
