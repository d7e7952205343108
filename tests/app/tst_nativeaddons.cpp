// The Facebook and banner add-ons on top of the platform's fakes: what they ask the services,
// and what reaches the bus, synchronously or later.
#include "orvane/Orvane.h"
#include "orvane/addons/native/XAdMobAO.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "platform/Platform.h"
#include "platform/fake/FakeAdService.h"
#include "platform/fake/FakeSocialService.h"

#include <QtTest>

#include <memory>

// Runs the two add-ons against fake social and ad services and compares the events they dispatch
// and the calls they make with expected lists. Before each case init() installs new fakes and has
// record() subscribe to four event types, so _events and _data fill up as the bus dispatches. A
// case sets up the fakes first, then creates an add-on and calls it, since the outcome depends on
// what the fakes answer. What is checked before the event loop runs must have happened
// synchronously, while later events are awaited with QTRY_COMPARE. Where silence is expected, the
// case waits 50 ms before comparing.
class TestNativeAddons : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void registry();
    void viralInit_data();
    void viralInit();
    void viralConnect_data();
    void viralConnect();
    void viralProfileFailure();
    void viralLogout();
    void viralHandsOverTheToken();
    void admob_data();
    void admob();

private:
    void record(const QString &type);

    // The platform is given raw pointers to these fakes, so the fixture owns them and must keep
    // them alive until Platform::reset().
    std::unique_ptr<FakeSocialService> _social;
    std::unique_ptr<FakeAdService> _ads;
    QStringList _events;
    // Runs parallel to _events: entry i is the data carried by the event named at _events[i].
    QList<QVariant> _data;
    // Only its address matters, as the owner handed to each XListener; the value is never read.
    char _owner = 0;
};

void TestNativeAddons::record(const QString &type)
{
    // The handler captures this and appends to both lists together, which keeps their indexes
    // aligned. It stays subscribed after record() returns, which is why cleanup() empties the
    // dispatcher.
    Orvane::eventDispatcher()->addEventListener(type, XListener(&_owner, type.toUtf8(), [this](XEvent &e) {
        _events << e.type();
        _data << e.data();
    }));
}

void TestNativeAddons::init()
{
    Orvane::reset();
    // Clears the dispatcher before record() subscribes again below, so that each event is written
    // down by this case's listeners alone.
    Orvane::eventDispatcher()->removeEventListeners();
    _social = std::make_unique<FakeSocialService>();
    _ads = std::make_unique<FakeAdService>();
    Platform::setSocial(_social.get());
    Platform::setAds(_ads.get());
    _events.clear();
    _data.clear();
    for (const QString &type : {XViralAO::EVENT_FACEBOOK_CONNECT, XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED,
                                XViralAO::EVENT_FACEBOOK_NOT_CONNECTED, XAdMobAO::EVENT_ADMOB_SIZE})
        record(type);
}

void TestNativeAddons::cleanup()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    // The platform lets go of its pointers before the two fakes behind them are destroyed.
    Platform::reset();
    _social.reset();
    _ads.reset();
}

// Checks that both ways of looking up an add-on, by type and by name, return the very objects
// given to Orvane::init(). The name is "ViralAO", without the X of the class.
void TestNativeAddons::registry()
{
    auto *admob = new XAdMobAO;
    auto *viral = new XViralAO;
    Orvane::init(nullptr, {admob, viral});
    QCOMPARE(Orvane::addons<XViralAO>(), viral);
    QCOMPARE(Orvane::addons(QStringLiteral("ViralAO")), viral);
    QCOMPARE(Orvane::addons<XAdMobAO>(), admob);
}

// An empty atOnce or later means that no event is expected at that stage. The first row leaves
// Facebook supported and the second leaves the service available, so each shows that one missing
// condition is enough for NOT_SUPPORTED.
void TestNativeAddons::viralInit_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("facebook");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<QString>("atOnce");   // dispatched before init returns
    QTest::addColumn<QString>("later");    // dispatched afterwards
    QTest::addColumn<bool>("initialised"); // Facebook initialised with the identifier

    QTest::newRow("no social service") << false << true << false << XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED << QString() << false;
    QTest::newRow("no Facebook") << true << false << false << XViralAO::EVENT_FACEBOOK_NOT_SUPPORTED << QString() << false;
    QTest::newRow("not signed in") << true << true << false << XViralAO::EVENT_FACEBOOK_NOT_CONNECTED << QString() << true;
    QTest::newRow("signed in earlier") << true << true << true << QString() << XViralAO::EVENT_FACEBOOK_CONNECT << true;
}

void TestNativeAddons::viralInit()
{
    QFETCH(bool, available);
    QFETCH(bool, facebook);
    QFETCH(bool, authenticated);
    QFETCH(QString, atOnce);
    QFETCH(QString, later);
    QFETCH(bool, initialised);
    _social->setAvailable(available);
    _social->setSupportsFacebook(facebook);
    _social->setAuthenticated(authenticated);

    XViralAO viral;
    viral.init(QStringLiteral("4242"));
    // Compared straight after init(), with no event loop in between, so an event that arrived only
    // later would fail here.
    QCOMPARE(_events, atOnce.isEmpty() ? QStringList() : QStringList{atOnce});
    QCOMPARE(_social->calls().contains(QStringLiteral("initialize")), initialised);
    if (initialised)
        QCOMPARE(_social->appId(), QStringLiteral("4242"));

    // The pattern "." matches any non-empty string, so the filter drops the stages without an
    // event. For "signed in earlier", {"", CONNECT} becomes {CONNECT}.
    const QStringList expected = QStringList{atOnce, later}.filter(QRegularExpression(QStringLiteral(".")));
    if (later.isEmpty()) {
        // The list may already be right at this point, so the wait gives an unwanted late event
        // time to show up.
        QTest::qWait(50);
        QCOMPARE(_events, expected);
    } else {
        QTRY_COMPARE(_events, expected);
        // CONNECT carries the profile as a map, and last() is that event's data because it was
        // recorded last.
        const QVariantMap profile = _data.last().toMap();
        QCOMPARE(profile.value(QStringLiteral("id")).toString(), QStringLiteral("10001"));
        QCOMPARE(profile.value(QStringLiteral("name")).toString(), QStringLiteral("Camille Fake"));
    }
}

// The calls column is the complete, ordered list of requests to the fake. Cancelling and failing
// both stop after "authenticate" and dispatch none of the recorded events.
void TestNativeAddons::viralConnect_data()
{
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<FakeSocialService::Outcome>("outcome");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("events");

    const QStringList connected{XViralAO::EVENT_FACEBOOK_CONNECT};
    QTest::newRow("signs in") << false << FakeSocialService::Outcome::SignIn
                              << QStringList{"authenticate", "requestOwnProfile"} << connected;
    QTest::newRow("cancelled") << false << FakeSocialService::Outcome::Cancel << QStringList{"authenticate"} << QStringList();
    QTest::newRow("fails") << false << FakeSocialService::Outcome::Fail << QStringList{"authenticate"} << QStringList();
    // Already signed in to Facebook: no new sign-in, but the tap still brings the profile.
    QTest::newRow("already signed in") << true << FakeSocialService::Outcome::SignIn
                                       << QStringList{"requestOwnProfile"} << connected;
}

void TestNativeAddons::viralConnect()
{
    QFETCH(bool, authenticated);
    QFETCH(FakeSocialService::Outcome, outcome);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, events);
    _social->setAuthenticated(authenticated);
    _social->setAuthenticationOutcome(outcome);

    XViralAO viral;
    viral.connect();
    // QTRY_COMPARE would succeed at once on an empty list, so the silent rows need a fixed wait
    // before the comparison below means anything.
    if (events.isEmpty())
        QTest::qWait(50);
    else
        QTRY_COMPARE(_events, events);
    QCOMPARE(_events, events);
    QCOMPARE(_social->calls(), calls);
    if (calls.contains(QStringLiteral("authenticate")))
        QCOMPARE(_social->lastPermissions(), QStringList{QStringLiteral("email")});
}

void TestNativeAddons::viralProfileFailure()
{
    // Signed in, but the profile does not come: there is no id to sign in to the service with.
    _social->setAuthenticated(true);
    // An empty profile makes the request fail, and init() then ends in NOT_CONNECTED although the
    // fake reports a signed-in member.
    _social->setProfile({});
    XViralAO viral;
    viral.init(QStringLiteral("4242"));
    QTRY_COMPARE(_events, QStringList{XViralAO::EVENT_FACEBOOK_NOT_CONNECTED});
}

void TestNativeAddons::viralLogout()
{
    _social->setAuthenticated(true);
    {
        XViralAO viral;
        viral.logout();
    }
    QCOMPARE(_social->calls(), QStringList{QStringLiteral("signOut")});
    QVERIFY(!_social->isAuthenticated());

    // The call list is not cleared here, so finding the single signOut again proves that neither
    // logout() nor connect() reached an unavailable service.
    _social->setAvailable(false);
    XViralAO without;
    without.logout();
    without.connect();
    QCOMPARE(_social->calls(), QStringList{QStringLiteral("signOut")});
}

void TestNativeAddons::viralHandsOverTheToken()
{
    // The service checks a Facebook sign-in against the platform's token: the sign-in that
    // follows CONNECT sends what this sign-in gave, and none once signed out.
    Orvane::init(nullptr);
    // The same user object is read before and after logout(), so the second check sees the token
    // being cleared and not a new user.
    XDmsUser *user = Orvane::dms()->user();
    _social->setAccessToken(QStringLiteral("TOKEN-1"));
    XViralAO viral;
    viral.connect();
    QTRY_COMPARE(_events, QStringList{XViralAO::EVENT_FACEBOOK_CONNECT});
    QCOMPARE(user->facebookAccessToken(), QStringLiteral("TOKEN-1"));

    viral.logout();
    QVERIFY(user->facebookAccessToken().isEmpty());
}

// The reports column is the number of size events after showAdd(). An invalid QSize() stands for
// no ad, while the last row keeps a real size so that its silence comes from the missing service.
void TestNativeAddons::admob_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("reports");

    QTest::newRow("ad received") << true << QSize(1080, 150) << 1;
    QTest::newRow("no ad") << true << QSize() << 0;
    QTest::newRow("no ad service") << false << QSize(1080, 150) << 0;
}

void TestNativeAddons::admob()
{
    QFETCH(bool, available);
    QFETCH(QSize, size);
    QFETCH(int, reports);
    _ads->setAvailable(available);
    _ads->setReceivedSize(size);

    XAdMobAO admob;
    admob.init(QStringLiteral("android-unit"), QStringLiteral("ios-unit"));
    admob.showAdd(AdService::AdType::SmartBanner, Qt::AlignHCenter, Qt::AlignBottom);
    if (!available) {
        QCOMPARE(_ads->calls(), QStringList());
        QTest::qWait(50);
        QCOMPARE(_events, QStringList());
        return;
    }
    // The extra parentheses are required: braces do not protect commas from the preprocessor,
    // which would split the list into several macro arguments.
    QCOMPARE(_ads->calls(), (QStringList{"initialize", "showAd"}));
    QCOMPARE(_ads->androidUnitId(), QStringLiteral("android-unit"));
    QCOMPARE(_ads->iosUnitId(), QStringLiteral("ios-unit"));
    QCOMPARE(_ads->shown().size(), 1);
    QCOMPARE(_ads->shown().first().type, AdService::AdType::SmartBanner);
    // The two alignments passed separately to showAdd() reach the service combined into one value.
    QCOMPARE(_ads->shown().first().alignment, Qt::AlignHCenter | Qt::AlignBottom);
    if (reports == 0) {
        QTest::qWait(50);
        QCOMPARE(_events, QStringList());
        return;
    }
    QTRY_COMPARE(_events, QStringList{XAdMobAO::EVENT_ADMOB_SIZE});
    QCOMPARE(_data.first().toMap().value(QStringLiteral("dimensions")).toSize(), size);
    // Each ad received is announced again.
    admob.refreshAd();
    // The first event is already in the list, so a size of 2 means that refreshAd() produced
    // exactly one more.
    QTRY_COMPARE(_events.size(), 2);
}

QTEST_MAIN(TestNativeAddons)
#include "tst_nativeaddons.moc"
