// The program entry: the application object, the main window, the loop.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "Unit1.h"
#include "reader_application.h"
#include "worker.h"

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    int code = 1;
    try {
        TForm1 Form1;
        Form1.show();
        code = application.exec();
    } catch (const std::exception& e) {
        ReaderApplication::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReaderApplication::ShowException(QStringLiteral("Unknown exception."));
    }
    // Ended during detection or a reading: the worker may wait up to the
    // line's deadline, and must not see the program torn down under it, so
    // the process ends here at once.
    if (ThreadWorker::JobsLeftRunning()) {
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
