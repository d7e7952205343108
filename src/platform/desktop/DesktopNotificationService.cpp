/*
 * Shows local notifications by calling the notification server over D-Bus. On construction the bus
 * is asked, blocking, whether a server runs or can be started; after that the watcher keeps
 * m_available current. schedule() parks each notification on a timer in m_waiting, and when it
 * expires deliver() sends it. The id the server returns is kept in m_shown for the next delivery
 * under the same id of ours.
 */
#include "platform/desktop/DesktopNotificationService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// Questions to the bus daemon itself; it answers at once unless something is badly wrong.
constexpr int busTimeout = 2000;
// Milliseconds; a call may have to wait while the bus starts the server.
constexpr int serverTimeout = 5000;

// Only builds the message; the callers send it and set how long they block.
QDBusMessage askDaemon(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       method);
    call.setArguments(arguments);
    return call;
}
}

DesktopNotificationService::DesktopNotificationService(QObject *parent)
    : DesktopNotificationService(QDBusConnection::sessionBus().name(), parent)
{
}

DesktopNotificationService::DesktopNotificationService(const QString &busConnectionName, QObject *parent)
    : NotificationService(parent)
    , m_busName(busConnectionName)
{
    watchServer();
}

DesktopNotificationService::~DesktopNotificationService() = default;

void DesktopNotificationService::watchServer()
{
    QDBusConnection bus(m_busName);
    // Without a bus no watcher is created either, so the service stays unavailable for its whole
    // life.
    if (!bus.isConnected())
        return;

    // Watch before asking, so that a server that comes or goes during the queries below is still
    // noticed.
    m_watcher = new QDBusServiceWatcher(service, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &, const QString &newOwner) {
                if (!newOwner.isEmpty()) {
                    setAvailable(true);
                    return;
                }
                // The server left; the bus may still be able to start one.
                const QDBusMessage names = QDBusConnection(m_busName).call(
                    askDaemon(QStringLiteral("ListActivatableNames")), QDBus::Block, busTimeout);
                setAvailable(names.type() == QDBusMessage::ReplyMessage
                             && names.arguments().value(0).toStringList().contains(service));
            });

    const QDBusMessage owner = bus.call(askDaemon(QStringLiteral("NameHasOwner"), {service}),
                                        QDBus::Block, busTimeout);
    // An error or a reply without arguments counts as no owner: value(0) is then an invalid
    // QVariant, which converts to false.
    bool available = owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool();
    if (!available) {
        const QDBusMessage names = bus.call(askDaemon(QStringLiteral("ListActivatableNames")),
                                            QDBus::Block, busTimeout);
        available = names.type() == QDBusMessage::ReplyMessage
                    && names.arguments().value(0).toStringList().contains(service);
    }
    // Set directly, not through setAvailable(): this runs in the constructor, before anyone can be
    // connected to availableChanged().
    m_available = available;
}

void DesktopNotificationService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    if (!available) {
        // A new server knows nothing of the old one's ids.
        m_shown.clear();
    }
    emit availableChanged();
}

void DesktopNotificationService::registerDevice()
{
    if (!m_available) {
        answerLater([this] { emit registrationFinished(false); });
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                             QStringLiteral("GetServerInformation"));
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_busName).asyncCall(call, serverTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Each answer overwrites the flag, so a failed call takes back an earlier success.
        m_registered = !w->isError();
        emit registrationFinished(m_registered);
    });
}

void DesktopNotificationService::schedule(const LocalNotification &notification)
{
    if (!m_available)
        return;
    // At most one notification waits per id: scheduling an id again drops the one still waiting.
    // For an unknown id take() gives null, which delete ignores.
    delete m_waiting.take(notification.id);

    // Without a valid time the delay stays 0 and the notification goes out on the next timer pass.
    // A time 10 seconds ago gives -10000, which is raised to 0; the upper bound keeps the cast to
    // the timer's int interval from overflowing.
    qint64 delay = 0;
    if (notification.deliverAt.isValid())
        delay = std::clamp<qint64>(QDateTime::currentDateTime().msecsTo(notification.deliverAt), 0,
                                   std::numeric_limits<int>::max());
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(static_cast<int>(delay));
    // The notification is captured by value, as the caller's object may be gone when the timer
    // fires.
    connect(timer, &QTimer::timeout, this, [this, notification, timer] {
        if (m_waiting.value(notification.id) == timer)
            m_waiting.remove(notification.id);
        // The entry was removed first, because schedule() would otherwise delete a dangling
        // pointer for this id. The timer is deleted later since this runs inside its own signal.
        timer->deleteLater();
        deliver(notification);
    });
    m_waiting.insert(notification.id, timer);
    timer->start();
}

void DesktopNotificationService::deliver(const LocalNotification &notification)
{
    // The server may have gone while the timer ran; the notification is then dropped.
    if (!m_available)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    QString appName = QCoreApplication::applicationName();
    if (appName.isEmpty())
        appName = QStringLiteral("Kelvaro");
    // Order and D-Bus types must match the signature of Notify, hence the explicit uint and int.
    // The second argument names the notification to replace: if our id 7 was last shown as the
    // server's 42, 42 is sent, and an id not in m_shown sends 0, which asks for a new one. The
    // final -1 leaves the display time to the server.
    call.setArguments({appName,
                       QVariant::fromValue<uint>(m_shown.value(notification.id, 0)),
                       QString(),
                       notification.title,
                       notification.text,
                       QStringList(),
                       QVariantMap(),
                       QVariant::fromValue<int>(-1)});
    const int id = notification.id;
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection(m_busName).asyncCall(call, serverTimeout), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, id](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        if (!reply.isError())
            m_shown.insert(id, reply.value());
    });
}
