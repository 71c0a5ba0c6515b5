// The window as the program runs it, with the ports named on the command line
// as its only candidates: prints "detecting" when detection starts, and ends
// the way the program's entry does. A line on standard input acts for the
// user: "exit" clicks Exit, "close" closes the window. The tests of a slow
// detection start it behind silent ports and time its end.
#include <unistd.h>

#include <QApplication>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Unit1.h"
#include "face.h"
#include "serial_board.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const PortNameList ports(argv + 1, argv + argc);
    QApplication app(argc, argv);
    auto serialBoard = std::make_shared<SerialBoard>();
    const std::weak_ptr<Board> board = serialBoard;
    int code = 1;
    {
        TForm1 form(
            std::move(serialBoard),
            [&ports] {
                std::puts("detecting");
                std::fflush(stdout);
                return ports;
            },
            [](const QString&, const QString&) {});
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &form, [&form, &input] {
            char line[32] = {};
            const ssize_t got = read(STDIN_FILENO, line, sizeof line - 1);
            if (got <= 0) {
                input.setEnabled(false);
                return;
            }
            if (std::strncmp(line, "exit", 4) == 0) form.Exit->click();
            if (std::strncmp(line, "close", 5) == 0) form.close();
        });
        // Only a guard against a hang.
        QTimer::singleShot(60s, [] { QCoreApplication::exit(2); });
        form.show();
        code = QApplication::exec();
    }
    // As the program's entry ends.
    return form1::EndProgram(code, board);
}
