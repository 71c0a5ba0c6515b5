#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <array>
#include <initializer_list>
#include <utility>

#include "logo.h"
#include "reading.h"

using namespace std::chrono_literals;

namespace {

const QString kNoBoardCaption = QStringLiteral("   Virtaul COM Port Dectection  ");
const QString kNoBoardText = QStringLiteral(
    "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode Only.\n\n");
const QString kFailureCaption = QStringLiteral("   Connection Failed  ");
const QString kFailureText = QStringLiteral(
    "\n       Please make sure the USB cable is connected properly       \n\n"
    "       and restart this program\n\n");

// Auto-read period by the item index of ComboBoxTimer.
constexpr std::array<std::chrono::milliseconds, 7> kAutoReadPeriods{500ms,  1000ms, 2000ms, 3000ms,
                                                                    4000ms, 5000ms, 6000ms};
const QStringList kAutoReadItems{"0.5s", "1s", "2s", "3s", "4s", "5s", "6s"};

constexpr std::chrono::milliseconds kTimerPeriodAtStart = 1000ms;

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

QString PortDisplayName(const std::string& name) {
    const QString port = QString::fromStdString(name);
    return port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
}

// Clears the busy cursor however detection ends.
class BusyCursor {
  public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace

QString NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        const QString port = PortDisplayName(probe.name);
        if (probe.openError == PortOpenError::AccessDenied) {
            return QStringLiteral(
                       "       %1 may not be opened: join the dialout group and log in again.\n")
                .arg(port);
        }
        if (probe.openError == PortOpenError::Busy) {
            return QStringLiteral(
                       "       %1 is in use by another program: close the other program.\n")
                .arg(port);
        }
    }
    return {};
}

TForm1::TForm1(PortSource ports, MessagePresenter messages, QWidget* parent)
    : QWidget(parent), ports_(std::move(ports)), messages_(std::move(messages)) {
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
        MakeLabel(Values, "LabelTemperature", QStringLiteral("##.####°C"), {24, 16}, {151, 37});
    LabelTemperatureF =
        MakeLabel(Values, "LabelTemperatureF", QStringLiteral("##.####°F"), {24, 48}, {148, 37});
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
    LabelCode1 = MakeLabel(Values, "LabelCode1", QStringLiteral("0x####"), {281, 62}, {39, 13});
    LabelVolt1 = MakeLabel(Values, "LabelVolt1", QStringLiteral("#.####"), {342, 62}, {38, 13});

    GroupBox2 = Make<QGroupBox>(Values, "GroupBox2", {8, 94, 385, 47});
    GroupBox2->setTitle(QStringLiteral("Control"));
    CheckBoxAutoConvert = Make<QCheckBox>(GroupBox2, "CheckBoxAutoConvert", {20, 19, 90, 17});
    CheckBoxAutoConvert->setText(QStringLiteral("Auto Read"));
    Label1 = MakeLabel(GroupBox2, "Label1", QStringLiteral("Time Interval"), {127, 20}, {61, 13});

    ComboBoxTimer = Make<QComboBox>(GroupBox2, "ComboBoxTimer", {197, 17, 49, 21});
    ComboBoxTimer->setEditable(true);
    ComboBoxTimer->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxTimer->addItems(kAutoReadItems);
    ComboBoxTimer->setCurrentIndex(-1);
    ComboBoxTimer->setEditText(QStringLiteral("1s"));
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
    EditVref->setText(QStringLiteral("1.54"));
    Label4 = MakeLabel(GroupBox1, "Label4", QStringLiteral("V"), {56, 40});
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("YKT7410 supply voltage"), {208, 20});
    EditVsup = Make<QLineEdit>(GroupBox1, "EditVsup", {208, 35, 33, 21});
    EditVsup->setText(QStringLiteral("5.00"));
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
    Timer1->setInterval(kTimerPeriodAtStart);
    Timer1->start();

    ComboBoxTimer->installEventFilter(this);
    ComboBoxTimer->lineEdit()->installEventFilter(this);

    connect(Read, &QPushButton::clicked, this, &TForm1::ReadClick);
    // toggled follows a click and a change made by the program alike, and
    // stays quiet when the tick is set to what it already is.
    connect(CheckBoxAutoConvert, &QCheckBox::toggled, this, &TForm1::CheckBoxAutoConvertClick);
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
}

void TForm1::ShowMessageBox(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TForm1::Message(const QString& caption, const QString& text) {
    if (messages_) {
        messages_(caption, text);
    } else {
        ShowMessageBox(this, caption, text);
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!formShowPending_) return;
    formShowPending_ = false;
    // No reading before the board has been looked for, however late the
    // window is exposed.
    Timer1->stop();
    // Detection blocks the window thread for up to a second per port, so it
    // starts only once the window has been exposed and painted.
    QWindow* window = windowHandle();
    if (window && !window->isExposed()) {
        window->installEventFilter(this);
    } else {
        QTimer::singleShot(0, this, &TForm1::FormShow);
    }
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
        if (event->type() == QEvent::KeyPress) {
            return ComboBoxTimerKeyPress(*static_cast<QKeyEvent*>(event));
        }
        // Text an input method commits is typed text too, and a read-only
        // line edit still takes it.
        if (event->type() == QEvent::InputMethod) return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TForm1::SetTimerPeriod(std::chrono::milliseconds period) {
    if (Timer1->intervalAsDuration() != period) Timer1->setInterval(period);
}

void TForm1::StartTimer() {
    if (!Timer1->isActive()) Timer1->start();
}

void TForm1::SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    FitLabel(label);
}

void TForm1::FormShow() {
    Timer1->stop();
    bool found = false;
    {
        BusyCursor busy;
        const PortNameList portNames = ports_();
        found = DetectBoard(portNames);
    }
    if (found) {
        CheckBoxAutoConvert->setChecked(true);
        return;
    }
    Message(kNoBoardCaption, kNoBoardText + NoBoardHint(LastDetectionProbes()));
    Timer1->stop();
    CheckBoxAutoConvert->setChecked(false);
    CheckBoxAutoConvert->setEnabled(false);
    Read->setEnabled(false);
}

void TForm1::ReadClick() {
    if (RequestConversion(readingStore.reply)) {
        readingStore.count = 2;
        ConvertClick();
        SetLabelText(LabelCode1, QString::fromStdString(CodeText()));
        SetLabelText(LabelVolt1, QString::fromStdString(VoltageText()));
    } else {
        // Stopped before the message, so a failure is reported once.
        Timer1->stop();
        Message(kFailureCaption, kFailureText);
    }
    const auto [celsius, fahrenheit] = TemperatureTexts();
    SetLabelText(LabelTemperature, QString::fromStdString(celsius));
    SetLabelText(LabelTemperatureF, QString::fromStdString(fahrenheit));
}

void TForm1::ConvertClick() {
    ConvertSamples(EditVref->text().toUtf8().constData(), EditVsup->text().toUtf8().constData());
}

void TForm1::CheckBoxAutoConvertClick() {
    if (!CheckBoxAutoConvert->isChecked()) {
        Timer1->stop();
        return;
    }
    const int index = ComboBoxTimer->currentIndex();
    if (index >= 0) SetTimerPeriod(kAutoReadPeriods[index]);
    StartTimer();
}

void TForm1::ComboBoxTimerChange() {
    const int index = ComboBoxTimer->currentIndex();
    if (index >= 0) SetTimerPeriod(kAutoReadPeriods[index]);
}

bool TForm1::ComboBoxTimerKeyPress(const QKeyEvent& event) {
    // Every key that types a character, control characters included (Ctrl+V,
    // Ctrl+X, Backspace), whatever text the platform attaches to it. Arrow
    // keys and F4 still choose among the items.
    const int key = event.key();
    const bool control = event.modifiers().testFlag(Qt::ControlModifier);
    return !event.text().isEmpty() || key == Qt::Key_Backspace || key == Qt::Key_Delete ||
           (control && key >= Qt::Key_A && key <= Qt::Key_Z) || event.matches(QKeySequence::Paste);
}

void TForm1::Timer1Timer() { ReadClick(); }

void TForm1::ExitClick() { QCoreApplication::quit(); }
