// The program entry: the application object, the main window, the loop.
#include <QStringList>
#include <memory>
#include <string>

#include "Unit1.h"
#include "face.h"
#include "history_window.h"
#include "reader_application.h"
#include "serial_board.h"

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    // The board belongs to the window's worker; a job the window leaves
    // running holds it until the job ends, and EndProgram sees it held.
    std::weak_ptr<Board> board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            auto serialBoard = std::make_shared<SerialBoard>();
            board = serialBoard;
            TForm1 Form1(std::move(serialBoard));
            Form1.show();
            // A log named on the command line (a file manager's "Open with")
            // opens in the History window.
            const QStringList arguments = QCoreApplication::arguments();
            if (arguments.size() > 1) {
                Form1.History()->Open();
                Form1.History()->Behaviour().OpenLog(arguments.at(1).toStdString());
            }
            code = application.exec();
        },
        [](const std::string& text) {
            ReaderApplication::ShowException(QString::fromStdString(text));
        });
    return form1::EndProgram(code, board);
}
