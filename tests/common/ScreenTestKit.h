#pragma once

// What the screens' class tests share: a loopback server standing in for the service, a kernel
// started afresh for each case (the handshake answered, a member signed in where the screen needs
// one), the platform's fakes in place of the desktop services, a private storage of its own for
// each case (what a form keeps on the device, such as its drafts), and the service's wire forms
// that several screens read.
//
//     class TestWallView : public ScreenTestKit { ... };
//     void TestWallView::initTestCase() { startUp(); }
//     void TestWallView::init()
//     {
//         resetKernel();
//         shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")}); // contexts 11 and 12
//         signIn(7);
//     }
//     void TestWallView::cleanup() { settle(); tearDownKernel(); }
//
// The steps check with Qt Test's macros: one that fails marks the case failed where it stands (in
// init(), Qt Test then skips the case). Each step that talks to the server forgets its requests, so
// that a case sees only its own. One thread: the GUI thread's event loop runs while a step waits.

#include "LoopbackHttpServer.h"

#include "orvane/commun/http/XHttp.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QTemporaryDir;
class FakeAdService;
class FakeAnalyticsService;
class FakeBrowserService;
class FakeNotificationService;
class FakePhotoPicker;
class FakeSocialService;
class XAddon;

class ScreenTestKit : public QObject
{
    Q_OBJECT

public:
    explicit ScreenTestKit(QObject *parent = nullptr);
    ~ScreenTestKit() override;

protected:
    // Once per program: the server listening and the French texts loaded.
    void startUp();

    // The kernel forgotten and the bus emptied, without starting a new one.
    static void clearKernel();
    // A new kernel whose client owns `addons`, and a server without answers or requests. Unless the
    // case has set a storage of its own, the application's private storage is a new empty folder.
    void resetKernel(const QList<XAddon *> &addons = {});
    // The handshake, the service announcing the contexts `aliases` with the ids 11, 12, ...
    void shakeHands(const QStringList &aliases);
    // Signs in as member `id` ("m<id>", "pw"), the service answering that id and the session "S<id>".
    void signIn(int id);
    // Signs in with whatever the case set the server to answer to "login".
    void signIn(const QString &username, const QString &password);
    // The signed-in member's own friendships, as `answer` gives them.
    void setOwnFriends(const CannedResponse &answer);

    // Lets answers still on their way arrive before the next case resets the server.
    static void settle(int ms = 30);
    // The kernel forgotten, the bus emptied and the desktop services back.
    static void tearDownKernel();

    // A new fake set on Platform in place of the desktop service. It lives until the next call for
    // the same service or the kit's end, so a case's objects may still reach it while they go.
    FakeSocialService *useFakeSocial();
    FakeAnalyticsService *useFakeAnalytics();
    FakeAdService *useFakeAds();
    FakeNotificationService *useFakeNotifications();
    FakeBrowserService *useFakeBrowser();
    FakePhotoPicker *useFakeCamera();
    FakePhotoPicker *useFakeGallery();

    LoopbackHttpServer _server;

private:
    std::unique_ptr<QTemporaryDir> _storage;
    std::unique_ptr<FakeSocialService> _fakeSocial;
    std::unique_ptr<FakeAnalyticsService> _fakeAnalytics;
    std::unique_ptr<FakeAdService> _fakeAds;
    std::unique_ptr<FakeNotificationService> _fakeNotifications;
    std::unique_ptr<FakeBrowserService> _fakeBrowser;
    std::unique_ptr<FakePhotoPicker> _fakeCamera;
    std::unique_ptr<FakePhotoPicker> _fakeGallery;
};

// The service's wire forms and answers that more than one screen's test reads.
namespace ScreenTest {

// The handshake's answer: version 0.0.1 and the contexts `aliases` with the ids 11, 12, ...
QByteArray handshakeXml(const QStringList &aliases);

// A member inside `element`: the id, the user name "m<id>", the nicename "Membre <id>", and the
// avatar "avatar<id>.jpg" when `avatar`.
QByteArray member(int id, const QByteArray &element = "user", bool avatar = false);
// A friendship between `user1` and `user2` (0 asked, 1 accepted), both members written out.
QByteArray friendXml(int id, int user1, int user2, int status);

// A successful answer carrying `records` (status 0).
CannedResponse listAnswer(const QByteArray &records);
// A successful friend list of those friendships.
CannedResponse friends(const QList<QByteArray> &friendships);
// A small JPEG picture, as the media folder serves one.
CannedResponse jpeg(const QColor &colour = Qt::red);

// The record that an answer's XML reads into.
template <class Vo> QSharedPointer<Vo> fromXml(const QByteArray &xml)
{
    return QSharedPointer<Vo>::create(XHttp::readAnswer(xml));
}

// The records' ids, in the list's order.
template <class List> QList<double> ids(const List &records)
{
    QList<double> out;
    for (const auto &r : records)
        out << r->id();
    return out;
}

// `count` ids from `newest` down, the order the feeds list their records in.
QList<double> countdown(int newest, int count);

// The French text of a key of the language file.
QString lang(const char *key);

} // namespace ScreenTest
