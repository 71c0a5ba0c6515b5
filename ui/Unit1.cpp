#include "Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <utility>

#include "form1_design.h"
#include "history_window.h"
#include "limits_dialog.h"
#include "logo.h"
#include "reader_application.h"

namespace {

// Qt lays the window out in device-independent pixels of 1/96 inch and
// scales them to the screen itself.
constexpr int kLogicalPixelsPerInch = 96;

int Scaled(int design) { return form1::Scaled(design, kLogicalPixelsPerInch); }

QRect ToQRect(const form1::Rect& rect) { return {rect.left, rect.top, rect.width, rect.height}; }

QColor ToQColor(const form1::Colour& colour) { return {colour.red, colour.green, colour.blue}; }

QFont FontOf(int designHeight, bool bold = false) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(Scaled(designHeight));
    font.setBold(bold);
    return font;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

Qt::Alignment ToQtAlignment(form1::Align align) {
    switch (align) {
        case form1::Align::Centre:
            return Qt::AlignHCenter;
        case form1::Align::Right:
            return Qt::AlignRight;
        case form1::Align::Left:
            break;
    }
    return Qt::AlignLeft;
}

// The width a label needs for its glyphs, which may reach a fraction of a
// pixel past the text's advance on either side.
int TextRoom(const QLabel& label) {
    const QFontMetricsF metrics(label.font(), &label);
    const qreal advance = metrics.horizontalAdvance(label.text());
    const QRectF ink = metrics.tightBoundingRect(label.text());
    qreal room = std::max(advance, ink.right());
    if (label.alignment() & Qt::AlignHCenter) {
        room = std::max({room, 2 * ink.right() - advance, advance - 2 * ink.left()});
    }
    if (label.alignment() & Qt::AlignRight) room -= std::min<qreal>(0, ink.left());
    return static_cast<int>(std::ceil(room));
}

// A right-aligned text whose last glyph reaches past its advance would be
// cut by the label's right edge: a margin of that much keeps it whole.
void KeepRightOverhangInside(QLabel* label) {
    if (!(label->alignment() & Qt::AlignRight)) return;
    const QFontMetricsF metrics(label->font(), label);
    const qreal overhang =
        metrics.tightBoundingRect(label->text()).right() - metrics.horizontalAdvance(label->text());
    label->setContentsMargins(0, 0, static_cast<int>(std::ceil(std::max<qreal>(0, overhang))), 0);
}

// A label keeps the place it was designed with and grows where its text
// needs more room in this system's font (form1::FitLabel).
void FitLabel(QLabel* label) {
    const form1::ControlDesign& design =
        *form1::DesignOf(label->objectName().toLatin1().toStdString());
    QFont font = FontOf(design.fontHeight, design.bold);
    const form1::LabelFit fit = form1::FitLabel(design, kLogicalPixelsPerInch, [&](int pixels) {
        font.setPixelSize(pixels);
        label->setFont(font);
        KeepRightOverhangInside(label);
        const QSize hint = label->sizeHint();
        return form1::TextMetrics{TextRoom(*label), hint.width(), hint.height()};
    });
    const form1::Rect origin = form1::ParentOrigin(design, kLogicalPixelsPerInch);
    label->setGeometry(ToQRect(fit.place).translated(-origin.left, -origin.top));
}

QWidget* CreateControl(const form1::ControlDesign& design, QWidget* parent) {
    const QString text = QString::fromUtf8(design.text);
    QWidget* widget = nullptr;
    switch (design.kind) {
        case form1::Kind::BevelLine:
        case form1::Kind::BevelBox: {
            auto* frame = new QFrame(parent);
            frame->setFrameStyle(
                (design.kind == form1::Kind::BevelLine ? QFrame::HLine : QFrame::Box) |
                QFrame::Sunken);
            widget = frame;
            break;
        }
        case form1::Kind::GroupBox:
            widget = new QGroupBox(text, parent);
            break;
        case form1::Kind::Label: {
            auto* label = new QLabel(text, parent);
            label->setTextFormat(Qt::PlainText);
            label->setAlignment(ToQtAlignment(design.align) | Qt::AlignTop);
            if (design.background) {
                label->setAutoFillBackground(true);
                QPalette palette = label->palette();
                palette.setColor(QPalette::Window, ToQColor(*design.background));
                label->setPalette(palette);
            }
            widget = label;
            break;
        }
        case form1::Kind::CheckBox:
            widget = new QCheckBox(text, parent);
            break;
        case form1::Kind::ComboBox: {
            auto* combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->setEditText(text);
            widget = combo;
            break;
        }
        case form1::Kind::Button: {
            auto* button = new QPushButton(text, parent);
            button->setAutoDefault(false);
            widget = button;
            break;
        }
        case form1::Kind::Edit:
            widget = new QLineEdit(text, parent);
            break;
        case form1::Kind::Picture:
            widget = new QLabel(parent);
            break;
    }
    widget->setObjectName(QLatin1String(design.name));
    // Under a style sheet a widget no longer takes its parent's font, so
    // every control is given its own.
    widget->setFont(FontOf(design.fontHeight, design.bold));
    // The same for the parts a control is made of (the interval box's edit).
    for (QWidget* part : widget->findChildren<QWidget*>()) part->setFont(widget->font());
    SetTextColour(widget, ToQColor(design.textColour));
    if (*design.hint != '\0') widget->setToolTip(QString::fromUtf8(design.hint));
    widget->setGeometry(ToQRect(form1::ScaledPlaceInParent(design, kLogicalPixelsPerInch)));
    if (auto* label = qobject_cast<QLabel*>(widget); label && !text.isEmpty()) FitLabel(label);
    return widget;
}

// The interval box is narrow by design: its drop-down button, narrower than
// the style's own, leaves its edit field room for "0.5s".
class IntervalBoxStyle : public QProxyStyle {
  public:
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override {
        QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
        if (control != CC_ComboBox) return rect;
        if (part == SC_ComboBoxArrow) rect.setLeft(rect.left() + kNarrower);
        if (part == SC_ComboBoxEditField) rect.setRight(rect.right() + kNarrower);
        return rect;
    }

  private:
    static constexpr int kNarrower = 4;
};

void ShowCaught(const std::string& text) {
    ReaderApplication::ShowHandlerException(QString::fromStdString(text));
}

template <typename Widget>
void Bind(Widget*& member, const QWidget& form, const char* name) {
    member = form.findChild<Widget*>(QLatin1String(name));
    Q_ASSERT(member != nullptr);
}

}  // namespace

TForm1::TForm1(std::shared_ptr<Board> board, PortSource ports, MessagePresenter messages,
               QWidget* parent)
    : QWidget(parent),
      messages_(std::move(messages)),
      alarms_(static_cast<AlarmFace&>(*this), notifier_),
      behaviour_(*this, std::move(ports), worker_),
      worker_(static_cast<WindowThread&>(*this), std::move(board)) {
    setObjectName(QLatin1String(form1::kWindow.name));
    setWindowTitle(QString::fromUtf8(form1::kWindow.caption));
    setFont(FontOf(form1::kWindow.fontHeight));
    SetTextColour(this, ToQColor(form1::kWindow.textColour));
    move(form1::kWindow.left, form1::kWindow.top);
    resize(Scaled(form1::kWindow.width), Scaled(form1::kWindow.height));

    // Group boxes with the frame line through the middle of the title, so the
    // controls inside sit where they were placed relative to the frame.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 7px; padding: 0px 2px; }"));

    for (const form1::ControlDesign& design : form1::kControls) {
        QWidget* parentWidget = this;
        if (design.parent != nullptr) {
            parentWidget = findChild<QWidget*>(QLatin1String(design.parent));
        }
        CreateControl(design, parentWidget);
    }
    Bind(Bevel1, *this, "Bevel1");
    Bind(LabelTemperature, *this, "LabelTemperature");
    Bind(LabelTemperatureF, *this, "LabelTemperatureF");
    Bind(LabelCode1, *this, "LabelCode1");
    Bind(LabelVolt1, *this, "LabelVolt1");
    Bind(CheckBoxAutoConvert, *this, "CheckBoxAutoConvert");
    Bind(ComboBoxTimer, *this, "ComboBoxTimer");
    Bind(Read, *this, "Read");
    Bind(EditVref, *this, "EditVref");
    Bind(EditVsup, *this, "EditVsup");
    Bind(Image1, *this, "Image1");
    Bind(Exit, *this, "Exit");

    static_assert(kLogoWidth == form1::DesignOf(form1::Control::Image1)->place.width &&
                  kLogoHeight == form1::DesignOf(form1::Control::Image1)->place.height);
    // The logo is drawn at the screen's scale and made as small as the
    // window's; drawn small, its text would not shrink with it.
    const qreal screenScale = devicePixelRatioF();
    QPixmap logo =
        DrawLogo(screenScale)
            .scaled(Image1->size() * screenScale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(screenScale);
    Image1->setPixmap(logo);

    const form1::TabOrder order = form1::KeyboardOrder();
    for (std::size_t i = 1; i < order.count; ++i) {
        setTabOrder(findChild<QWidget*>(QLatin1String(order.controls[i - 1]->name)),
                    findChild<QWidget*>(QLatin1String(order.controls[i]->name)));
    }

    for (const form1::Interval& interval : form1::kIntervals) {
        ComboBoxTimer->addItem(QString::fromUtf8(interval.item));
    }
    ComboBoxTimer->setInsertPolicy(QComboBox::NoInsert);
    ComboBoxTimer->setCurrentIndex(-1);
    ComboBoxTimer->setEditText(QString::fromUtf8(form1::kIntervalTextAtStart));
    auto* intervalStyle = new IntervalBoxStyle;
    intervalStyle->setParent(ComboBoxTimer);
    ComboBoxTimer->setStyle(intervalStyle);
    // The line edit's own side margins give the text more room still.
    ComboBoxTimer->lineEdit()->setTextMargins(-2, 0, -2, 0);
    // Text that arrives with no key press at all (a drop, a middle-click
    // paste, the context menu) is what the key handler says of a paste.
    ComboBoxTimer->lineEdit()->setReadOnly(
        !form1::IntervalBoxTakes(behaviour_, form1::kPasteCharacter, ShowCaught));

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Stopped until the behaviour arms it, so no reading comes before
    // detection.
    Timer1->setInterval(form1::kTimerPeriodAtStart);

    ComboBoxTimer->installEventFilter(this);
    ComboBoxTimer->lineEdit()->installEventFilter(this);

    // The History window: every reading and failed reading reaches its record.
    history_ = std::make_unique<HistoryWindow>();
    history::RecordReadingsOf(behaviour_, history_->Behaviour());
    behaviour_.SetAlarms(&alarms_);
    // The window's limits apply to every record the History window shows.
    alarms_.SetLimitsObserver(
        [this](const Limits& limits) { history_->Behaviour().SetLimits(limits); });

    contextMenu_ = new QMenu(this);
    ConnectRoutes();
}

void TForm1::ConnectRoutes() {
    using form1::Event;
    for (const form1::Route& route : form1::kRoutes) {
        const auto raise = [this, control = route.control, event = route.event] {
            Raise(control, event);
        };
        const form1::ControlDesign* design = form1::DesignOf(route.control);
        const QLatin1String name(design ? design->name : "");
        switch (route.event) {
            case Event::Click:
                if (const form1::CommandDesign* command = form1::CommandOf(route.control)) {
                    const QKeySequence key(QString::fromLatin1(command->key.text));
                    auto* shortcut = new QShortcut(key, this);
                    shortcut->setContext(Qt::WindowShortcut);
                    connect(shortcut, &QShortcut::activated, this, raise);
                    QAction* item = contextMenu_->addAction(QString::fromUtf8(command->menuItem));
                    item->setShortcut(key);
                    connect(item, &QAction::triggered, this, raise);
                } else {
                    // Only the user's clicks: where the program changes the
                    // tick, the behaviour runs the handler itself.
                    connect(findChild<QAbstractButton*>(name), &QAbstractButton::clicked, this,
                            raise);
                }
                break;
            case Event::Change: {
                auto* box = findChild<QComboBox*>(name);
                connect(box, &QComboBox::currentIndexChanged, this, raise);
                connect(box, &QComboBox::editTextChanged, this, raise);
                break;
            }
            case Event::Timer:
                connect(Timer1, &QTimer::timeout, this, raise);
                break;
            case Event::Show:
            case Event::Close:
                // The window's own events, raised from showEvent and closeEvent.
                break;
        }
    }
}

void TForm1::OpenHistory() { Raise(form1::Control::History, form1::Event::Click); }

void TForm1::ShowHistory() { history_->Open(); }

void TForm1::SetLimitsAtStart(const Limits& limits) { alarms_.SetLimits(limits, false); }

void TForm1::OpenLogAtStart(std::vector<std::string> paths) {
    behaviour_.OpeningLog();
    history_->Open();
    history_->Behaviour().OpenLog(std::move(paths));
}

int TForm1::RunLoop() { return QApplication::exec(); }

void TForm1::contextMenuEvent(QContextMenuEvent* event) { contextMenu_->popup(event->globalPos()); }

TForm1::~TForm1() {
    // The controls outlive this part of the window: closing it moves the focus
    // and changes their state, which must not reach the handlers any more.
    for (QObject* control : findChildren<QObject*>()) {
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
        QTimer::singleShot(0, this, [this] { Raise(form1::Control::Form1, form1::Event::Show); });
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    Raise(form1::Control::Form1, form1::Event::Close);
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
        QTimer::singleShot(0, this, [this] { Raise(form1::Control::Form1, form1::Event::Show); });
        return false;
    }
    if (watched == ComboBoxTimer || watched == ComboBoxTimer->lineEdit()) {
        // This filter is what keeps typed text out of the interval box: each
        // way text arrives goes to the key handler as the character it types.
        if (event->type() == QEvent::KeyPress) {
            return ComboBoxTimerKeyPress(*static_cast<QKeyEvent*>(event));
        }
        // Text an input method composes or commits comes without a key press,
        // and a read-only line edit still takes it.
        if (event->type() == QEvent::InputMethod) {
            const auto& input = *static_cast<QInputMethodEvent*>(event);
            const QList<uint> text =
                (input.commitString().isEmpty() ? input.preeditString() : input.commitString())
                    .toUcs4();
            return !text.isEmpty() &&
                   !form1::IntervalBoxTakes(behaviour_, static_cast<char32_t>(text.front()),
                                            ShowCaught);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Handlers.

void TForm1::RunHandler(const std::function<void()>& handler) {
    form1::RunGuarded(handler, ShowCaught);
}

void TForm1::Raise(form1::Control control, form1::Event event) {
    form1::Raise(behaviour_, control, event, ShowCaught);
}

void TForm1::Timer1Timer() { Raise(form1::Control::Timer1, form1::Event::Timer); }

namespace {

// The character a key press would type into a line edit, or 0 for a key
// that types nothing. Control characters count (Backspace, Delete, Ctrl+V,
// Ctrl+X), whatever text the platform attaches to them; Tab moves the focus
// and the arrow keys and F4 choose among the items, so they type nothing.
char32_t TypedCharacter(const QKeyEvent& event) {
    const int key = event.key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return 0;
    if (key == Qt::Key_Backspace) return U'\b';
    if (key == Qt::Key_Delete) return form1::kDeleteCharacter;
    if (event.matches(QKeySequence::Paste)) return form1::kPasteCharacter;
    const bool control = event.modifiers().testFlag(Qt::ControlModifier);
    if (control && key >= Qt::Key_A && key <= Qt::Key_Z) {
        return static_cast<char32_t>(key - Qt::Key_A + 1);
    }
    const QList<uint> text = event.text().toUcs4();
    return text.isEmpty() ? 0 : static_cast<char32_t>(text.front());
}

}  // namespace

bool TForm1::ComboBoxTimerKeyPress(const QKeyEvent& event) {
    const char32_t key = TypedCharacter(event);
    return key != 0 && !form1::IntervalBoxTakes(behaviour_, key, ShowCaught);
}

// What the behaviour asks of the window.

void TForm1::SetLabelText(Label label, const std::string& text) {
    auto* control =
        findChild<QLabel*>(QLatin1String(form1::DesignOf(form1::ControlOf(label))->name));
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

void TForm1::SetCaption(const std::string& text) { setWindowTitle(QString::fromStdString(text)); }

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

std::optional<LimitsEntry> TForm1::AskLimits(const LimitsEntry& entry, const std::string& problem) {
    return limits_dialog::Ask(this, entry, QString::fromStdString(problem));
}

void TForm1::ShowAlarm(std::optional<LimitSide> side) {
    for (QLabel* label : {LabelTemperature, LabelTemperatureF}) {
        const form1::ControlDesign& design = *form1::DesignOf(label->objectName().toStdString());
        SetTextColour(label, ToQColor(side ? form1::AlarmColour(*side) : design.textColour));
    }
}

void TForm1::Sound() { QApplication::beep(); }

void TForm1::Post(std::function<void()> task) {
    // Queued to this window: dropped with it, run on its thread otherwise.
    QMetaObject::invokeMethod(
        this, [this, task = std::move(task)] { RunHandler(task); }, Qt::QueuedConnection);
}
