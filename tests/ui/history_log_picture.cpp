// The History window with a log the command-line reader wrote opened, every
// port of it shown in one plot: pictures for people to look at.
//
//   history_log_picture LOG PNG FROM TO
//   history_log_picture --follow SECONDS LOG PNG LATER_PNG
//
// The first selects a stretch: FROM and TO are seconds after the log's first
// reading. The log is opened as Open… opens it; once it is read, the stretch
// is selected by a Shift drag between the plot's pixels of those times (read
// through the view, on the plot's frame as drawn), and once the statistics
// and the histogram cover it the picture is written.
//
// The second is of a log that grows while the window follows it (the reader
// appending to it): PNG once the log is shown, LATER_PNG once SECONDS have
// passed and the window shows more readings than in the first picture.
//
// A picture is written only once the statistics shown are the model's for
// the stretch (StatisticsText of the series shown) and the histogram is
// counted. Exits 1 when the log is refused, the stretch holds no reading,
// the statistics do not cover it or a followed log did not grow.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "history_design.h"
#include "history_log.h"
#include "history_log_model.h"
#include "history_model.h"
#include "history_view.h"
#include "history_window.h"
#include "reader_application.h"

namespace {

// How long the window may take to show what the model says of the stretch,
// and a followed log to show more readings than at first after the wait
// asked for.
constexpr qint64 kSettleMs = 30000;

int Fail(const std::string& why) {
    std::fprintf(stderr, "history_log_picture: %s\n", why.c_str());
    return 1;
}

// The readings of every series shown in the stretch, without the gaps
// where slots were missed.
std::uint64_t ReadingsShown(const history::RecordView& view) {
    std::uint64_t readings = 0;
    for (const std::size_t port : view.ShownSeries()) {
        const history::Record& record = view.SeriesAt(port).history->Entries();
        const auto [begin, end] = view.EntriesOf(port);
        for (std::uint64_t i = begin; i < end; ++i) readings += !record[i].IsGap();
    }
    return readings;
}

// The statistics the model gives for the stretch the window covers, as the
// window words them for an opened log.
std::string ModelStatistics(const history::HistoryBehaviour& behaviour) {
    const history::RecordView& view = behaviour.View();
    std::vector<history::StatisticsSeries> series;
    for (const std::size_t i : view.ShownSeries()) {
        const auto [begin, end] = view.EntriesOf(i);
        series.push_back({history::LegendText(view.SeriesAt(i)), view.SeriesAt(i).history, begin,
                          end, nullptr, i});
    }
    return history::StatisticsText(history::StatisticsOf(
        series, view.CurrentStretch(), history::kLogGaps, behaviour.CurrentLimits()));
}

// Whether the window shows what the model says of the stretch: its
// statistics (posted to the window's loop after what changed them) and the
// histogram, which is counted a slice at a time.
bool ShowsTheStretch(HistoryWindow& window) {
    QCoreApplication::sendPostedEvents(&window, QEvent::MetaCall);
    return window.Behaviour().HistogramCurrent() &&
           window.Statistics->toPlainText().toStdString() == ModelStatistics(window.Behaviour());
}

// The log opened and read, with readings; 0 when it is.
int CheckOpened(HistoryWindow& window) {
    const history::HistoryBehaviour& behaviour = window.Behaviour();
    const history::LoadedLog* log = behaviour.OpenedLog();
    if (log == nullptr || !log->refusal.empty()) {
        return Fail("the log was refused: " + (log ? log->refusal : std::string("none read")));
    }
    if (!behaviour.ShowingLog() || !behaviour.View().Times()) {
        return Fail("the log holds no readings");
    }
    return 0;
}

// Selects the stretch; 0 when it holds readings.
int SelectStretch(HistoryWindow& window, double from, double to) {
    history::HistoryBehaviour& behaviour = window.Behaviour();
    window.Plot->grab();  // drawn at its size, so the frame is the one shown
    const form1::Rect frame = window.Plot->LastPicture().frame;
    const int left = history_faces::PixelAt(behaviour.View(), frame, from);
    const int right = history_faces::PixelAt(behaviour.View(), frame, to);
    behaviour.PlotPress(left, true);
    behaviour.PlotDrag((left + right) / 2);
    behaviour.PlotRelease(right);
    if (!behaviour.CurrentStretch().selected || ReadingsShown(behaviour.View()) == 0) {
        return Fail("no reading in the stretch from " + std::to_string(from) + " s to " +
                    std::to_string(to) + " s");
    }
    return 0;
}

// Writes the window's picture and says what it shows; 0 when written.
int WritePicture(HistoryWindow& window, const QString& path) {
    // Without alpha and at the strongest compression: a smaller file.
    const QImage image = window.grab().toImage().convertToFormat(QImage::Format_RGB888);
    if (!image.save(path, "PNG", 0)) return Fail("could not write the picture");
    const std::string text = window.Statistics->toPlainText().toStdString();
    std::printf("%s: %zu ports, %s\n", path.toLocal8Bit().constData(),
                window.Behaviour().View().SeriesCount(), text.substr(0, text.find('\n')).c_str());
    return 0;
}

int Usage(const char* program) {
    std::fprintf(stderr,
                 "usage: %s LOG PNG FROM TO\n"
                 "       %s --follow SECONDS LOG PNG LATER_PNG\n",
                 program, program);
    return 2;
}

// A number of seconds, or none.
bool Seconds(const char* text, double& seconds) {
    char* end = nullptr;
    seconds = std::strtod(text, &end);
    return end != text && *end == '\0' && seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool follow = argc > 1 && std::string(argv[1]) == "--follow";
    if (argc != (follow ? 6 : 5)) return Usage(argv[0]);
    double from = 0, to = 0, wait = 0;
    if (follow ? !Seconds(argv[2], wait) : !Seconds(argv[3], from) || !Seconds(argv[4], to)) {
        std::fprintf(stderr, "seconds are numbers such as 60 or 1.5\n");
        return 2;
    }
    if (!follow && !(to > from)) {
        std::fprintf(stderr, "FROM and TO: seconds, FROM before TO\n");
        return 2;
    }
    const char* log = argv[follow ? 3 : 1];
    const QString picture = QString::fromLocal8Bit(argv[follow ? 4 : 2]);
    const QString later = follow ? QString::fromLocal8Bit(argv[5]) : QString();

    ReaderApplication application(argc, argv);
    HistoryWindow window;
    window.Open();
    window.Behaviour().OpenLog(log);
    // The steps, each taken once the one before is done: the log read (and
    // the stretch selected), its first picture, and for a followed log the
    // wait and the picture of what came meanwhile.
    enum class Step { Reading, FirstPicture, Growing, Done } step = Step::Reading;
    int status = 0;
    std::uint64_t firstReadings = 0;
    QElapsedTimer sinceFirst;
    auto* poll = new QTimer(&window);
    const auto end = [&](int code) {
        status = code;
        step = Step::Done;
        poll->stop();
        QCoreApplication::exit(code);
    };
    QObject::connect(poll, &QTimer::timeout, &window, [&] {
        switch (step) {
            case Step::Reading:
                if (window.Behaviour().Loading()) return;
                if (const int failed = CheckOpened(window)) return end(failed);
                if (!follow) {
                    if (const int failed = SelectStretch(window, from, to)) return end(failed);
                }
                step = Step::FirstPicture;
                sinceFirst.start();
                return;
            case Step::FirstPicture:
                if (!ShowsTheStretch(window)) {
                    if (sinceFirst.elapsed() > kSettleMs) {
                        end(Fail("the statistics are not the model's for the stretch: " +
                                 window.Statistics->toPlainText().toStdString()));
                    }
                    return;
                }
                if (const int failed = WritePicture(window, picture)) return end(failed);
                if (!follow) return end(0);
                firstReadings = ReadingsShown(window.Behaviour().View());
                sinceFirst.start();
                step = Step::Growing;
                return;
            case Step::Growing:
                if (sinceFirst.elapsed() < static_cast<qint64>(wait * 1000)) return;
                if (ReadingsShown(window.Behaviour().View()) <= firstReadings ||
                    !ShowsTheStretch(window)) {
                    if (sinceFirst.elapsed() > static_cast<qint64>(wait * 1000) + kSettleMs) {
                        end(Fail("the log did not grow while it was followed"));
                    }
                    return;
                }
                return end(WritePicture(window, later));
            case Step::Done:
                return;
        }
    });
    poll->start(20);
    application.exec();
    return status;
}
