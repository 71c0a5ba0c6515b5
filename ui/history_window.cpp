#include "history_window.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStringList>
#include <QStyle>
#include <QWheelEvent>
#include <array>
#include <utility>

#include "history_design.h"
#include "reader_application.h"

namespace {

QFont DesignFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(history::kWindow.fontHeight);
    return font;
}

QColor ToQColor(const form1::Colour& colour) { return {colour.red, colour.green, colour.blue}; }

QRect ToQRect(const form1::Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

// A file dialog's filter: "Reading logs (*.csv *.json);;All files (*)".
template <std::size_t N>
QString Filter(const history::FileType (&types)[N]) {
    QStringList filters;
    for (const history::FileType& type : types) {
        QStringList patterns;
        for (const char* pattern : type.patterns) {
            if (pattern != nullptr) patterns << QLatin1String(pattern);
        }
        filters << QString::fromUtf8(type.name) + QStringLiteral(" (") +
                       patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters.join(QStringLiteral(";;"));
}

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
    behaviour_.PlotWheel(static_cast<int>(event->position().x()),
                         history::WheelNotches(event->angleDelta().y()));
    event->accept();
}

void HistoryPlot::keyPressEvent(QKeyEvent* event) {
    using history::PlotInput;
    static constexpr std::pair<int, PlotInput> kKeys[] = {
        {Qt::Key_Plus, PlotInput::Plus},   {Qt::Key_Equal, PlotInput::Equals},
        {Qt::Key_Minus, PlotInput::Minus}, {Qt::Key_Left, PlotInput::Left},
        {Qt::Key_Right, PlotInput::Right}, {Qt::Key_Home, PlotInput::Home},
        {Qt::Key_End, PlotInput::End},     {Qt::Key_Escape, PlotInput::Escape},
    };
    for (const auto& [key, input] : kKeys) {
        if (event->key() == key) {
            behaviour_.PlotKeyPress(
                history::PlotKeyOf(input, event->modifiers().testFlag(Qt::ShiftModifier)));
            return;
        }
    }
    HistoryDrawing::keyPressEvent(event);
}

HistoryWindow::HistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("History"));
    setWindowTitle(QString::fromUtf8(history::kWindow.caption));
    // Open or not, it never keeps the program running once the main window goes.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(DesignFont());
    setMinimumSize(history::kWindow.minWidth, history::kWindow.minHeight);
    resize(history::kWindow.width, history::kWindow.height);

    using history::Control;
    const auto named = [this](QWidget* widget, Control control) {
        const history::ControlDesign& design = history::DesignOf(control);
        widget->setObjectName(QLatin1String(design.name));
        if (*design.hint != '\0') widget->setToolTip(QString::fromUtf8(design.hint));
        controls_[history::IndexOf(control)] = widget;
        return widget;
    };
    SpanBox = new QComboBox(this);
    named(SpanBox, Control::SpanBox);
    for (const char* item : history::kSpanItems) SpanBox->addItem(QString::fromUtf8(item));
    SpanBox->setCurrentIndex(static_cast<int>(history::kSpanAtStart));
    const auto button = [&](Control control) {
        auto* widget = new QPushButton(QString::fromUtf8(history::DesignOf(control).text), this);
        widget->setAutoDefault(false);
        named(widget, control);
        return widget;
    };
    SaveCsv = button(Control::SaveCsv);
    CopyStatistics = button(Control::CopyStatistics);
    ClearRecord = button(Control::ClearRecord);
    RecordStart = new QLabel(this);
    named(RecordStart, Control::RecordStart);
    RecordStart->setTextFormat(Qt::PlainText);
    Plot = new HistoryPlot(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return behaviour_.PlotPicture(area, metrics);
        },
        behaviour_, this);
    named(Plot, Control::Plot);
    Legend = new QListWidget(this);
    named(Legend, Control::Legend);
    Legend->setSelectionMode(QAbstractItemView::SingleSelection);
    Legend->setUniformItemSizes(true);
    Histogram = new HistoryDrawing(
        [this](const form1::Rect& area, const history::TextMetrics& metrics) {
            return behaviour_.HistogramPicture(area, metrics);
        },
        this);
    named(Histogram, Control::Histogram);
    Statistics = new QPlainTextEdit(this);
    named(Statistics, Control::Statistics);
    Statistics->setReadOnly(true);
    Statistics->setLineWrapMode(QPlainTextEdit::NoWrap);
    Statistics->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPixelSize(history::kWindow.fontHeight);
    Statistics->setFont(fixed);

    OpenLog = button(Control::OpenLog);
    BackToLive = button(Control::BackToLive);
    ShowLog = button(Control::ShowLog);
    CancelOpen = button(Control::CancelOpen);
    LogNote = new QLabel(this);
    named(LogNote, Control::LogNote);
    LogNote->setTextFormat(Qt::PlainText);
    for (const Control control : history::kDisabledAtStart) SetControlEnabled(control, false);

    // Each control to its handler, under the handlers' guard.
    const auto show = [](const std::string& text) {
        ReaderApplication::ShowHandlerException(QString::fromStdString(text));
    };
    for (const history::ClickRoute& route : history::kClickRoutes) {
        connect(static_cast<QPushButton*>(controls_[history::IndexOf(route.control)]),
                &QPushButton::clicked, this,
                [this, show, control = route.control] { RaiseClick(behaviour_, control, show); });
    }
    for (const history::ChoiceRoute& route : history::kChoiceRoutes) {
        const auto raise = [this, show, control = route.control](int index) {
            RaiseChoice(behaviour_, control, index, show);
        };
        QWidget* widget = controls_[history::IndexOf(route.control)];
        if (history::DesignOf(route.control).kind == history::Kind::Legend) {
            // The item clicked, or reached by the keys.
            connect(static_cast<QListWidget*>(widget), &QListWidget::currentRowChanged, this,
                    raise);
        } else {
            connect(static_cast<QComboBox*>(widget), &QComboBox::currentIndexChanged, this, raise);
        }
    }
    for (const history::ToggleRoute& route : history::kToggleRoutes) {
        auto* list = static_cast<QListWidget*>(controls_[history::IndexOf(route.control)]);
        connect(list, &QListWidget::itemChanged, this,
                [this, list, show, control = route.control](QListWidgetItem* item) {
                    RaiseToggle(behaviour_, control, list->row(item),
                                item->checkState() == Qt::Checked, show);
                });
    }
    auto* openShortcut =
        new QShortcut(QKeySequence(QString::fromLatin1(history::kOpenShortcut.text)), this);
    openShortcut->setContext(Qt::WindowShortcut);
    connect(openShortcut, &QShortcut::activated, this,
            [this, show] { RaiseClick(behaviour_, Control::OpenLog, show); });
    behaviour_.Refresh();
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The statistics' room in their fixed-pitch font, frame and margins
    // included. Qt scales device-independent pixels itself: the design's 96
    // per inch.
    const QFontMetrics fixed(Statistics->font());
    const int edges =
        2 * (Statistics->frameWidth() + static_cast<int>(Statistics->document()->documentMargin()));
    const history::TextRoom room = history::StatisticsRoom(
        {fixed.horizontalAdvance(QString(history::kStatisticsColumns, QLatin1Char('0'))),
         fixed.lineSpacing(), edges, edges},
        form1::kDesignPixelsPerInch);
    const history::Places places =
        history::Layout(width(), height(), form1::kDesignPixelsPerInch, room);
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        if (controls_[i] != nullptr) controls_[i]->setGeometry(ToQRect(places[i]));
    }
    behaviour_.LegendRoomChanged();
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

void HistoryWindow::SetLegend(const std::vector<history::LegendItem>& items) {
    const QSignalBlocker blocker(Legend);
    // Items changed in place where there are as many, so that the list
    // keeps its scrolling.
    if (Legend->count() != static_cast<int>(items.size())) {
        Legend->clear();
        for (std::size_t i = 0; i < items.size(); ++i) Legend->addItem(QString());
    }
    const int swatch = QFontMetrics(Legend->font()).height() * 3 / 4;
    Legend->setIconSize({swatch, swatch});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const history::LegendItem& item = items[i];
        QListWidgetItem* shown = Legend->item(static_cast<int>(i));
        shown->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        shown->setText(QString::fromStdString(item.name));
        shown->setToolTip(QString::fromStdString(item.name));
        shown->setCheckState(item.shown ? Qt::Checked : Qt::Unchecked);
        QPixmap colour(swatch, swatch);
        colour.fill(ToQColor(item.colour));
        shown->setIcon(QIcon(colour));
        if (item.chosen) Legend->setCurrentRow(static_cast<int>(i));
    }
}

history::ItemRoom HistoryWindow::LegendItemRoom() const {
    // The list's width less its check box, its colour and their margins.
    const QFontMetrics metrics(Legend->font());
    const int indicator = Legend->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, Legend);
    // Its own width, which a hidden list already has, unlike its viewport.
    const int room = Legend->width() - 2 * Legend->frameWidth() - indicator - metrics.height() -
                     4 * metrics.averageCharWidth();
    return {room, [metrics](const std::string& text) {
                return metrics.horizontalAdvance(QString::fromStdString(text));
            }};
}

bool HistoryWindow::StatisticsSelected() const { return Statistics->textCursor().hasSelection(); }

// The edit lays its text out quickly: set whole. The table's rows are in
// the text.
void HistoryWindow::ShowStatistics(const history::StatisticsTable&,
                                   const history::TextChange& change) {
    std::string text(change.before);
    text.append(change.inserted).append(change.after);
    Statistics->setPlainText(QString::fromStdString(text));
}

void HistoryWindow::Redraw() {
    Plot->update();
    Histogram->update();
}

void HistoryWindow::SetSaveEnabled(bool enabled) { SaveCsv->setEnabled(enabled); }

std::string HistoryWindow::ChooseSaveFile(const std::string& folder, const std::string& name) {
    const QString offered =
        folder.empty()
            ? QString::fromStdString(name)
            : QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(name));
    const QString path = chooser_ ? chooser_(offered)
                                  : QFileDialog::getSaveFileName(this, SaveCsv->text(), offered,
                                                                 Filter(history::kSaveTypes));
    return path.toStdString();
}

void HistoryWindow::SaveEnded(bool ok, const std::string& path) {
    emit saved(ok, QString::fromStdString(path));
}

void HistoryWindow::Copy(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

std::vector<std::string> HistoryWindow::ChooseOpenFiles() {
    // Several files of a folder, a month of daily logs, open as one.
    const QStringList chosen =
        openChooser_
            ? openChooser_()
            : QFileDialog::getOpenFileNames(this, OpenLog->text(), {}, Filter(history::kOpenTypes));
    std::vector<std::string> paths;
    for (const QString& path : chosen) paths.push_back(path.toStdString());
    return paths;
}

void HistoryWindow::SetLogNoteText(const std::string& text) {
    const QString note = QString::fromStdString(text);
    LogNote->setText(note);
    // The whole of a note longer than its room.
    LogNote->setToolTip(note);
}

void HistoryWindow::SetSpanChoice(int index) {
    const QSignalBlocker blocker(SpanBox);
    SpanBox->setCurrentIndex(index);
}

void HistoryWindow::SetControlEnabled(history::Control control, bool enabled) {
    controls_[history::IndexOf(control)]->setEnabled(enabled);
}

void HistoryWindow::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}
