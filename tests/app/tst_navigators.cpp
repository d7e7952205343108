// The main navigator driven without a window: its inner stack and titles, the routing of the
// application events, the timeline polls (timed, with an injected clock, and on navigation),
// the local notification, and leaving on logout, on a transport failure and on a newer version.
#include "LoopbackHttpServer.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/addons/native/XViralAO.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/display/services/XLocalisationService.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/Platform.h"
#include "platform/fake/FakeNotificationService.h"
#include "platform/fake/FakeSocialService.h"
#include "views/navigators/Navigators.h"

#include <QtTest>

#include <memory>

namespace {

// Canned successful poll answer: status 0 with the count in newTimeline. After a poll answered
// with timelines(3), AppDatas::notifications() is expected to read 3.
CannedResponse timelines(int newEntries)
{
    return LoopbackHttpServer::xml("<result><status>0</status><newTimeline>" + QByteArray::number(newEntries)
                                   + "</newTimeline></result>");
}

// Event types checked one by one, in creation() for a listener that is present and in logout() for
// one that is gone. A type the navigator starts listening to is only covered once it is added
// here.
const QStringList SUBSCRIBED = {
    AppEvents::EVENT_SHOW_SEARCH, AppEvents::EVENT_SHOW_EDIT_RECETTES, AppEvents::EVENT_SHOW_EDIT_NEWS,
    AppEvents::EVENT_SHOW_POST,   AppEvents::EVENT_SHOW_ADD_RECEIPT,   AppEvents::EVENT_LOGOUT,
    AppEvents::EVENT_SHOW_MURE,   AppEvents::EVENT_SHOW_NODE,          AppEvents::EVENT_SHOW_PROFIL,
    XDms::ON_FAULT,               XDms::ON_MUST_UPDATE,
};

} // namespace

// Qt Test case class. Real HTTP requests go to a loopback server, the platform services are fakes
// and time is the _now field, so a case can count polls and step over the 20 s period without
// waiting for it.
class TestNavigators : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs initTestCase() once, then init() and cleanup() around each test function, and
    // around each row of those that have a _data function. Rows therefore share nothing but the
    // server, the clock hook and the loaded texts.
    void initTestCase();
    void init();
    void cleanup();
    void creation();
    void buttons_data();
    void buttons();
    void twoCalculatorsAndBack();
    void backNamesTheScreenOnView_data();
    void backNamesTheScreenOnView();
    void routing_data();
    void routing();
    void timedPoll();
    void notification_data();
    void notification();
    void failedPollKeepsCount();
    void logout();
    void logoutEndsTheSession_data();
    void logoutEndsTheSession();
    void leaves_data();
    void leaves();
    void pollTransportFailure();
    void answerAfterLeaving();
    void invite_data();
    void invite();

private:
    std::unique_ptr<Navigators> navigator();
    // Requests the server has received for the timeline service. A request counts on arrival,
    // before its answer has been sent or handled, so a count alone does not prove that the
    // navigator has processed the reply.
    int polls() const { return _server.count(QStringLiteral("gettimelines")); }
    // No further poll arrives in a while.
    bool noMorePolls(int expected);

    LoopbackHttpServer _server;
    // The fakes belong to the test; Platform is only handed raw pointers, so they must outlive its
    // use of them.
    std::unique_ptr<FakeSocialService> _social;
    std::unique_ptr<FakeNotificationService> _notifications;
    // Time in milliseconds as the navigator reads it. It moves only when a case assigns it.
    qint64 _now = 0;
    // Records the handedOver signals in order: the view asked for, and whether it replaces the
    // navigator (true, on logout) or is shown over it (false, on a fault or an update).
    QList<QPair<QString, bool>> _handedOver;
};

void TestNavigators::initTestCase()
{
    QVERIFY(_server.listen());
    Orvane::localisation()->load(QStringLiteral("qrc:/assets/langs/FR_fr.xml"));
    QTRY_VERIFY(Orvane::localisation()->isLoaded());
    // The lambda reads _now at each call, so a later assignment also reaches a navigator that is
    // already built. The setter is static, so one call serves the whole run.
    Navigators::setClock([this] { return _now; });
}

void TestNavigators::init()
{
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    _social = std::make_unique<FakeSocialService>();
    _notifications = std::make_unique<FakeNotificationService>();
    Platform::setSocial(_social.get());
    Platform::setNotifications(_notifications.get());
    Orvane::init(nullptr, {new XViralAO});
    // Has to precede the construction of a navigator, which polls at once and would otherwise not
    // reach the loopback server.
    Orvane::dms()->setHost(_server.baseUrl());
    _server.reset();
    // Standing answer for cases that set none of their own: a good poll with nothing new, hence no
    // notification.
    _server.answer(QStringLiteral("gettimelines"), timelines(0));
    // The count is application-wide and would otherwise carry over from the case before.
    AppDatas::setNotifications(0);
    // Time of construction for the navigators of each case; the limits in timedPoll() are reckoned
    // from it.
    _now = 1000;
    _handedOver.clear();
}

void TestNavigators::cleanup()
{
    // Let the last requests land before the next case counts its own.
    QTest::qWait(100);
    Orvane::reset();
    Orvane::eventDispatcher()->removeEventListeners();
    // Done while the fakes still exist: the next init() destroys them as it assigns new ones.
    Platform::reset();
}

// Builds a navigator whose handovers are recorded in _handedOver. The connection is made after
// construction, so a signal emitted by the constructor itself would not be seen. The caller owns
// the navigator, which ends with the case.
std::unique_ptr<Navigators> TestNavigators::navigator()
{
    auto nav = std::make_unique<Navigators>();
    connect(nav.get(), &Navigators::handedOver, this,
            [this](const QString &view, bool replacing) { _handedOver.append({view, replacing}); });
    return nav;
}

// Runs the event loop for 150 ms, then compares the exact count, so a missing poll fails as well
// as a surplus one. It returns a bool for the caller's QVERIFY, because a QVERIFY in here would
// leave only this helper and let the case go on.
bool TestNavigators::noMorePolls(int expected)
{
    QTest::qWait(150);
    return polls() == expected;
}

void TestNavigators::creation()
{
    const auto nav = navigator();
    QCOMPARE(nav->screens(), QStringList{QStringLiteral("ActualityView")});
    QCOMPARE(nav->page(), QStringLiteral("Actualités"));
    // The timed poll counts from the moment of construction, not from zero.
    QCOMPARE(nav->currentTimer(), qint64(1000));
    QCOMPARE(nav->timer(), qint64(20000));
    QVERIFY(nav->isListening());
    for (const QString &type : SUBSCRIBED)
        QVERIFY2(Orvane::eventDispatcher()->hasEventListener(type), qPrintable(type));

    // One poll at once: the 30 newest entries, not marked as seen.
    QTRY_COMPARE(polls(), 1);
    const RecordedRequest request = _server.lastRequest(QStringLiteral("gettimelines"));
    QCOMPARE(request.formValue(QStringLiteral("row")), QStringLiteral("30"));
    QCOMPARE(request.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("look")), QStringLiteral("false"));
    // The clock stands still at 1000, so the frame ticks during this wait find no period elapsed
    // and must not poll.
    QVERIFY(noMorePolls(1));
}

void TestNavigators::buttons_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("page");
    // Whether opening the screen triggers a poll of its own; messages is the one button here that
    // does not.
    QTest::addColumn<bool>("polls");

    QTest::newRow("calculator") << QByteArray("showCalculator") << "CalculatorView" << "Calculatrice" << true;
    QTest::newRow("messages") << QByteArray("showMessages") << "MessagesView" << "Messages" << false;
    QTest::newRow("search") << QByteArray("showSearch") << "SearchView" << "Recherche" << true;
    QTest::newRow("feed") << QByteArray("showFeed") << "ActualityView" << "Actualités" << true;
    QTest::newRow("new recipe") << QByteArray("showAddRecipe") << "AddRecetteView" << "Nouvelle recette" << true;
    QTest::newRow("profile") << QByteArray("showProfile") << "ProfilView" << "Mon profil" << true;
}

void TestNavigators::buttons()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, view);
    QFETCH(QString, page);
    // This local hides the member function of the same name, hence this->polls() below.
    QFETCH(bool, polls);

    const auto nav = navigator();
    // The creation poll is awaited first, so that the next one can be put down to the button.
    QTRY_COMPARE(this->polls(), 1);
    // The method is called by name through the meta-object; invokeMethod() returns false if no
    // invokable method has that name, so a renamed button slot fails here.
    QVERIFY(QMetaObject::invokeMethod(nav.get(), method.constData()));
    QCOMPARE(nav->screens(), (QStringList{QStringLiteral("ActualityView"), view}));
    QVERIFY(!nav->screenData(1).isValid());
    QCOMPARE(nav->page(), page);
    if (polls)
        QTRY_COMPARE(this->polls(), 2);
    // Catches a second poll for the same button, and for messages the first one.
    QVERIFY(noMorePolls(polls ? 2 : 1));
}

void TestNavigators::twoCalculatorsAndBack()
{
    const auto nav = navigator();
    nav->showCalculator();
    nav->showCalculator();
    QCOMPARE(nav->screens(), (QStringList{"ActualityView", "CalculatorView", "CalculatorView"}));
    // One poll from creation and one for each of the two pushes, the second onto a screen of the
    // same kind.
    QTRY_COMPARE(polls(), 3);

    nav->back();
    QCOMPARE(nav->depth(), 2);
    QCOMPARE(nav->page(), QStringLiteral("Calculatrice"));
    nav->showSearch();
    nav->back();
    // The title names the screen on view again, not the one just left.
    QCOMPARE(nav->page(), QStringLiteral("Calculatrice"));
    nav->back();
    QCOMPARE(nav->screens(), QStringList{QStringLiteral("ActualityView")});
    QCOMPARE(nav->page(), QStringLiteral("Actualités"));
    // Four more navigations since the count of 3: back, search, back, back. Going back polls just
    // as opening does.
    QTRY_COMPARE(polls(), 7);

    // With one screen left, back only polls.
    nav->back();
    QCOMPARE(nav->screens(), QStringList{QStringLiteral("ActualityView")});
    QTRY_COMPARE(polls(), 8);
}

void TestNavigators::backNamesTheScreenOnView_data()
{
    QTest::addColumn<QStringList>("events"); // raised in turn from the feed
    QTest::addColumn<QStringList>("pages");  // the title after each back, the last one first

    // These rows give the event names as plain text, which has to match the strings the navigator
    // listens for; a mismatch shows in the depth check of the test.
    const auto node = QStringLiteral("EVENT_SHOW_NODE");
    QTest::newRow("a post, back to the feed") << QStringList{node} << QStringList{"Actualités"};
    // The stack grows to feed, profile, feed. The first back uncovers the profile, the second the
    // feed at the bottom.
    QTest::newRow("profile, feed, back twice")
        << QStringList{QStringLiteral("EVENT_SHOW_PROFIL"), QStringLiteral("EVENT_SHOW_POST")}
        << QStringList{"Mon profil", "Actualités"};
    // An edit and a new recipe share AddRecetteView but not their title, so the title cannot be
    // derived from the view name when going back; it has to be the one the screen was opened with.
    QTest::newRow("an edit, its feed, back twice")
        << QStringList{QStringLiteral("EVENT_SHOW_EDIT_NEWS"), QStringLiteral("EVENT_SHOW_POST")}
        << QStringList{"Modifier la publication", "Actualités"};
}

// As the trial met it: back showed "Node" over the feed and "Actualités" over the profile.
void TestNavigators::backNamesTheScreenOnView()
{
    QFETCH(QStringList, events);
    QFETCH(QStringList, pages);
    const auto nav = navigator();
    const QVariant node = QVariant::fromValue(XNodeVoPtr::create());
    for (const QString &event : events)
        Orvane::eventDispatcher()->dispatchEvent(event, node);
    QCOMPARE(nav->depth(), events.size() + 1);
    // Created after the pushes, so it counts only the title changes caused by going back.
    QSignalSpy changes(nav.get(), &Navigators::pageChanged);
    for (const QString &page : pages) {
        nav->back();
        QCOMPARE(nav->page(), page);
    }
    // Exactly one signal for each back: none lost, and no passing wrong title announced in
    // between.
    QCOMPARE(changes.size(), pages.size());
    QCOMPARE(nav->depth(), 1);
}

void TestNavigators::routing_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QVariant>("data");
    // An empty view marks an event the navigator ignores: the feed stays alone and no poll
    // follows.
    QTest::addColumn<QString>("view");
    QTest::addColumn<QString>("page");
    // Whether the screen pushed must hold the record the event carried.
    QTest::addColumn<bool>("keepsData");

    const auto node = XNodeVoPtr::create();
    node->setId(42);
    const auto user = XUserVoPtr::create();
    const QVariant nodeData = QVariant::fromValue(node);
    const QVariant userData = QVariant::fromValue(user);

    QTest::newRow("search") << AppEvents::EVENT_SHOW_SEARCH << QVariant() << "SearchView" << "Recherche" << false;
    // The publishing form opens empty even if the event carried something.
    QTest::newRow("add receipt") << AppEvents::EVENT_SHOW_ADD_RECEIPT << nodeData << "AddRecetteView" << "Nouvelle recette" << false;
    // An edit says so: the form changes a post, it makes no new one.
    QTest::newRow("edit recipe") << AppEvents::EVENT_SHOW_EDIT_RECETTES << nodeData << "AddRecetteView" << "Modifier la recette" << true;
    QTest::newRow("edit news") << AppEvents::EVENT_SHOW_EDIT_NEWS << nodeData << "AddRecetteView" << "Modifier la publication" << true;
    QTest::newRow("post") << AppEvents::EVENT_SHOW_POST << QVariant() << "ActualityView" << "Actualités" << false;
    QTest::newRow("wall") << AppEvents::EVENT_SHOW_MURE << userData << "MurView" << "Mur" << true;
    QTest::newRow("node") << AppEvents::EVENT_SHOW_NODE << nodeData << "NodeView" << "Node" << true;
    QTest::newRow("profile") << AppEvents::EVENT_SHOW_PROFIL << QVariant() << "ProfilView" << "Mon profil" << false;
    // Events of other screens: the navigator does not listen.
    QTest::newRow("refresh friends") << AppEvents::EVENT_REFRESH_LIST_FRIENDS << QVariant() << QString() << "Actualités" << false;
    QTest::newRow("answer message") << AppEvents::EVENT_MESSAGES_ANSWER << nodeData << QString() << "Actualités" << false;
}

void TestNavigators::routing()
{
    QFETCH(QString, event);
    QFETCH(QVariant, data);
    QFETCH(QString, view);
    QFETCH(QString, page);
    QFETCH(bool, keepsData);

    const auto nav = navigator();
    QTRY_COMPARE(polls(), 1);
    Orvane::eventDispatcher()->dispatchEvent(event, data);
    QCOMPARE(nav->page(), page);
    // An ignored event must leave both the stack and the poll count as creation left them.
    if (view.isEmpty()) {
        QCOMPARE(nav->depth(), 1);
        QVERIFY(noMorePolls(1));
        return;
    }
    QCOMPARE(nav->screens(), (QStringList{QStringLiteral("ActualityView"), view}));
    if (keepsData) {
        // The very record the event carried.
        QCOMPARE(nav->screenData(1).value<XNodeVoPtr>(), data.value<XNodeVoPtr>());
        // A row carries a node or a user, never both; reading the two types lets one check serve
        // all rows. Pointers are compared, so a copy with equal fields would fail.
        QCOMPARE(nav->screenData(1).value<XUserVoPtr>(), data.value<XUserVoPtr>());
        QVERIFY(nav->screenData(1).isValid());
    } else {
        QVERIFY(!nav->screenData(1).isValid());
    }
    QTRY_COMPARE(polls(), 2);

    // Each event pushes again, even onto a screen of its own kind.
    Orvane::eventDispatcher()->dispatchEvent(event, data);
    QCOMPARE(nav->depth(), 3);
    QTRY_COMPARE(polls(), 3);
}

// Checks that a timed poll needs strictly more than the period since the last timed one, and that
// polls caused by navigation do not postpone it.
void TestNavigators::timedPoll()
{
    const auto nav = navigator();
    QTRY_COMPARE(polls(), 1);

    _now = 21000; // 20 s since construction: not more than the period yet
    nav->enterFrame();
    QVERIFY(noMorePolls(1));
    // 21001 - 1000 = 20001, one more than the period. The second frame at the same time must do
    // nothing, since the first moved currentTimer to 21001; a surplus poll would break the exact
    // counts below.
    _now = 21001;
    nav->enterFrame();
    nav->enterFrame();
    QTRY_COMPARE(polls(), 2);
    QCOMPARE(nav->currentTimer(), qint64(21001));

    // A navigation poll does not move the clock of the timed one.
    _now = 30000;
    nav->showCalculator();
    QTRY_COMPARE(polls(), 3);
    QCOMPARE(nav->currentTimer(), qint64(21001));
    // 41001 - 21001 = 20000, not yet more than the period; one millisecond later the poll is due.
    // Had the navigation at 30000 moved the timer, only 11002 ms would have passed at 41002 and no
    // poll would come.
    _now = 41001;
    nav->enterFrame();
    QVERIFY(noMorePolls(3));
    _now = 41002;
    nav->enterFrame();
    QTRY_COMPARE(polls(), 4);

    // The frame tick runs by itself.
    _now = 70000;
    QTRY_COMPARE(polls(), 5);
    QCOMPARE(nav->currentTimer(), qint64(70000));
}

void TestNavigators::notification_data()
{
    QTest::addColumn<int>("newEntries");
    QTest::addColumn<bool>("available");
    QTest::addColumn<int>("scheduled"); // after the creation poll and one more

    QTest::newRow("three unseen") << 3 << true << 2;
    QTest::newRow("none unseen") << 0 << true << 0;
    QTest::newRow("no notification service") << 3 << false << 0;
}

void TestNavigators::notification()
{
    QFETCH(int, newEntries);
    QFETCH(bool, available);
    QFETCH(int, scheduled);
    // Set before the navigator exists, because the first poll leaves at construction.
    _server.answer(QStringLiteral("gettimelines"), timelines(newEntries));
    _notifications->setAvailable(available);

    // Delivery time follows the real clock rather than _now. The two readings bracket the polls,
    // so each delivery must lie between before + 1 s and after + 1 s.
    const QDateTime before = QDateTime::currentDateTime();
    const auto nav = navigator();
    // With no new entries this holds from the start and waits for nothing; the poll count below
    // does the waiting in that row.
    QTRY_COMPARE(AppDatas::notifications(), newEntries);
    nav->showSearch();
    QTRY_COMPARE(polls(), 2);
    // The server counts a request before its reply has been handled; the pause lets the second
    // reply be processed before the list is read.
    QTest::qWait(50);
    const QDateTime after = QDateTime::currentDateTime();

    const QList<LocalNotification> list = _notifications->scheduled();
    QCOMPARE(list.size(), scheduled);
    for (const LocalNotification &n : list) {
        // Every poll announces again, under the same identifier, so it replaces the last one.
        QCOMPARE(n.id, 100);
        QCOMPARE(n.title, QStringLiteral("Kelvaro"));
        QCOMPARE(n.text, QStringLiteral("Vous avez des nouveaux messages"));
        QVERIFY(n.deliverAt >= before.addMSecs(1000));
        QVERIFY(n.deliverAt <= after.addMSecs(1000));
    }
}

void TestNavigators::failedPollKeepsCount()
{
    // The queued answer serves the first poll only; later polls get the standing one, a refusal
    // with status 2.
    _server.enqueue(QStringLiteral("gettimelines"), timelines(3));
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::statusElement(2));
    const auto nav = navigator();
    QTRY_COMPARE(AppDatas::notifications(), 3);
    QTRY_COMPARE(_notifications->scheduled().size(), 1);

    // A refused poll keeps the last good count, and still announces it.
    nav->showCalculator();
    QTRY_COMPARE(_notifications->scheduled().size(), 2);
    // Read only after the second notification has been scheduled, which shows that the refusal has
    // been handled.
    QCOMPARE(AppDatas::notifications(), 3);
}

void TestNavigators::logout()
{
    // Signed in with the social service, so that the logout has a session to end there too.
    _social->setAuthenticated(true);
    auto nav = navigator();
    nav->showCalculator();
    QTRY_COMPARE(polls(), 2);

    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    QVERIFY(_social->calls().contains(QStringLiteral("signOut")));
    // A logout empties the stack, unlike the departures in leaves(), which keep it.
    QCOMPARE(nav->depth(), 0);
    QCOMPARE(_handedOver, (QList<QPair<QString, bool>>{{QStringLiteral("ConnectionView"), true}}));
    QVERIFY(!nav->isListening());
    for (const QString &type : SUBSCRIBED)
        QVERIFY2(!Orvane::eventDispatcher()->hasEventListener(type), qPrintable(type));

    // No application event reaches it, and it polls no more.
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(XNodeVoPtr::create()));
    // A second logout must not hand over again; the size check below would then read 2.
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    QCOMPARE(nav->depth(), 0);
    QCOMPARE(_handedOver.size(), 1);
    // Far beyond the period: a navigator still at work would poll on the frame, and again on back.
    _now += 60000;
    nav->enterFrame();
    nav->back();
    QVERIFY(noMorePolls(2));
}

void TestNavigators::logoutEndsTheSession_data()
{
    QTest::addColumn<CannedResponse>("response");
    CannedResponse late = LoopbackHttpServer::statusElement(0);
    // Long enough for the handover to be checked while the service is still silent.
    late.delayMs = 300;
    QTest::newRow("answered late") << late;
    QTest::newRow("connection dropped") << LoopbackHttpServer::dropConnection();
    QTest::newRow("HTTP error") << LoopbackHttpServer::httpError(503);
    QTest::newRow("session already unknown") << LoopbackHttpServer::statusElement(100);
}

void TestNavigators::logoutEndsTheSession()
{
    QFETCH(CannedResponse, response);
    XDmsUser *user = Orvane::dms()->user();
    // The session S9 granted here is the one the sign-out request must name further down.
    _server.answer(QStringLiteral("login"),
                   LoopbackHttpServer::xml("<r><status>0</status><id>9</id><session>S9</session></r>"));
    bool signedIn = false;
    user->login(QStringLiteral("camille"), QStringLiteral("pw"), [&](const XUserVoPtr &) { signedIn = true; });
    QTRY_VERIFY(signedIn);
    const QString endPath = QStringLiteral("/services/.xml");
    _server.answer(endPath, response);
    // Shared with the listeners, which stay until cleanup.
    const auto events = std::make_shared<QStringList>();
    // Listening starts before the logout, so a fault or a sign-out event raised by the service's
    // answer would be recorded. The list has to stay empty, or a late answer could disturb the
    // connection screen already on view.
    for (const QString &type : {XDms::ON_FAULT, XDms::ON_USER_LOGGOUT}) {
        Orvane::eventDispatcher()->addEventListener(
            type, XListener(this, type.toUtf8(), [events](XEvent &e) { *events << e.type(); }));
    }
    auto nav = navigator();

    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    // Signed out at once, before the service has said anything.
    QCOMPARE(_handedOver, (QList<QPair<QString, bool>>{{QStringLiteral("ConnectionView"), true}}));
    // No event loop has run since the dispatch, so the handover cannot have depended on a reply.
    QCOMPARE(_server.count(endPath), 0);

    // The service is asked to end that very session; whatever it answers, nothing follows.
    // (A dropped connection is sent again once by the network layer itself.)
    QTRY_VERIFY(_server.count(endPath) >= 1);
    QCOMPARE(_server.lastRequest(endPath).query.queryItemValue(QStringLiteral("session")), QStringLiteral("S9"));
    // Waits past the answer, 300 + 200 = 500 ms for the late one, so that a consequence would have
    // had time to show.
    QTest::qWait(response.delayMs + 200);
    QVERIFY2(events->isEmpty(), qPrintable(events->join(u',')));
    QCOMPARE(_handedOver.size(), 1);
}

void TestNavigators::leaves_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("view");

    QTest::newRow("transport failure") << XDms::ON_FAULT << "ConnectionView";
    QTest::newRow("newer version") << XDms::ON_MUST_UPDATE << "UpdateView";
}

// Raises the event directly, without a real failure, to check the departure alone;
// pollTransportFailure() covers the way from a broken request to the same handover.
void TestNavigators::leaves()
{
    QFETCH(QString, event);
    QFETCH(QString, view);
    const auto nav = navigator();
    nav->showCalculator();
    QTRY_COMPARE(polls(), 2);

    Orvane::eventDispatcher()->dispatchEvent(event);
    // Shown over the navigator, which keeps its screens beneath.
    QCOMPARE(_handedOver, (QList<QPair<QString, bool>>{{view, false}}));
    QCOMPARE(nav->depth(), 2);
    QVERIFY(!nav->isListening());

    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_SHOW_NODE, QVariant::fromValue(XNodeVoPtr::create()));
    // A second fault must not stack another connection screen on the first: the listeners have to
    // be gone after one departure.
    Orvane::eventDispatcher()->dispatchEvent(XDms::ON_FAULT);
    QCOMPARE(nav->depth(), 2);
    QCOMPARE(_handedOver.size(), 1);
    _now += 60000;
    nav->enterFrame();
    QVERIFY(noMorePolls(2));
}

void TestNavigators::pollTransportFailure()
{
    // The service goes away: the poll's failure is the kit's ON_ERROR, which ends the navigator.
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::dropConnection());
    const auto nav = navigator();
    // Nothing is dispatched by the test here; the dropped creation poll alone must lead to the
    // handover, shown over the navigator as for any fault.
    QTRY_COMPARE(_handedOver, (QList<QPair<QString, bool>>{{QStringLiteral("ConnectionView"), false}}));
    QVERIFY(!nav->isListening());
}

void TestNavigators::answerAfterLeaving()
{
    // A poll still on its way when the member logs out is announced to no one.
    CannedResponse slow = timelines(5);
    slow.delayMs = 200;
    _server.answer(QStringLiteral("gettimelines"), slow);
    const auto nav = navigator();
    // The request has arrived but its answer is held back for 200 ms, so the logout falls between
    // the two.
    QTRY_COMPARE(polls(), 1);
    Orvane::eventDispatcher()->dispatchEvent(AppEvents::EVENT_LOGOUT);
    // Twice the delay, so the answer has had time to come in. Had it been taken, the count would
    // be 5 instead of the 0 set by init().
    QTest::qWait(400);
    QCOMPARE(AppDatas::notifications(), 0);
    QVERIFY(_notifications->scheduled().isEmpty());
}

void TestNavigators::invite_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("authenticated");
    QTest::addColumn<bool>("visible");

    QTest::newRow("signed in with Facebook") << true << true << true;
    QTest::newRow("not signed in") << true << false << false;
    // An authenticated flag alone is not enough; the service must be available as well.
    QTest::newRow("no social service") << false << true << false;
}

void TestNavigators::invite()
{
    QFETCH(bool, available);
    QFETCH(bool, authenticated);
    QFETCH(bool, visible);
    // Both flags are set before the navigator is built, as it reads them only then.
    _social->setAvailable(available);
    _social->setAuthenticated(authenticated);
    const auto nav = navigator();
    QCOMPARE(nav->inviteVisible(), visible);
    // Decided once, at creation.
    _social->setAuthenticated(!authenticated);
    QCOMPARE(nav->inviteVisible(), visible);
    if (!visible)
        return;
    nav->invite();
    QCOMPARE(_social->lastInviteMessage(), QStringLiteral("Essayez cette application!"));
    QCOMPARE(_social->lastInviteTitle(), QStringLiteral("Kelvaro"));
}

// Provides main() and runs the private slots of the class. The moc include after it is needed
// because a class with Q_OBJECT is defined in a source file rather than a header.
QTEST_MAIN(TestNavigators)
#include "tst_navigators.moc"
