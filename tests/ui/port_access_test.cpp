// The no-board message as a normal user meets it: run as root, the test
// makes pseudo-terminals that the unprivileged user nobody may not open or
// that this process holds for exclusive use, and shows the window as nobody
// with that port as its only candidate.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "pty_pair.h"
#include "run_as_nobody.h"

class PortAccessMessage : public QObject {
    Q_OBJECT
  private slots:
    void noBoardMessageNamesThePortAndTheRemedy_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("heldByUs");
        QTest::addColumn<QString>("hint");  // %1 stands for the port
        QTest::newRow("root-owned") << 0600 << false
                                    << QStringLiteral(
                                           "       %1 may not be opened: join the dialout group "
                                           "and log in again.\n");
        QTest::newRow("held by another program")
            << 0666 << true
            << QStringLiteral("       %1 is in use by another program: close the other program.\n");
        QTest::newRow("open to all, silent") << 0666 << false << QString();
    }

    void noBoardMessageNamesThePortAndTheRemedy() {
        unprivileged::Account nobody;
        const std::string why = unprivileged::WhyNotAvailable(&nobody);
        if (!why.empty()) QSKIP(why.c_str());
        QFETCH(int, mode);
        QFETCH(bool, heldByUs);
        QFETCH(QString, hint);

        pty_test::PtyPair line;  // nothing answers on it
        const std::string slave = line.SlavePath();
        QCOMPARE(chmod(slave.c_str(), static_cast<mode_t>(mode)), 0);
        if (heldByUs) QCOMPARE(ioctl(line.Observer(), TIOCEXCL), 0);

        // Qt wants a runtime folder of the user's own; this one goes again.
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        const QByteArray runtimePath = QFile::encodeName(runtime.path());
        QCOMPARE(chown(runtimePath.constData(), nobody.uid, nobody.gid), 0);
        QCOMPARE(chmod(runtimePath.constData(), 0700), 0);

        const auto run = unprivileged::RunAs(
            nobody, YKT_WINDOW_CHILD, {slave},
            {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtimePath.toStdString()});

        if (heldByUs) ioctl(line.Observer(), TIOCNXCL);
        QVERIFY(run.started);
        QCOMPARE(run.exitCode, 0);
        const QString text = QString::fromUtf8(run.output);
        QVERIFY2(text.contains(QStringLiteral("No Virtaul COM Port detected.")), qPrintable(text));
        const QString expectedEnd = QStringLiteral("Demo Mode Only.\n\n") +
                                    (hint.isEmpty() ? QString() : hint.arg(slave.c_str()));
        QVERIFY2(text.endsWith(expectedEnd), qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(PortAccessMessage)
#include "port_access_test.moc"
