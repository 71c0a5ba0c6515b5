#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWindow>
#include <exception>
#include <initializer_list>
#include <utility>

#include "logo.h"
#include "reader_application.h"

namespace {

const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kChannelHeaderBackground(128, 255, 255);

// A label keeps the size it was designed with and grows where the text needs
// more room in this system's font, the way an auto-sized label does.
const char* const kDesignSize = "designSize";

QFont FontOfHeight(int pixels) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    return font;
}

void FitLabel(QLabel* label) {
    const QSize design = label->property(kDesignSize).toSize();
    label->resize(design.expandedTo(label->sizeHint()));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QPoint position,
                  QSize size = {}) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->move(position);
    label->setProperty(kDesignSize, size);
    FitLabel(label);
    return label;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

template <typename Widget>
Widget* Make(QWidget* parent, const char* name, QRect geometry) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(geometry);
    return widget;
}

}  // namespace

TForm1::TForm1(PortSource ports, MessagePresenter messages, QWidget* parent)
    : QWidget(parent),
      messages_(std::move(messages)),
      worker_(static_cast<WindowThread&>(*this)),
      behaviour_(*this, std::move(ports), ProgramBoard(), worker_) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("YKT7410 Application Note Software"));
    setFont(FontOfHeight(12));
    SetTextColour(this, Qt::black);
    move(200, 112);
    resize(429, 307);

    // Group boxes with the frame line through the middle of the title, so the
    // controls inside sit where they were placed relative to the frame.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 2px; }"));

    Bevel1 = Make<QFrame>(this, "Bevel1", {0, 0, 429, 1});
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    Values = Make<QGroupBox>(this, "Values", {8, 12, 401, 221});
    Values->setTitle(QStringLiteral("Temperature Reading"));

    LabelTemperature =
        MakeLabel(Values, "LabelTemperature", QString::fromUtf8(form1::kTemperatureAtStart),
                  {24, 16}, {151, 37});
    LabelTemperatureF =
        MakeLabel(Values, "LabelTemperatureF", QString::fromUtf8(form1::kTemperatureFAtStart),
                  {24, 48}, {148, 37});
    for (auto [label, colour] : {std::pair{LabelTemperature, kGreen}, {LabelTemperatureF, kBlue}}) {
        label->setFont(FontOfHeight(32));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        SetTextColour(label, colour);
        FitLabel(label);
    }

    Bevel2 = Make<QFrame>(Values, "Bevel2", {207, 8, 185, 81});
    Bevel2->setFrameStyle(QFrame::Box | QFrame::Sunken);

    Label12 =
        MakeLabel(Values, "Label12", QStringLiteral("ADC Value Display"), {256, 20}, {89, 13});
    Label2 = MakeLabel(Values, "Label2", QStringLiteral(" Channel      Code     Voltage "),
                       {211, 38}, {171, 13});
    QFont bold = FontOfHeight(12);
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setAutoFillBackground(true);
    QPalette headerPalette = Label2->palette();
    headerPalette.setColor(QPalette::Window, kChannelHeaderBackground);
    Label2->setPalette(headerPalette);
    FitLabel(Label2);

    LabelCh1 = MakeLabel(Values, "LabelCh1", QStringLiteral("Ch1"), {225, 62}, {19, 13});
    LabelCh1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    LabelCode1 = MakeLabel(Values, "LabelCode1", QString::fromUtf8(form1::kCodeAtStart), {281, 62},
                           {39, 13});
    LabelVolt1 = MakeLabel(Values, "LabelVolt1", QString::fromUtf8(form1::kVoltageAtStart),
                           {342, 62}, {38, 13});

    GroupBox2 = Make<QGroupBox>(Values, "GroupBox2", {8, 94, 385, 47});
    GroupBox2->setTitle(QStringLiteral("Control"));
    CheckBoxAutoConvert = Make<QCheckBox>(GroupBox2, "CheckBoxAutoConvert", {20, 19, 90, 17});
    CheckBoxAutoConvert->setText(QStringLiteral("Auto Read"));
    Label1 = MakeLabel(GroupBox2, "Label1", QStringLiteral("Time Interval"), {127, 20}, {61, 13});

    ComboBoxTimer = Make<QComboBox>(GroupBox2, "ComboBoxTimer", {197, 17, 49, 21});
    ComboBoxTimer->setEditable(true);
    ComboBoxTimer->setInsertPolicy(QComboBox::NoInsert);
    for (const form1::Interval& interval : form1::kIntervals) {
        ComboBoxTimer->addItem(QString::fromUtf8(interval.item));
    }
    ComboBoxTimer->setCurrentIndex(-1);
    ComboBoxTimer->setEditText(QString::fromUtf8(form1::kIntervalTextAtStart));
    // At 49 pixels the edit field beside the drop-down button is a pixel or
    // two short of "0.5s" in this font; the line edit's own side margins give
    // the room back.
    ComboBoxTimer->lineEdit()->setTextMargins(-2, 0, -2, 0);
    // The interval is chosen among the items: besides the typed keys, which
    // ComboBoxTimerKeyPress discards, no text arrives by drop or selection
    // paste either.
    ComboBoxTimer->lineEdit()->setReadOnly(true);

    Read = Make<QPushButton>(GroupBox2, "Read", {288, 16, 75, 25});
    Read->setText(QStringLiteral("Read Temp"));
    Read->setToolTip(QStringLiteral("Perform an ADC conversion"));

    GroupBox1 = Make<QGroupBox>(Values, "GroupBox1", {8, 150, 385, 63});
    GroupBox1->setTitle(QStringLiteral("Setting"));
    Label3 = MakeLabel(GroupBox1, "Label3", QStringLiteral("YKA2950 EV kit reference voltage"),
                       {16, 20});
    EditVref = Make<QLineEdit>(GroupBox1, "EditVref", {16, 36, 33, 21});
    EditVref->setText(QString::fromUtf8(form1::kReferenceAtStart));
    Label4 = MakeLabel(GroupBox1, "Label4", QStringLiteral("V"), {56, 40});
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("YKT7410 supply voltage"), {208, 20});
    EditVsup = Make<QLineEdit>(GroupBox1, "EditVsup", {208, 35, 33, 21});
    EditVsup->setText(QString::fromUtf8(form1::kSupplyAtStart));
    Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("V"), {248, 39});

    Image1 = Make<QLabel>(this, "Image1", {8, 240, kLogoWidth, kLogoHeight});
    Image1->setPixmap(DrawLogo(devicePixelRatioF()));

    Exit = Make<QPushButton>(this, "Exit", {312, 242, 75, 25});
    Exit->setText(QStringLiteral("Exit"));
    Exit->setToolTip(QStringLiteral("Close the program"));

    // Only these take focus; labels, bevels and group boxes are not in the order.
    Read->setAutoDefault(false);
    Exit->setAutoDefault(false);
    setTabOrder(CheckBoxAutoConvert, ComboBoxTimer);
    setTabOrder(ComboBoxTimer, Read);
    setTabOrder(Read, EditVref);
    setTabOrder(EditVref, EditVsup);
    setTabOrder(EditVsup, Exit);

    // Under a style sheet a widget no longer takes its parent's font, so each
    // control gets the window's font unless it has one of its own.
    for (QWidget* child : findChildren<QWidget*>()) {
        if (!child->testAttribute(Qt::WA_SetFont)) child->setFont(font());
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Stopped until the behaviour arms it, so no reading comes before
    // detection.
    Timer1->setInterval(form1::kTimerPeriodAtStart);

    ComboBoxTimer->installEventFilter(this);
    ComboBoxTimer->lineEdit()->installEventFilter(this);

    connect(Read, &QPushButton::clicked, this, &TForm1::ReadClick);
    // Only the user's clicks: where the program changes the tick, the
    // behaviour runs the handler itself.
    connect(CheckBoxAutoConvert, &QCheckBox::clicked, this, &TForm1::CheckBoxAutoConvertClick);
    connect(ComboBoxTimer, &QComboBox::currentIndexChanged, this, &TForm1::ComboBoxTimerChange);
    connect(ComboBoxTimer, &QComboBox::editTextChanged, this, &TForm1::ComboBoxTimerChange);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    connect(Exit, &QPushButton::clicked, this, &TForm1::ExitClick);
}

TForm1::~TForm1() {
    // The controls outlive this part of the window: closing it moves the focus
    // and changes their state, which must not reach the handlers any more.
    for (QObject* control : std::initializer_list<QObject*>{
             CheckBoxAutoConvert, ComboBoxTimer, ComboBoxTimer->lineEdit(), Read, Exit, Timer1}) {
        control->removeEventFilter(this);
        disconnect(control, nullptr, this, nullptr);
    }
    if (QWindow* window = windowHandle()) window->removeEventFilter(this);
    // Closed during detection: the busy cursor goes with the window.
    SetBusy(false);
}

void TForm1::ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!formShowPending_) return;
    formShowPending_ = false;
    // Detection, with its busy cursor, starts only once the window has been
    // exposed and painted.
    QWindow* window = windowHandle();
    if (window && !window->isExposed()) {
        window->installEventFilter(this);
    } else {
        QTimer::singleShot(0, this, &TForm1::FormShow);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    RunHandler([this] { behaviour_.FormClose(); });
    QWidget::closeEvent(event);
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Bevel1->resize(width(), Bevel1->height());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    QWindow* window = windowHandle();
    if (watched == window && event->type() == QEvent::Expose && window->isExposed()) {
        // Queued behind the expose, so the window's first paint comes first.
        window->removeEventFilter(this);
        QTimer::singleShot(0, this, &TForm1::FormShow);
        return false;
    }
    if (watched == ComboBoxTimer || watched == ComboBoxTimer->lineEdit()) {
        // This filter is what keeps typed text out of the interval box; the
        // line edit is read-only as well only for text that arrives without
        // a key press (a drop, a middle-click paste).
        if (event->type() == QEvent::KeyPress) {
            return ComboBoxTimerKeyPress(*static_cast<QKeyEvent*>(event));
        }
        // Text an input method commits is typed text too, and a read-only
        // line edit still takes it.
        if (event->type() == QEvent::InputMethod) return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Handlers.

template <typename Handler>
void TForm1::RunHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ReaderApplication::ShowHandlerException(QString::fromUtf8(e.what()));
    } catch (...) {
        ReaderApplication::ShowHandlerException(QStringLiteral("Unknown exception."));
    }
}

void TForm1::FormShow() {
    RunHandler([this] { behaviour_.FormShow(); });
}

void TForm1::ReadClick() {
    RunHandler([this] { behaviour_.ReadClick(); });
}

void TForm1::ConvertClick() {
    RunHandler([this] { behaviour_.ConvertClick(); });
}

void TForm1::CheckBoxAutoConvertClick() {
    RunHandler([this] { behaviour_.CheckBoxAutoConvertClick(); });
}

void TForm1::ComboBoxTimerChange() {
    RunHandler([this] { behaviour_.ComboBoxTimerChange(); });
}

namespace {

// The character a key press would type into a line edit, or 0 for a key
// that types nothing. Control characters count (Backspace, Delete, Ctrl+V,
// Ctrl+X), whatever text the platform attaches to them; Tab moves the focus
// and the arrow keys and F4 choose among the items, so they type nothing.
char32_t TypedCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return 0;
    if (key == Qt::Key_Backspace) return U'\b';
    if (key == Qt::Key_Delete) return U'\x7f';
    if (event.matches(QKeySequence::Paste)) return U'\x16';
    const bool control = event.modifiers().testFlag(Qt::ControlModifier);
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<char32_t>(key - Qt::Key_A + 1);
    }
    const QList<uint> text = event.text().toUcs4();
    return text.isEmpty() ? 0 : static_cast<char32_t>(text.front());
}

}  // namespace

bool TForm1::ComboBoxTimerKeyPress(const QKeyEvent& event) {
    char32_t key = TypedCharacter(event);
    if (key == 0) return false;
    RunHandler([&] { behaviour_.ComboBoxTimerKeyPress(key); });
    return key == 0;
}

void TForm1::Timer1Timer() {
    RunHandler([this] { behaviour_.Timer1Timer(); });
}

void TForm1::ExitClick() {
    RunHandler([this] { behaviour_.ExitClick(); });
}

// What the behaviour asks of the window.

void TForm1::SetLabelText(Label label, const std::string& text) {
    QLabel* control = nullptr;
    switch (label) {
        case Label::Temperature:
            control = LabelTemperature;
            break;
        case Label::TemperatureF:
            control = LabelTemperatureF;
            break;
        case Label::Code1:
            control = LabelCode1;
            break;
        case Label::Volt1:
            control = LabelVolt1;
            break;
    }
    control->setText(QString::fromStdString(text));
    FitLabel(control);
}

bool TForm1::AutoReadTicked() const { return CheckBoxAutoConvert->isChecked(); }

void TForm1::SetAutoReadTicked(bool ticked) { CheckBoxAutoConvert->setChecked(ticked); }

void TForm1::SetAutoReadEnabled(bool enabled) { CheckBoxAutoConvert->setEnabled(enabled); }

void TForm1::SetReadEnabled(bool enabled) { Read->setEnabled(enabled); }

int TForm1::SelectedIntervalIndex() const { return ComboBoxTimer->currentIndex(); }

std::string TForm1::ReferenceText() const { return EditVref->text().toStdString(); }

std::string TForm1::SupplyText() const { return EditVsup->text().toStdString(); }

void TForm1::ArmTimer(std::chrono::milliseconds period) { Timer1->start(period); }

void TForm1::DisarmTimer() { Timer1->stop(); }

void TForm1::ShowMessage(const std::string& caption, const std::string& text) {
    const QString captionText = QString::fromStdString(caption);
    const QString messageText = QString::fromStdString(text);
    if (messages_) {
        messages_(captionText, messageText);
    } else {
        ShowMessageBox(this, captionText, messageText);
    }
}

void TForm1::SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

void TForm1::Terminate() { QCoreApplication::quit(); }

void TForm1::Post(std::function<void()> task) {
    // Queued to this window: dropped with it, run on its thread otherwise.
    QMetaObject::invokeMethod(
        this, [this, task = std::move(task)] { RunHandler(task); }, Qt::QueuedConnection);
}
