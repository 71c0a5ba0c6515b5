// The program entry on Windows: the command line, the main window and its
// message loop.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "face.h"
#include "history_window.h"
#include "serial_board.h"
#include "win32_text.h"
#include "window_command_line.h"

namespace {

// Where a program of the GUI subsystem was given a standard stream (a
// console's, a pipe, a file), the text goes there; otherwise into a message
// box, as nobody would see it.
void Say(DWORD stream, const std::string& text) {
    if (text.empty()) return;
    const HANDLE handle = GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return;
    MessageBoxW(nullptr, win32_text::Widen(text).c_str(), L"ykt7410-reader",
                MB_OK | (stream == STD_ERROR_HANDLE ? MB_ICONERROR : MB_ICONINFORMATION));
}

// The arguments as the wide interface gives them, UTF-8, without the
// program's name.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    if (LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) args.push_back(win32_text::Narrow(arguments[i]));
        LocalFree(arguments);
    }
    return args;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    const form1::WindowCommandLine line = form1::ParseWindowCommandLine(Arguments());
    if (line.exitStatus) {
        Say(STD_OUTPUT_HANDLE, line.out);
        Say(STD_ERROR_HANDLE, line.err);
        return *line.exitStatus;
    }
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    // The board belongs to the window's worker; a job the window leaves
    // running holds it until the job ends, and EndProgram sees it held.
    std::weak_ptr<Board> board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            // --port NAME reads that port instead of searching (under Wine
            // the search finds none).
            Form1Behaviour::PortSource ports = ListComPorts;
            if (line.port) ports = [named = PortNameList{*line.port}] { return named; };
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            TForm1 Form1(instance, std::move(serialBoard), std::move(ports));
            Form1.Alarms().SetLimits(line.limits, false);
            Form1.Show(showCommand);
            // The logs named on the command line (Explorer's "Open with")
            // open as one in the History window.
            if (!line.files.empty()) Form1.OpenLogAtStart(line.files);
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
