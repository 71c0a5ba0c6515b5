// The History window with a log the command-line reader wrote opened, every
// port of it shown, and a stretch selected: a picture for people to look at.
//
//   history_log_picture LOG PNG FROM TO
//
// FROM and TO are seconds after the log's first reading. The log is opened
// as Open… opens it; once it is read, the stretch is selected by a Shift
// drag between the plot's pixels of those times (read through the view, on
// the plot's frame as drawn), and once the statistics and the histogram
// cover it the picture is written. Exits 1 when the log is refused, the
// stretch holds no reading or the statistics do not cover it.
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "history_design.h"
#include "history_log.h"
#include "history_view.h"
#include "history_window.h"
#include "reader_application.h"

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "history_log_picture: %s\n", why.c_str());
    return 1;
}

// The first pixel of the plot at or after the time `seconds` after the
// record's first entry.
int PixelAt(const history::HistoryBehaviour& behaviour, const form1::Rect& frame, double seconds) {
    const history::RecordView& shown = behaviour.View();
    const std::int64_t first = shown.Times()->from;
    const auto at = first + static_cast<std::int64_t>(seconds * 1e6);
    int x = frame.left;
    while (x < frame.Right() && shown.TimeAt(frame, x) < at) ++x;
    return x;
}

// Selects the stretch and checks that the statistics say so; 0 when they do.
int SelectStretch(HistoryWindow& window, double from, double to) {
    history::HistoryBehaviour& behaviour = window.Behaviour();
    const history::LoadedLog* log = behaviour.OpenedLog();
    if (log == nullptr || !log->refusal.empty()) {
        return Fail("the log was refused: " + (log ? log->refusal : std::string("none read")));
    }
    if (!behaviour.ShowingLog() || !behaviour.View().Times()) {
        return Fail("the log holds no readings");
    }
    window.Plot->grab();  // drawn at its size, so the frame is the one shown
    const form1::Rect frame = window.Plot->LastPicture().frame;
    const int left = PixelAt(behaviour, frame, from);
    const int right = PixelAt(behaviour, frame, to);
    behaviour.PlotPress(left, true);
    behaviour.PlotDrag((left + right) / 2);
    behaviour.PlotRelease(right);
    // Its readings of every port, without the gaps where slots were missed.
    const history::RecordView& view = behaviour.View();
    std::uint64_t readings = 0;
    for (const std::size_t port : view.ShownSeries()) {
        const history::Record& record = view.SeriesAt(port).history->Entries();
        const auto [begin, end] = view.EntriesOf(port);
        for (std::uint64_t i = begin; i < end; ++i) readings += !record[i].IsGap();
    }
    if (!behaviour.CurrentStretch().selected || readings == 0) {
        return Fail("no reading in the stretch from " + std::to_string(from) + " s to " +
                    std::to_string(to) + " s");
    }
    // The statistics come from the window's loop, after what changed them.
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    const std::string text = window.Statistics->toPlainText().toStdString();
    const std::string head = "Readings selected: " + std::to_string(readings);
    if (text.rfind(head + "\n", 0) != 0 && text.rfind(head + ",", 0) != 0) {
        return Fail("the statistics are not the selection's: " + text);
    }
    std::printf("%s: %zu ports, %s\n", log->path.c_str(), log->ports.size(),
                text.substr(0, text.find('\n')).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LOG PNG FROM TO\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const double from = std::strtod(argv[3], &end);
    const bool fromOk = *end == '\0';
    const double to = std::strtod(argv[4], &end);
    if (!fromOk || *end != '\0' || !(from >= 0 && to > from)) {
        std::fprintf(stderr, "FROM and TO: seconds, FROM before TO\n");
        return 2;
    }
    const QString picture = QString::fromLocal8Bit(argv[2]);

    ReaderApplication application(argc, argv);
    HistoryWindow window;
    window.Open();
    window.Behaviour().OpenLog(argv[1]);
    int status = 1;
    bool selected = false;
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        if (window.Behaviour().Loading()) return;
        if (!selected) {
            selected = true;
            status = SelectStretch(window, from, to);
            if (status != 0) {
                QCoreApplication::exit(status);
                return;
            }
        }
        // The histogram of the stretch is counted a slice at a time.
        if (!window.Behaviour().HistogramCurrent()) return;
        poll->stop();
        // Without alpha and at the strongest compression: a smaller file.
        const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB888);
        if (!image.save(picture, "PNG", 0)) status = Fail("could not write the picture");
        QCoreApplication::exit(status);
    });
    poll->start(20);
    application.exec();
    return status;
}
