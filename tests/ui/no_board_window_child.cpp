// Shows the window with the ports named on the command line as its only
// candidates, and prints the no-board message's text once the window shows
// it, then exits 0; exits 2 when no message came in time (a board that was
// found shows none). The access tests run it as an unprivileged user.
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <memory>

#include "Unit1.h"
#include "serial_board.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    const PortNameList ports(argv + 1, argv + argc);
    QApplication app(argc, argv);
    TForm1 form(
        std::make_shared<SerialBoard>(), [&ports] { return ports; },
        [](const QString&, const QString& text) {
            std::fputs(text.toUtf8().constData(), stdout);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    // Only a guard against a hang; detection takes about a second per port.
    QTimer::singleShot(30s, [] { QCoreApplication::exit(2); });
    form.show();
    return QApplication::exec();
}
