// The start-up sequence on the platform's fakes and a loopback service: which screen follows
// the start screen in every case, the services it starts, the banner's room, and what happens
// when the handshake does not call back.
#include "ScreenTestKit.h"

#include "Root.h"
#include "appdatas/AppDatas.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XAdMobAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "platform/fake/FakeAdService.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakeSocialService.h"
#include "views/StartView.h"

#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

// The default handshake answer, set by init(). Its version is low enough not to lead to the update
// screen, and its RECEIPTS context is what unreachableThenRetry() looks up afterwards.
const QByteArray WITH_OPTIONS = "<result><Options><version>0.0.1</version><url_ios>i</url_ios>"
                                "<url_android>a</url_android></Options>"
                                "<Contexts><id>1</id><alias>NEWS</alias><title>News</title></Contexts>"
                                "<Contexts><id>2</id><alias>RECEIPTS</alias><title>Recettes</title></Contexts></result>";
// An answer without an Options element: the start-up has to go on just as it does with one.
const QByteArray WITHOUT_OPTIONS = "<result><status>0</status></result>";
// A version high enough to send the start screen to UpdateView.
const QByteArray NEWER_VERSION = "<result><Options><version>99.0.0</version></Options></result>";

// How the service answers the Facebook sign-in.
enum Reply { NotAsked = -1, Accepted, Refused, Unreachable, Unreadable, SessionUnknown };

// Takes an int because the test column holds one. NotAsked falls to the default 404, which no
// passing row ever serves, as nextScreen() then expects no request at all.
CannedResponse facebookReply(int reply)
{
    switch (reply) {
    case Accepted:
        return LoopbackHttpServer::xml("<result><status>0</status><session>s1</session><id>7</id></result>");
    case Refused:
        return LoopbackHttpServer::xml("<result><status>3</status></result>");
    case Unreachable:
        return LoopbackHttpServer::dropConnection();
    case Unreadable:
        return LoopbackHttpServer::brokenXml();
    case SessionUnknown:
        return LoopbackHttpServer::statusElement(100);
    default:
        return LoopbackHttpServer::httpError(404);
    }
}

} // namespace

// Each case follows one path: init() installs fresh fakes and the default answer, the test adjusts
// them, startView() launches the screen, and the test waits for the name that arrives in
// _handedOver. Everything the screen reads at start has to be set before startView() is called.
class TestStartView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nextScreen_data();
    void nextScreen();
    void startsServices();
    void bannerRoom_data();
    void bannerRoom();
    void unreachableThenRetry();
    void newerVersion();
    void sessionUnknownAtHandshake();

private:
    // The caller owns the view; destroying it also ends its connection to _handedOver.
    std::unique_ptr<StartView> startView();

    // This case's fakes, which the kit owns.
    QPointer<FakeSocialService> _social;
    // A QPointer turns null when its object is deleted, so no fake of an earlier case is left
    // dangling here.
    QPointer<FakeAdService> _ads;
    QPointer<FakeAnalyticsService> _analytics;
    QPointer<FakeNotificationService> _notifications;
    // A list and not a single name, so that a second hand-over shows up as an extra entry.
    QStringList _handedOver;
};

void TestStartView::initTestCase()
{
    // Listens once for all cases; init() passes the resulting address on each time.
    QVERIFY(_server.listen());
}

void TestStartView::init()
{
    // No kernel of its own: the start screen starts it.
    clearKernel();
    _social = useFakeSocial();
    _ads = useFakeAds();
    _analytics = useFakeAnalytics();
    _notifications = useFakeNotifications();
    // This and the settings below are static and outlast a case, so each one starts from the same
    // values, whatever the case before it set.
    AppDatas::setPubHeight(0);
    StartView::setRuntimeDpi(240);
    StartView::setFacebookPatienceMs(0);
    Root::setServiceUrl(_server.baseUrl());
    // Reset before the answer is set, so each case begins with fresh request counts; nextScreen()
    // relies on that when it expects exactly one handshake.
    _server.reset();
    _server.answer(QStringLiteral("init"), WITH_OPTIONS);
    _handedOver.clear();
}

void TestStartView::cleanup()
{
    tearDownKernel();
    // init() would set it again for the next case, but after the last one nobody else would undo
    // the override.
    StartView::setRuntimeDpi(0);
}

std::unique_ptr<StartView> TestStartView::startView()
{
    auto view = std::make_unique<StartView>();
    // Connected before start(), so that a hand-over cannot slip by unrecorded, however early it
    // comes.
    connect(view.get(), &StartView::handedOver, this, [this](const QString &next) { _handedOver << next; });
    view->start();
    return view;
}

// Navigators follows only when the service is available, supports Facebook, is signed in, yields a
// profile and the server accepts. Break any one of these and the row ends at ConnectionView.
// NotAsked marks the rows in which no sign-in request may be sent.
void TestStartView::nextScreen_data()
{
    QTest::addColumn<bool>("withOptions");
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("facebook");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("profile");
    QTest::addColumn<int>("reply");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("next");

    const QString connection = QStringLiteral("ConnectionView");
    const QString navigators = QStringLiteral("Navigators");
    QTest::newRow("no social service") << true << false << true << false << true << int(NotAsked) << false << connection;
    QTest::newRow("no Facebook") << true << true << false << false << true << int(NotAsked) << false << connection;
    QTest::newRow("not signed in to Facebook") << true << true << true << false << true << int(NotAsked) << false << connection;
    QTest::newRow("signed in, accepted") << true << true << true << true << true << int(Accepted) << false << navigators;
    QTest::newRow("signed in, refused") << true << true << true << true << true << int(Refused) << false << connection;
    QTest::newRow("no options, accepted") << false << true << true << true << true << int(Accepted) << false << navigators;
    QTest::newRow("no options, no social service") << false << false << true << false << true << int(NotAsked) << false << connection;
    QTest::newRow("registered already") << true << false << true << false << true << int(NotAsked) << true << connection;
    // Signed in, but the profile never arrives: the screen has to stop waiting by itself and go on
    // without asking the server.
    QTest::newRow("profile does not come") << true << true << true << true << false << int(NotAsked) << false << connection;
    QTest::newRow("sign-in unreachable") << true << true << true << true << true << int(Unreachable) << false << connection;
    QTest::newRow("sign-in unreadable") << true << true << true << true << true << int(Unreadable) << false << connection;
    QTest::newRow("sign-in session unknown") << true << true << true << true << true << int(SessionUnknown) << false << connection;
}

void TestStartView::nextScreen()
{
    QFETCH(bool, withOptions);
    QFETCH(bool, available);
    QFETCH(bool, facebook);
    QFETCH(bool, authenticated);
    QFETCH(bool, profile);
    QFETCH(int, reply);
    QFETCH(bool, registered);
    QFETCH(QString, next);

    // Replaces the default answer from init(), and has to be in place before the view starts.
    _server.answer(QStringLiteral("init"), withOptions ? WITH_OPTIONS : WITHOUT_OPTIONS);
    _server.answer(QStringLiteral("facebook"), facebookReply(reply));
    _social->setAvailable(available);
    _social->setSupportsFacebook(facebook);
    _social->setAuthenticated(authenticated);
    if (!profile)
        _social->setProfile({});
    _notifications->setRegistered(registered);
    // Short against the 5 seconds QTRY_COMPARE waits by default, so the row whose profile does not
    // come can give up in time.
    StartView::setFacebookPatienceMs(400);

    const auto view = startView();
    // Still busy straight after start(): the outcome comes through the event loop, not from within
    // the call.
    QVERIFY(view->busy());
    // Compares the whole list, so a wrong screen and a second hand-over both fail.
    QTRY_COMPARE(_handedOver, QStringList{next});
    QCOMPARE(view->nextView(), next);
    QVERIFY(!view->busy());
    QCOMPARE(_server.count(QStringLiteral("init")), 1);

    // Registration happens whatever screen follows, unless the device is registered already.
    QCOMPARE(_notifications->registerCalls(), registered ? 0 : 1);

    // Qt's HTTP stack sends a request once more when the connection drops before any answer.
    if (reply == NotAsked)
        QCOMPARE(_server.count(QStringLiteral("facebook")), 0);
    else
        QVERIFY(_server.count(QStringLiteral("facebook")) >= 1);
    // No row sets an id, so 10001 is the one in the fake's own profile; finding it in the form
    // shows that the profile reached the request.
    if (reply != NotAsked)
        QCOMPARE(_server.lastRequest(QStringLiteral("facebook")).formValue(QStringLiteral("facebook_id")),
                 QStringLiteral("10001"));

    // Nothing that comes later moves the start screen again.
    Orvane::eventDispatcher()->dispatchEvent(QStringLiteral("EVENT_FACEBOOK_NOT_CONNECTED"));
    Orvane::eventDispatcher()->dispatchEvent(QStringLiteral("ON_ERROR"));
    // That nothing happens cannot be polled for, so a short wait gives a late hand-over the chance
    // to appear before the list is compared again.
    QTest::qWait(20);
    QCOMPARE(_handedOver, QStringList{next});
}

void TestStartView::startsServices()
{
    // Without a social service the start-up takes its shortest way to a hand-over, and the
    // services have to start all the same.
    _social->setAvailable(false);
    const auto view = startView();
    QTRY_COMPARE(_handedOver.size(), 1);
    QCOMPARE(_analytics->trackingId(), QString::fromUtf8(KelvaroSettings::analyticsId));
    // The order counts: initialize before showAd. The extra parentheses keep the macro from
    // splitting the list at its comma.
    QCOMPARE(_ads->calls(), (QStringList{"initialize", "showAd"}));
    QCOMPARE(_ads->androidUnitId(), QString::fromUtf8(KelvaroSettings::admobAndroid));
    QCOMPARE(_ads->iosUnitId(), QString::fromUtf8(KelvaroSettings::admobIos));
    // first() needs a non-empty list; the check on calls() above leaves the test early if no ad
    // was shown.
    QCOMPARE(_ads->shown().first().type, AdService::AdType::SmartBanner);
    QCOMPARE(_ads->shown().first().alignment, Qt::AlignHCenter | Qt::AlignBottom);
}

// The expected room is the ad's height times 240 over the dpi: at 320 dpi, 100 gives 75 and 200
// gives 150, while at 240 dpi both stay as they are.
void TestStartView::bannerRoom_data()
{
    QTest::addColumn<qreal>("dpi");
    QTest::addColumn<qreal>("first");
    QTest::addColumn<qreal>("second");

    QTest::newRow("320 dpi") << qreal(320) << qreal(75) << qreal(150);
    QTest::newRow("240 dpi") << qreal(240) << qreal(100) << qreal(200);
}

void TestStartView::bannerRoom()
{
    QFETCH(qreal, dpi);
    QFETCH(qreal, first);
    QFETCH(qreal, second);
    StartView::setRuntimeDpi(dpi);
    // Set before the start, because the ad is shown during start-up and its size is taken from
    // here.
    _ads->setReceivedSize(QSize(1080, 100));
    _social->setAvailable(false);

    auto view = startView();
    QTRY_COMPARE(AppDatas::pubHeight(), first);

    // The room follows every ad for the whole run, long after the start screen has gone.
    view.reset();
    // Only the height differs from the first ad, so the new room can come from nothing else.
    _ads->setReceivedSize(QSize(1080, 200));
    Orvane::addons<XAdMobAO>()->refreshAd();
    QTRY_COMPARE(AppDatas::pubHeight(), second);

    // An ad that is not received changes nothing.
    _ads->setReceivedSize(QSize());
    Orvane::addons<XAdMobAO>()->refreshAd();
    QTest::qWait(30);
    // A default QSize is -1 by -1; if it were taken as a size, the room would turn negative
    // instead of staying put.
    QCOMPARE(AppDatas::pubHeight(), second);
}

void TestStartView::unreachableThenRetry()
{
    _social->setAvailable(false);
    _server.answer(QStringLiteral("init"), LoopbackHttpServer::dropConnection());
    const auto view = startView();
    // Waits on the step, since a failed handshake hands over to no screen.
    QTRY_COMPARE(view->step(), StartView::Step::Unreachable);
    QCOMPARE(view->error(), StartView::unreachableMessage());
    QVERIFY(!view->busy());
    QVERIFY(_handedOver.isEmpty());
    // Nothing native starts before the handshake has called back.
    QCOMPARE(_ads->calls(), QStringList());
    QVERIFY(_analytics->trackingId().isEmpty());
    QCOMPARE(_notifications->registerCalls(), 0);

    // Counted instead of assumed to be 1, because a dropped connection can make Qt send the
    // request again.
    const int tried = _server.count(QStringLiteral("init"));
    _server.answer(QStringLiteral("init"), WITH_OPTIONS);
    view->retry();
    // Busy again with the message gone as soon as retry() returns, before any answer can have
    // come.
    QVERIFY(view->busy());
    QVERIFY(view->error().isEmpty());
    QTRY_COMPARE(_handedOver, QStringList{QStringLiteral("ConnectionView")});
    QCOMPARE(_server.count(QStringLiteral("init")), tried + 1);
    // One registration over both attempts: the failed one must not have left a second behind.
    QCOMPARE(_notifications->registerCalls(), 1);
    // Shows that the contexts of the second answer were loaded, not just that a screen followed.
    QVERIFY(Orvane::dms()->contextByAlias(QStringLiteral("RECEIPTS")));
}

void TestStartView::newerVersion()
{
    _server.answer(QStringLiteral("init"), NEWER_VERSION);
    const auto view = startView();
    QTRY_COMPARE(_handedOver, QStringList{QStringLiteral("UpdateView")});
    // The update screen comes before ads and social sign-in, so neither fake may have been called
    // at all.
    QCOMPARE(_ads->calls(), QStringList());
    QCOMPARE(_social->calls(), QStringList());
}

void TestStartView::sessionUnknownAtHandshake()
{
    // There is no session before the handshake: the start-up leads on to the sign-in.
    _social->setAvailable(false);
    // Unlike a dropped connection, this is an answer: the start-up goes on, registers the device
    // and shows the ad, with no Unreachable step.
    _server.answer(QStringLiteral("init"), LoopbackHttpServer::statusElement(100));
    const auto view = startView();
    QTRY_COMPARE(_handedOver, QStringList{QStringLiteral("ConnectionView")});
    QCOMPARE(_notifications->registerCalls(), 1);
    QCOMPARE(_ads->calls(), (QStringList{"initialize", "showAd"}));
}

QTEST_MAIN(TestStartView)
#include "tst_startview.moc"
