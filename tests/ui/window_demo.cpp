// The real window on the simulated board, which serves a pseudo-terminal from
// a child process so that this process holds only the window's own work.
//
//   window_demo --png FILE   waits for the first reading, writes a picture of
//                            the window to FILE and exits (1 when it could not)
//   window_demo --run        Auto Read every 0.5 s until killed
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Unit1.h"
#include "board_sim.h"
#include "face.h"
#include "reader_application.h"
#include "serial_board.h"

namespace {

// Forks the board; returns the slave's path, or an empty string.
std::string ServeBoardInChild(pid_t* child) {
    auto terminal = sim::PseudoTerminal::Open();
    if (!terminal) return {};
    const std::string path = terminal->SlavePath();
    *child = fork();
    if (*child < 0) return {};
    if (*child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        sim::SimulatedBoard board(terminal->ReleaseMaster());
        board.Serve();
        _exit(0);
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    const bool png = argc == 3 && std::strcmp(argv[1], "--png") == 0;
    const bool run = argc == 2 && std::strcmp(argv[1], "--run") == 0;
    if (!png && !run) {
        std::fprintf(stderr, "usage: %s --png FILE | --run\n", argv[0]);
        return 2;
    }
    pid_t child = -1;
    const std::string port = ServeBoardInChild(&child);
    if (port.empty()) {
        std::perror("simulated board");
        return 1;
    }

    ReaderApplication application(argc, argv);
    int status = 0;
    auto serialBoard = std::make_shared<SerialBoard>();
    const std::weak_ptr<Board> board = serialBoard;
    {
        TForm1 form(std::move(serialBoard), [port] { return PortNameList{port}; });
        if (png) {
            QTimer::singleShot(0, &form, [&] {
                // Waits for a reading, then writes the picture.
                auto* poll = new QTimer(&form);
                QObject::connect(poll, &QTimer::timeout, &form, [&, poll] {
                    if (form.LabelCode1->text() == QStringLiteral("0x####")) return;
                    poll->stop();
                    form.ComboBoxTimer->setCurrentIndex(0);  // the widest item, 0.5s
                    const bool saved = form.grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
                    if (!saved) std::fprintf(stderr, "could not write %s\n", argv[2]);
                    QCoreApplication::exit(saved ? 0 : 1);
                });
                poll->start(50);
            });
            QTimer::singleShot(15000, &form, [] {
                std::fprintf(stderr, "no reading within 15 s\n");
                QCoreApplication::exit(1);
            });
        } else {
            QTimer::singleShot(0, &form, [&] {
                auto* poll = new QTimer(&form);
                QObject::connect(poll, &QTimer::timeout, &form, [&, poll] {
                    if (!form.CheckBoxAutoConvert->isChecked()) return;  // detection not done yet
                    poll->stop();
                    form.ComboBoxTimer->setCurrentIndex(0);  // 0.5s
                    std::printf("auto read every 0.5 s on %s, pid %d\n", port.c_str(), getpid());
                    std::fflush(stdout);
                });
                poll->start(50);
            });
        }
        form.show();
        status = application.exec();
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return form1::EndProgram(status, board);
}
