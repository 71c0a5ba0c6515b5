#include "program_start.h"

#include <utility>

#include "evkora232.h"
#include "face.h"
#include "serial_board.h"

namespace form1 {

int RunWindowProgram(const std::vector<std::string>& args, ProgramSystem& system) {
    // Read before the window, which needs a display: --help and a usage
    // error need none.
    const WindowCommandLine line = ParseWindowCommandLine(args);
    if (line.exitStatus) {
        system.Say(line.out, line.err);
        return *line.exitStatus;
    }
    return RunWindow(line, system);
}

int RunWindow(const WindowCommandLine& line, ProgramSystem& system) {
    // The board belongs to the window's worker; a job the window leaves
    // running holds it until the job ends, and EndProgram sees it held.
    std::weak_ptr<Board> board;
    int code = 1;
    RunGuarded(
        [&] {
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            Form1Behaviour::PortSource ports = ListComPorts;
            if (line.port) ports = [named = PortNameList{*line.port}] { return named; };
            const std::unique_ptr<ProgramWindow> window =
                system.MakeWindow(std::move(serialBoard), std::move(ports));
            window->SetLimitsAtStart(line.limits);
            window->Show();
            // Logs named on the command line (a file manager's "Open with")
            // open as one in the History window.
            if (!line.files.empty()) window->OpenLogAtStart(line.files);
            code = window->RunLoop();
        },
        [&](const std::string& text) {
            code = 1;
            system.ShowException(text);
        });
    return EndProgram(code, board);
}

}  // namespace form1
