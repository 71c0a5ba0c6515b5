// The window's limits on Linux: Limits… and Ctrl+L open the dialog, whose
// refusals it shows; an alarm colours the temperature labels and names
// itself in the title; each trip and clear is one notification, sent to a
// notification server of the test's own on a private session bus. And the
// program's command line, as the program itself ends on it.
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Unit1.h"
#include "board_sim.h"
#include "history_design.h"
#include "history_window.h"
#include "limits_dialog.h"
#include "reader_application.h"
#include "reading.h"
#include "simulated_port.h"
#include "window_alarms.h"

namespace {

// Records what it is sent as the freedesktop notification service.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
  public:
    struct Sent {
        QString app, summary, body;
    };
    QList<Sent> sent;

  public slots:
    uint Notify(const QString& app, uint, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        sent.push_back({app, summary, body});
        return uint(sent.size());
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
};

// Answers the next Limits dialog: `fill` types into it, then OK. A dialog
// still open after 10 s is cancelled, so that no test hangs on it.
void AnswerDialog(std::function<void(QDialog&)> fill) {
    auto* poll = new QTimer;
    auto* since = new QElapsedTimer;
    since->start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, since, fill] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr && !since->hasExpired(10000)) return;
        poll->stop();
        poll->deleteLater();
        delete since;
        if (dialog != nullptr) {
            fill(*dialog);
            return;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* open = qobject_cast<QDialog*>(widget)) open->reject();
        }
    });
    poll->start(10);
}

void Type(QDialog& dialog, const char* field, const QString& text) {
    dialog.findChild<QLineEdit*>(QLatin1String(field))->setText(text);
}

void Ok(QDialog& dialog) {
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
}

// Whether any pixel of the drawing is in the ink's colour.
bool Draws(QWidget& drawing, history::Ink ink) {
    const QImage image = drawing.grab().toImage();
    const form1::Colour c = history::ColourOf(ink);
    const QRgb wanted = qRgb(c.red, c.green, c.blue);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (wanted & 0xFFFFFF)) return true;
    return false;
}

QColor TextColour(const QLabel* label) { return label->palette().color(QPalette::WindowText); }
QColor ColourOf(form1::Colour colour) { return {colour.red, colour.green, colour.blue}; }

// The Limits dialog's command.
constexpr const form1::CommandDesign& kLimits = *form1::CommandOf(form1::Control::Limits);

}  // namespace

class AlarmsTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QProcess bus_;
    NotificationServer server_;
    // A dialog that no answer closes is cancelled after 10 s, so that a
    // wrong refusal fails the test instead of hanging it.
    QTimer watchdog_;
    QPointer<QWidget> open_;
    QElapsedTimer openFor_;

  private slots:
    void initTestCase() {
        connect(&watchdog_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal != open_) {
                open_ = modal;
                openFor_.start();
            } else if (auto* dialog = qobject_cast<QDialog*>(modal);
                       dialog != nullptr && openFor_.hasExpired(10000)) {
                dialog->reject();
            }
        });
        watchdog_.start(100);
        // The bus exists before the window's first notification opens the
        // session bus, which it does by this address.
        QVERIFY(folder_.isValid());
        const QString address = "unix:path=" + folder_.filePath("bus");
        bus_.start("dbus-daemon",
                   {"--session", "--nofork", "--address=" + address, "--print-address"});
        QVERIFY(bus_.waitForStarted());
        QVERIFY(bus_.waitForReadyRead(10000));
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        QDBusConnection server = QDBusConnection::connectToBus(address, "server");
        QVERIFY(server.isConnected());
        QVERIFY(server.registerService("org.freedesktop.Notifications"));
        QVERIFY(server.registerObject("/org/freedesktop/Notifications", &server_,
                                      QDBusConnection::ExportAllSlots));
    }
    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus("server");
        bus_.terminate();
        bus_.waitForFinished(5000);
    }

    void limitsInTheContextMenu() {
        TForm1 form(
            std::make_shared<SerialBoard>(), [] { return PortNameList{}; },
            [](const QString&, const QString&) {});
        QStringList items;
        for (QAction* action : form.ContextMenu()->actions()) items << action->text();
        QVERIFY2(items.contains(QString::fromUtf8(kLimits.menuItem)), qPrintable(items.join(',')));
        for (QAction* action : form.ContextMenu()->actions()) {
            if (action->text() == QString::fromUtf8(kLimits.menuItem))
                QCOMPARE(action->shortcut(), QKeySequence(QString(kLimits.key.text)));
        }
    }

    // Ctrl+L opens the dialog; a refused entry comes back with the rule's
    // words under it; the corrected one is taken, and the colours and the
    // title follow the alarms of the board's readings.
    void dialogThenAlarmsOnABoard() {
        SimulatedPort port;
        TForm1 form(
            std::make_shared<SerialBoard>(),
            [&] { return PortNameList{port.terminal.SlavePath()}; },
            [](const QString&, const QString&) {});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTRY_VERIFY_WITH_TIMEOUT(form.CheckBoxAutoConvert->isChecked(), 5000);
        const QString caption = QString::fromUtf8(form1::kWindow.caption);
        QCOMPARE(form.windowTitle(), caption);
        const QColor celsius = TextColour(form.LabelTemperature);

        QString refusal;
        AnswerDialog([&](QDialog& dialog) {
            Type(dialog, limits_dialog::kLow, "0");
            Type(dialog, limits_dialog::kHigh, "-1");
            Ok(dialog);
            AnswerDialog([&](QDialog& again) {
                refusal = again.findChild<QLabel*>(QLatin1String(limits_dialog::kProblem))->text();
                QCOMPARE(again.findChild<QLineEdit*>(limits_dialog::kLow)->text(), QString("0"));
                Type(again, limits_dialog::kLow, "-10");
                again.findChild<QCheckBox*>(limits_dialog::kSound)->setChecked(true);
                Ok(again);
            });
        });
        QTest::keyClick(&form, Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(refusal, QString::fromUtf8(
                              "The low limit 0.0000 °C is not below the high limit -1.0000 °C."));
        QVERIFY(form.Alarms().SoundOn());

        // 0x0A63 at 1.54 V is -0.0712 °C: above the high limit.
        const QString above = caption + QString::fromUtf8(" \u2013 above -1.0000 °C");
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(), above, 5000);
        QCOMPARE(TextColour(form.LabelTemperature), ColourOf(form1::kAboveColour));
        QCOMPARE(TextColour(form.LabelTemperatureF), ColourOf(form1::kAboveColour));
        QTRY_COMPARE_WITH_TIMEOUT(server_.sent.size(), 1, 5000);
        QCOMPARE(server_.sent[0].app, QString("ykt7410-reader"));
        QCOMPARE(server_.sent[0].summary, QString::fromUtf8("Temperature above -1.0000 °C"));
        QVERIFY2(server_.sent[0].body.contains(QString::fromUtf8(": -0.0712 °C at ")),
                 qPrintable(server_.sent[0].body));

        // The History plot draws the window's limits and shades the alarm.
        HistoryWindow& history = *form.History();
        history.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&history));
        QCOMPARE(history.Behaviour().CurrentLimits().high, form.Alarms().limits().high);
        QTRY_VERIFY_WITH_TIMEOUT(Draws(*history.Plot, history::Ink::Limit) &&
                                     Draws(*history.Plot, history::Ink::AboveShade),
                                 5000);
        QVERIFY(!Draws(*history.Plot, history::Ink::BelowShade));
        history.close();

        // A reference voltage that puts the same code below the low limit:
        // the high alarm clears, the low one trips.
        std::optional<QString> reference;
        for (const char* candidate : {"1.40", "1.60", "1.80", "1.20"}) {
            const auto reading = MakeReading(Sample{0x63, 0x0A}, candidate, "5.00");
            if (reading.temperature && reading.temperature->celsius < -11.0f) reference = candidate;
        }
        QVERIFY(reference);
        form.EditVref->setText(*reference);
        QTRY_COMPARE_WITH_TIMEOUT(form.windowTitle(),
                                  caption + QString::fromUtf8(" \u2013 below -10.0000 °C"), 5000);
        QCOMPARE(TextColour(form.LabelTemperature), ColourOf(form1::kBelowColour));
        QTRY_COMPARE_WITH_TIMEOUT(server_.sent.size(), 3, 5000);
        QCOMPARE(server_.sent[1].summary,
                 QString::fromUtf8("Temperature no longer above -1.0000 °C"));
        QCOMPARE(server_.sent[2].summary, QString::fromUtf8("Temperature below -10.0000 °C"));

        // Without limits, the designed look again.
        AnswerDialog([&](QDialog& dialog) {
            Type(dialog, limits_dialog::kLow, "");
            Type(dialog, limits_dialog::kHigh, "");
            Ok(dialog);
        });
        // Through the context menu's item this time.
        for (QAction* action : form.ContextMenu()->actions()) {
            if (action->text() == QString::fromUtf8(kLimits.menuItem)) action->trigger();
        }
        QCOMPARE(form.windowTitle(), caption);
        QCOMPARE(TextColour(form.LabelTemperature), celsius);
        form.close();
    }

    // The program itself: limits it refuses end it with status 2 and the
    // rule's words, before any window.
    void commandLineRefusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("words");
        QTest::newRow("low at high") << QStringList{"--low", "25", "--high", "25"}
                                     << QString::fromUtf8("the low limit 25.0000 °C is not below");
        QTest::newRow("not a decimal")
            << QStringList{"--high", "25,0"} << QString("'25,0' is not a temperature");
        QTest::newRow("unknown option") << QStringList{"--limit", "25"} << QString("--help");
    }
    void commandLineRefusals() {
        QFETCH(QStringList, args);
        QFETCH(QString, words);
        QProcess program;
        program.start(YKT_WINDOW_PROGRAM, args);
        QVERIFY(program.waitForFinished(10000));
        QCOMPARE(program.exitCode(), 2);
        const QString err = QString::fromUtf8(program.readAllStandardError());
        QVERIFY2(err.startsWith("ykt7410-reader: ") && err.contains(words), qPrintable(err));
    }
};

int main(int argc, char** argv) {
    ReaderApplication application(argc, argv);
    AlarmsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "alarms_test.moc"
