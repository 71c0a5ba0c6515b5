// The program entry: the application object, the main window, the loop.
#include <exception>

#include "Unit1.h"
#include "reader_application.h"

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    try {
        TForm1 Form1;
        Form1.show();
        return application.exec();
    } catch (const std::exception& e) {
        ReaderApplication::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReaderApplication::ShowException(QStringLiteral("Unknown exception."));
    }
    return 1;
}
