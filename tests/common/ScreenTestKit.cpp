/*
 * Gives screen tests a running Orvane kernel that talks to a loopback server, with fakes in place
 * of the platform services. startUp() makes the server listen and loads the language file;
 * resetKernel() then gives a case a new kernel, a server without answers and a private storage
 * folder. shakeHands() points the kernel at the server, and the sign-in and friends helpers build
 * on that. These helpers wait in the event loop for their callback, then clear the recorded
 * requests so that a test counts its own. The ScreenTest functions build the XML and pictures that
 * the server answers with.
 */
#include "ScreenTestKit.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAdService.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeBrowserService.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakePhotoPicker.h"
#include "platform/fake/FakeSocialService.h"

#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Replaces the fake in `slot` with a new one and hands it to Platform; the old one goes after
// Platform has stopped using it.
template <class Fake, class Service> Fake *install(std::unique_ptr<Fake> &slot, void (*set)(Service *))
{
    // The new fake is complete before Platform sees it, and passing it to set() converts it to the
    // service type that the setter takes.
    auto fresh = std::make_unique<Fake>();
    set(fresh.get());
    // This destroys the previous fake, so it must come after set(); the other way round, Platform
    // would hold a dangling pointer for a moment.
    slot = std::move(fresh);
    // The kit keeps ownership. The pointer is good until the same slot is filled again or the kit
    // is destroyed.
    return slot.get();
}

} // namespace

ScreenTestKit::ScreenTestKit(QObject *parent) : QObject(parent) { }

ScreenTestKit::~ScreenTestKit()
{
    // A directory that a test has set for itself is left alone. The temporary folder still exists
    // at this point, as members are destroyed after the destructor's body.
    if (_storage && AppDatas::storageDirectory() == _storage->path())
        AppDatas::setStorageDirectory({});
}

void ScreenTestKit::startUp()
{
    QVERIFY(_server.listen());
    bool loaded = false;
    Orvane::localisation()->load(Root::LANGUAGE_FILE, [&loaded](const QVariant &) { loaded = true; });
    // The macro runs the event loop while it waits, which lets a callback that comes later arrive.
    QTRY_VERIFY(loaded);
}

// Used before a new kernel and at the end of a case, so listeners registered by one case do not
// hear the events of the next.
void ScreenTestKit::clearKernel()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
}

void ScreenTestKit::resetKernel(const QList<XAddon *> &addons)
{
    clearKernel();
    Orvane::init(nullptr, addons);
    // Answers are forgotten along with requests, so a case sets its answers after this call.
    _server.reset();
    // Never the member's own files, and nothing left over from another case.
    const QString storage = AppDatas::storageDirectory();
    // The folder is renewed when AppDatas points at the real application data or at the kit's
    // previous folder. A directory chosen by the test matches neither and is kept.
    if (storage == QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        || (_storage && storage == _storage->path())) {
        // The assignment deletes the previous folder with its content, so AppDatas must be given
        // the new path straight after.
        _storage = std::make_unique<QTemporaryDir>();
        AppDatas::setStorageDirectory(_storage->path());
    }
}

void ScreenTestKit::shakeHands(const QStringList &aliases)
{
    // A standing answer, so a later "init" request in the same case gets the same contexts.
    _server.answer(QStringLiteral("init"), ScreenTest::handshakeXml(aliases));
    bool shaken = false;
    Orvane::dms()->init(_server.baseUrl(), QStringLiteral("1.0.0"), [&shaken](const auto &) { shaken = true; });
    QTRY_VERIFY(shaken);
    _server.clearRequests();
}

// For id 7 the session is "S7" and the user name "m7", the same name that ScreenTest::member()
// gives that id.
void ScreenTestKit::signIn(int id)
{
    const QByteArray n = QByteArray::number(id);
    // Queued for one use: the login below takes it, and later logins get whatever the test has
    // set.
    _server.enqueue(
        QStringLiteral("login"),
        LoopbackHttpServer::xml("<r><status>0</status><id>" + n + "</id><session>S" + n + "</session></r>"));
    signIn(QStringLiteral("m") + QString::number(id), QStringLiteral("pw"));
}

// The caller provides the "login" answer beforehand, as signIn(int) does.
void ScreenTestKit::signIn(const QString &username, const QString &password)
{
    bool signedIn = false;
    Orvane::dms()->user()->login(username, password, [&signedIn](const XUserVoPtr &) { signedIn = true; });
    QTRY_VERIFY(signedIn);
    _server.clearRequests();
}

// The answer serves this one request. The callback merely marks its arrival and ignores the list.
void ScreenTestKit::setOwnFriends(const CannedResponse &answer)
{
    _server.enqueue(QStringLiteral("getfriend"), answer);
    bool done = false;
    Orvane::dms()->user()->getFriend(-1, [&done](const QList<XFriendVoPtr> &) { done = true; });
    QTRY_VERIFY(done);
    _server.clearRequests();
}

// Keeps the event loop running for a fixed time, for cases with no flag or signal to wait on, such
// as checking that nothing happens.
void ScreenTestKit::settle(int ms)
{
    QTest::qWait(ms);
}

// The fakes stay alive in the kit after this, so pointers a test still holds can be inspected.
void ScreenTestKit::tearDownKernel()
{
    clearKernel();
    Platform::reset();
}

// Here and in the functions below, each call installs a new fake with no recorded state, and the
// pointer from the previous call to the same function becomes invalid.
FakeSocialService *ScreenTestKit::useFakeSocial()
{
    return install(_fakeSocial, &Platform::setSocial);
}

FakeAnalyticsService *ScreenTestKit::useFakeAnalytics()
{
    return install(_fakeAnalytics, &Platform::setAnalytics);
}

FakeAdService *ScreenTestKit::useFakeAds()
{
    return install(_fakeAds, &Platform::setAds);
}

FakeNotificationService *ScreenTestKit::useFakeNotifications()
{
    return install(_fakeNotifications, &Platform::setNotifications);
}

FakeBrowserService *ScreenTestKit::useFakeBrowser()
{
    return install(_fakeBrowser, &Platform::setBrowser);
}

// Camera and gallery use the same fake type in separate slots, so a test can tell which of the two
// a screen asked for.
FakePhotoPicker *ScreenTestKit::useFakeCamera()
{
    return install(_fakeCamera, &Platform::setCamera);
}

FakePhotoPicker *ScreenTestKit::useFakeGallery()
{
    return install(_fakeGallery, &Platform::setGallery);
}

namespace ScreenTest {

// Context ids count up from 11: two aliases get 11 and 12. Aliases go in unescaped, so they must
// not contain "<" or "&".
QByteArray handshakeXml(const QStringList &aliases)
{
    QByteArray xml = "<result><Options><version>0.0.1</version></Options>";
    for (qsizetype i = 0; i < aliases.size(); ++i)
        xml += "<Contexts><id>" + QByteArray::number(11 + i) + "</id><alias>" + aliases.at(i).toUtf8() +
            "</alias></Contexts>";
    return xml + "</result>";
}

// The element name is a parameter because the same record appears under different names, such as
// "user1" and "user2" in friendXml().
QByteArray member(int id, const QByteArray &element, bool avatar)
{
    const QByteArray n = QByteArray::number(id);
    QByteArray xml = "<" + element + "><id>" + n + "</id><username>m" + n + "</username><nicename>Membre " + n +
        "</nicename>";
    if (avatar)
        xml += "<usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" + n + ".jpg</meta_file></usermetas>";
    return xml + "</" + element + ">";
}

// Both members appear twice: as bare ids and as full records without an avatar name of their own
// choosing.
QByteArray friendXml(int id, int user1, int user2, int status)
{
    return "<Friends><id>" + QByteArray::number(id) + "</id><status>" + QByteArray::number(status) +
        "</status><user1_id>" + QByteArray::number(user1) + "</user1_id><user2_id>" + QByteArray::number(user2) +
        "</user2_id>" + member(user1, "user1") + member(user2, "user2") + "</Friends>";
}

// With no records this is a successful answer with an empty list.
CannedResponse listAnswer(const QByteArray &records)
{
    return LoopbackHttpServer::xml("<result><status>0</status>" + records + "</result>");
}

CannedResponse friends(const QList<QByteArray> &friendships)
{
    QByteArray records;
    for (const QByteArray &f : friendships)
        records += f;
    return listAnswer(records);
}

// The body is a real JPEG file. The format is lossy, so a test that reads a pixel back should
// allow for a small difference from the colour.
CannedResponse jpeg(const QColor &colour)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    // xml() supplies the status 200 and the body; its content type is then replaced.
    CannedResponse response = LoopbackHttpServer::xml(bytes);
    response.contentType = "image/jpeg";
    return response;
}

// countdown(5, 3) gives 5, 4, 3; a count of 0 gives an empty list.
QList<double> countdown(int newest, int count)
{
    QList<double> list;
    for (int i = 0; i < count; ++i)
        list << newest - i;
    return list;
}

// Looks the text up in the language file that startUp() loads, so tests compare with the wording
// the screens use.
QString lang(const char *key)
{
    return Orvane::localisation()->r(QString::fromUtf8(key));
}

} // namespace ScreenTest
