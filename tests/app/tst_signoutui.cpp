// Signing out from the main navigator against the real service: the session it ends is refused
// afterwards, even to someone who copied its token, and only that session ends.
#include "ServiceProcess.h"

#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakeSocialService.h"
#include "views/navigators/Navigators.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

#include <memory>
#include <optional>

class TestSignOutUi : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void copiedTokenIsRefusedAfterLogout();

private:
    // The status the service gives a getstat that carries this session, sent from outside the
    // application (as whoever copied the token would); -1 when no answer came.
    int statusWith(const QString &session);
    // Signs in through the kit; the session it got.
    QString signIn();

    ServiceProcess _service;
    QNetworkAccessManager _outsider;
    std::unique_ptr<FakeSocialService> _social;
    std::unique_ptr<FakeNotificationService> _notifications;
};

void TestSignOutUi::initTestCase()
{
    QVERIFY2(_service.start({QStringLiteral("--demo")}), "the service did not start");
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
}

void TestSignOutUi::cleanupTestCase()
{
    _service.stop();
}

void TestSignOutUi::init()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    _social = std::make_unique<FakeSocialService>();
    _notifications = std::make_unique<FakeNotificationService>();
    Platform::setSocial(_social.get());
    Platform::setNotifications(_notifications.get());
    Orvane::init(nullptr, {new XViralAO});
    Orvane::dms()->setHost(_service.baseUrl());
}

void TestSignOutUi::cleanup()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    Platform::reset();
}

int TestSignOutUi::statusWith(const QString &session)
{
    QNetworkRequest request(QUrl(_service.baseUrl() + QStringLiteral("services/getstat.xml?session=")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(session))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    std::unique_ptr<QNetworkReply> reply(_outsider.post(request, QByteArray()));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
        return -1;
    const QVariant answer = XXML2Object::parse(reply->readAll());
    bool ok = false;
    const int status = answer.toMap().value(QStringLiteral("status")).toString().toInt(&ok);
    return ok ? status : -1;
}

QString TestSignOutUi::signIn()
{
    std::optional<double> status;
    Orvane::dms()->user()->login(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"),
                                 [&](const XUserVoPtr &user) { status = user ? user->status() : -1; });
    if (!QTest::qWaitFor([&] { return status.has_value(); }, 10000) || *status != 0)
        return {};
    return Orvane::dms()->user()->sessionID();
}

void TestSignOutUi::copiedTokenIsRefusedAfterLogout()
{
    // The same member on another device: a session of its own, which this sign-out leaves alone.
    const QString elsewhere = signIn();
    QVERIFY(!elsewhere.isEmpty());
    const QString copied = signIn();
    QVERIFY(!copied.isEmpty());
    QVERIFY(copied != elsewhere);
    QCOMPARE(statusWith(copied), 0);

    Navigators navigator;
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    QVERIFY(!navigator.isListening());

    // Once the service has heard the sign-out, the copy opens nothing.
    QTRY_COMPARE_WITH_TIMEOUT(statusWith(copied), 100, 10000);
    QCOMPARE(statusWith(elsewhere), 0);
}

QTEST_MAIN(TestSignOutUi)
#include "tst_signoutui.moc"
