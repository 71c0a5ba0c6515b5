#include "history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <iterator>

#include "history_design.h"

namespace {

// Entries written per turn of the event loop: a few milliseconds' work.

QFont DesignFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(history::kWindow.fontHeight);
    return font;
}

QColor ToQColor(const form1::Colour& colour) { return {colour.red, colour.green, colour.blue}; }

QRect ToQRect(const form1::Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

// The local time zone's offset at the latest entry, for the time axis.
int OffsetMinutes(const history::History& history) {
    const history::Record& record = history.Entries();
    if (record.Size() == 0) return 0;
    return history::ToLocalTime(record[record.End() - 1].wallMilliseconds).offsetMinutes;
}

}  // namespace

HistoryDrawing::HistoryDrawing(Model model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(DesignFont());
}

void HistoryDrawing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const history::TextMetrics textMetrics{
        [&metrics](const std::string& text) {
            return metrics.horizontalAdvance(QString::fromStdString(text));
        },
        metrics.height()};
    picture_ = model_({0, 0, width(), height()}, textMetrics);
    painter.fillRect(rect(), ToQColor(history::kBackground));
    const auto drawLines = [&](bool grid) {
        for (const history::Line& line : picture_.lines) {
            if ((line.ink == history::Ink::Grid) != grid) continue;
            painter.setPen(ToQColor(history::ColourOf(line.ink)));
            if (line.x0 == line.x1 && line.y0 == line.y1) {
                painter.drawPoint(line.x0, line.y0);
            } else {
                painter.drawLine(line.x0, line.y0, line.x1, line.y1);
            }
        }
    };
    drawLines(true);
    for (const history::Box& box : picture_.boxes) {
        painter.fillRect(ToQRect(box.place), ToQColor(history::ColourOf(box.ink)));
    }
    drawLines(false);
    painter.setPen(ToQColor(history::ColourOf(history::Ink::Text)));
    for (const history::Text& text : picture_.texts) {
        painter.drawText(ToQRect(text.place), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                         QString::fromStdString(text.text));
    }
}

HistoryWindow::HistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("History"));
    setWindowTitle(QString::fromUtf8(history::kWindow.caption));
    // Open or not, it never keeps the program running once the main window goes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(DesignFont());
    setMinimumSize(history::kWindow.minWidth, history::kWindow.minHeight);
    resize(history::kWindow.width, history::kWindow.height);
    history_.SetSpan(history::kSpanAtStart);

    const auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        const history::ControlDesign& design = history::kControls[history::IndexOf(name)];
        if (*design.hint != '\0') widget->setToolTip(QString::fromUtf8(design.hint));
        return widget;
    };
    SpanBox = new QComboBox(this);
    named(SpanBox, "SpanBox");
    for (const char* item : history::kSpanItems) SpanBox->addItem(QString::fromUtf8(item));
    SpanBox->setCurrentIndex(static_cast<int>(history::kSpanAtStart));
    const auto button = [&](const char* name) {
        auto* control = new QPushButton(
            QString::fromUtf8(history::kControls[history::IndexOf(name)].text), this);
        control->setAutoDefault(false);
        named(control, name);
        return control;
    };
    SaveCsv = button("SaveCsv");
    CopyStatistics = button("CopyStatistics");
    ClearRecord = button("ClearRecord");
    RecordStart = new QLabel(this);
    named(RecordStart, "RecordStart");
    RecordStart->setTextFormat(Qt::PlainText);
    Plot = new HistoryDrawing(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return history::TimePlot(history_, area, metrics, OffsetMinutes(history_));
        },
        this);
    named(Plot, "Plot");
    Histogram = new HistoryDrawing(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return history::CodeHistogram(history_, area, metrics);
        },
        this);
    named(Histogram, "Histogram");
    Statistics = new QPlainTextEdit(this);
    named(Statistics, "Statistics");
    Statistics->setReadOnly(true);
    Statistics->setLineWrapMode(QPlainTextEdit::NoWrap);
    Statistics->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(history::kWindow.fontHeight);
    Statistics->setFont(fixed);

    exportTimer_ = new QTimer(this);
    exportTimer_->setInterval(0);
    connect(exportTimer_, &QTimer::timeout, this, &HistoryWindow::WriteSlice);
    connect(SpanBox, &QComboBox::currentIndexChanged, this, &HistoryWindow::SpanChange);
    connect(SaveCsv, &QPushButton::clicked, this, &HistoryWindow::SaveClick);
    connect(CopyStatistics, &QPushButton::clicked, this, &HistoryWindow::CopyClick);
    connect(ClearRecord, &QPushButton::clicked, this, &HistoryWindow::ClearClick);
    Refresh();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt scales device-independent pixels itself: the design's 96 per inch.
    const history::Places places = history::Layout(width(), height(), form1::kDesignPixelsPerInch);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        if (auto* control = findChild<QWidget*>(QLatin1String(history::kControls[i].name))) {
            control->setGeometry(ToQRect(places[i]));
        }
    }
}

void HistoryWindow::Add(const Reading* reading, const std::string& referenceText,
                        const std::string& supplyText, history::WallClock::time_point wall,
                        history::SteadyClock::time_point steady) {
    history_.Add(reading, referenceText, supplyText, wall, steady);
    if (isVisible()) Refresh();
}

void HistoryWindow::Open() {
    if (!isVisible()) Refresh();
    show();
    raise();
    activateWindow();
}

void HistoryWindow::Refresh() {
    RecordStart->setText(QString::fromStdString(history::RecordStartText(history_)));
    const QString text = QString::fromStdString(history::StatisticsText(history_));
    // A selection the user is making stays until it is let go.
    if (text != Statistics->toPlainText() && !Statistics->textCursor().hasSelection()) {
        Statistics->setPlainText(text);
    }
    Plot->update();
    Histogram->update();
}

void HistoryWindow::SpanChange() {
    const int index = SpanBox->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(history::kSpans))) return;
    history_.SetSpan(history::kSpans[index]);
    Refresh();
}

void HistoryWindow::SaveClick() {
    if (export_) return;
    const QString path = chooser_ ? chooser_()
                                  : QFileDialog::getSaveFileName(this, SaveCsv->text(), {},
                                                                 QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    exportPath_ = path;
    if (file == nullptr) {
        EndSave(false);
        return;
    }
    export_ = std::make_unique<history::CsvSave>(history_, file, port_);
    SaveCsv->setEnabled(false);
    WriteSlice();
}

void HistoryWindow::WriteSlice() {
    if (export_->WriteSlice()) {
        exportTimer_->start();
    } else {
        EndSave(export_->Finish());
    }
}

void HistoryWindow::EndSave(bool ok) {
    exportTimer_->stop();
    export_.reset();
    SaveCsv->setEnabled(true);
    if (!ok) RecordStart->setText(QStringLiteral("Could not write %1.").arg(exportPath_));
    emit saved(ok, exportPath_);
}

void HistoryWindow::CopyClick() {
    QApplication::clipboard()->setText(QString::fromStdString(history::StatisticsText(history_)));
}

void HistoryWindow::ClearClick() {
    history_.Clear();
    Refresh();
}
