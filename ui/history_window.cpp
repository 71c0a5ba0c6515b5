#include "history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QTimer>
#include <QWheelEvent>
#include <optional>

#include "history_design.h"

namespace {

QFont DesignFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(history::kWindow.fontHeight);
    return font;
}

QColor ToQColor(const form1::Colour& colour) { return {colour.red, colour.green, colour.blue}; }

QRect ToQRect(const form1::Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

class QtPainter final : public history::Painter {
  public:
    explicit QtPainter(QPainter& painter) : painter_(painter) {}

    void PaintLine(const history::Line& line) override {
        painter_.setPen(ToQColor(history::ColourOf(line.ink)));
        if (line.x0 == line.x1 && line.y0 == line.y1) {
            painter_.drawPoint(line.x0, line.y0);
        } else {
            painter_.drawLine(line.x0, line.y0, line.x1, line.y1);
        }
    }
    void PaintBox(const history::Box& box) override {
        painter_.fillRect(ToQRect(box.place), ToQColor(history::ColourOf(box.ink)));
    }
    void PaintText(const history::Text& text) override {
        painter_.setPen(ToQColor(history::ColourOf(history::Ink::Text)));
        painter_.drawText(ToQRect(text.place), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                          QString::fromStdString(text.text));
    }

  private:
    QPainter& painter_;
};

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
    QtPainter toolkit(painter);
    history::Draw(picture_, toolkit);
}

HistoryPlot::HistoryPlot(Model model, history::HistoryBehaviour& behaviour, QWidget* parent)
    : HistoryDrawing(std::move(model), parent), behaviour_(behaviour) {
    setFocusPolicy(Qt::StrongFocus);
}

void HistoryPlot::paintEvent(QPaintEvent* event) {
    HistoryDrawing::paintEvent(event);
    if (!hasFocus()) return;
    // Where the keys go, as the system marks a focused control.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void HistoryPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    behaviour_.PlotPress(static_cast<int>(event->position().x()),
                         event->modifiers().testFlag(Qt::ShiftModifier));
}

void HistoryPlot::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        behaviour_.PlotDrag(static_cast<int>(event->position().x()));
    }
}

void HistoryPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        behaviour_.PlotRelease(static_cast<int>(event->position().x()));
    }
}

void HistoryPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) behaviour_.PlotDoubleClick();
}

void HistoryPlot::wheelEvent(QWheelEvent* event) {
    // 120 to a notch; finer wheels and touchpads send parts of one.
    behaviour_.PlotWheel(static_cast<int>(event->position().x()), event->angleDelta().y() / 120.0);
    event->accept();
}

void HistoryPlot::keyPressEvent(QKeyEvent* event) {
    using history::PlotKey;
    const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
    std::optional<PlotKey> key;
    switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            key = PlotKey::ZoomIn;
            break;
        case Qt::Key_Minus:
            key = PlotKey::ZoomOut;
            break;
        case Qt::Key_Left:
            key = shift ? PlotKey::SelectEarlier : PlotKey::Earlier;
            break;
        case Qt::Key_Right:
            key = shift ? PlotKey::SelectLater : PlotKey::Later;
            break;
        case Qt::Key_Home:
            key = PlotKey::First;
            break;
        case Qt::Key_End:
            key = PlotKey::Latest;
            break;
        case Qt::Key_Escape:
            key = PlotKey::BackToSpan;
            break;
        default:
            HistoryDrawing::keyPressEvent(event);
            return;
    }
    behaviour_.PlotKeyPress(*key);
}

HistoryWindow::HistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("History"));
    setWindowTitle(QString::fromUtf8(history::kWindow.caption));
    // Open or not, it never keeps the program running once the main window goes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(DesignFont());
    setMinimumSize(history::kWindow.minWidth, history::kWindow.minHeight);
    resize(history::kWindow.width, history::kWindow.height);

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
    Plot = new HistoryPlot(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return behaviour_.PlotPicture(area, metrics);
        },
        behaviour_, this);
    named(Plot, "Plot");
    Histogram = new HistoryDrawing(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return behaviour_.HistogramPicture(area, metrics);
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

    // ---- Opening a log ----
    OpenLog = button("OpenLog");
    PortBox = new QComboBox(this);
    named(PortBox, "PortBox");
    BackToLive = button("BackToLive");
    CancelOpen = button("CancelOpen");
    LogNote = new QLabel(this);
    named(LogNote, "LogNote");
    LogNote->setTextFormat(Qt::PlainText);
    for (const char* name : history::kDisabledAtStart) SetControlEnabled(name, false);
    connect(OpenLog, &QPushButton::clicked, this, [this] { behaviour_.OpenClick(); });
    auto* openShortcut =
        new QShortcut(QKeySequence(QString::fromLatin1(history::kOpenShortcut)), this);
    openShortcut->setContext(Qt::WindowShortcut);
    connect(openShortcut, &QShortcut::activated, this, [this] { behaviour_.OpenClick(); });
    connect(PortBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { behaviour_.PortChange(index); });
    connect(BackToLive, &QPushButton::clicked, this, [this] { behaviour_.BackToLiveClick(); });
    connect(CancelOpen, &QPushButton::clicked, this, [this] { behaviour_.CancelOpenClick(); });
    // ---- End of opening a log.

    connect(SpanBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { behaviour_.SpanChange(index); });
    connect(SaveCsv, &QPushButton::clicked, this, [this] { behaviour_.SaveClick(); });
    connect(CopyStatistics, &QPushButton::clicked, this, [this] { behaviour_.CopyClick(); });
    connect(ClearRecord, &QPushButton::clicked, this, [this] { behaviour_.ClearClick(); });
    behaviour_.Refresh();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The statistics' room in their fixed-pitch font, frame and margins
    // included, with a pixel or two for the caret; the edit shows the text's
    // last line end as an empty line of its own.
    const QFontMetrics fixed(Statistics->font());
    const int edges = 2 * (Statistics->frameWidth() +
                           static_cast<int>(Statistics->document()->documentMargin())) +
                      4;
    const history::TextRoom room{
        fixed.horizontalAdvance(QString(history::kStatisticsColumns, QLatin1Char('0'))) + edges,
        fixed.lineSpacing() * (history::kStatisticsLines + 1) + edges};
    // Qt scales device-independent pixels itself: the design's 96 per inch.
    const history::Places places =
        history::Layout(width(), height(), form1::kDesignPixelsPerInch, room);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        if (auto* control = findChild<QWidget*>(QLatin1String(history::kControls[i].name))) {
            control->setGeometry(ToQRect(places[i]));
        }
    }
}

// What the behaviour asks of the window.

bool HistoryWindow::Shown() const { return isVisible(); }

void HistoryWindow::Show() {
    show();
    raise();
    activateWindow();
}

void HistoryWindow::SetRecordStartText(const std::string& text) {
    RecordStart->setText(QString::fromStdString(text));
}

// The edit lays its text out quickly: set whole, at once.
void HistoryWindow::StatisticsDue() { behaviour_.UpdateStatistics(); }

bool HistoryWindow::StatisticsSelected() const { return Statistics->textCursor().hasSelection(); }

void HistoryWindow::ShowStatistics(const history::TextChange& change) {
    std::string text(change.before);
    text.append(change.inserted).append(change.after);
    Statistics->setPlainText(QString::fromStdString(text));
}

void HistoryWindow::Redraw() {
    Plot->update();
    Histogram->update();
}

void HistoryWindow::SetSaveEnabled(bool enabled) { SaveCsv->setEnabled(enabled); }

std::string HistoryWindow::ChooseSaveFile() {
    const QString path = chooser_ ? chooser_()
                                  : QFileDialog::getSaveFileName(this, SaveCsv->text(), {},
                                                                 QStringLiteral("CSV (*.csv)"));
    return path.toStdString();
}

void HistoryWindow::ScheduleSaveSlice() {
    QTimer::singleShot(0, this, [this] { behaviour_.WriteSlice(); });
}

void HistoryWindow::SaveEnded(bool ok, const std::string& path) {
    emit saved(ok, QString::fromStdString(path));
}

void HistoryWindow::Copy(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

// ---- Opening a log ----

std::string HistoryWindow::ChooseOpenFile() {
    const QString path =
        openChooser_
            ? openChooser_()
            : QFileDialog::getOpenFileName(
                  this, OpenLog->text(), {},
                  QStringLiteral("Reading logs (*.csv *.json *.jsonl *.log);;All files (*)"));
    return path.toStdString();
}

void HistoryWindow::SetLogNoteText(const std::string& text) {
    const QString note = QString::fromStdString(text);
    LogNote->setText(note);
    // The whole of a note longer than its room.
    LogNote->setToolTip(note);
}

void HistoryWindow::SetPortItems(const std::vector<std::string>& items, int chosen) {
    const QSignalBlocker blocker(PortBox);
    PortBox->clear();
    for (const std::string& item : items) PortBox->addItem(QString::fromStdString(item));
    PortBox->setCurrentIndex(chosen);
}

void HistoryWindow::SetSpanChoice(int index) {
    const QSignalBlocker blocker(SpanBox);
    SpanBox->setCurrentIndex(index);
}

void HistoryWindow::SetControlEnabled(std::string_view name, bool enabled) {
    const QString objectName = QString::fromUtf8(name.data(), static_cast<int>(name.size()));
    if (auto* control = findChild<QWidget*>(objectName)) control->setEnabled(enabled);
}

void HistoryWindow::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void HistoryWindow::ScheduleHistogramSlice() {
    QTimer::singleShot(0, this, [this] { behaviour_.HistogramSlice(); });
}
