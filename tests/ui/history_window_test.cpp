// The History window on Linux: opened from the main window by Ctrl+H and by
// its context menu, fed by the readings of the simulated board, drawing the
// model's picture where the model says, saving csv and copying statistics.
#include "history_window.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Unit1.h"
#include "board_sim.h"
#include "history_design.h"
#include "history_export.h"
#include "history_log_model.h"
#include "reading.h"
#include "serial_board.h"
#include "simulated_port.h"
#include "worker.h"

using namespace std::chrono_literals;

namespace {

PortNameList NoPorts() { return {}; }
void Ignore(const QString&, const QString&) {}

QColor ToQColor(const form1::Colour& c) { return {c.red, c.green, c.blue}; }

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// The live record's readings in the stretch the window shows.
history::Summary InView(HistoryWindow& window) {
    const auto [begin, end] = window.Behaviour().View().EntriesOf(0);
    return window.Record().Entries().Summarise(begin, end);
}

// The statistics the model gives for the stretch the window shows.
QString ModelStatistics(HistoryWindow& window) {
    const history::RecordView& view = window.Behaviour().View();
    const auto [begin, end] = view.EntriesOf(0);
    return QString::fromStdString(history::StatisticsText(history::StatisticsOf(
        {{history::LegendText(view.SeriesAt(0)), &window.Record(), begin, end}},
        view.CurrentStretch())));
}

// `text` written into `dir` as a log; its path.
std::string WriteLog(const QTemporaryDir& dir, const std::string& text) {
    const QString path = dir.filePath(QStringLiteral("three-ports.csv"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        qFatal("could not write the log");
    }
    return path.toStdString();
}

// The text metrics a drawing in `font` measures with.
history::TextMetrics MetricsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    return {[metrics](const std::string& text) {
                return metrics.horizontalAdvance(QString::fromStdString(text));
            },
            metrics.height()};
}

// A picture's lines, comparable.
std::vector<std::array<int, 5>> LinesOf(const history::Picture& picture) {
    std::vector<std::array<int, 5>> lines;
    for (const history::Line& line : picture.lines) {
        lines.push_back({line.x0, line.y0, line.x1, line.y1, int(line.ink)});
    }
    return lines;
}

}  // namespace

// `count` readings 0.5 s apart, ending now, rising and falling over codes
// 2590 to 2610.
void AddReadings(HistoryWindow& window, int count) {
    const auto end = history::SteadyClock::now();
    const auto wall = history::WallClock::now();
    for (int i = 0; i < count; ++i) {
        const Reading reading =
            MakeReading(SampleOf(2600 + int(10 * std::sin(i / 40.0))), "1.54", "5.00");
        const auto back = (count - 1 - i) * 500ms;
        window.Add(&reading, "1.54", "5.00", wall - back, end - back);
    }
}

void SendMouse(QWidget* widget, QEvent::Type type, int x, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers) {
    const QPointF at(x, widget->height() / 2);
    QMouseEvent event(type, at, widget->mapToGlobal(at),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

// A Shift drag across the plot from `from` to `to`, as parts of its frame.
void SelectByMouse(HistoryWindow& window, double from, double to) {
    window.Plot->grab();
    const form1::Rect frame = window.Plot->LastPicture().frame;
    const auto x = [&](double part) { return frame.left + int(frame.width * part); };
    SendMouse(window.Plot, QEvent::MouseButtonPress, x(from), Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(window.Plot, QEvent::MouseMove, x((from + to) / 2), Qt::LeftButton,
              Qt::ShiftModifier);
    SendMouse(window.Plot, QEvent::MouseMove, x(to), Qt::LeftButton, Qt::ShiftModifier);
    SendMouse(window.Plot, QEvent::MouseButtonRelease, x(to), Qt::NoButton, Qt::ShiftModifier);
}

class HistoryWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<SimulatedPort> port_;
    std::unique_ptr<TForm1> form_;

    // The main window on the simulated board, after `readings` readings.
    TForm1& ShowOnBoard(std::size_t readings) {
        port_ = std::make_unique<SimulatedPort>();
        const std::string path = port_->terminal.SlavePath();
        form_ = std::make_unique<TForm1>(
            std::make_shared<SerialBoard>(), [path] { return PortNameList{path}; }, Ignore);
        form_->show();
        if (!QTest::qWaitFor([&] { return form_->CheckBoxAutoConvert->isChecked(); }, 5000)) {
            qFatal("the window did not find the simulated board");
        }
        form_->ComboBoxTimer->setCurrentIndex(0);  // 0.5 s
        if (!QTest::qWaitFor(
                [&] { return form_->History()->Record().Entries().Size() >= readings; }, 10000)) {
            qFatal("too few readings");
        }
        form_->CheckBoxAutoConvert->click();  // Auto Read off: the record stays put
        if (!QTest::qWaitFor([&] { return !form_->BoardBusy(); }, 5000)) qFatal("still reading");
        return *form_;
    }

  private slots:
    void cleanup() {
        form_.reset();
        port_.reset();
    }

    void opensByCtrlH() {
        TForm1 form(std::make_shared<SerialBoard>(), NoPorts, Ignore);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QVERIFY(!form.History()->isVisible());
        form.activateWindow();
        QTest::keyClick(form.windowHandle(), Qt::Key_H, Qt::ControlModifier);
        QTRY_VERIFY(form.History()->isVisible());
        QCOMPARE(form.History()->windowTitle(), QStringLiteral("History"));
        // Closing it loses nothing; the main window stays as it is.
        form.History()->close();
        QVERIFY(form.isVisible());
    }

    void opensByTheContextMenu() {
        TForm1 form(std::make_shared<SerialBoard>(), NoPorts, Ignore);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QContextMenuEvent event(QContextMenuEvent::Mouse, {20, 20},
                                form.mapToGlobal(QPoint{20, 20}));
        QApplication::sendEvent(&form, &event);
        QMenu* menu = form.ContextMenu();
        QTRY_VERIFY(menu->isVisible());
        // History… first, then Limits…
        QCOMPARE(menu->actions().size(), 2);
        QAction* item = menu->actions().front();
        QCOMPARE(item->text(), QString::fromUtf8("History…"));
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
        QTRY_VERIFY(form.History()->isVisible());
    }

    // Readings from the board reach the record with their numbers; the
    // statistics say so and go to the clipboard as text; the csv holds them
    // as the command-line reader writes them.
    void recordsSavesAndCopiesTheBoardsReadings() {
        TForm1& form = ShowOnBoard(3);
        HistoryWindow& window = *form.History();
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const std::uint64_t count = InView(window).readings;
        QVERIFY(count >= 3);
        QCOMPARE(InView(window).minCode, std::uint16_t(0x0A63));
        QCOMPARE(InView(window).maxCode, std::uint16_t(0x0A63));
        const QString statistics = window.Statistics->toPlainText();
        QVERIFY2(statistics.startsWith(QStringLiteral("Readings in view: %1\n").arg(count)),
                 qPrintable(statistics));
        // The board's row: its count, and one code throughout, 12 noise-free bits.
        QVERIFY2(statistics.contains(
                     QRegularExpression(QStringLiteral(" %1 .* 0\\.0000 +12\\.00\n").arg(count))),
                 qPrintable(statistics));
        QVERIFY(window.RecordStart->text().startsWith(QStringLiteral("Record from ")));
        // The legend names the board's port.
        const QString port = QString::fromStdString(port_->terminal.SlavePath());
        QCOMPARE(window.Legend->count(), 1);
        QVERIFY2(window.Legend->item(0)->text().endsWith(port.right(5)),
                 qPrintable(window.Legend->item(0)->text()));

        // Copied as a table: its header, and the board's row with its count.
        window.CopyStatistics->click();
        const QStringList copied =
            QApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(copied.size(), 2);
        QVERIFY2(copied[0].startsWith(QStringLiteral("Series\tCount\t")), qPrintable(copied[0]));
        QCOMPARE(copied[1].section('\t', 0, 0), port);
        QCOMPARE(copied[1].section('\t', 1, 1), QString::number(count));

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.csv"));
        window.SetFileChooser([path](const QString&) { return path; });
        QSignalSpy saved(&window, &HistoryWindow::saved);
        window.SaveCsv->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 5000);
        QCOMPARE(saved.front().at(0).toBool(), true);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(qsizetype(lines.size()), qsizetype(count + 1));
        QCOMPARE(lines.front(), QStringLiteral("time,code,voltage,celsius,fahrenheit,port"));
        // The port as the reader names it: the simulated board's terminal.
        const QRegularExpression line(
            R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,0x0A63,0\.9997,-0\.0712,31\.8718,)" +
            QRegularExpression::escape(QString::fromStdString(port_->terminal.SlavePath())) + "$");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            QVERIFY2(line.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        }

        window.ClearRecord->click();
        QCOMPARE(window.Record().Entries().Size(), std::size_t(0));
        QCOMPARE(window.RecordStart->text(), QStringLiteral("Record empty"));
    }

    // A log of two simulated boards written by the command-line reader, csv
    // and JSON Lines, opened by Ctrl+O: both ports in the legend, ticked, in
    // their colours, with the file's name and its first and last time and
    // every reading of both in the statistics; the second port's box
    // cleared, and back to the live record and to the log.
    void opensALogTheReaderWrote() {
        SimulatedPort first, second;
        QTemporaryDir dir;
        for (const QString& format : {QStringLiteral("csv"), QStringLiteral("json")}) {
            const QString path = dir.filePath(QStringLiteral("night.") + format);
            QProcess reader;
            reader.start(
                QStringLiteral(YKT_READ),
                {QStringLiteral("--port"), QString::fromStdString(first.terminal.SlavePath()),
                 QStringLiteral("--port"), QString::fromStdString(second.terminal.SlavePath()),
                 QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-i"),
                 QStringLiteral("20ms"), QStringLiteral("--format"), format,
                 QStringLiteral("--output"), path});
            QVERIFY(reader.waitForFinished(30000));
            QCOMPARE(reader.exitCode(), 0);

            // What the file holds, port by port in the order they come: the
            // count and the first and last time as the window shows them.
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QStringList ports;
            QMap<QString, int> counts;
            QMap<QString, QString> firsts, lasts;
            for (const QString& line :
                 QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
                if (line.startsWith(QStringLiteral("time,"))) continue;
                QString port, time;
                if (format == QStringLiteral("json")) {
                    const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
                    port = object.value(QStringLiteral("port")).toString();
                    time = object.value(QStringLiteral("time")).toString();
                } else {
                    port = line.section(',', -1);
                    time = line.section(',', 0, 0);
                }
                if (!counts.contains(port)) {
                    ports << port;
                    firsts[port] = time.left(23).replace('T', ' ');
                }
                ++counts[port];
                lasts[port] = time.left(23).replace('T', ' ');
            }
            QCOMPARE(ports.size(), 2);

            HistoryWindow window;
            window.SetOpenChooser([path] { return QStringList{path}; });
            window.Open();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.activateWindow();
            // A log this small may be read before the key's events are
            // over: Cancel during a load is the behaviour's test's to check.
            QTest::keyClick(window.windowHandle(), Qt::Key_O, Qt::ControlModifier);
            QTRY_VERIFY_WITH_TIMEOUT(!window.Behaviour().Loading(), 10000);
            QVERIFY(!window.CancelOpen->isEnabled());

            // Both ports in the legend, each shown, in its own colour.
            QCOMPARE(window.Legend->count(), 2);
            for (int i = 0; i < 2; ++i) {
                QListWidgetItem* item = window.Legend->item(i);
                QCOMPARE(item->text(), ports[i]);
                QCOMPARE(item->checkState(), Qt::Checked);
                const QImage swatch = item->icon().pixmap(8, 8).toImage();
                QCOMPARE(swatch.pixelColor(4, 4), ToQColor(history::SeriesColour(i)));
            }
            QCOMPARE(window.Legend->currentRow(), 0);
            const QString first = std::min(firsts[ports[0]], firsts[ports[1]]);
            const QString last = std::max(lasts[ports[0]], lasts[ports[1]]);
            QCOMPARE(window.RecordStart->text(),
                     QStringLiteral("night.%1, 2 ports: %2 to %3").arg(format, first, last));
            QCOMPARE(window.SpanBox->currentIndex(), int(history::Span::Whole));
            // Every reading of both ports; a slot the reader missed on a busy
            // machine is a gap after them.
            const int both = counts[ports[0]] + counts[ports[1]];
            const QString head = window.Statistics->toPlainText().section('\n', 0, 0);
            QVERIFY2(head == QStringLiteral("Readings in view: %1").arg(both) ||
                         head.startsWith(QStringLiteral("Readings in view: %1, gaps: ").arg(both)),
                     qPrintable(head));
            QVERIFY(window.BackToLive->isEnabled());
            QVERIFY(!window.ShowLog->isEnabled());
            QVERIFY(!window.ClearRecord->isEnabled());

            // The second port's box cleared: its trace and its readings go.
            window.Legend->item(1)->setCheckState(Qt::Unchecked);
            QTRY_COMPARE(window.Statistics->toPlainText().section('\n', 0, 0).section(',', 0, 0),
                         QStringLiteral("Readings in view: %1").arg(counts[ports[0]]));
            window.Plot->grab();
            for (const history::Line& line : window.Plot->LastPicture().lines) {
                QVERIFY(line.ink != history::Ink::Trace2);
            }

            window.BackToLive->click();
            QCOMPARE(window.RecordStart->text(), QStringLiteral("Record empty"));
            QCOMPARE(window.Legend->count(), 1);
            QCOMPARE(window.SpanBox->currentIndex(), int(history::kSpanAtStart));
            QVERIFY(!window.BackToLive->isEnabled());
            QVERIFY(window.ShowLog->isEnabled());
            window.ShowLog->click();
            QCOMPARE(window.Legend->count(), 2);
            QCOMPARE(window.Legend->item(1)->checkState(), Qt::Unchecked);
        }
    }

    // A port named by a long path is shortened in its middle to the legend's
    // room in this system's font; Save as CSV… offered beside the log.
    void aLongPortIsShortenedInTheLegend() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.csv"));
        const QString port = QStringLiteral("/home/lab/boards/") + QString(60, QLatin1Char('x')) +
                             QStringLiteral("-if00-port0");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("time,code,voltage,celsius,fahrenheit,port\n");
        for (int i = 0; i < 3; ++i) {
            file.write(QStringLiteral("2026-12-15T12:00:0%1.000+00:00,0x0A63,0.9997,-0.0712,"
                                      "31.8718,%2\n")
                           .arg(i)
                           .arg(port)
                           .toUtf8());
        }
        file.close();
        HistoryWindow window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Behaviour().OpenLog(path.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(!window.Behaviour().Loading(), 10000);
        QCOMPARE(window.Legend->count(), 1);
        const QString item = window.Legend->item(0)->text();
        QVERIFY2(item.startsWith(QStringLiteral("/home/")), qPrintable(item));
        QVERIFY2(item.endsWith(QStringLiteral("-port0")), qPrintable(item));
        QVERIFY2(item.contains(QChar(0x2026)), qPrintable(item));
        // Within the list, its check box and colour beside it.
        QVERIFY(QFontMetrics(window.Legend->font()).horizontalAdvance(item) +
                    2 * window.Legend->iconSize().width() <
                window.Legend->width());

        // Its save is offered beside it, by its name and its readings'
        // times (two seconds: to the millisecond), and said to be done.
        QString offered;
        const QString saved = dir.filePath(QStringLiteral("saved.csv"));
        window.SetFileChooser([&](const QString& path) {
            offered = path;
            return saved;
        });
        QSignalSpy ended(&window, &HistoryWindow::saved);
        window.SaveCsv->click();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 5000);
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(
                                        QRegularExpression::escape(dir.path()) +
                                        R"(/long_\d{4}-\d\d-\d\d_\d{4}00\.000-\d{4}02\.000\.csv)"))
                     .match(offered)
                     .hasMatch(),
                 qPrintable(offered));
        QCOMPARE(window.LogNote->text(), QStringLiteral("Saved as %1.").arg(saved));
    }

    // Two days' logs chosen together in the open dialog, the later first:
    // one record of the port across both, named after the earlier.
    void logsChosenTogetherOpenAsOne() {
        QTemporaryDir dir;
        QStringList paths;
        for (const int day : {16, 15}) {
            paths << dir.filePath(QStringLiteral("lab-%1.csv").arg(day));
            QFile file(paths.back());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("time,code,voltage,celsius,fahrenheit,port\n");
            for (int i = 0; i < 3; ++i) {
                file.write(QStringLiteral("2026-12-%1T12:00:0%2.000+00:00,0x0A63,0.9997,-0.0712,"
                                          "31.8718,COM3\n")
                               .arg(day)
                               .arg(i)
                               .toUtf8());
            }
        }
        HistoryWindow window;
        window.SetOpenChooser([paths] { return paths; });
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.OpenLog->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.Behaviour().ShowingLog(), 10000);
        QCOMPARE(window.Legend->count(), 1);
        QCOMPARE(window.Legend->item(0)->text(), QStringLiteral("COM3"));
        QCOMPARE(window.Behaviour().OpenedLog()->ports[0].readings, std::uint64_t{6});
        std::int64_t first = 0, last = 0;
        QVERIFY(ParseIso8601("2026-12-15T12:00:00.000Z", first));
        QVERIFY(ParseIso8601("2026-12-16T12:00:02.000Z", last));
        QCOMPARE(window.RecordStart->text(),
                 QStringLiteral("lab-15.csv and 1 more, COM3: ") +
                     QString::fromStdString(history::StretchTimes(first, last)));
    }

    // A log shown while the reader appends to it: the lines come into the
    // plot's record as they are written, and the plot draws them, its last
    // time in the texts and its port alone in the legend.
    void followsALogThatGrows() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("growing.csv"));
        const auto line = [](int second) {
            return QStringLiteral(
                       "2026-12-15T12:00:%1.000+00:00,0x0A63,0.9997,-0.0712,31.8718,COM3\n")
                .arg(second, 2, 10, QLatin1Char('0'))
                .toUtf8();
        };
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("time,code,voltage,celsius,fahrenheit,port\n");
        for (int i = 0; i < 3; ++i) file.write(line(i));
        QVERIFY(file.flush());
        HistoryWindow window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Behaviour().OpenLog(path.toStdString());
        QTRY_VERIFY_WITH_TIMEOUT(!window.Behaviour().Loading(), 10000);
        QCOMPARE(window.Behaviour().View().SeriesAt(0).history->Entries().Size(), std::size_t{3});
        const auto traced = [&] {
            window.Plot->grab();
            int columns = 0;
            for (const history::Line& line : window.Plot->LastPicture().lines) {
                columns += line.ink == history::Ink::Trace && line.x0 == line.x1;
            }
            return columns;
        };
        QCOMPARE(traced(), 3);

        file.write(line(3));
        file.write(line(4).left(20));  // a half line, then the rest
        QVERIFY(file.flush());
        QTRY_COMPARE_WITH_TIMEOUT(window.Behaviour().View().SeriesAt(0).history->Entries().Size(),
                                  std::size_t{4}, 5000);
        file.write(line(4).mid(20) + line(5));
        QVERIFY(file.flush());
        QTRY_COMPARE_WITH_TIMEOUT(window.Behaviour().View().SeriesAt(0).history->Entries().Size(),
                                  std::size_t{6}, 5000);
        QCOMPARE(traced(), 6);
        QVERIFY2(window.RecordStart->text().endsWith(QStringLiteral(":05.000")),
                 qPrintable(window.RecordStart->text()));
        QCOMPARE(window.Legend->count(), 1);
        QCOMPARE(window.Legend->item(0)->text(), QStringLiteral("COM3"));
        QCOMPARE(window.LogNote->text(), QString());
    }

    // A log of three ports opened: each port's trace drawn in its own
    // colour where the model of the same file puts it; a port's box
    // cleared, its trace leaves the plot and the others are drawn as the
    // model draws them without it, each in its colour still.
    void drawsEveryPortOfALogInItsColour() {
        QTemporaryDir dir;
        const std::string path = WriteLog(dir, history_faces::ThreePortLog());
        HistoryWindow window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Behaviour().OpenLog(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Behaviour().Loading(), 10000);
        history_faces::LogModel model(path);
        QCOMPARE(int(model.Log().ports.size()), history_faces::kLogPorts);
        QCOMPARE(window.Legend->count(), history_faces::kLogPorts);

        // The columns of each trace in the model's picture, each checked on
        // the screen; and every pixel of the plot in each trace's colour.
        struct Drawn {
            std::map<history::Ink, int> columns, pixels;
        };
        const auto drawn = [&]() -> std::optional<Drawn> {
            const QImage image = window.Plot->grab().toImage();
            const history::Picture expected =
                model.Plot({0, 0, window.Plot->width(), window.Plot->height()},
                           MetricsOf(window.Plot->font()));
            if (LinesOf(window.Plot->LastPicture()) != LinesOf(expected)) {
                qWarning("the plot's lines are not the model's");
                return std::nullopt;
            }
            const qreal scale = image.devicePixelRatio();
            Drawn seen;
            for (const history::Line& line : expected.lines) {
                if (!history::IsTrace(line.ink) || line.x0 != line.x1) continue;
                const int y = (line.y0 + line.y1) / 2;
                const QColor at = image.pixelColor(int(line.x0 * scale), int(y * scale));
                if (at != ToQColor(history::ColourOf(line.ink))) {
                    qWarning("%d,%d: %s", line.x0, y, qPrintable(at.name()));
                    return std::nullopt;
                }
                ++seen.columns[line.ink];
            }
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    for (std::size_t i = 0; i < history_faces::kLogPorts; ++i) {
                        const history::Ink ink = history::TraceInk(i);
                        seen.pixels[ink] +=
                            image.pixelColor(x, y) == ToQColor(history::ColourOf(ink));
                    }
                }
            }
            return seen;
        };
        const std::optional<Drawn> all = drawn();
        QVERIFY(all);
        for (std::size_t i = 0; i < history_faces::kLogPorts; ++i) {
            // A reading a column: the frame is wider than the log is long.
            QCOMPARE(all->columns.at(history::TraceInk(i)), history_faces::kLogReadings);
            QVERIFY(all->pixels.at(history::TraceInk(i)) >= history_faces::kLogReadings);
        }

        window.Legend->item(1)->setCheckState(Qt::Unchecked);
        QVERIFY(model.View().SetShown(1, false));
        const std::optional<Drawn> two = drawn();
        QVERIFY(two);
        QCOMPARE(two->columns.count(history::TraceInk(1)), std::size_t{0});
        QCOMPARE(two->pixels.at(history::TraceInk(1)), 0);
        for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
            QCOMPARE(two->columns.at(history::TraceInk(i)), history_faces::kLogReadings);
        }
    }

    // The statistics of a stretch selected by a Shift drag over a log of
    // three ports, one of them hidden: the model's table of the same file
    // and stretch, a row per port shown, as its text; Copy gives it
    // tab-separated.
    void showsAndCopiesTheStatisticsOfThePortsShown() {
        QTemporaryDir dir;
        const std::string path = WriteLog(dir, history_faces::ThreePortLog());
        HistoryWindow window;
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Behaviour().OpenLog(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Behaviour().Loading(), 10000);
        history_faces::LogModel model(path);
        window.Legend->item(2)->setCheckState(Qt::Unchecked);
        QVERIFY(model.View().SetShown(2, false));

        window.Plot->grab();
        const form1::Rect frame = window.Plot->LastPicture().frame;
        const int left = history_faces::PixelAt(model.View(), frame, 10);
        const int right = history_faces::PixelAt(model.View(), frame, 25);
        SendMouse(window.Plot, QEvent::MouseButtonPress, left, Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(window.Plot, QEvent::MouseMove, right, Qt::LeftButton, Qt::ShiftModifier);
        SendMouse(window.Plot, QEvent::MouseButtonRelease, right, Qt::NoButton, Qt::ShiftModifier);
        model.View().Press(frame, left, true);
        model.View().Drag(frame, right);
        model.View().Release(frame, right);
        QVERIFY(window.Behaviour().CurrentStretch().selected);
        QCOMPARE(window.Behaviour().CurrentStretch().times, model.View().CurrentStretch().times);

        const history::StatisticsTable table = model.Statistics();
        QCOMPARE(int(table.rows.size()), 2);
        QCOMPARE(table.rows[0].name, history_faces::LogPortName(0));
        QCOMPARE(table.rows[1].name, history_faces::LogPortName(1));
        // Fifteen seconds or so of each port's readings, a second apart.
        for (const history::StatisticsRow& row : table.rows) {
            QVERIFY2(row.summary.readings >= 14 && row.summary.readings <= 17,
                     qPrintable(QString::number(row.summary.readings)));
        }
        QTRY_COMPARE(window.Statistics->toPlainText(),
                     QString::fromStdString(history::StatisticsText(table)));
        QVERIFY(window.Statistics->toPlainText().startsWith(
            QStringLiteral("Readings selected: %1\n").arg(model.Readings())));

        QApplication::clipboard()->clear();
        window.CopyStatistics->click();
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(copied, QString::fromStdString(history::TabSeparated(table)));
        const QStringList lines = copied.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1].section('\t', 0, 0), QStringLiteral("COM3"));
        QCOMPARE(lines[2].section('\t', 0, 0), QStringLiteral("COM4"));
        for (const QString& line : lines) QCOMPARE(line.count('\t'), lines[0].count('\t'));
    }

    // A known sequence, drawn: the trace and the bars lie in the pixels the
    // model put them in.
    void drawsWhereTheModelSays() {
        HistoryWindow window;
        window.SpanBox->setCurrentIndex(int(history::Span::Whole));
        const auto start = history::SteadyClock::now();
        const auto wall = history::WallClock::now();
        const int codes[] = {2600, 2602, 2598, 2605, 2600, 2601, 2590, 2600};
        for (int i = 0; i < 40; ++i) {
            const Reading reading = MakeReading(SampleOf(codes[i % 8]), "1.54", "5.00");
            window.Add(i == 20 ? nullptr : &reading, "1.54", "5.00", wall + i * 500ms,
                       start + i * 500ms);
        }
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage plot = window.Plot->grab().toImage();
        const QImage bars = window.Histogram->grab().toImage();
        const qreal scale = plot.devicePixelRatio();
        const auto pixel = [scale](const QImage& image, int x, int y) {
            return image.pixelColor(int(x * scale), int(y * scale));
        };
        const QColor trace = ToQColor(history::ColourOf(history::Ink::Trace));
        const QColor bar = ToQColor(history::ColourOf(history::Ink::Bar));
        int traced = 0;
        for (const history::Line& line : window.Plot->LastPicture().lines) {
            if (line.ink != history::Ink::Trace || line.x0 != line.x1) continue;
            QCOMPARE(pixel(plot, line.x0, (line.y0 + line.y1) / 2), trace);
            ++traced;
        }
        QCOMPARE(traced, 39);  // one column each, less the failed reading
        const auto& boxes = window.Histogram->LastPicture().boxes;
        QCOMPARE(int(boxes.size()), 6);  // codes 2590, 2598, 2600, 2601, 2602, 2605
        for (const history::Box& box : boxes) {
            const form1::Rect& r = box.place;
            QCOMPARE(pixel(bars, r.left + r.width / 2, r.top + r.height / 2), bar);
            // Above the bar, white or a grid line: never the bar's colour.
            if (r.top > window.Histogram->LastPicture().frame.top + 2) {
                QVERIFY(pixel(bars, r.left + r.width / 2, r.top - 2) != bar);
            }
        }
        // The tallest bar is the third from the left, code 2600: 14 of 39
        // readings, against 5 for 2590.
        std::vector<history::Box> sorted(boxes.begin(), boxes.end());
        std::sort(sorted.begin(), sorted.end(),
                  [](auto& a, auto& b) { return a.place.left < b.place.left; });
        for (const history::Box& box : sorted) QVERIFY(box.place.height <= sorted[2].place.height);
        QVERIFY(std::abs(sorted[0].place.height * 14 - sorted[2].place.height * 5) <= 14);
    }

    // At this run's scale (100 %, or 150 % and 200 % by QT_SCALE_FACTOR): the
    // controls apart, the buttons' texts inside them, the pictures' texts
    // apart and inside their drawing.
    void textsKeepApart() {
        HistoryWindow window;
        const auto start = history::SteadyClock::now();
        for (int i = 0; i < 600; ++i) {
            const Reading reading = MakeReading(SampleOf(2600 + i % 7), "1.54", "5.00");
            window.Add(&reading, "1.54", "5.00", history::WallClock::now(), start + i * 500ms);
        }
        window.resize(history::kWindow.minWidth, history::kWindow.minHeight);
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();  // paints both drawings
        for (QPushButton* button :
             {window.SaveCsv, window.CopyStatistics, window.ClearRecord, window.OpenLog,
              window.BackToLive, window.ShowLog, window.CancelOpen}) {
            const int text = QFontMetrics(button->font()).horizontalAdvance(button->text());
            QVERIFY2(text + 8 <= button->width(), qPrintable(button->text()));
        }
        for (HistoryDrawing* drawing :
             {static_cast<HistoryDrawing*>(window.Plot), window.Histogram}) {
            const auto& texts = drawing->LastPicture().texts;
            QVERIFY(texts.size() >= 4);
            const QRect inside = drawing->rect();
            for (std::size_t i = 0; i < texts.size(); ++i) {
                const QRect a(texts[i].place.left, texts[i].place.top, texts[i].place.width,
                              texts[i].place.height);
                QVERIFY2(inside.contains(a), texts[i].text.c_str());
                for (std::size_t j = i + 1; j < texts.size(); ++j) {
                    const QRect b(texts[j].place.left, texts[j].place.top, texts[j].place.width,
                                  texts[j].place.height);
                    QVERIFY2(!a.adjusted(-1, -1, 1, 1).intersects(b),
                             (texts[i].text + " / " + texts[j].text).c_str());
                }
            }
        }
        // The statistics fit their box without a scroll bar across.
        QVERIFY(!window.Statistics->horizontalScrollBar()->isVisible());
    }

    // At the smallest size and at 800 pixels wide, every column and every
    // line of the statistics is inside their box, selected or not.
    void statisticsSeenWhole() {
        HistoryWindow window;
        window.SpanBox->setCurrentIndex(int(history::Span::Whole));
        AddReadings(window, 600);
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const QSize size : {QSize(history::kWindow.minWidth, history::kWindow.minHeight),
                                 QSize(800, 600), QSize(1400, 900)}) {
            window.resize(size);
            QTRY_COMPARE(window.size(), size);
            window.grab();
            for (const bool selected : {false, true}) {
                if (selected) SelectByMouse(window, 0.2, 0.6);
                const QString text = window.Statistics->toPlainText();
                const QFontMetrics metrics(window.Statistics->font());
                const QRect room = window.Statistics->viewport()->rect().adjusted(
                    int(window.Statistics->document()->documentMargin()), 0,
                    -int(window.Statistics->document()->documentMargin()), 0);
                const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
                for (const QString& line : lines) {
                    QVERIFY2(metrics.horizontalAdvance(line) <= room.width(), qPrintable(line));
                }
                QVERIFY2(metrics.lineSpacing() * lines.size() <= room.height(), qPrintable(text));
                QVERIFY(!window.Statistics->verticalScrollBar()->isVisible());
            }
            window.Behaviour().PlotKeyPress(history::PlotKey::BackToSpan);
        }
    }

    // A young record on "Last 10 min" is drawn across the plot, not as a tick
    // at its right edge.
    void aYoungRecordIsDrawnAcross() {
        HistoryWindow window;
        AddReadings(window, 20);  // ten seconds
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Plot->grab();
        const history::Picture& picture = window.Plot->LastPicture();
        int left = picture.frame.Right(), right = picture.frame.left;
        for (const history::Line& line : picture.lines) {
            if (line.ink != history::Ink::Trace) continue;
            left = std::min({left, line.x0, line.x1});
            right = std::max({right, line.x0, line.x1});
        }
        QVERIFY(left <= picture.frame.left + 2);
        QVERIFY(right >= picture.frame.Right() - 3);
    }

    // The plot is in the Tab order and keeps its keys: zoomed by +, panned by
    // Left, the span list stays as it was; the wheel zooms around the
    // pointer; a Shift drag selects, and the statistics say what the model
    // says; Esc goes back. The selection is drawn where the model put it.
    void zoomsPansAndSelectsByMouseAndKeys() {
        HistoryWindow window;
        window.SpanBox->setCurrentIndex(int(history::Span::Whole));
        AddReadings(window, 1200);
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.Plot->grab();
        window.ClearRecord->setFocus();
        QTest::keyClick(window.ClearRecord, Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(window.Plot));

        const history::RecordView& view = window.Behaviour().View();
        const history::TimeRange whole = view.View();
        QTest::keyClick(window.Plot, Qt::Key_Plus);
        QCOMPARE(view.View().Length(), whole.Length() / 2);
        QTest::keyClick(window.Plot, Qt::Key_Left);
        QVERIFY(view.View().from < whole.from + whole.Length() / 4);
        QTest::keyClick(window.Plot, Qt::Key_Home);
        QCOMPARE(view.View().from, whole.from);
        QCOMPARE(window.SpanBox->currentIndex(), int(history::Span::Whole));
        // The statistics come from the window's loop, a moment after.
        QTRY_VERIFY(window.Statistics->toPlainText().startsWith(
            QStringLiteral("Readings in view: %1\n").arg(InView(window).readings)));

        // The wheel, a notch in at a quarter of the plot: the time there stays.
        window.Plot->grab();
        const form1::Rect frame = window.Plot->LastPicture().frame;
        const int x = frame.left + frame.width / 4;
        const std::int64_t under = view.TimeAt(frame, x);
        QWheelEvent wheel(QPointF(x, frame.top + 10), window.Plot->mapToGlobal(QPointF(x, 10)), {},
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.Plot, &wheel);
        QCOMPARE(view.View().Length(), whole.Length() / 4);
        QVERIFY(std::abs(view.TimeAt(frame, x) - under) <= 1);

        SelectByMouse(window, 0.3, 0.7);
        QVERIFY(window.Behaviour().CurrentStretch().selected);
        QTRY_COMPARE(window.Statistics->toPlainText(), ModelStatistics(window));
        QVERIFY(window.Statistics->toPlainText().startsWith(
            QStringLiteral("Readings selected: %1\n").arg(InView(window).readings)));
        QTRY_VERIFY(window.Behaviour().HistogramCurrent());

        // The shaded box, in the picture and on the screen.
        const QImage plot = window.Plot->grab().toImage();
        const history::Picture& picture = window.Plot->LastPicture();
        QCOMPARE(int(picture.boxes.size()), 1);
        const form1::Rect box = picture.boxes.front().place;
        QVERIFY(std::abs(box.left - (frame.left + int(frame.width * 0.3))) <= 1);
        QVERIFY(std::abs(box.Right() - (frame.left + int(frame.width * 0.7))) <= 2);
        const qreal scale = plot.devicePixelRatio();
        const auto pixel = [&](int px, int py) {
            return plot.pixelColor(int(px * scale), int(py * scale));
        };
        const QColor shade = ToQColor(history::ColourOf(history::Ink::Selection));
        const QColor white = ToQColor(history::kBackground);
        const QColor grid = ToQColor(history::ColourOf(history::Ink::Grid));
        // Below the trace's lowest point (5 % of the range is kept free):
        // shaded inside, and beside it the background, or a grid line where
        // a tick happens to fall (the ticks follow the readings' clock).
        const int y = picture.frame.Bottom() - 4;
        QCOMPARE(pixel(box.left + 2, y), shade);
        QCOMPARE(pixel(box.Right() - 2, y), shade);
        for (const QColor beside : {pixel(box.left - 3, y), pixel(box.Right() + 2, y)}) {
            QVERIFY2(beside == white || beside == grid, qPrintable(beside.name()));
        }
        const int percent = int(std::lround(scale * 100));
        QVERIFY(
            window.grab().save(QStringLiteral("ykt7410-history-selection-%1.png").arg(percent)));

        QTest::keyClick(window.Plot, Qt::Key_Escape);
        QCOMPARE(view.View(), whole);
        QVERIFY(!window.Behaviour().CurrentStretch().selected);
        // A double click goes back as well.
        QTest::keyClick(window.Plot, Qt::Key_Plus);
        QTest::mouseDClick(window.Plot, Qt::LeftButton, {}, QPoint(x, frame.top + 10));
        QCOMPARE(view.View(), whole);
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "history_window_test.moc"
