// The program entry on Windows: the main window and its message loop.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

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
            // The command line, as the wide interface gives it: --port NAME
            // reads that port instead of searching (under Wine the search
            // finds none), and a log named after it (Explorer's "Open with")
            // opens in the History window.
            std::vector<std::string> arguments;
            int count = 0;
            if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
                for (int i = 1; i < count; ++i) arguments.push_back(win32_text::Narrow(wide[i]));
                LocalFree(wide);
            }
            Form1Behaviour::PortSource ports = ListComPorts;
            if (arguments.size() >= 2 && arguments[0] == "--port") {
                ports = [named = PortNameList{arguments[1]}] { return named; };
                arguments.erase(arguments.begin(), arguments.begin() + 2);
            }
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            TForm1 Form1(instance, std::move(serialBoard), std::move(ports));
            Form1.Show(showCommand);
            if (!arguments.empty()) {
                Form1.History()->Open();
                Form1.History()->Behaviour().OpenLog(arguments.front());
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
