// The program entry on Linux: the program's start (form1::RunWindowProgram)
// with the application object, standard streams and message boxes of Qt.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "program_start.h"
#include "reader_application.h"

namespace {

class QtProgram final : public form1::ProgramSystem {
  public:
    QtProgram(int& argc, char** argv) : argc_(argc), argv_(argv) {}

    void Say(const std::string& out, const std::string& err) override {
        std::fputs(out.c_str(), stdout);
        std::fputs(err.c_str(), stderr);
    }
    void ShowException(const std::string& text) override {
        // A message box needs the application.
        if (!application_) {
            std::fputs((text + "\n").c_str(), stderr);
            return;
        }
        ReaderApplication::ShowException(QString::fromStdString(text));
    }
    std::unique_ptr<form1::ProgramWindow> MakeWindow(std::shared_ptr<Board> board,
                                                     Form1Behaviour::PortSource ports) override {
        // Made only now: it needs a display, which --help does not.
        application_.emplace(argc_, argv_);
        return std::make_unique<TForm1>(std::move(board), std::move(ports));
    }

  private:
    int& argc_;
    char** argv_;
    std::optional<ReaderApplication> application_;
};

}  // namespace

int main(int argc, char** argv) {
    QtProgram program(argc, argv);
    return form1::RunWindowProgram(std::vector<std::string>(argv + 1, argv + argc), program);
}
