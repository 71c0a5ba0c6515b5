#include "desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "window_command_line.h"

void DesktopNotifier::Notify(const std::string& summary, const std::string& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
    // expire_timeout): a new notification each time, shown for as long as
    // the server decides.
    call << QString::fromLatin1(form1::kWindowProgramName) << 0u << QString()
         << QString::fromStdString(summary) << QString::fromStdString(body) << QStringList()
         << QVariantMap() << -1;
    // No bus, or no service on it: the notification is lost, the window goes
    // on; the sound and the window's own look still say it.
    QDBusConnection::sessionBus().send(call);
}
