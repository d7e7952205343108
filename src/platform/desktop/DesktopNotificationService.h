#pragma once

#include "platform/NotificationService.h"

#include <QHash>
#include <QString>

class QDBusServiceWatcher;
class QTimer;

// Local notifications through the freedesktop notification server (org.freedesktop.Notifications
// on the session bus). Available while the bus is up and a server runs or can be started by the
// bus. Without one nothing is shown and nothing complains.
// A desktop has no device registration: registering asks the server for its information and
// succeeds when it answers. Every call to the server is asynchronous.
class DesktopNotificationService : public NotificationService
{
    Q_OBJECT

public:
    // On the session bus.
    explicit DesktopNotificationService(QObject *parent = nullptr);
    // On the bus connection of that name (QDBusConnection::connectToBus), for tests.
    explicit DesktopNotificationService(const QString &busConnectionName, QObject *parent = nullptr);
    ~DesktopNotificationService() override;

    bool isAvailable() const override { return m_available; }
    bool isRegistered() const override { return m_registered; }
    void registerDevice() override;
    void schedule(const LocalNotification &notification) override;

private:
    void watchServer();
    void setAvailable(bool available);
    void deliver(const LocalNotification &notification);

    QString m_busName;
    bool m_available = false;
    bool m_registered = false;
    QDBusServiceWatcher *m_watcher = nullptr;
    QHash<int, QTimer *> m_waiting;   // our id -> delivery timer
    QHash<int, uint> m_shown;         // our id -> the server's id, so a repeat replaces it
};
