// The wall and its person rows without a window, against a loopback service: the owner's header,
// the post query, paging and pull-to-refresh behind the one-second timer with one request at a
// time, the tabs, answers that are refused or come late, the report, and the friends tab with its
// rows, whose friendship states follow the signed-in member's own friendships.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/FriendListModel.h"
#include "views/navigators/MurView.h"
#include "views/navigators/NodeListModel.h"
#include "views/renderers/PictureLoader.h"
#include "views/renderers/SearchFriendRow.h"

#include <QElapsedTimer>
#include <QtTest>

#include <memory>

namespace {

using ScreenTest::friends;
using ScreenTest::friendXml;
using ScreenTest::jpeg;
using ScreenTest::member;

// The signed-in member, and the wall's owner.
constexpr int ME = 7;
constexpr int OWNER = 42;

// Posts of the owner from `newest` down; recipes when `context` is 12, news items when 11.
CannedResponse page(int newest, int count, int context = 12)
{
    QByteArray xml;
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(newest - i);
        xml += "<Nodes><id>" + n + "</id><title>Post " + n + "</title><content>Texte " + n + "</content><context_id>" +
            QByteArray::number(context) + "</context_id>" + member(OWNER) + "</Nodes>";
    }
    return ScreenTest::listAnswer(xml);
}

QList<double> ids(const NodeListModel *model)
{
    return ScreenTest::ids(model->nodes());
}

QList<double> range(int newest, int count)
{
    return ScreenTest::countdown(newest, count);
}

XUserVoPtr person(int id, bool avatar = false)
{
    return ScreenTest::fromXml<XUserVo>(member(id, "user", avatar));
}

XUserVoPtr owner(bool avatar = false)
{
    return person(OWNER, avatar);
}

} // namespace

class TestMurView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opening_data();
    void opening();
    void paging();
    void pullToRefresh();
    void emptyWallAsksNothing();
    void tabs_data();
    void tabs();
    void lateAnswerOfAnotherTab();
    void refusedAnswers_data();
    void refusedAnswers();
    void noCallback_data();
    void noCallback();
    void report();
    void friendsTab();
    void ownWall();
    void rowStates_data();
    void rowStates();
    void rowActions_data();
    void rowActions();
    void rowReusedWhileAsking();
    void rowAfterTransportFailure();

private:
    std::unique_ptr<MurView> openedWall(const CannedResponse &posts, const CannedResponse &ownerFriends = friends({}),
                                        const CannedResponse &ownFriends = friends({}));
};

void TestMurView::initTestCase()
{
    startUp();
}

void TestMurView::init()
{
    resetKernel();
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS"), QStringLiteral("_REPORTING")});
    signIn(ME);
    _server.answer(QStringLiteral("getusermeta"), LoopbackHttpServer::statusElement(1));
    AppDatas::cache.clear();
}

void TestMurView::cleanup()
{
    settle();
    tearDownKernel();
}

std::unique_ptr<MurView> TestMurView::openedWall(const CannedResponse &posts, const CannedResponse &ownerFriends,
                                                 const CannedResponse &ownFriends)
{
    _server.enqueue(QStringLiteral("nodes"), posts);
    _server.enqueue(QStringLiteral("getfriend"), ownerFriends);
    _server.enqueue(QStringLiteral("getfriend"), ownFriends);
    auto wall = std::make_unique<MurView>();
    QSignalSpy own(wall.get(), &MurView::friendshipsChanged);
    wall->setUser(owner());
    wall->listCreated();
    if (!QTest::qWaitFor([&] { return wall->isLoaded() && wall->friendsLoaded() && own.count() > 0; }, 5000))
        qWarning("the wall never loaded");
    settle();
    _server.clearRequests();
    return wall;
}

void TestMurView::opening_data()
{
    QTest::addColumn<bool>("avatar");
    QTest::addColumn<CannedResponse>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("avatar and address") << true
                                        << LoopbackHttpServer::xml(
                                               "<r><status>0</status><Usermeta><id>3</id><meta_name>ADRESSE</meta_name>"
                                               "<meta_value>12 rue des Lilas, Lyon</meta_value></Usermeta></r>")
                                        << QStringLiteral("12 rue des Lilas, Lyon");
    // No such meta, or a refusal: no address, and the default picture without an avatar.
    QTest::newRow("no address meta") << false << LoopbackHttpServer::xml("<r><status>0</status><Usermeta/></r>")
                                     << QString();
    QTest::newRow("address refused") << false << LoopbackHttpServer::statusElement(1) << QString();
}

void TestMurView::opening()
{
    QFETCH(bool, avatar);
    QFETCH(CannedResponse, address);
    QFETCH(QString, shown);
    _server.answer(QStringLiteral("getusermeta"), address);
    _server.answer(QStringLiteral("/img/dms/avatar42.jpg"), jpeg());
    _server.answer(QStringLiteral("nodes"), page(100, 40));
    _server.answer(QStringLiteral("getfriend"), friends({}));

    MurView wall;
    wall.setUser(owner(avatar));
    QCOMPARE(wall.nicename(), QStringLiteral("Membre 42"));
    QCOMPARE(wall.currentState(), MurView::STATE_LIST);
    QCOMPARE(wall.context(), QStringLiteral("NEWS,RECEIPTS"));
    QCOMPARE(wall.reporting(), QStringLiteral("Signaler"));
    wall.listCreated();
    QVERIFY(wall.busy());
    QTRY_VERIFY(wall.isLoaded() && wall.friendsLoaded());

    const RecordedRequest meta = _server.lastRequest(QStringLiteral("getusermeta"));
    QCOMPARE(meta.formValue(QStringLiteral("meta_name")), QStringLiteral("ADRESSE"));
    QCOMPARE(meta.formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    QTRY_COMPARE(wall.address(), shown);

    const RecordedRequest posts = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(posts.formValue(QStringLiteral("row")), QStringLiteral("40"));
    QCOMPARE(posts.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(posts.formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    QCOMPARE(posts.formValue(QStringLiteral("scope")), QStringLiteral("[0,1,2]"));
    QCOMPARE(posts.formValue(QStringLiteral("context_id")), QStringLiteral("[11,12]"));
    QCOMPARE(ids(wall.collection()), range(100, 40));
    QVERIFY(wall.isWatching());
    QVERIFY(!wall.busy());

    // The owner's friendships, then the member's own again since the owner's replaced them.
    QTRY_COMPARE(_server.count(QStringLiteral("getfriend")), 2);
    const QList<RecordedRequest> asked = _server.requests(QStringLiteral("getfriend"));
    QCOMPARE(asked[0].formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    QCOMPARE(asked[1].formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
    QTRY_VERIFY(Orvane::dms()->user()->friendsAreOwn());

    if (avatar) {
        QTRY_VERIFY(!wall.avatarSource().isEmpty());
        QCOMPARE(wall.avatarSource(),
                 PictureLoader::sourceFor(_server.baseUrl() + QStringLiteral("img/dms/avatar42.jpg"), true));
    } else {
        QTest::qWait(50);
        QCOMPARE(wall.avatarSource(), QString()); // the default picture
        QCOMPARE(_server.count(QStringLiteral("/img/dms/avatar42.jpg")), 0);
    }
}

void TestMurView::paging()
{
    auto wall = openedWall(page(100, 40));
    _server.answer(QStringLiteral("nodes"), page(60, 40));
    _server.answer(QStringLiteral("getfriend"), friends({}));

    // Rows in the middle: nothing.
    wall->scrollChanged(500, 20);
    QVERIFY(!wall->timer().isActive());

    QElapsedTimer clock;
    clock.start();
    wall->scrollChanged(3000, 39);
    QVERIFY(wall->timer().isActive());
    QCOMPARE(wall->timer().interval(), 1000);
    QVERIFY(!wall->isScrollDown());
    QVERIFY(wall->busy());
    // While the second runs and while the page is awaited, further gestures start nothing.
    wall->scrollChanged(3100, 39);
    wall->scrollChanged(-30, 0);
    QTest::qWait(700);
    QCOMPARE(_server.count(QStringLiteral("nodes")), 0);
    QTRY_COMPARE(_server.count(QStringLiteral("nodes")), 1);
    QVERIFY(clock.elapsed() >= 990);
    wall->scrollChanged(3200, 39);
    const RecordedRequest next = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(next.formValue(QStringLiteral("id")), QStringLiteral("61"));
    QCOMPARE(next.formValue(QStringLiteral("row")), QStringLiteral("40"));
    QCOMPARE(next.formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    QTRY_VERIFY(wall->isWatching());
    QCOMPARE(ids(wall->collection()), range(100, 80));
    QTest::qWait(1200);
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
}

void TestMurView::pullToRefresh()
{
    auto wall = openedWall(page(100, 40));
    _server.answer(QStringLiteral("nodes"), page(104, 40));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    wall->scrollChanged(-25, 0);
    QVERIFY(wall->isScrollDown());
    QVERIFY(wall->timer().isActive());
    QTRY_COMPARE(_server.count(QStringLiteral("nodes")), 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QTRY_VERIFY(wall->isWatching());
    // Replaced, not appended.
    QCOMPARE(ids(wall->collection()), range(104, 40));
    QVERIFY(!wall->isScrollDown());
}

void TestMurView::emptyWallAsksNothing()
{
    auto wall = openedWall(LoopbackHttpServer::xml("<result><status>0</status></result>"));
    QCOMPARE(wall->collection()->count(), 0);
    QCOMPARE(wall->emptyText(), QStringLiteral("Aucune publication pour le moment."));
    // An empty list always shows its end; there is nothing to page from.
    wall->scrollChanged(0, -1);
    QTRY_VERIFY(wall->isWatching());
    QTest::qWait(100);
    QCOMPARE(_server.requests().size(), 0);
    // It can still be pulled.
    _server.answer(QStringLiteral("nodes"), page(5, 5));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    wall->scrollChanged(-30, -1);
    QTRY_COMPARE(wall->collection()->count(), 5);
}

void TestMurView::tabs_data()
{
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("contexts"); // context_id sent
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("rowsKept"); // the posts shown before stay until the answer
    QTest::newRow("all posts, again") << MurView::TAB_ALL << "[11,12]" << MurView::STATE_LIST << true;
    QTest::newRow("recipes") << MurView::TAB_RECEIPTS << "[12]" << MurView::STATE_LIST << false;
    QTest::newRow("friends") << MurView::TAB_FRIENDS << "[11,12]" << MurView::STATE_PROFILE << true;
}

void TestMurView::tabs()
{
    QFETCH(QString, tab);
    QFETCH(QString, contexts);
    QFETCH(QString, state);
    QFETCH(bool, rowsKept);
    auto wall = openedWall(page(100, 40, 11));
    // A paging gesture pending when the tab is tapped is dropped with it.
    wall->scrollChanged(-30, 0);
    QVERIFY(wall->timer().isActive());
    CannedResponse later = page(90, 3, 12);
    later.delayMs = 200;
    _server.answer(QStringLiteral("nodes"), later);
    _server.answer(QStringLiteral("getfriend"), friends({}));
    if (tab == MurView::TAB_ALL)
        wall->showAll();
    else if (tab == MurView::TAB_RECEIPTS)
        wall->showReceipts();
    else
        wall->showFriends();
    QVERIFY(!wall->timer().isActive());
    QCOMPARE(wall->currentState(), state);
    QCOMPARE(wall->tab(), tab);
    QCOMPARE(wall->collection()->count(), rowsKept ? 40 : 0);
    QTRY_COMPARE(_server.count(QStringLiteral("nodes")), 1);
    const RecordedRequest sent = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(sent.formValue(QStringLiteral("context_id")), contexts);
    QCOMPARE(sent.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QTRY_VERIFY(_server.count(QStringLiteral("getfriend")) > 0);
    QCOMPARE(_server.requests(QStringLiteral("getfriend")).first().formValue(QStringLiteral("user_id")),
             QStringLiteral("42"));
    QTRY_VERIFY(wall->isLoaded() && !wall->busy());
    QCOMPARE(ids(wall->collection()), range(90, 3));
    QTest::qWait(1200);
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
}

// An answer for a tab the member has left never fills the list of the tab now shown, and a
// refused first page of a tab never leaves the other tab's rows under it.
void TestMurView::lateAnswerOfAnotherTab()
{
    auto wall = openedWall(page(100, 40, 11));
    CannedResponse slow = page(200, 40, 11);
    slow.delayMs = 400;
    _server.enqueue(QStringLiteral("nodes"), slow);
    _server.enqueue(QStringLiteral("nodes"), page(50, 2, 12));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    wall->showAll();
    QTRY_COMPARE(_server.count(QStringLiteral("nodes")), 1);
    wall->showReceipts();
    QTRY_COMPARE(ids(wall->collection()), range(50, 2));
    QTest::qWait(600);
    QCOMPARE(ids(wall->collection()), range(50, 2));
    QVERIFY(!wall->busy());

    _server.enqueue(QStringLiteral("nodes"), LoopbackHttpServer::statusElement(2));
    wall->showAll();
    QTRY_VERIFY(wall->isLoaded() && !wall->busy());
    QCOMPARE(wall->collection()->count(), 0);
    QVERIFY(wall->hasError());
    QCOMPARE(wall->emptyText(), QStringLiteral("Les publications n'ont pas pu être chargées."));
}

void TestMurView::refusedAnswers_data()
{
    QTest::addColumn<bool>("pull"); // pulled from the top, else paging
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("paging, refused") << false << LoopbackHttpServer::statusElement(1);
    QTest::newRow("paging, garbage") << false << LoopbackHttpServer::brokenXml();
    QTest::newRow("pull, refused") << true << LoopbackHttpServer::statusElement(1);
    QTest::newRow("pull, empty body") << true << LoopbackHttpServer::emptyBody();
}

void TestMurView::refusedAnswers()
{
    QFETCH(bool, pull);
    QFETCH(CannedResponse, answer);
    auto wall = openedWall(page(100, 40), friends({friendXml(30, OWNER, 5, 1)}));
    QCOMPARE(wall->collectionFriends()->count(), 1);
    _server.answer(QStringLiteral("nodes"), answer);
    _server.answer(QStringLiteral("getfriend"), answer);
    wall->scrollChanged(pull ? -30 : 3000, 39);
    QTRY_COMPARE(_server.count(QStringLiteral("nodes")), 1);
    QTRY_VERIFY(wall->isWatching() && !wall->busy() && !wall->friendsBusy());
    // The rows stay as they were: none shown twice, none lost, none of another query.
    QCOMPARE(ids(wall->collection()), range(100, 40));
    QCOMPARE(wall->collectionFriends()->count(), 1);
    // No friendship list came, so the member's own was not asked for again.
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
    // And the next gesture still works.
    _server.answer(QStringLiteral("nodes"), page(60, 40));
    _server.answer(QStringLiteral("getfriend"), friends({}));
    wall->scrollChanged(3000, 39);
    QTRY_COMPARE(wall->collection()->count(), 80);
}

void TestMurView::noCallback_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("watching");
    QTest::newRow("service down") << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT << false;
    QTest::newRow("signed out by the service")
        << LoopbackHttpServer::statusElement(100) << XDms::ON_USER_LOGGOUT << true;
}

void TestMurView::noCallback()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    QFETCH(bool, watching);
    auto wall = openedWall(page(100, 40));
    QStringList events;
    char listener = 0;
    Orvane::eventDispatcher()->addEventListener(
        event, XListener(&listener, "event", [&events](XEvent &e) { events << e.type(); }));
    _server.answer(QStringLiteral("nodes"), answer);
    _server.answer(QStringLiteral("getfriend"), answer);
    wall->showFriends();
    QTRY_VERIFY(!events.isEmpty());
    // Either way the indicators stop.
    QTRY_VERIFY(!wall->busy() && !wall->friendsBusy());
    QCOMPARE(wall->isWatching(), watching);
    QCOMPARE(wall->collection()->count(), 40);
}

void TestMurView::report()
{
    auto wall = openedWall(page(100, 3));
    _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::statusElement(0));
    QSignalSpy caption(wall.get(), &MurView::reportingChanged);
    wall->report();
    QCOMPARE(wall->reporting(), QStringLiteral("Abus signalé"));
    // The button stays: each tap sends one more (the service keeps one per member and target).
    wall->report();
    QTRY_COMPARE(_server.count(QStringLiteral("addnode")), 2);
    QCOMPARE(caption.count(), 1);
    for (const RecordedRequest &sent : _server.requests(QStringLiteral("addnode"))) {
        QCOMPARE(sent.formValue(QStringLiteral("title")), QStringLiteral("USER"));
        QCOMPARE(sent.formValue(QStringLiteral("content")), QStringLiteral("Membre 42 #42"));
        QCOMPARE(sent.formValue(QStringLiteral("parent_id")), QStringLiteral("42"));
        QCOMPARE(sent.formValue(QStringLiteral("context_id")), QStringLiteral("13"));
    }
}

// Another member's wall: each row shows the owner's friend, whichever side asked, and its button
// follows the signed-in member's own friendships, which come back once the owner's replaced them.
void TestMurView::friendsTab()
{
    // The owner asked 5; 6 asked the owner; the owner asked 8, who has not answered (not listed
    // by the service for others, but a row must still not show the owner himself).
    const CannedResponse ownerFriends = friends(
        {friendXml(30, OWNER, 5, 1), friendXml(31, 6, OWNER, 1), friendXml(32, OWNER, 8, 1)});
    // The member asked 5 (waiting); 6 asked the member (to accept); 8 is a friend.
    const CannedResponse ownFriends = friends(
        {friendXml(40, ME, 5, 0), friendXml(41, 6, ME, 0), friendXml(42, ME, 8, 1)});
    auto wall = openedWall(page(100, 3), ownerFriends, ownFriends);
    wall->showFriends();
    QCOMPARE(wall->currentState(), MurView::STATE_PROFILE);
    QTRY_VERIFY(!wall->friendsBusy());
    QTRY_VERIFY(Orvane::dms()->user()->friendsAreOwn());

    const FriendListModel *model = wall->collectionFriends();
    QCOMPARE(model->count(), 3);
    const QList<std::pair<double, QString>> expected{
        {5, SearchFriendRow::STATE_WAITING}, {6, SearchFriendRow::STATE_ACCEPTING}, {8, SearchFriendRow::STATE_FRIEND}};
    for (int i = 0; i < model->count(); ++i) {
        SearchFriendRow row;
        row.setOwnerId(wall->ownerId());
        row.setRecord(model->data(model->index(i), FriendListModel::FriendshipRole));
        QVERIFY(row.person());
        QCOMPARE(row.memberId(), expected[i].first);
        QCOMPARE(row.currentState(), expected[i].second);
        QCOMPARE(row.name(), QStringLiteral("Membre %1").arg(expected[i].first));
    }
    // The row to accept accepts the member's own request, not the wall's record.
    SearchFriendRow accepting;
    accepting.setOwnerId(OWNER);
    accepting.setRecord(model->data(model->index(1), FriendListModel::FriendshipRole));
    QCOMPARE(accepting.friendId(), 41.0);
}

void TestMurView::ownWall()
{
    _server.answer(QStringLiteral("nodes"), page(100, 3));
    _server.answer(QStringLiteral("getfriend"), friends({friendXml(40, ME, 5, 1)}));
    MurView wall;
    QSignalSpy own(&wall, &MurView::friendshipsChanged);
    wall.setUser(person(ME));
    wall.listCreated();
    QTRY_COMPARE(own.count(), 1);
    // The member's own list: nothing more to ask.
    QTest::qWait(100);
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("getfriend")).formValue(QStringLiteral("user_id")),
             QStringLiteral("7"));
    QVERIFY(Orvane::dms()->user()->friendsAreOwn());
    SearchFriendRow row;
    row.setOwnerId(ME);
    row.setRecord(wall.collectionFriends()->data(wall.collectionFriends()->index(0), FriendListModel::FriendshipRole));
    QCOMPARE(row.memberId(), 5.0);
    QCOMPARE(row.currentState(), SearchFriendRow::STATE_FRIEND);
}

void TestMurView::rowStates_data()
{
    QTest::addColumn<QList<QByteArray>>("own");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("friendId");
    QTest::newRow("nobody") << QList<QByteArray>{} << SearchFriendRow::STATE_NOTFRIEND << -1.0;
    QTest::newRow("friend, asked by the member")
        << QList<QByteArray>{friendXml(50, ME, 9, 1)} << SearchFriendRow::STATE_FRIEND << -1.0;
    QTest::newRow("friend, asked by the person")
        << QList<QByteArray>{friendXml(50, 9, ME, 1)} << SearchFriendRow::STATE_FRIEND << -1.0;
    QTest::newRow("the member asked") << QList<QByteArray>{friendXml(50, ME, 9, 0)} << SearchFriendRow::STATE_WAITING
                                      << -1.0;
    QTest::newRow("the person asked") << QList<QByteArray>{friendXml(50, 9, ME, 0)} << SearchFriendRow::STATE_ACCEPTING
                                      << 50.0;
    QTest::newRow("someone else's record")
        << QList<QByteArray>{friendXml(50, ME, 3, 1)} << SearchFriendRow::STATE_NOTFRIEND << -1.0;
    // The first record about the person decides.
    QTest::newRow("first record decides") << QList<QByteArray>{friendXml(51, 9, ME, 0), friendXml(50, ME, 9, 1)}
                                          << SearchFriendRow::STATE_ACCEPTING << 51.0;
}

void TestMurView::rowStates()
{
    QFETCH(QList<QByteArray>, own);
    QFETCH(QString, state);
    QFETCH(double, friendId);
    setOwnFriends(friends(own));
    // A wall of someone else then replaced the kept list: the states do not follow it.
    _server.enqueue(QStringLiteral("getfriend"), friends({friendXml(60, 9, OWNER, 1)}));
    bool done = false;
    Orvane::dms()->user()->getFriend(OWNER, [&done](const QList<XFriendVoPtr> &) { done = true; });
    QTRY_VERIFY(done);
    const XFriendVoPtr ownersRecord = Orvane::dms()->user()->friends().first();

    // A member record (search) and the wall owner's friendship record show the same person.
    const XUserVoPtr found = ownersRecord->user1();
    QCOMPARE(found->id(), 9.0);
    for (const QVariant &record : {QVariant::fromValue(found), QVariant::fromValue(ownersRecord)}) {
        SearchFriendRow row;
        row.setOwnerId(OWNER);
        row.setRecord(record);
        QCOMPARE(row.memberId(), 9.0);
        QCOMPARE(row.currentState(), state);
        QCOMPARE(row.friendId(), friendId);
        QCOMPARE(row.buttonEnabled(),
                 state == SearchFriendRow::STATE_NOTFRIEND || state == SearchFriendRow::STATE_ACCEPTING);
    }
    // Without an owner, a friendship record shows its `user`.
    SearchFriendRow plain;
    plain.setRecord(QVariant::fromValue(ownersRecord));
    QCOMPARE(plain.person(), ownersRecord->user());
    // The signed-in member has no button.
    SearchFriendRow self;
    self.setRecord(QVariant::fromValue(person(ME)));
    QVERIFY(self.isSelf());
    QVERIFY(!self.buttonEnabled());
    // Reused with nothing: no person, nothing to press.
    plain.setRecord({});
    QVERIFY(!plain.person());
    QVERIFY(!plain.buttonEnabled());
}

void TestMurView::rowActions_data()
{
    QTest::addColumn<bool>("accept"); // the person asked, else nobody did
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("error");
    const CannedResponse asked = friends({friendXml(70, ME, 9, 0)});
    const CannedResponse accepted = friends({friendXml(71, 9, ME, 1)});
    QTest::newRow("ask") << false << asked << SearchFriendRow::STATE_WAITING << false;
    // A refusal says so; the row shows the friendship as the service has it, here none.
    QTest::newRow("ask, refused") << false << LoopbackHttpServer::statusElement(4) << SearchFriendRow::STATE_NOTFRIEND
                                  << true;
    QTest::newRow("accept") << true << accepted << SearchFriendRow::STATE_FRIEND << false;
    QTest::newRow("accept, refused") << true << LoopbackHttpServer::statusElement(3) << SearchFriendRow::STATE_ACCEPTING
                                     << true;
}

void TestMurView::rowActions()
{
    QFETCH(bool, accept);
    QFETCH(CannedResponse, answer);
    QFETCH(QString, state);
    QFETCH(bool, error);
    const CannedResponse before = friends(accept ? QList<QByteArray>{friendXml(71, 9, ME, 0)} : QList<QByteArray>{});
    setOwnFriends(before);
    // The row is given the wall owner's record (its id is 60, not the person's).
    _server.enqueue(QStringLiteral("getfriend"), friends({friendXml(60, 9, OWNER, 1)}));
    bool done = false;
    Orvane::dms()->user()->getFriend(OWNER, [&done](const QList<XFriendVoPtr> &) { done = true; });
    QTRY_VERIFY(done);
    _server.clearRequests();

    SearchFriendRow row;
    row.setOwnerId(OWNER);
    row.setRecord(QVariant::fromValue(Orvane::dms()->user()->friends().first()));
    QCOMPARE(row.currentState(), accept ? SearchFriendRow::STATE_ACCEPTING : SearchFriendRow::STATE_NOTFRIEND);
    const QString operation = accept ? QStringLiteral("validefriend") : QStringLiteral("setfriend");
    CannedResponse slow = answer;
    slow.delayMs = 150;
    _server.answer(operation, slow);
    _server.answer(QStringLiteral("getfriend"), before);
    row.act();
    QVERIFY(row.isBusy());
    QVERIFY(!row.buttonEnabled());
    row.act(); // a second tap while the first is on its way sends nothing
    QTRY_VERIFY(!row.isBusy());
    QCOMPARE(_server.count(operation), 1);
    const RecordedRequest sent = _server.lastRequest(operation);
    if (accept)
        QCOMPARE(sent.formValue(QStringLiteral("id")), QStringLiteral("71"));
    else
        QCOMPARE(sent.formValue(QStringLiteral("user2_id")), QStringLiteral("9"));
    QCOMPARE(row.currentState(), state);
    QCOMPARE(row.error().isEmpty(), !error);
    if (error) {
        QCOMPARE(row.error(),
                 accept ? QStringLiteral("La demande d'ami n'a pas pu être acceptée.")
                        : QStringLiteral("La demande d'ami n'a pas pu être envoyée."));
        // The member's friendships are asked for again, and the row can try again.
        QTRY_COMPARE(_server.count(QStringLiteral("getfriend")), 1);
        QCOMPARE(_server.lastRequest(QStringLiteral("getfriend")).formValue(QStringLiteral("user_id")),
                 QStringLiteral("-1"));
        QTRY_VERIFY(row.buttonEnabled());
    } else {
        QVERIFY(!row.buttonEnabled());
        // The kit took the member's new list from the answer.
        QCOMPARE(SearchFriendRow::stateFor(Orvane::dms()->user()->ownFriends(), 9, ME, nullptr), state);
    }
}

// A row reused for someone else while its request is on its way: the late answer is not the new
// person's.
void TestMurView::rowReusedWhileAsking()
{
    setOwnFriends(friends({}));
    CannedResponse slow = friends({friendXml(70, ME, 9, 0)});
    slow.delayMs = 200;
    _server.answer(QStringLiteral("setfriend"), slow);
    SearchFriendRow row;
    row.setRecord(QVariant::fromValue(person(9)));
    row.act();
    row.setRecord(QVariant::fromValue(person(10)));
    QVERIFY(!row.isBusy());
    QTRY_COMPARE(_server.count(QStringLiteral("setfriend")), 1);
    QTest::qWait(400);
    QCOMPARE(row.memberId(), 10.0);
    QCOMPARE(row.currentState(), SearchFriendRow::STATE_NOTFRIEND);
    QVERIFY(row.buttonEnabled());
}

void TestMurView::rowAfterTransportFailure()
{
    setOwnFriends(friends({}));
    _server.answer(QStringLiteral("setfriend"), LoopbackHttpServer::dropConnection());
    SearchFriendRow row;
    row.setRecord(QVariant::fromValue(person(9)));
    row.act();
    QVERIFY(!row.buttonEnabled());
    // No answer calls the row back; the transport's event frees its button.
    QTRY_VERIFY(row.buttonEnabled());
    QCOMPARE(row.currentState(), SearchFriendRow::STATE_NOTFRIEND);
}

QTEST_MAIN(TestMurView)
#include "tst_murview.moc"
