// The program entry: the command line, the application object, the main
// window, the loop.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Unit1.h"
#include "face.h"
#include "history_window.h"
#include "reader_application.h"
#include "serial_board.h"
#include "window_command_line.h"

int main(int argc, char** argv) {
    // Read before the application, which needs a display: --help and a
    // usage error need none.
    const form1::WindowCommandLine line =
        form1::ParseWindowCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (line.exitStatus) {
        std::fputs(line.out.c_str(), stdout);
        std::fputs(line.err.c_str(), stderr);
        return *line.exitStatus;
    }
    ReaderApplication application(argc, argv);
    // The board belongs to the window's worker; a job the window leaves
    // running holds it until the job ends, and EndProgram sees it held.
    std::weak_ptr<Board> board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            // --port NAME reads that port instead of searching.
            TForm1::PortSource ports = ListComPorts;
            if (line.port) ports = [named = PortNameList{*line.port}] { return named; };
            TForm1 Form1(std::move(serialBoard), std::move(ports));
            Form1.Alarms().SetLimits(line.limits, false);
            Form1.show();
            // The logs named on the command line (a file manager's "Open
            // with") open as one in the History window.
            if (!line.files.empty()) Form1.OpenLogAtStart(line.files);
            code = application.exec();
        },
        [](const std::string& text) {
            ReaderApplication::ShowException(QString::fromStdString(text));
        });
    return form1::EndProgram(code, board);
}
