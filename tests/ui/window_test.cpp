// The main window against the simulated board on a pseudo-terminal. Messages
// are recorded instead of shown, except in the tests of the real boxes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

#include "Unit1.h"
#include "board.h"
#include "board_sim.h"
#include "evkora232.h"
#include "form1_design.h"
#include "hints.h"
#include "history_window.h"
#include "layout_check.h"
#include "reader_application.h"
#include "reading.h"
#include "worker.h"

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ProbeOutcome)
Q_DECLARE_METATYPE(PortOpenError)

namespace {

PortNameList NoPorts() { return {}; }

// A board whose every conversion gives code 0x0A63 (0.9997 V at 1.54 V).
sim::BoardOptions BoardOptions(int hangUpAfterReplies = -1, bool silent = false) {
    sim::BoardOptions options;
    options.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
    options.hangUpAfterReplies = hangUpAfterReplies;
    options.silent = silent;
    return options;
}
void Ignore(const QString&, const QString&) {}

const QString kNoBoardCaption = "   Virtaul COM Port Dectection  ";
const QString kNoBoardText =
    "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode Only.\n\n";
const QString kFailureCaption = "   Connection Failed  ";
const QString kFailureText =
    "\n       Please make sure the USB cable is connected properly       \n\n"
    "       and restart this program\n\n";

const QString kCelsiusAtStart = QString::fromUtf8("##.####°C");
const QString kFahrenheitAtStart = QString::fromUtf8("##.####°F");

struct Message {
    QString caption;
    QString text;
};

// The simulated board on its own pseudo-terminal.
struct SimulatedPort {
    sim::PseudoTerminal terminal;
    std::unique_ptr<sim::SimulatedBoard> board;

    explicit SimulatedPort(sim::BoardOptions options) : terminal(OpenTerminal()) {
        board = std::make_unique<sim::SimulatedBoard>(terminal.ReleaseMaster(), options);
        board->Start();
    }
    std::string Path() const { return terminal.SlavePath(); }

    std::size_t ConversionRequests() const {
        const std::vector<std::uint8_t> request{0x02, 0x00};
        std::size_t count = 0;
        for (const auto& frame : board->ReceivedFrames()) count += frame == request;
        return count;
    }
    std::size_t OtherFrames() const {
        return board->ReceivedFrames().size() - ConversionRequests();
    }

    static sim::PseudoTerminal OpenTerminal() {
        auto terminal = sim::PseudoTerminal::Open();
        if (!terminal) throw std::runtime_error("no pseudo-terminal");
        return std::move(*terminal);
    }
};

// The texts of the four value labels.
QStringList ValueTexts(const TForm1& form) {
    return {form.LabelTemperature->text(), form.LabelTemperatureF->text(), form.LabelCode1->text(),
            form.LabelVolt1->text()};
}
const QStringList kValueTextsAtStart{kCelsiusAtStart, kFahrenheitAtStart, "0x####", "#.####"};

QString TextOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) return group->title();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) return edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
    return {};
}

// The widget class each kind of control is drawn with.
const std::map<form1::Kind, const char*> kClassOfKind{
    {form1::Kind::BevelLine, "QFrame"},   {form1::Kind::BevelBox, "QFrame"},
    {form1::Kind::GroupBox, "QGroupBox"}, {form1::Kind::Label, "QLabel"},
    {form1::Kind::CheckBox, "QCheckBox"}, {form1::Kind::ComboBox, "QComboBox"},
    {form1::Kind::Button, "QPushButton"}, {form1::Kind::Edit, "QLineEdit"},
    {form1::Kind::Picture, "QLabel"},
};

// A rectangle of device-independent pixels in the screen's pixels, with
// every pixel it reaches into.
form1::Rect DevicePixels(const QRectF& rect, qreal scale) {
    const int left = int(std::floor(rect.left() * scale));
    const int top = int(std::floor(rect.top() * scale));
    return {left, top, int(std::ceil(rect.right() * scale)) - left,
            int(std::ceil(rect.bottom() * scale)) - top};
}

// Where a label's glyphs are drawn within the window: its text placed as
// the label places it (aligned within its box, the first line's top at the
// top), measured with the label's own font metrics.
QRectF InkOf(const QLabel& label, const QWidget& form) {
    const QFontMetricsF metrics(label.font(), &label);
    const QRectF box = label.contentsRect();
    const qreal advance = metrics.horizontalAdvance(label.text());
    qreal left = box.left();
    if (label.alignment() & Qt::AlignRight) left = box.left() + box.width() - advance;
    if (label.alignment() & Qt::AlignHCenter) left = box.left() + (box.width() - advance) / 2;
    return metrics.tightBoundingRect(label.text())
        .translated(left, box.top() + metrics.ascent())
        .translated(label.mapTo(&form, QPoint()));
}

// Waits for the first modal widget, notes what it is, and presses its OK
// button; gives up (closing every box) after a while so no test can hang.
class ModalBoxCloser : public QObject {
  public:
    QString caption, text, className;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    Qt::WindowModality modality = Qt::NonModal;
    QWidget* owner = nullptr;
    bool seen = false;

    ModalBoxCloser() {
        connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
        poll_.start(10);
        deadline_.start();
    }

  private:
    void Poll() {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen = true;
            caption = box->windowTitle();
            text = box->text();
            className = box->metaObject()->className();
            format = box->textFormat();
            icon = box->icon();
            buttons = box->standardButtons();
            modality = box->windowModality();
            owner = box->parentWidget();
            poll_.stop();
            box->button(QMessageBox::Ok)->click();
        } else if (deadline_.hasExpired(10000)) {
            poll_.stop();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget)) box->reject();
            }
        }
    }
    QTimer poll_;
    QElapsedTimer deadline_;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

  private:
    std::vector<Message> messages_;
    // How long a recorded message stays "on screen", running the event loop
    // as a modal box does; zero returns at once.
    std::chrono::milliseconds messageDwell_{0};
    std::unique_ptr<SimulatedPort> port_;
    std::unique_ptr<TForm1> form_;
    // How things stood when the window asked for its ports, just before
    // detection.
    Qt::CursorShape cursorAtDetection_ = Qt::ArrowCursor;  // no busy cursor
    bool exposedAtDetection_ = false;

    // A window whose candidate ports are `ports` and whose messages are
    // recorded; shown, so that detection runs.
    TForm1& Show(PortNameList ports) {
        form_ = std::make_unique<TForm1>(
            std::make_shared<SerialBoard>(),
            [this, ports] {
                if (const QCursor* cursor = QApplication::overrideCursor()) {
                    cursorAtDetection_ = cursor->shape();
                }
                exposedAtDetection_ = form_->windowHandle()->isExposed();
                return ports;
            },
            [this](const QString& caption, const QString& text) {
                messages_.push_back({caption, text});
                if (messageDwell_.count() > 0) QTest::qWait(int(messageDwell_.count()));
            });
        form_->show();
        return *form_;
    }
    // A window on the simulated board, once detection has found it.
    TForm1& ShowOnBoard(sim::BoardOptions options = BoardOptions()) {
        port_ = std::make_unique<SimulatedPort>(options);
        TForm1& form = Show({port_->Path()});
        if (!QTest::qWaitFor([&] { return form.CheckBoxAutoConvert->isChecked(); }, 5000)) {
            qFatal("the window did not find the simulated board");
        }
        return form;
    }
    // Shows a window with no board and waits for the end of detection.
    TForm1& ShowInDemoMode() {
        TForm1& form = Show({});
        if (!QTest::qWaitFor([&] { return !form.Read->isEnabled(); }, 5000)) {
            qFatal("the window did not enter demo mode");
        }
        messages_.clear();
        return form;
    }

  private slots:
    void cleanup() {
        form_.reset();
        port_.reset();
        messages_.clear();
        messageDwell_ = std::chrono::milliseconds(0);
        cursorAtDetection_ = Qt::ArrowCursor;
        exposedAtDetection_ = false;
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    // The window against its design, at the scale of this run: 100 %, or
    // 150 % and 200 % where QT_SCALE_FACTOR says so (see CMakeLists.txt).
    void layout() {
        TForm1 form(std::make_shared<SerialBoard>(), NoPorts, Ignore);
        const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                                ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                                : 1.0;
        QCOMPARE(form.devicePixelRatioF(), scale);
        const int dpi = qRound(96 * scale);
        // Qt places in whole device-independent pixels and scales those.
        const qreal slack = scale / 2 + 0.5;
        const auto near = [&](int logical, int expected) {
            return std::abs(logical * scale - expected) <= slack;
        };

        QCOMPARE(form.objectName(), QString(form1::kWindow.name));
        QCOMPARE(form.windowTitle(), QString(form1::kWindow.caption));
        QCOMPARE(form.pos(), QPoint(form1::kWindow.left, form1::kWindow.top));
        QVERIFY(near(form.width(), form1::Scaled(form1::kWindow.width, dpi)));
        QVERIFY(near(form.height(), form1::Scaled(form1::kWindow.height, dpi)));
        QCOMPARE(form.palette().color(QPalette::WindowText), QColor(Qt::black));
        const bool designFont = QFontDatabase::families().contains("Liberation Sans");

        for (const form1::ControlDesign& design : form1::kControls) {
            auto* widget = form.findChild<QWidget*>(design.name);
            QVERIFY2(widget, design.name);
            const QByteArray what = QByteArray(design.name) + " at " +
                                    QByteArray::number(widget->mapTo(&form, QPoint()).x()) + "," +
                                    QByteArray::number(widget->mapTo(&form, QPoint()).y()) + " " +
                                    QByteArray::number(widget->width()) + "x" +
                                    QByteArray::number(widget->height());
            QCOMPARE(widget->metaObject()->className(), kClassOfKind.at(design.kind));
            QCOMPARE(widget->parentWidget()->objectName(),
                     QString(design.parent ? design.parent : form1::kWindow.name));
            QCOMPARE(TextOf(widget), QString::fromUtf8(design.text));
            QCOMPARE(widget->toolTip(), QString::fromUtf8(design.hint));
            QVERIFY2(widget->isEnabled(), what);

            QCOMPARE(widget->font().pixelSize(), form1::Scaled(design.fontHeight, 96));
            QCOMPARE(widget->font().bold(), design.bold);
            if (designFont) QCOMPARE(QFontInfo(widget->font()).family(), "Liberation Sans");
            const form1::Colour text = design.textColour;
            QCOMPARE(widget->palette().color(QPalette::WindowText),
                     QColor(text.red, text.green, text.blue));

            const form1::Rect expected = form1::ScaledPlace(form1::PlaceInWindow(design), dpi);
            const QRect actual(widget->mapTo(&form, QPoint()), widget->size());
            auto* label = qobject_cast<QLabel*>(widget);
            const int right = actual.left() + actual.width();
            const int bottom = actual.top() + actual.height();
            if (design.kind != form1::Kind::Label) {
                QVERIFY2(near(actual.left(), expected.left) && near(actual.top(), expected.top) &&
                             near(right, expected.Right()) && near(bottom, expected.Bottom()),
                         what);
                continue;
            }
            // A label grows with its text, keeping the edge its text is aligned
            // to unless that would take it out of the room its neighbours
            // leave, and its top unless the control under it leaves too
            // little room.
            if (form1::ControlBelow(design) == nullptr) {
                QVERIFY2(near(actual.top(), expected.top), what);
            } else {
                QVERIFY2(actual.top() * scale <= expected.top + slack, what);
            }
            const form1::Span room = form1::LabelRoom(design);
            const int roomLeft = form1::Scaled(room.left, 96) + 1;
            const int roomRight = form1::Scaled(room.right, 96) - 1;
            QVERIFY2(actual.left() >= roomLeft && right <= roomRight, what);
            if (actual.left() != roomLeft && right != roomRight) {
                if (design.align == form1::Align::Right) {
                    QVERIFY2(near(right, expected.Right()), what);
                } else {
                    QVERIFY2(near(actual.left(), expected.left), what);
                }
            }
            QVERIFY2(actual.width() * scale + slack >= expected.width &&
                         actual.height() * scale + slack >= expected.height,
                     what);
            const Qt::Alignment horizontal = design.align == form1::Align::Centre ? Qt::AlignHCenter
                                             : design.align == form1::Align::Right ? Qt::AlignRight
                                                                                   : Qt::AlignLeft;
            QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, horizontal);
            QCOMPARE(label->autoFillBackground(), design.background.has_value());
            if (design.background) {
                QCOMPARE(label->palette().color(QPalette::Window),
                         QColor(design.background->red, design.background->green,
                                design.background->blue));
            }
        }
    }

    void startState() {
        TForm1 form(std::make_shared<SerialBoard>(), NoPorts, Ignore);
        QVERIFY(form.ComboBoxTimer->isEditable());
        QStringList items;
        for (int i = 0; i < form.ComboBoxTimer->count(); ++i)
            items << form.ComboBoxTimer->itemText(i);
        QCOMPARE(items, QStringList({"0.5s", "1s", "2s", "3s", "4s", "5s", "6s"}));
        QCOMPARE(form.ComboBoxTimer->currentIndex(), -1);
        QCOMPARE(form.ComboBoxTimer->currentText(), "1s");
        QVERIFY(!form.CheckBoxAutoConvert->isChecked());

        QCOMPARE(form.Timer1->objectName(), "Timer1");
        QCOMPARE(form.Timer1->intervalAsDuration(), 1000ms);
        QVERIFY(!form.Timer1->isActive());

        // The logo fills its place, transparent around the drawing.
        const QImage logo = form.Image1->pixmap().toImage();
        const QSizeF logoSize = form.Image1->pixmap().deviceIndependentSize();
        QVERIFY(std::abs(logoSize.width() - form.Image1->width()) <= 1 &&
                std::abs(logoSize.height() - form.Image1->height()) <= 1);
        QVERIFY(logo.hasAlphaChannel());
        QCOMPARE(qAlpha(logo.pixel(logo.width() - 1, 0)), 0);
    }

    void keyboardOrder() {
        TForm1& form = ShowOnBoard();
        QStringList order;
        QWidget* widget = form.CheckBoxAutoConvert;
        do {
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy() &&
                widget->isVisibleTo(&form)) {
                order << widget->objectName();
            }
            widget = widget->nextInFocusChain();
        } while (widget != form.CheckBoxAutoConvert);
        QStringList designed;
        const form1::TabOrder keyboard = form1::KeyboardOrder();
        for (std::size_t i = 0; i < keyboard.count; ++i) designed << keyboard.controls[i]->name;
        QCOMPARE(designed, QStringList({"CheckBoxAutoConvert", "ComboBoxTimer", "Read", "EditVref",
                                        "EditVsup", "Exit"}));
        QCOMPARE(order, designed);
    }

    // Tab leaves the interval box for the next control, both ways: the key
    // handler takes only keys that type.
    void tabLeavesTheIntervalBox() {
        TForm1& form = ShowOnBoard();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        struct Move {
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            QWidget* next;
        };
        for (const Move& move :
             {Move{Qt::Key_Tab, Qt::NoModifier, form.Read},
              Move{Qt::Key_Backtab, Qt::ShiftModifier, form.CheckBoxAutoConvert}}) {
            form.ComboBoxTimer->setFocus();
            QTRY_VERIFY(form.ComboBoxTimer->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), move.key, move.modifiers);
            QCOMPARE(QApplication::focusWidget(), move.next);
        }
    }

    // What a user sees at the design sizes: every text fits its control.
    void textsFitTheirControls() {
        TForm1& form = ShowOnBoard();
        QTRY_VERIFY_WITH_TIMEOUT(form.LabelCode1->text() != "0x####", 5000);

        for (QLabel* label : form.findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            const QFontMetrics metrics = label->fontMetrics();
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->contentsRect().width() &&
                         metrics.height() <= label->contentsRect().height(),
                     qPrintable(label->objectName()));
        }
        for (QPushButton* button : {form.Read, form.Exit}) {
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect room =
                form.style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) <= room.width(),
                     qPrintable(button->objectName()));
        }
        QStyleOptionButton checkOption;
        checkOption.initFrom(form.CheckBoxAutoConvert);
        checkOption.text = form.CheckBoxAutoConvert->text();
        const QRect checkRoom = form.style()->subElementRect(
            QStyle::SE_CheckBoxContents, &checkOption, form.CheckBoxAutoConvert);
        QVERIFY(form.CheckBoxAutoConvert->fontMetrics().horizontalAdvance(
                    form.CheckBoxAutoConvert->text()) <= checkRoom.width());

        // The edit field of the interval box holds the widest item.
        QLineEdit* edit = form.ComboBoxTimer->lineEdit();
        const int editRoom = edit->contentsRect().width() - edit->textMargins().left() -
                             edit->textMargins().right() - 4;  // the line edit's own side margins
        for (int i = 0; i < form.ComboBoxTimer->count(); ++i) {
            const QString item = form.ComboBoxTimer->itemText(i);
            // One more pixel for the text cursor, or the line edit scrolls.
            QVERIFY2(edit->fontMetrics().horizontalAdvance(item) + 1 <= editRoom, qPrintable(item));
        }
        for (QLineEdit* voltage : {form.EditVref, form.EditVsup}) {
            QVERIFY(voltage->fontMetrics().horizontalAdvance(voltage->text()) <=
                    voltage->contentsRect().width() - 4);
        }
    }

    void textsKeepClearOfTheirNeighbours_data() {
        QTest::addColumn<bool>("reading");
        QTest::newRow("start texts") << false;
        QTest::newRow("a reading") << true;
    }

    // No text runs into a neighbour or is cut by its own box or frame, in
    // this system's font at the scale of this run.
    void textsKeepClearOfTheirNeighbours() {
        QFETCH(bool, reading);
        TForm1& form = reading ? ShowOnBoard() : ShowInDemoMode();
        if (reading) QTRY_VERIFY_WITH_TIMEOUT(form.LabelCode1->text() != "0x####", 5000);

        // In the screen's pixels, where a glyph and a neighbour can meet
        // while their device-independent rectangles are a fraction apart.
        const qreal scale = form.devicePixelRatioF();
        std::vector<layout_check::Measured> controls;
        for (const form1::ControlDesign& design : form1::kControls) {
            auto* widget = form.findChild<QWidget*>(design.name);
            QVERIFY(widget);
            layout_check::Measured measured{
                &design,
                DevicePixels(QRectF(widget->mapTo(&form, QPoint()), widget->size()), scale),
                {}};
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
                measured.ink = DevicePixels(InkOf(*label, form), scale);
            }
            controls.push_back(measured);
        }
        const auto clashes =
            layout_check::TextClashes(controls, DevicePixels(QRectF(form.rect()), scale));
        QVERIFY2(clashes.empty(), clashes.empty() ? "" : clashes.front().c_str());
    }

    void noReadingBeforeDetection() {
        // The timer waits for detection, however late the window is exposed:
        // it is stopped from creation until the board has been found.
        TForm1 form(
            std::make_shared<SerialBoard>(), [] { return PortNameList{}; },
            [](const QString&, const QString&) {});
        QVERIFY(!form.Timer1->isActive());
        form.show();
        QVERIFY(!form.Timer1->isActive());
    }

    void boardFoundStartsAutoRead() {
        TForm1& form = ShowOnBoard();
        QVERIFY(exposedAtDetection_);
        QCOMPARE(cursorAtDetection_, Qt::WaitCursor);
        QVERIFY(form.Timer1->isActive());
        QCOMPARE(form.Timer1->intervalAsDuration(), 1000ms);
        QVERIFY(form.Read->isEnabled());
        QCOMPARE(ValueTexts(form), kValueTextsAtStart);

        QTRY_VERIFY_WITH_TIMEOUT(form.LabelCode1->text() != "0x####", 5000);
        // The board's fixed Sample at 1.54 V and 5.00 V.
        QCOMPARE(ValueTexts(form),
                 QStringList({QString::fromUtf8("-0.0712°C"), QString::fromUtf8("31.8718°F"),
                              "0x0A63", "0.9997"}));

        // Readings go on, and showing the window again does not detect again.
        const std::size_t detectionFrames = port_->OtherFrames();
        QTRY_VERIFY_WITH_TIMEOUT(port_->ConversionRequests() >= 2, 5000);
        form.hide();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCoreApplication::processEvents();
        QCOMPARE(port_->OtherFrames(), detectionFrames);
        QVERIFY(messages_.empty());
    }

    void readTempTakesOneReadingPerClick() {
        TForm1& form = ShowOnBoard();
        form.CheckBoxAutoConvert->click();
        QVERIFY(!form.CheckBoxAutoConvert->isChecked());
        QVERIFY(!form.Timer1->isActive());
        QTRY_VERIFY(!form.BoardBusy());

        const std::size_t before = port_->ConversionRequests();
        for (std::size_t click = 1; click <= 3; ++click) {
            QTest::mouseClick(form.Read, Qt::LeftButton);
            QTRY_VERIFY(!form.BoardBusy());
            QCOMPARE(port_->ConversionRequests(), before + click);
        }
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(form.LabelCode1->text().left(2), "0x");
        QVERIFY(form.LabelCode1->text() != "0x####");
        QVERIFY(messages_.empty());
    }

    // Auto Read runs its handler on the user's clicks; where the program sets
    // the tick, the behaviour runs the handler itself, and only once.
    void autoReadAnswersClicksOnly() {
        TForm1& form = ShowOnBoard();
        form.CheckBoxAutoConvert->click();
        QVERIFY(!form.Timer1->isActive());
        form.CheckBoxAutoConvert->setChecked(true);
        QVERIFY(!form.Timer1->isActive());
        form.CheckBoxAutoConvert->setChecked(false);
        QTest::mouseClick(form.CheckBoxAutoConvert, Qt::LeftButton);
        QVERIFY(form.CheckBoxAutoConvert->isChecked());
        QVERIFY(form.Timer1->isActive());
    }

    void intervalChoice_data() {
        QTest::addColumn<bool>("autoRead");
        QTest::addColumn<int>("item");
        QTest::addColumn<int>("period");
        QTest::addColumn<bool>("restarts");
        QTest::newRow("0.5s while running") << true << 0 << 500 << true;
        QTest::newRow("6s while running") << true << 6 << 6000 << true;
        QTest::newRow("1s, the period in force, while running") << true << 1 << 1000 << false;
        QTest::newRow("0.5s while stopped") << false << 0 << 500 << false;
    }

    void intervalChoice() {
        QFETCH(bool, autoRead);
        QFETCH(int, item);
        QFETCH(int, period);
        QFETCH(bool, restarts);

        TForm1& form = ShowOnBoard();
        if (!autoRead) form.CheckBoxAutoConvert->click();
        int left = 0;
        if (autoRead) {
            // Far enough into the count that a restart is unmistakable. No
            // events run between here and the check, so the count cannot
            // start over on its own.
            QTRY_VERIFY_WITH_TIMEOUT(form.Timer1->remainingTime() < 400, 5000);
            left = form.Timer1->remainingTime();
        }
        form.ComboBoxTimer->setCurrentIndex(item);

        QCOMPARE(form.Timer1->isActive(), autoRead);
        if (autoRead) {
            QCOMPARE(form.Timer1->intervalAsDuration(), std::chrono::milliseconds(period));
            if (restarts) {
                QVERIFY2(form.Timer1->remainingTime() > left, "the count did not restart");
            } else {
                QVERIFY2(form.Timer1->remainingTime() <= left, "the count restarted");
            }
        } else {
            // The period chosen while stopped is in force once Auto Read
            // starts the timer again.
            form.CheckBoxAutoConvert->click();
            QVERIFY(form.Timer1->isActive());
            QCOMPARE(form.Timer1->intervalAsDuration(), std::chrono::milliseconds(period));
        }
    }

    // What the key handler discards: every key that would type a character,
    // and none that moves the focus or chooses among the items.
    void intervalBoxKeys_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("discarded");
        auto row = [](const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers,
                      const char* text, bool discarded) {
            QTest::newRow(name) << int(key) << int(modifiers) << QString::fromUtf8(text)
                                << discarded;
        };
        row("digit", Qt::Key_5, Qt::NoModifier, "5", true);
        row("letter", Qt::Key_S, Qt::NoModifier, "s", true);
        row("degree sign", Qt::Key_degree, Qt::NoModifier, "°", true);
        row("backspace without text", Qt::Key_Backspace, Qt::NoModifier, "", true);
        row("delete without text", Qt::Key_Delete, Qt::NoModifier, "", true);
        row("Ctrl+V without text", Qt::Key_V, Qt::ControlModifier, "", true);
        row("Ctrl+X", Qt::Key_X, Qt::ControlModifier, "\x18", true);
        row("Shift+Insert", Qt::Key_Insert, Qt::ShiftModifier, "", true);
        row("down arrow", Qt::Key_Down, Qt::NoModifier, "", false);
        row("up arrow", Qt::Key_Up, Qt::NoModifier, "", false);
        row("F4", Qt::Key_F4, Qt::NoModifier, "", false);
        row("Tab", Qt::Key_Tab, Qt::NoModifier, "\t", false);
        row("Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, "", false);
    }

    void intervalBoxKeys() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, discarded);

        TForm1 form(std::make_shared<SerialBoard>(), NoPorts, Ignore);
        const QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QCOMPARE(form.ComboBoxTimerKeyPress(press), discarded);
    }

    void typingIntoIntervalBoxChangesNothing_data() {
        QTest::addColumn<bool>("toLineEdit");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("digits into the box") << false << "0.5" << 0 << 0;
        QTest::newRow("digits into its edit") << true << "6s" << 0 << 0;
        QTest::newRow("backspace") << true << "" << int(Qt::Key_Backspace) << 0;
        QTest::newRow("delete") << true << "" << int(Qt::Key_Delete) << 0;
        QTest::newRow("paste") << true << "" << int(Qt::Key_V) << int(Qt::ControlModifier);
        QTest::newRow("input method") << true << "" << -1 << 0;
    }

    // The key handler, not the read-only line edit, keeps typed text out: the
    // edit is made writable here, so only the handler stands in the way.
    void typingIntoIntervalBoxChangesNothing() {
        QFETCH(bool, toLineEdit);
        QFETCH(QString, keys);
        QFETCH(int, key);
        QFETCH(int, modifiers);

        TForm1& form = ShowInDemoMode();
        QLineEdit* edit = form.ComboBoxTimer->lineEdit();
        QVERIFY(edit->isReadOnly());
        edit->setReadOnly(false);
        QApplication::clipboard()->setText("0.5s");
        QWidget* target = toLineEdit ? static_cast<QWidget*>(edit) : form.ComboBoxTimer;
        edit->setCursorPosition(1);
        if (!keys.isEmpty()) QTest::keyClicks(target, keys);
        if (key > 0) QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (key < 0) {
            // Text committed by an input method arrives without a key press.
            QInputMethodEvent commit;
            commit.setCommitString(QStringLiteral("0"));
            QCoreApplication::sendEvent(target, &commit);
        }

        QCOMPARE(form.ComboBoxTimer->currentText(), "1s");
        QCOMPARE(form.ComboBoxTimer->currentIndex(), -1);
        QCOMPARE(form.Timer1->intervalAsDuration(), 1000ms);
    }

    // A value typed into a voltage box counts from the next reading on; the
    // reading before it and the typing itself leave the labels as they were.
    void typedVoltageReachesTheNextReading_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("next");
        QTest::newRow("reference")
            << "EditVref"
            << "3.08"
            << QStringList{QString::fromUtf8("266.1936°C"), QString::fromUtf8("511.1484°F"),
                           "0x0A63", "1.9994"};
        QTest::newRow("supply") << "EditVsup"
                                << "4.50"
                                << QStringList{QString::fromUtf8("28.4702°C"),
                                               QString::fromUtf8("83.2463°F"), "0x0A63", "0.9997"};
    }

    void typedVoltageReachesTheNextReading() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QStringList, next);

        TForm1& form = ShowOnBoard();
        form.CheckBoxAutoConvert->click();  // readings by Read Temp only
        QTRY_VERIFY(!form.BoardBusy());
        QTest::mouseClick(form.Read, Qt::LeftButton);
        QTRY_VERIFY(!form.BoardBusy());
        const QStringList before{QString::fromUtf8("-0.0712°C"), QString::fromUtf8("31.8718°F"),
                                 "0x0A63", "0.9997"};
        QCOMPARE(ValueTexts(form), before);

        auto* edit = form.findChild<QLineEdit*>(box);
        QVERIFY(edit);
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), typed);
        QCOMPARE(ValueTexts(form), before);

        QTest::mouseClick(form.Read, Qt::LeftButton);
        QTRY_VERIFY(!form.BoardBusy());
        QCOMPARE(ValueTexts(form), next);
        QVERIFY(messages_.empty());
    }

    void failedReading_data() {
        QTest::addColumn<int>("repliesBeforeHangUp");
        QTest::addColumn<bool>("hadReading");
        QTest::addColumn<bool>("byReadTemp");
        // The identify reply counts as one.
        QTest::newRow("after a good reading") << 2 << true << false;
        QTest::newRow("before any reading") << 1 << false << false;
        // The timer keeps running while a clicked reading fails; stopped only
        // after the message, it would fire behind the box.
        QTest::newRow("Read Temp while Auto Read runs") << 2 << true << true;
    }

    void failedReading() {
        QFETCH(int, repliesBeforeHangUp);
        QFETCH(bool, hadReading);
        QFETCH(bool, byReadTemp);

        // The box stays up longer than a timer period, running the event loop
        // as a modal box does.
        messageDwell_ = 1500ms;
        TForm1& form = ShowOnBoard(BoardOptions(repliesBeforeHangUp));
        QStringList shown = kValueTextsAtStart;
        if (hadReading) {
            QTRY_VERIFY_WITH_TIMEOUT(form.LabelCode1->text() != "0x####", 5000);
            shown = ValueTexts(form);
            QVERIFY(messages_.empty());
        }
        if (byReadTemp) {
            QVERIFY(form.Timer1->isActive());
            form.Read->click();
        }
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), std::size_t(1), 10000);
        QCOMPARE(messages_[0].caption, kFailureCaption);
        // The line under the message names the port the board hung up on.
        QCOMPARE(messages_[0].text, kFailureText + QStringLiteral("       %1 was unplugged.\n")
                                                       .arg(QString::fromStdString(port_->Path())));
        // Stopped before the message, so it is the only one.
        QVERIFY(!form.Timer1->isActive());
        QTest::qWait(1200);
        QCOMPARE(messages_.size(), std::size_t(1));
        QVERIFY(form.CheckBoxAutoConvert->isChecked());
        QCOMPARE(ValueTexts(form), shown);

        // Unticking and ticking again restarts the readings, which fail again.
        form.CheckBoxAutoConvert->click();
        form.CheckBoxAutoConvert->click();
        QVERIFY(form.Timer1->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), std::size_t(2), 10000);
        QVERIFY(!form.Timer1->isActive());
    }

    void noBoard_data() {
        QTest::addColumn<QString>("ports");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no port at all") << "none"
                                        << "";
        QTest::newRow("a port that does not exist") << "missing"
                                                    << "";
        QTest::newRow("a silent board") << "silent"
                                        << "";
        QTest::newRow("a port another program holds") << "held"
                                                      << "close the other program";
    }

    void noBoard() {
        QFETCH(QString, ports);
        QFETCH(QString, hint);

        PortNameList names;
        int holder = -1;
        if (ports == "missing") names = {"/dev/ykt7410-test-no-such-port"};
        if (ports == "silent" || ports == "held") {
            port_ = std::make_unique<SimulatedPort>(BoardOptions(-1, ports == "silent"));
            names = {port_->Path()};
        }
        if (ports == "held") {
            holder = open(port_->Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        TForm1& form = Show(names);
        QTRY_COMPARE_WITH_TIMEOUT(messages_.size(), std::size_t(1), 10000);
        if (holder >= 0) close(holder);

        QCOMPARE(messages_[0].caption, kNoBoardCaption);
        if (hint.isEmpty()) {
            QCOMPARE(messages_[0].text, kNoBoardText);
        } else {
            QVERIFY(messages_[0].text.startsWith(kNoBoardText));
            const QString extra = messages_[0].text.mid(kNoBoardText.size());
            QCOMPARE(extra.count('\n'), 1);
            QVERIFY2(extra.contains(QString::fromStdString(port_->Path())), qPrintable(extra));
            QVERIFY2(extra.contains(hint), qPrintable(extra));
        }
        QVERIFY(!form.CheckBoxAutoConvert->isChecked());
        QVERIFY(!form.CheckBoxAutoConvert->isEnabled());
        QVERIFY(!form.Read->isEnabled());
        QVERIFY(!form.Timer1->isActive());
        QCOMPARE(ValueTexts(form), kValueTextsAtStart);
        QVERIFY(form.Exit->isEnabled() && form.EditVref->isEnabled() && form.EditVsup->isEnabled());
    }

    // Started to show a log with no board to be found: the log in the
    // History window, and no message box over it, but the caption that says
    // there is no board.
    void noBoardWhileOpeningALogIsSaidInTheCaption() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("night.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "time,code,voltage,celsius,fahrenheit,port\n"
            "2026-12-15T12:00:00.000+00:00,0x0A63,0.9997,-0.0712,31.8718,/dev/ttyACM0\n");
        file.close();
        form_ = std::make_unique<TForm1>(
            std::make_shared<SerialBoard>(), [] { return PortNameList{}; },
            [this](const QString& caption, const QString& text) {
                messages_.push_back({caption, text});
            });
        form_->OpenLogAtStart({path.toStdString()});
        form_->show();
        QTRY_VERIFY_WITH_TIMEOUT(!form_->Read->isEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(form_->History()->Behaviour().ShowingLog(), 10000);
        QVERIFY(form_->History()->isVisible());
        QVERIFY(messages_.empty());
        QCOMPARE(form_->windowTitle(), QString::fromUtf8(form1::kWindow.caption) +
                                           QString::fromUtf8(form1::kNoBoardInCaption));
    }

    void noBoardHint_data() {
        QTest::addColumn<ProbeOutcome>("outcome");
        QTest::addColumn<PortOpenError>("error");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("access denied") << ProbeOutcome::OpenFailed << PortOpenError::AccessDenied
                                       << QStringList{"/dev/ttyACM0", "dialout", "log in again"};
        QTest::newRow("busy") << ProbeOutcome::OpenFailed << PortOpenError::Busy
                              << QStringList{"/dev/ttyACM0", "close the other program"};
        QTest::newRow("not found")
            << ProbeOutcome::OpenFailed << PortOpenError::NotFound << QStringList{};
        QTest::newRow("not serial")
            << ProbeOutcome::OpenFailed << PortOpenError::NotSerial << QStringList{};
        QTest::newRow("silent") << ProbeOutcome::NoAnswer << PortOpenError::None << QStringList{};
    }

    // The same outcomes for a port that cannot be made to refuse root (this
    // suite may run as root): only the wording of the line is tried here.
    void noBoardHint() {
        QFETCH(ProbeOutcome, outcome);
        QFETCH(PortOpenError, error);
        QFETCH(QStringList, words);

        const QString hint = QString::fromStdString(NoBoardHint(
            {{"ttyS9", ProbeOutcome::NoAnswer, PortOpenError::None}, {"ttyACM0", outcome, error}}));
        if (words.isEmpty()) {
            QCOMPARE(hint, QString());
            return;
        }
        QVERIFY(!hint.contains('\n') && !hint.startsWith(' '));
        for (const QString& word : words) QVERIFY2(hint.contains(word), qPrintable(hint));
        QVERIFY(!hint.contains("ttyS9"));
    }

    // The real box: exact texts, plain, no icon, OK only, modal to the program.
    void realMessageBox() {
        TForm1 form(std::make_shared<SerialBoard>(), NoPorts);
        ModalBoxCloser closer;
        form.show();
        QTRY_VERIFY_WITH_TIMEOUT(closer.seen, 10000);
        QCOMPARE(closer.className, "QMessageBox");
        QCOMPARE(closer.caption, kNoBoardCaption);
        QCOMPARE(closer.text, kNoBoardText);
        QCOMPARE(closer.format, Qt::PlainText);
        QCOMPARE(closer.icon, QMessageBox::NoIcon);
        QCOMPARE(closer.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(closer.modality, Qt::ApplicationModal);
        QCOMPARE(closer.owner, &form);
        QTRY_VERIFY(!form.Read->isEnabled());
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }

    void handlerExceptionIsShownAndProgramGoesOn() {
        auto* application = qobject_cast<ReaderApplication*>(qApp);
        QVERIFY(application);
        QStringList shown;
        application->SetExceptionPresenter([&](const QString& text) { shown << text; });

        TForm1 form(
            std::make_shared<SerialBoard>(),
            []() -> PortNameList { throw std::runtime_error("no port list today"); },
            [this](const QString& caption, const QString& text) {
                messages_.push_back({caption, text});
            });
        form.show();
        QTRY_COMPARE_WITH_TIMEOUT(shown, QStringList{"no port list today"}, 5000);
        application->SetExceptionPresenter({});

        // The loop goes on: the window still answers, and detection's busy
        // cursor is gone.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        bool later = false;
        QTimer::singleShot(0, &form, [&] { later = true; });
        QTRY_VERIFY(later);
        QVERIFY(form.isVisible());
    }

    void programEnds_data() {
        QTest::addColumn<bool>("byExit");
        QTest::newRow("Exit") << true;
        QTest::newRow("the window's close box") << false;
    }

    void programEnds() {
        QFETCH(bool, byExit);
        TForm1& form = ShowInDemoMode();
        QTimer::singleShot(0, &form, [&] {
            if (byExit) {
                QTest::mouseClick(form.Exit, Qt::LeftButton);
            } else {
                form.close();
            }
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        guard.stop();
    }

    // Behind silent ports detection takes about a second for each; the
    // window goes on with its events all the while, keeps the busy cursor and
    // takes no reading.
    void slowDetectionKeepsTheWindowAnswering() {
        std::vector<std::unique_ptr<SimulatedPort>> silent;
        PortNameList names;
        for (int i = 0; i < 3; ++i) {
            silent.push_back(std::make_unique<SimulatedPort>(BoardOptions(-1, true)));
            names.push_back(silent.back()->Path());
        }
        port_ = std::make_unique<SimulatedPort>(BoardOptions());
        names.push_back(port_->Path());

        TForm1& form = Show(names);
        QTRY_VERIFY(form.BoardBusy());
        QElapsedTimer clock;
        clock.start();
        // A short timer's ticks: the gap between two is how long the window
        // thread was away from its events.
        qint64 last = 0;
        qint64 longest = 0;
        QTimer probe;
        connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        probe.start(10);
        bool busyCursor = false;
        QTimer::singleShot(300, &form, [&] {
            const QCursor* cursor = QApplication::overrideCursor();
            busyCursor = cursor != nullptr && cursor->shape() == Qt::WaitCursor;
            QTest::mouseClick(form.Read, Qt::LeftButton);
            form.Timer1Timer();
        });
        QVERIFY(QTest::qWaitFor([&] { return !form.BoardBusy(); }, 10000));
        const qint64 detection = clock.elapsed();
        probe.stop();
        qInfo("detection behind 3 silent ports: %lld ms; longest gap between events: %lld ms",
              detection, longest);

        QVERIFY2(detection >= 2000, "detection did not wait on the silent ports");
        QVERIFY2(longest < 500, qPrintable(QString("the window was away %1 ms").arg(longest)));
        QVERIFY(busyCursor);
        QCOMPARE(QApplication::overrideCursor(), nullptr);
        // Read Temp and the tick during detection took no reading.
        QCOMPARE(port_->ConversionRequests(), std::size_t(0));
        QVERIFY(form.CheckBoxAutoConvert->isChecked());
        QVERIFY(form.Timer1->isActive());
        QVERIFY(messages_.empty());
    }

    void endDuringDetection_data() {
        QTest::addColumn<QByteArray>("command");
        QTest::newRow("Exit") << QByteArray("exit\n");
        QTest::newRow("the window's close box") << QByteArray("close\n");
    }

    // The program, started behind five silent ports, ends at once when told
    // to during detection: its worker, waiting on the line, does not hold it.
    void endDuringDetection() {
        QFETCH(QByteArray, command);
        std::vector<std::unique_ptr<SimulatedPort>> silent;
        QStringList names;
        for (int i = 0; i < 5; ++i) {
            silent.push_back(std::make_unique<SimulatedPort>(BoardOptions(-1, true)));
            names << QString::fromStdString(silent.back()->Path());
        }
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        child.setProcessEnvironment(environment);
        child.start(YKT_SLOW_DETECTION_CHILD, names);
        QVERIFY(child.waitForStarted());
        QElapsedTimer clock;
        clock.start();
        while (!child.readAllStandardOutput().contains("detecting")) {
            QVERIFY2(child.waitForReadyRead(10000), "detection did not start");
        }
        const qint64 detectionStarted = clock.elapsed();
        child.write(command);
        QElapsedTimer end;
        end.start();
        QVERIFY(child.waitForFinished(10000));
        const qint64 ended = end.elapsed();
        qInfo("ended %lld ms after the command, %lld ms into detection", ended,
              clock.elapsed() - detectionStarted);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(ended < 1000, qPrintable(QString("ended after %1 ms").arg(ended)));
        // Detection alone takes five seconds here: it was still running.
        QVERIFY(clock.elapsed() - detectionStarted < 4000);
    }
};

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    WindowTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
