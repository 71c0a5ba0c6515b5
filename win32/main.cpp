// The program entry on Windows: the main window and its message loop.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>

#include "Unit1.h"
#include "face.h"
#include "history_window.h"
#include "serial_board.h"
#include "win32_text.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The board belongs to the window's worker; a job the window leaves
    // running holds it until the job ends, and EndProgram sees it held.
    std::weak_ptr<Board> board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            TForm1 Form1(instance, std::move(serialBoard));
            Form1.Show(showCommand);
            // A log named on the command line (Explorer's "Open with") opens
            // in the History window; the names come as the wide interface's.
            int count = 0;
            if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
                if (count > 1) {
                    Form1.History()->Open();
                    Form1.History()->Behaviour().OpenLog(win32_text::Narrow(arguments[1]));
                }
                LocalFree(arguments);
            }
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
    return form1::EndProgram(code, board);
}
