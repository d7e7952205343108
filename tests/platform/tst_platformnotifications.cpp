// Local notifications over the freedesktop bus: silent without a bus, and against a private
// bus with a notification server of the test's own, what the server receives.
#include "platform/desktop/DesktopNotificationService.h"

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The notification server: records every Notify it is sent.
class NotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // What one Notify carried, as far as the tests compare it; the icon, actions, hints and
    // timeout are not kept.
    struct Received
    {
        QString appName;
        // Zero asks for a new notification; another value names the one to replace.
        uint replacesId;
        QString summary;
        QString body;
    };
    QList<Received> received;
    // Raised before it is handed out, so the first new notification gets 42. Between calls it
    // equals the last new id given, which the replacement test relies on.
    uint nextId = 41;

public slots:
    // The slot's name and parameter types make up its D-Bus signature. Changing either, even for
    // the unnamed parameters, would keep the client's call from finding it.
    uint Notify(const QString &appName, uint replacesId, const QString &, const QString &summary,
                const QString &body, const QStringList &, const QVariantMap &, int)
    {
        received.append({appName, replacesId, summary, body});
        // A replacement keeps its id and leaves the counter alone: 42 gives 42 back, while 0 moves
        // on to the next id.
        return replacesId ? replacesId : ++nextId;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body")}; }
    // QtDBus sends the return value first and then the non-const reference parameters, so the
    // reply holds four strings.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("test server");
    }
};

// Client and server are two named connections of this one process to a private bus. The server
// object stays registered for the whole run; a test brings the server up or down by claiming or
// releasing its well-known name.
class TestDesktopNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void withoutBusNothingHappens();
    void withoutServerUnavailable();
    void deliversToTheServerAndReplacesById();
    void followsTheServerLeaving();

private:
    bool startServer();
    void stopServer();

    // Holds the bus configuration and its socket. It is declared before the daemon's process and
    // therefore destroyed after it.
    QTemporaryDir m_busDir;
    QProcess m_daemon;
    // Stays empty when no private bus could be started; the tests that need one look at it and
    // skip.
    QString m_address;
    NotificationServer m_server;
};

void TestDesktopNotifications::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    // Returning instead of failing leaves m_address empty, so the test without a bus still runs on
    // a machine that has no daemon.
    if (daemon.isEmpty())
        return;
    // A bus of our own, without the system's service files: nothing can be started on it.
    QVERIFY(m_busDir.isValid());
    QFile config(m_busDir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The daemon makes a socket with a name of its own choosing in the given folder, so its
    // address has to be read from its output. The policy lets a connection own whatever name it
    // asks for, the notification name included.
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                 "<busconfig><type>session</type><listen>unix:dir="
                 + m_busDir.path().toUtf8()
                 + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing writes out the buffered text before the daemon reads the file.
    config.close();
    // Without forking, the daemon remains the process that m_daemon holds, so cleanupTestCase()
    // can end it.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
        return;
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    // Two connection names give two separate peers on the bus, so the client meets the server as
    // it would meet another program.
    QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    QDBusConnection server = QDBusConnection::connectToBus(m_address, QStringLiteral("server"));
    QVERIFY(client.isConnected());
    QVERIFY(server.isConnected());
    // The object is exported now but cannot be reached under the well-known name until
    // startServer() claims it.
    QVERIFY(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_server,
                                  QDBusConnection::ExportAllSlots));
}

void TestDesktopNotifications::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
}

// Looks up the connection opened by initTestCase() by its name and opens no new one. The result
// tells whether the name was obtained.
bool TestDesktopNotifications::startServer()
{
    return QDBusConnection(QStringLiteral("server")).registerService(QStringLiteral("org.freedesktop.Notifications"));
}

// Gives up the name alone. The connection and the exported object stay, so startServer() can bring
// the server back.
void TestDesktopNotifications::stopServer()
{
    QDBusConnection(QStringLiteral("server")).unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

void TestDesktopNotifications::withoutBusNothingHappens()
{
    // The socket's path does not exist, so the service is given the name of a connection that is
    // not open.
    QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/kelvaro-bus"), QStringLiteral("nobus"));
    DesktopNotificationService notifications(QStringLiteral("nobus"));
    QVERIFY(!notifications.isAvailable());

    QSignalSpy registration(&notifications, &NotificationService::registrationFinished);
    notifications.registerDevice();
    // Even a failure known in advance is reported after the call, so the caller has time to
    // listen.
    QCOMPARE(registration.count(), 0);
    QVERIFY(registration.wait(1000));
    QCOMPARE(registration.first().at(0).toBool(), false);
    QVERIFY(!notifications.isRegistered());
    // Scheduling without a bus has to return quietly; there is no result to check.
    notifications.schedule({100, {}, QStringLiteral("Kelvaro"), QStringLiteral("Vous avez des nouveaux messages")});
    QDBusConnection::disconnectFromBus(QStringLiteral("nobus"));
}

// The bus works here but nobody owns the notification name: an open connection alone does not make
// the service available.
void TestDesktopNotifications::withoutServerUnavailable()
{
    if (m_address.isEmpty())
        QSKIP("no dbus-daemon to start a private bus");
    DesktopNotificationService notifications(QStringLiteral("client"));
    QVERIFY(!notifications.isAvailable());
    QSignalSpy registration(&notifications, &NotificationService::registrationFinished);
    notifications.registerDevice();
    QVERIFY(registration.wait(1000));
    QCOMPARE(registration.first().at(0).toBool(), false);
}

// Follows the ids through the server. The first notification for 100 is new and gets 42, its
// repeat asks to replace 42, and the one for 7 is new again and gets 43.
void TestDesktopNotifications::deliversToTheServerAndReplacesById()
{
    if (m_address.isEmpty())
        QSKIP("no dbus-daemon to start a private bus");
    QVERIFY(startServer());
    // The server object is shared between tests, and the sizes and indexes below count from an
    // empty list.
    m_server.received.clear();

    DesktopNotificationService notifications(QStringLiteral("client"));
    QVERIFY(notifications.isAvailable());
    QVERIFY(!notifications.isRegistered());
    QSignalSpy registration(&notifications, &NotificationService::registrationFinished);
    notifications.registerDevice();
    QVERIFY(registration.wait(3000));
    QCOMPARE(registration.first().at(0).toBool(), true);
    QVERIFY(notifications.isRegistered());

    const QString text = QStringLiteral("Vous avez des nouveaux messages");
    notifications.schedule({100, QDateTime::currentDateTime().addMSecs(200), QStringLiteral("Kelvaro"), text});
    // 50 ms is well short of the 200 ms delay, so an early delivery would show in the next check.
    QTest::qWait(50);
    QCOMPARE(m_server.received.size(), 0); // not before its time
    QTRY_COMPARE(m_server.received.size(), 1);
    QCOMPARE(m_server.received.at(0).summary, QStringLiteral("Kelvaro"));
    QCOMPARE(m_server.received.at(0).body, text);
    QCOMPARE(m_server.received.at(0).replacesId, 0u);
    QVERIFY(!m_server.received.at(0).appName.isEmpty());

    // The same id again replaces what the server shows; another id does not.
    notifications.schedule({100, {}, QStringLiteral("Kelvaro"), text});
    QTRY_COMPARE(m_server.received.size(), 2);
    // The replacement did not move the counter, so it still holds 42, the id given to the first
    // notification.
    QCOMPARE(m_server.received.at(1).replacesId, m_server.nextId);
    notifications.schedule({7, {}, QStringLiteral("Kelvaro"), text});
    QTRY_COMPARE(m_server.received.size(), 3);
    QCOMPARE(m_server.received.at(2).replacesId, 0u);

    // Rescheduling a waiting id keeps only the last one.
    const auto soon = QDateTime::currentDateTime().addMSecs(100);
    notifications.schedule({9, soon, QStringLiteral("old"), text});
    notifications.schedule({9, soon, QStringLiteral("new"), text});
    QTRY_COMPARE(m_server.received.size(), 4);
    // Runs well past the due time of both, so a surviving "old" would arrive and make the size 5.
    QTest::qWait(300);
    QCOMPARE(m_server.received.size(), 4);
    QCOMPARE(m_server.received.at(3).summary, QStringLiteral("new"));
    stopServer();
}

// Availability has to follow the name's owner while the service lives, in both directions, and not
// just be read once at construction.
void TestDesktopNotifications::followsTheServerLeaving()
{
    if (m_address.isEmpty())
        QSKIP("no dbus-daemon to start a private bus");
    QVERIFY(startServer());
    DesktopNotificationService notifications(QStringLiteral("client"));
    QVERIFY(notifications.isAvailable());
    QSignalSpy changed(&notifications, &PlatformService::availableChanged);
    stopServer();
    // The loss of the name is learned through a message from the bus, so the event loop must run
    // before the change is seen.
    QTRY_VERIFY(!notifications.isAvailable());
    // One loss of the server gives one signal, not a repeat for the same state.
    QCOMPARE(changed.count(), 1);
    QVERIFY(startServer());
    QTRY_VERIFY(notifications.isAvailable());
    stopServer();
}

QTEST_MAIN(TestDesktopNotifications)
#include "tst_platformnotifications.moc"
