// The window program's start, the same for the Qt and the Win32 window: the
// command line, the board, the ports detection tries, the main window with
// the limits and logs named, the loop and the program's end. What differs
// per system (its streams, its message box, its window and loop) is a
// ProgramSystem.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "form1.h"
#include "serial_board.h"
#include "temperature_limits.h"
#include "window_command_line.h"

namespace form1 {

// The main window as the start sees it: each face's TForm1.
class ProgramWindow {
  public:
    virtual ~ProgramWindow() = default;

    // The limits named on the command line, without sound, before the
    // window is shown.
    virtual void SetLimitsAtStart(const Limits& limits) = 0;
    virtual void Show() = 0;
    // The logs (UTF-8; files and folders) named on the command line, shown
    // as one in the History window, over which no message box says that no
    // board was found.
    virtual void OpenLogAtStart(std::vector<std::string> paths) = 0;
    // The program's loop, until the window has ended; its exit code.
    virtual int RunLoop() = 0;
};

class ProgramSystem {
  public:
    virtual ~ProgramSystem() = default;

    // The command line's text for standard output (--help, --version) and
    // for standard error (a usage error), either of them empty.
    virtual void Say(const std::string& out, const std::string& err) = 0;
    // The text of an exception that ended the start.
    virtual void ShowException(const std::string& text) = 0;
    // The main window, whose worker owns `board` and whose detection tries
    // the ports `ports` gives.
    virtual std::unique_ptr<ProgramWindow> MakeWindow(std::shared_ptr<Board> board,
                                                      Form1Behaviour::PortSource ports) = 0;
};

// The program with the command line `args` (UTF-8, without the program's
// name): --help and a usage error say their text and end with their status
// before any window; otherwise RunWindow.
int RunWindowProgram(const std::vector<std::string>& args, ProgramSystem& system);

// The window on a SerialBoard, detecting on --port's port alone where one is
// named and on the system's serial ports otherwise: made, given the limits,
// shown, with each log named opened in turn, and its loop run. Ends through
// EndProgram with the loop's code, or with 1 after an exception, which is
// shown.
int RunWindow(const WindowCommandLine& line, ProgramSystem& system);

}  // namespace form1
