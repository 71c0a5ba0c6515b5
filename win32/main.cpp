// The program entry on Windows: the program's start (form1::RunWindowProgram)
// with the standard streams, message boxes and common controls of Win32.
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "program_start.h"
#include "win32_text.h"

namespace {

constexpr wchar_t kProgramName[] = L"ykt7410-reader";

// Where a program of the GUI subsystem was given a standard stream (a
// console's, a pipe, a file), the text goes there; otherwise into a message
// box, as nobody would see it.
void SayOn(DWORD stream, const std::string& text) {
    if (text.empty()) return;
    const HANDLE handle = GetStdHandle(stream);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        return;
    MessageBoxW(nullptr, win32_text::Widen(text).c_str(), kProgramName,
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

class Win32Program final : public form1::ProgramSystem {
  public:
    Win32Program(HINSTANCE instance, int showCommand)
        : instance_(instance), showCommand_(showCommand) {}

    void Say(const std::string& out, const std::string& err) override {
        SayOn(STD_OUTPUT_HANDLE, out);
        SayOn(STD_ERROR_HANDLE, err);
    }
    void ShowException(const std::string& text) override {
        MessageBoxW(nullptr, win32_text::Widen(text).c_str(), kProgramName, MB_OK | MB_ICONERROR);
    }
    std::unique_ptr<form1::ProgramWindow> MakeWindow(std::shared_ptr<Board> board,
                                                     Form1Behaviour::PortSource ports) override {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
        InitCommonControlsEx(&controls);
        return std::make_unique<TForm1>(instance_, showCommand_, std::move(board),
                                        std::move(ports));
    }

  private:
    HINSTANCE instance_;
    int showCommand_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    Win32Program program(instance, showCommand);
    return form1::RunWindowProgram(Arguments(), program);
}
