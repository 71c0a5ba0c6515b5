// The program entry: the application object, the main window, the loop.
#include <string>

#include "Unit1.h"
#include "face.h"
#include "reader_application.h"
#include "serial_board.h"

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    // The program's one board, handed to the window's worker. Ended during
    // detection or a reading, the worker may still use it: EndProgram then
    // ends the process before the board goes.
    SerialBoard board;
    int code = 1;
    form1::RunGuarded(
        [&] {
            TForm1 Form1(board);
            Form1.show();
            code = application.exec();
        },
        [](const std::string& text) {
            ReaderApplication::ShowException(QString::fromStdString(text));
        });
    return form1::EndProgram(code);
}
