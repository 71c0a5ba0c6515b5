// The main window on the simulated board following a temperature profile,
// with the History window open beside it: a picture of both for people.
//
//   history_demo [--low C] [--high C] PNG_MAIN PNG_HISTORY READINGS PROFILE [NOISE]
//
// Auto Read runs every 0.5 s until READINGS readings are in the record; a
// stretch is selected, the pictures are then written and the program exits
// (1 when it could not). With limits, the window's own, as its command line
// sets them.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "Unit1.h"
#include "board_sim.h"
#include "history_design.h"
#include "history_window.h"
#include "reader_application.h"
#include "serial_board.h"
#include "temperature_limits.h"

int main(int argc, char** argv) {
    Limits limits;
    while (argc >= 3 &&
           (std::strcmp(argv[1], "--low") == 0 || std::strcmp(argv[1], "--high") == 0)) {
        const std::optional<Celsius4> limit = ParseCelsius4(argv[2]);
        if (!limit) {
            std::fprintf(stderr, "%s\n", NotALimitText(argv[2]).c_str());
            return 2;
        }
        (argv[1][2] == 'l' ? limits.low : limits.high) = limit;
        argv[2] = argv[0];
        argv += 2;
        argc -= 2;
    }
    if (argc < 5 || argc > 6 || !LimitsProblem(limits).empty()) {
        std::fprintf(
            stderr,
            "usage: %s [--low C] [--high C] PNG_MAIN PNG_HISTORY READINGS PROFILE [NOISE]\n",
            argv[0]);
        return 2;
    }
    const std::size_t readings = std::strtoul(argv[3], nullptr, 10);
    sim::BoardOptions options;
    const auto profile = sim::ParseProfile(argv[4]);
    if (!profile || readings == 0) {
        std::fprintf(stderr, "bad readings or profile\n");
        return 2;
    }
    options.profile = *profile;
    if (argc == 6) options.noiseCodes = std::strtod(argv[5], nullptr);
    auto terminal = sim::PseudoTerminal::Open();
    if (!terminal) return 1;
    const std::string port = terminal->SlavePath();
    sim::SimulatedBoard board(terminal->ReleaseMaster(), options);
    board.Start();

    ReaderApplication application(argc, argv);
    int status = 1;
    {
        TForm1 form(std::make_shared<SerialBoard>(), [port] { return PortNameList{port}; });
        form.Alarms().SetLimits(limits, false);
        auto* poll = new QTimer(&form);
        bool started = false, selected = false;
        QObject::connect(poll, &QTimer::timeout, &form, [&] {
            if (!form.CheckBoxAutoConvert->isChecked()) return;  // detection not done yet
            if (!started) {
                started = true;
                form.ComboBoxTimer->setCurrentIndex(0);  // 0.5s
                form.OpenHistory();
                form.History()->move(form.x() + form.width() + 16, form.y());
                form.History()->SpanBox->setCurrentIndex(int(history::Span::Whole));
            }
            if (form.History()->Record().Entries().Size() < readings) return;
            HistoryWindow& history = *form.History();
            if (!selected) {
                // A stretch selected, as a Shift drag over the plot's middle third.
                selected = true;
                history.Plot->grab();
                const form1::Rect frame = history.Plot->LastPicture().frame;
                history.Behaviour().PlotPress(frame.left + frame.width * 2 / 5, true);
                history.Behaviour().PlotRelease(frame.left + frame.width * 7 / 10);
            }
            // The statistics and the histogram of the stretch come on the
            // window's loop, after the selection.
            if (!history.Statistics->toPlainText().startsWith(
                    QStringLiteral("Readings selected: ")) ||
                !history.Behaviour().HistogramCurrent()) {
                return;
            }
            poll->stop();
            const bool saved = form.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") &&
                               form.History()->grab().save(QString::fromLocal8Bit(argv[2]), "PNG");
            if (!saved) std::fprintf(stderr, "could not write the pictures\n");
            QCoreApplication::exit(saved ? 0 : 1);
        });
        poll->start(50);
        QTimer::singleShot(15000 + 600 * static_cast<int>(readings), &form, [] {
            std::fprintf(stderr, "too few readings in time\n");
            QCoreApplication::exit(1);
        });
        form.show();
        status = application.exec();
    }
    board.Stop();
    return status;
}
