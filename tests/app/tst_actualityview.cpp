// The feed and its rows without a window, against a loopback service: the query, paging and
// pull-to-refresh behind the one-second timer with one request at a time, answers the service
// refuses or garbles, likes on the shared record, reports, sharing, the two taps' events, and
// avatars and photos loaded through the picture cache.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "kelvaro_settings.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "platform/fake/FakeAnalyticsService.h"
#include "platform/fake/FakeSocialService.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/PictureLoader.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QtTest>

#include <memory>

namespace {

using ScreenTest::jpeg;

// One node of an answer; members with an even id have an avatar.
QByteArray nodeXml(int id, bool photo = false)
{
    const QByteArray n = QByteArray::number(id);
    // Authors repeat every five nodes, but the avatar hangs on the node's own id: node 12 names
    // avatar2.jpg, while node 7 has the same author 2 and sends none.
    const QByteArray author = QByteArray::number(id % 5);
    QByteArray xml = "<Nodes><id>" + n + "</id><title>Recette " + n + "</title><content>Texte " + n + "</content>"
                     "<created>2014-03-01 10:00:00</created><context_id>12</context_id>"
                     "<user><id>" + author + "</id><nicename>Membre " + author + "</nicename>";
    // The meta without a file comes first, so code that simply took the first entry would find no
    // avatar.
    if (id % 2 == 0)
        xml += "<usermetas><meta_name>DATE</meta_name></usermetas>"
               "<usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" + author + ".jpg</meta_file></usermetas>";
    xml += "</user>";
    if (photo)
        xml += "<thumb>photo" + n + ".jpg</thumb>";
    return xml + "</Nodes>";
}

// Rows from `newest` down, `count` of them.
CannedResponse page(int newest, int count)
{
    // page(100, 3) holds nodes 100, 99 and 98, newest first, the order the feed is expected to
    // keep.
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += nodeXml(newest - i);
    return ScreenTest::listAnswer(xml);
}

QList<double> ids(const NodeListModel *model)
{
    return ScreenTest::ids(model->nodes());
}

QList<double> range(int newest, int count)
{
    // Takes the same arguments as page(), so range(100, 20) is what page(100, 20) should leave in
    // the list: 100 down to 81.
    return ScreenTest::countdown(newest, count);
}

} // namespace

// Drives the feed and its rows by calling the methods a screen would call, then checks both the
// requests that reached the loopback server and the rows left in the model. QtTest calls init()
// and cleanup() around each test and each data row, so every case starts with new fakes, a reset
// kernel and an empty picture cache.
class TestActualityView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstPage();
    void paging();
    void pullToRefresh();
    void shortListAsksForMore();
    // QtTest pairs a test with its table by name: badAnswers runs once for each row added here, so
    // the two must be renamed together.
    void badAnswers_data();
    void badAnswers();
    void emptyFeedCanBePulled();
    void noCallback_data();
    void noCallback();
    void like_data();
    void like();
    void report();
    void taps();
    void share_data();
    void share();
    void pictures();

private:
    std::unique_ptr<ActualityView> loadedFeed(const CannedResponse &first);
    XNodeVoPtr someNode(int id, bool photo = false);

    // This case's fakes, which the kit owns.
    QPointer<FakeSocialService> _social;
    // Weak pointers, set again by init(): they become null when the fake they point to is
    // destroyed.
    QPointer<FakeAnalyticsService> _analytics;
};

void TestActualityView::initTestCase()
{
    startUp();
}

void TestActualityView::init()
{
    _social = useFakeSocial();
    _analytics = useFakeAnalytics();
    // Comes before any feed exists, because a feed reports its screen view as soon as it is
    // constructed, which firstPage checks.
    _analytics->startTracker(QStringLiteral("UA-test"));
    resetKernel();
    // The tests below expect the feed to ask for contexts 11 and 12 and a report to be sent to
    // context 13.
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS"), QStringLiteral("_REPORTING")});
    // A picture left by an earlier test would be shown at once, and pictures() relies on seeing
    // the first fetch happen.
    AppDatas::cache.clear();
}

void TestActualityView::cleanup()
{
    settle();
    tearDownKernel();
}

std::unique_ptr<ActualityView> TestActualityView::loadedFeed(const CannedResponse &first)
{
    // Queued before listCreated(), which is the call that makes the feed ask for its first page.
    _server.enqueue(QStringLiteral("nodes"), first);
    auto feed = std::make_unique<ActualityView>();
    feed->listCreated();
    // A timeout only warns. The feed is returned all the same, and the calling test then fails on
    // its own checks.
    if (!QTest::qWaitFor([&] { return feed->isLoaded(); }, 5000))
        qWarning("the first page never came");
    // Forgets the first page's request, so the callers' counts start at zero and
    // waitForRequests(1) means the first request after loading.
    _server.clearRequests();
    return feed;
}

XNodeVoPtr TestActualityView::someNode(int id, bool photo)
{
    // Built from the same XML as a served node, so a row can be tested without a feed.
    return ScreenTest::fromXml<XNodeVo>(nodeXml(id, photo));
}

void TestActualityView::firstPage()
{
    _server.answer(QStringLiteral("nodes"), page(100, 20));
    ActualityView feed;
    QCOMPARE(_analytics->screenViews(), QStringList{QStringLiteral("actuality screen")});
    // Constructing the feed is not enough: it reacts to scrolling only after listCreated() and the
    // first answer.
    QVERIFY(!feed.isWatching());
    feed.listCreated();
    QVERIFY(feed.busy());
    // Until the first answer, scrolling does nothing.
    feed.scrollChanged(-40, 0);
    // The same kind of pull starts the timer in pullToRefresh, so an idle timer here shows that
    // the gesture was dropped.
    QVERIFY(!feed.timer().isActive());

    QVERIFY(_server.waitForRequests(1));
    const RecordedRequest request = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(request.formValue(QStringLiteral("row")), QStringLiteral("20"));
    // An id of -1 asks for the newest rows. Paging sends the id of the last row shown instead.
    QCOMPARE(request.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("title")), QString());
    QCOMPARE(request.formValue(QStringLiteral("scope")), QStringLiteral("[0,1]"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), QStringLiteral("[11,12]"));
    QTRY_VERIFY(feed.isWatching());
    QVERIFY(!feed.busy());
    QCOMPARE(ids(feed.collection()), range(100, 20));
    // Still one request, so the pull made during loading was not kept for later.
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
}

void TestActualityView::paging()
{
    // The first page fills rows 0 to 19 with nodes 100 to 81.
    auto feed = loadedFeed(page(100, 20));
    _server.answer(QStringLiteral("nodes"), page(80, 20));

    // Rows in the middle of the list: nothing.
    feed->scrollChanged(300, 10);
    QVERIFY(!feed->timer().isActive());

    // Started before the gesture, so the time measured covers the feed's whole delay and can't
    // come out shorter than it.
    QElapsedTimer clock;
    clock.start();
    // Row 19 is the last of the twenty, and having it in view is what asks for the next page.
    feed->scrollChanged(900, 19);
    QVERIFY(feed->timer().isActive());
    QCOMPARE(feed->timer().interval(), 1000);
    // False marks this wait as paging. A pull sets it to true, as pullToRefresh checks.
    QVERIFY(!feed->isScrollDown());
    QVERIFY(feed->busy());
    // Further scrolling and pulling while the second runs and the request waits change nothing.
    feed->scrollChanged(950, 19);
    feed->scrollChanged(-30, 0);
    // Well inside the one-second delay, so a request seen now would mean a gesture had skipped the
    // timer.
    QTest::qWait(700);
    QCOMPARE(_server.requests().size(), 0);
    QVERIFY(_server.waitForRequests(1));
    // Ten milliseconds under the interval leave room for timer rounding.
    QVERIFY(clock.elapsed() >= 990);
    // This gesture falls between the request and its answer, when the timer has already fired, and
    // must not start a second round.
    feed->scrollChanged(960, 19);
    // The last row shown is 100 - 19 = 81, and the service is asked to go on from there.
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("id")), QStringLiteral("81"));
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("row")), QStringLiteral("20"));
    QTRY_VERIFY(feed->isWatching());
    // Nodes 80 to 61 are added after 100 to 81, without a gap or a repeat.
    QCOMPARE(ids(feed->collection()), range(100, 40));
    // Longer than the timer's interval, so a gesture remembered by mistake would have sent its
    // request by now.
    QTest::qWait(1200);
    QCOMPARE(_server.requests().size(), 1);
}

void TestActualityView::pullToRefresh()
{
    auto feed = loadedFeed(page(100, 20));
    _server.answer(QStringLiteral("nodes"), page(103, 20));
    // A negative position with row 0 in view is a pull past the top.
    feed->scrollChanged(-25, 0);
    QVERIFY(feed->isScrollDown());
    QVERIFY(feed->timer().isActive());
    // A stronger pull during the delay joins the first one, and the count at the end stays at one.
    feed->scrollChanged(-60, 0);
    QVERIFY(_server.waitForRequests(1));
    // A pull starts again from the newest rows and not from row 81, the last one shown.
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QTRY_VERIFY(feed->isWatching());
    // Replaced, not appended.
    QCOMPARE(ids(feed->collection()), range(103, 20));
    QVERIFY(!feed->isScrollDown());
    // Outlasts another full delay, to catch a second refresh left over from the pull at -60.
    QTest::qWait(1200);
    QCOMPARE(_server.requests().size(), 1);
}

void TestActualityView::shortListAsksForMore()
{
    auto feed = loadedFeed(page(100, 3));
    // The next nodes after 100, 99 and 98 are 97 and 96.
    _server.answer(QStringLiteral("nodes"), page(97, 2));
    // Three rows leave the last one in view at the first move.
    feed->scrollChanged(0, 2);
    QVERIFY(_server.waitForRequests(1));
    // 98 is the last of the three rows, at index 2.
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("id")), QStringLiteral("98"));
    QTRY_COMPARE(ids(feed->collection()), range(100, 5));
}

void TestActualityView::badAnswers_data()
{
    QTest::addColumn<bool>("pull"); // pulled from the top, else paging
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("paging, refused") << false << LoopbackHttpServer::statusElement(1);
    QTest::newRow("paging, garbage") << false << LoopbackHttpServer::brokenXml();
    QTest::newRow("paging, empty body") << false << LoopbackHttpServer::emptyBody();
    QTest::newRow("pull, refused") << true << LoopbackHttpServer::statusElement(1);
    QTest::newRow("pull, garbage") << true << LoopbackHttpServer::brokenXml();
}

void TestActualityView::badAnswers()
{
    QFETCH(bool, pull);
    QFETCH(CannedResponse, answer);
    auto feed = loadedFeed(page(100, 20));
    _server.answer(QStringLiteral("nodes"), answer);
    // Only the position differs between the two gestures. Row 19 is passed for both.
    feed->scrollChanged(pull ? -30 : 900, 19);
    QVERIFY(_server.waitForRequests(1));
    // Watching again after a bad answer is the point of the test: a feed that stayed in its
    // loading state would ignore every later gesture.
    QTRY_VERIFY(feed->isWatching());
    QVERIFY(!feed->busy());
    // The rows stay as they were: no page shown twice, none lost.
    QCOMPARE(ids(feed->collection()), range(100, 20));
    // And the feed still answers the next gesture.
    _server.answer(QStringLiteral("nodes"), page(80, 20));
    feed->scrollChanged(900, 19);
    // Two requests since loadedFeed() cleared the count: the one answered badly and this one.
    QVERIFY(_server.waitForRequests(2));
    QTRY_COMPARE(feed->collection()->count(), 40);
}

void TestActualityView::emptyFeedCanBePulled()
{
    // A successful answer without any node, which is not the same as a refusal: the feed counts as
    // loaded.
    auto feed = loadedFeed(LoopbackHttpServer::xml("<result><status>0</status></result>"));
    QCOMPARE(feed->collection()->count(), 0);
    QVERIFY(feed->isWatching());
    // An empty list always shows its end; there is nothing to page from.
    feed->scrollChanged(0, -1);
    QTRY_VERIFY(feed->isWatching());
    QCOMPARE(_server.requests().size(), 0);
    _server.answer(QStringLiteral("nodes"), page(5, 5));
    // The last row's index is still -1, so a pull must work without any row in view.
    feed->scrollChanged(-30, -1);
    QVERIFY(_server.waitForRequests(1));
    QTRY_COMPARE(feed->collection()->count(), 5);
}

void TestActualityView::noCallback_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("watching"); // the feed answers gestures again
    // The navigator takes over: the feed keeps its rows and no longer watches.
    QTest::newRow("service down") << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT << false;
    // Nothing answers a session the service forgot: the rows stay and a later pull tries again.
    QTest::newRow("signed out by the service") << LoopbackHttpServer::statusElement(100) << XDms::ON_USER_LOGGOUT << true;
}

void TestActualityView::noCallback()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    QFETCH(bool, watching);
    auto feed = loadedFeed(page(100, 20));
    QStringList events;
    // Only its address is passed, as the listener's owner.
    char owner = 0;
    Orvane::eventDispatcher()->addEventListener(event, XListener(&owner, "event", [&events](XEvent &e) { events << e.type(); }));
    _server.answer(QStringLiteral("nodes"), answer);
    feed->scrollChanged(-30, 0);
    // The whole list is compared, so a second event or one of the wrong kind fails too.
    QTRY_COMPARE(events, QStringList{event});
    // Either way the indicator stops.
    QTRY_VERIFY(!feed->busy());
    // The two cases part here: after a fault the feed stays deaf to gestures, after a lost session
    // it listens again.
    QCOMPARE(feed->isWatching(), watching);
    QCOMPARE(feed->collection()->count(), 20);
}

void TestActualityView::like_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<int>("count");
    QTest::newRow("three likes") << LoopbackHttpServer::xml("<r><status>0</status>"
                                                            "<Likes><user_id>1</user_id><node_id>100</node_id></Likes>"
                                                            "<Likes><user_id>2</user_id><node_id>100</node_id></Likes>"
                                                            "<Likes><user_id>3</user_id><node_id>100</node_id></Likes></r>")
                                 << 3;
    // An empty Likes element is a real answer, an empty list, and takes the count to 0. The
    // refused and garbled answers below carry no list and leave the count at 1.
    QTest::newRow("none left") << LoopbackHttpServer::xml("<r><status>0</status><Likes/></r>") << 0;
    // Neither says anything about the post's likes: the one it had stays.
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(2) << 1;
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml() << 1;
}

void TestActualityView::like()
{
    QFETCH(CannedResponse, answer);
    QFETCH(int, count);
    auto feed = loadedFeed(page(100, 3));
    const XNodeVoPtr record = feed->collection()->at(0);
    // One like to start from, so that an untouched count (1) can be told from both successful
    // answers (3 and 0).
    record->setLike({XLikeVoPtr::create()});
    _server.answer(QStringLiteral("like"), answer);

    ActualityRow row;
    // Read through the model's role as a QVariant, the way a list hands a record to its row.
    row.setNodeValue(feed->collection()->data(feed->collection()->index(0), NodeListModel::NodeRole));
    QCOMPARE(row.node(), record);
    QCOMPARE(row.likeCount(), 1);
    // Created after the record is set, so it counts only the change the like causes.
    QSignalSpy changed(&row, &ActualityRow::likeChanged);
    row.like();
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.lastRequest(QStringLiteral("like")).formValue(QStringLiteral("node_id")), QStringLiteral("100"));
    // When the count stays at 1 there is no change to wait for, so a fixed pause gives the answer
    // time to arrive before the check.
    if (count != 1)
        QTRY_COMPARE(changed.count(), 1);
    else
        QTest::qWait(100);
    QCOMPARE(row.likeCount(), count);
    // The feed's own record is the one that changed.
    QCOMPARE(feed->collection()->at(0)->like().size(), count);
}

void TestActualityView::report()
{
    ActualityRow row;
    row.setNode(someNode(77));
    QCOMPARE(row.reporting(), QStringLiteral("Signaler"));
    _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::statusElement(0));
    row.report();
    // Checked before events are processed again: the caption changes with the tap and does not
    // wait for the service.
    QCOMPARE(row.reporting(), QStringLiteral("Abus signalé"));
    row.report(); // each tap sends one more
    QVERIFY(_server.waitForRequests(2));
    const RecordedRequest sent = _server.lastRequest(QStringLiteral("addnode"));
    // The report is itself sent as a node: its title is NODE, its content is the post's text, and
    // parent_id names the post reported.
    QCOMPARE(sent.formValue(QStringLiteral("title")), QStringLiteral("NODE"));
    QCOMPARE(sent.formValue(QStringLiteral("content")), QStringLiteral("Texte 77"));
    QCOMPARE(sent.formValue(QStringLiteral("parent_id")), QStringLiteral("77"));
    QCOMPARE(sent.formValue(QStringLiteral("context_id")), QStringLiteral("13"));
    // Reused for another post: the caption starts again.
    row.setNode(someNode(78));
    QCOMPARE(row.reporting(), QStringLiteral("Signaler"));
}

void TestActualityView::taps()
{
    // One list for both event types, so the order of the taps is checked as well as their data.
    QList<QPair<QString, QVariant>> events;
    char owner = 0;
    for (const QString &type : {AppEvents::EVENT_SHOW_NODE, AppEvents::EVENT_SHOW_MURE})
        Orvane::eventDispatcher()->addEventListener(
            type, XListener(&owner, type.toUtf8(), [&events](XEvent &e) { events.append({e.type(), e.data()}); }));
    // 40 % 5 is 0, which gives the author the name Membre 0 checked at the end.
    const XNodeVoPtr node = someNode(40);
    ActualityRow row;
    row.setNode(node);
    row.showContent();
    row.comment();
    row.showAuthor();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[0].first, AppEvents::EVENT_SHOW_NODE);
    QCOMPARE(events[0].second.value<XNodeVoPtr>(), node);
    // Tapping the comment control opens the same post with the same event as tapping its content.
    QCOMPARE(events[1].first, AppEvents::EVENT_SHOW_NODE);
    QCOMPARE(events[1].second.value<XNodeVoPtr>(), node);
    QCOMPARE(events[2].first, AppEvents::EVENT_SHOW_MURE);
    // Compares pointers: the event carries the post's own user object, not an equal copy.
    QCOMPARE(events[2].second.value<XUserVoPtr>(), node->user());
    QCOMPARE(events[2].second.value<XUserVoPtr>()->nicename(), QStringLiteral("Membre 0"));
}

void TestActualityView::share_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("authenticated");
    QTest::newRow("signed in to Facebook") << true << true;
    QTest::newRow("not signed in") << true << false;
    // Signed in on purpose, so that the missing service alone must hide the button.
    QTest::newRow("no social service") << false << true;
}

void TestActualityView::share()
{
    QFETCH(bool, available);
    QFETCH(bool, authenticated);
    _social->setAvailable(available);
    _social->setAuthenticated(authenticated);
    ActualityRow row;
    row.setNode(someNode(31, true));
    QCOMPARE(row.shareVisible(), available && authenticated);
    // Called even when the button is hidden, because share() has to refuse by itself and not count
    // on the button.
    row.share();
    QCOMPARE(_social->calls().contains(QStringLiteral("showFeedDialog")), available && authenticated);
    if (!(available && authenticated))
        return;
    const SocialFeedPost post = _social->lastFeedPost();
    QCOMPARE(post.name, QStringLiteral("L'application Kelvaro sur Ios & Androïd"));
    QCOMPARE(post.caption, QStringLiteral("Recette 31"));
    QCOMPARE(post.message, QString());
    QCOMPARE(post.description, QStringLiteral("Texte 31"));
    QCOMPARE(post.link, QUrl(QString::fromUtf8(KelvaroSettings::shareUrl)));
    // The node only names photo31.jpg. The post needs the full address, under the service's
    // img/dms/ folder.
    QCOMPARE(post.picture, QUrl(_server.baseUrl() + QStringLiteral("img/dms/photo31.jpg")));
}

void TestActualityView::pictures()
{
    CannedResponse slowAvatar = jpeg(Qt::red);
    // Long enough for a row to be given another post before this avatar arrives, as the reuse
    // check below needs.
    slowAvatar.delayMs = 300;
    _server.answer(QStringLiteral("/img/dms/avatar2.jpg"), slowAvatar);
    _server.answer(QStringLiteral("/img/dms/photo12.jpg"), jpeg(Qt::blue));
    // Served for node 14, whose author is 4: the download succeeds but its bytes are not a
    // picture.
    _server.answer(QStringLiteral("/img/dms/avatar4.jpg"), LoopbackHttpServer::brokenXml());

    // A post whose author has an avatar, and a photo: both come through the cache.
    ActualityRow row;
    // Node 12 has author 2 and an even id, so it asks for avatar2.jpg as well as photo12.jpg.
    row.setNode(someNode(12, true));
    QCOMPARE(row.avatarSource(), QString()); // the default picture meanwhile
    QVERIFY(row.hasPhoto());
    QTRY_VERIFY(!row.photoSource().isEmpty());
    const QString photoUrl = _server.baseUrl() + QStringLiteral("img/dms/photo12.jpg");
    QCOMPARE(row.photoSource(), PictureLoader::sourceFor(photoUrl));
    QVERIFY(AppDatas::cache.contains(photoUrl));
    QTRY_VERIFY(!row.avatarSource().isEmpty());

    // Once cached, a picture is not fetched again.
    _server.clearRequests();
    ActualityRow other;
    other.setNode(someNode(12, true));
    // Checked with no waiting: a cached picture is set during setNode() itself.
    QVERIFY(!other.photoSource().isEmpty());
    // Gives a needless request time to reach the server before the count is read.
    QTest::qWait(50);
    QCOMPARE(_server.requests().size(), 0);

    // Reused before its avatar arrives: the late picture is not the new post's.
    AppDatas::cache.clear();
    // With the cache just emptied, this starts the slow avatar2.jpg download again, and the next
    // line reuses the row while it is under way.
    row.setNode(someNode(12));
    row.setNode(someNode(15)); // an author without an avatar
    QCOMPARE(row.avatarSource(), QString());
    QVERIFY(!row.hasPhoto());
    // Waits until the late avatar has really come in. Checked earlier, the empty source would
    // prove nothing.
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    QTest::qWait(50);
    QCOMPARE(row.avatarSource(), QString());

    // A picture that cannot be decoded leaves the default one.
    row.setNode(someNode(14));
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    QTest::qWait(50);
    QCOMPARE(row.avatarSource(), QString());
    // One request shows that the picture was fetched and then turned down, so the empty source
    // does not come from a load that never started.
    QCOMPARE(_server.count(QStringLiteral("/img/dms/avatar4.jpg")), 1);

}

QTEST_MAIN(TestActualityView)
#include "tst_actualityview.moc"
