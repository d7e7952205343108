// The messages screen and its rows without a window, against a loopback service: the unread count
// cleared on opening, paging and pull-to-refresh by thirty behind the one-second timer, refused and
// unreadable answers, the recipient drop-down (accepted friends), sending with its refusals and
// failures, answering, cancelling, and the rows: each kind's texts, picture and taps, the plain row
// of an unknown kind, deletion and the bands.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/FormDraft.h"
#include "views/navigators/MessagesView.h"
#include "views/navigators/TimelineListModel.h"
#include "views/renderers/DropDownListRow.h"
#include "views/renderers/MessageFriendRow.h"
#include "views/renderers/MessageRow.h"
#include "views/renderers/PictureLoader.h"

#include <QtTest>

#include <memory>

namespace {

using ScreenTest::lang;

// Held as a double because ids() and VO ids are compared as doubles; the XML helpers take int,
// hence the int(ME) casts. The value has to differ from the other members used here (3, 4, 5, 6, 8
// and 9), or a received message would turn into one's own.
const double ME = 7;

// Builds one member under the element name the caller needs: "user", "receiver", "friend", "user1"
// or "user2". With `avatar` set it adds an AVATAR meta whose file name follows the id, so
// userXml("user", 3, true) gives avatar3.jpg, the name the row tests expect in the picture
// address.
QByteArray userXml(const char *element, int id, bool avatar = false)
{
    const QByteArray n = QByteArray::number(id);
    QByteArray xml = "<" + QByteArray(element) + "><id>" + n + "</id><nicename>Membre " + n + "</nicename>";
    if (avatar)
        xml += "<usermetas><meta_name>AVATAR</meta_name><meta_file>avatar" + n + ".jpg</meta_file></usermetas>";
    return xml + "</" + QByteArray(element) + ">";
}

// A private message from `author` to `receiver`.
QByteArray messageXml(int id, int author, int receiver, bool avatar = false)
{
    // The entry and the node it carries have separate ids: entry 2 holds node 1002. The deletion
    // and draft tests rely on that offset to tell which of the two ids was used. The author
    // appears both on the entry and inside the node.
    const QByteArray n = QByteArray::number(id);
    return "<Timelines><id>" + n + "</id><created>2014-03-01 10:00:00</created><action>_MESSAGES</action>"
           + userXml("user", author, avatar) + "<node><id>" + QByteArray::number(id + 1000) + "</id><title>Objet " + n
           + "</title><content>Texte " + n + "</content><user_id>" + QByteArray::number(author)
           + "</user_id><context><id>14</id><alias>_MESSAGES</alias></context>" + userXml("user", author, avatar)
           + userXml("receiver", receiver) + "</node></Timelines>";
}

// One page of a timeline, newest first: page(100, 30) holds entries 100 down to 71, so the page
// that follows it is page(70, 30). The messages come from member 3 to ME, which makes them
// received ones that can be answered.
CannedResponse page(int newest, int count)
{
    // The counter is put at 3 while the tests expect the unread count to be 0 after a load, so a
    // screen that copied it from the answer would be noticed.
    QByteArray xml = "<newTimeline>3</newTimeline>";
    for (int i = 0; i < count; ++i)
        xml += messageXml(newest - i, 3, int(ME));
    return ScreenTest::listAnswer(xml);
}

// ME is `user1` and the other member `user2`, so a label or recipient has to be taken from the
// side that isn't the signed-in member. Status 1 is an accepted friendship, 0 a pending one.
QByteArray friendXml(int id, int other, int status)
{
    return "<Friends><id>" + QByteArray::number(id) + "</id><status>" + QByteArray::number(status) + "</status><user1_id>"
           + QByteArray::number(ME) + "</user1_id><user2_id>" + QByteArray::number(other) + "</user2_id>"
           + userXml("user1", int(ME)) + userXml("user2", other) + "</Friends>";
}

// Accepted friends 3 and 4, and a pending request to 5.
CannedResponse friends(const QList<int> &accepted = {3, 4})
{
    // Friendship ids are 100 plus the member's id, so friend 4 is friendship 104 and the two can't
    // be mistaken for each other in a request. The pending entry is added whatever `accepted`
    // holds, so each test that uses this list also checks that member 5 stays out of the
    // drop-down.
    QByteArray xml = "<r><status>0</status>";
    for (int other : accepted)
        xml += friendXml(100 + other, other, 1);
    xml += friendXml(105, 5, 0);
    return LoopbackHttpServer::xml(xml + "</r>");
}

// Reduces the collection to its ids in display order, so one comparison shows missing, doubled and
// misplaced entries alike.
QList<double> ids(const TimelineListModel *model)
{
    return ScreenTest::ids(model->entries());
}

// The ids expected from page(newest, count). Pages that follow on from each other join into one
// range: page(100, 30) then page(70, 30) is range(100, 60).
QList<double> range(int newest, int count)
{
    return ScreenTest::countdown(newest, count);
}

// Parses a single entry without any request, for the tests that drive a row directly instead of
// going through the screen.
XTimelineVoPtr entry(const QByteArray &xml)
{
    return ScreenTest::fromXml<XTimelineVo>(xml);
}

} // namespace

// QtTest runs the private slots below, with init() before and cleanup() after each test and each
// data row, so no row inherits the session of the one before. A slot named like a test with
// `_data` added supplies that test's rows, and its column names must match the QFETCH names
// exactly.
class TestMessagesView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opening();
    void paging();
    void pullToRefresh();
    void badTimelines_data();
    void badTimelines();
    void noCallback_data();
    void noCallback();
    void tenThousandEntries();
    void recipients_data();
    void recipients();
    void answer_data();
    void answer();
    void replyNeedsWords_data();
    void replyNeedsWords();
    void send_data();
    void send();
    void sendFailsWithoutAnswer_data();
    void sendFailsWithoutAnswer();
    void cancel();
    void draftAcrossALostConnection_data();
    void draftAcrossALostConnection();
    void rows_data();
    void rows();
    void answerButtonFollowsReuse();
    void rowTaps_data();
    void rowTaps();
    void deletion_data();
    void deletion();
    void bands();
    void dropDownRows();

private:
    // Returns a view whose first page and friends have been asked for, with the server's request
    // log emptied. The defaults give friends 3 and 4, so in most tests drop-down index 0 is member
    // 3 and index 1 is member 4.
    std::unique_ptr<MessagesView> openedView(const CannedResponse &first, const CannedResponse &friendList = friends());
};

void TestMessagesView::initTestCase()
{
    startUp();
}

void TestMessagesView::init()
{
    // The order matters: the kernel is reset, then the handshake names the contexts, and then the
    // member signs in. The check on the user id stops a test early if the session didn't take.
    resetKernel();
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS"), QStringLiteral("_COMMENTS"),
                QStringLiteral("_MESSAGES")});
    signIn(int(ME));
    QCOMPARE(Orvane::dms()->user()->id(), ME);
    // The unread count is reached through static calls and isn't tied to a view, so it is put back
    // to 0 here for tests that don't set their own.
    AppDatas::setNotifications(0);
}

void TestMessagesView::cleanup()
{
    settle();
    tearDownKernel();
}

std::unique_ptr<MessagesView> TestMessagesView::openedView(const CannedResponse &first, const CannedResponse &friendList)
{
    // Both answers are in place before the view exists, because listCreated() sends its two
    // requests straight away.
    _server.enqueue(QStringLiteral("gettimelines"), first);
    _server.enqueue(QStringLiteral("getfriend"), friendList);
    auto view = std::make_unique<MessagesView>();
    view->listCreated();
    // A timeout is reported with a warning rather than QVERIFY, because that macro expands to a
    // bare `return;` and can't be used in a function that returns a value. The test then fails on
    // its own checks.
    if (!QTest::qWaitFor([&] { return view->isLoaded() && _server.count(QStringLiteral("getfriend")) == 1; }, 5000))
        qWarning("the screen never opened");
    // The condition above sees the friends request arrive, not its answer being handled; this
    // short wait lets the recipients reach the view. The log is cleared after it, so tests count
    // their own requests from zero.
    QTest::qWait(20);
    _server.clearRequests();
    return view;
}

void TestMessagesView::opening()
{
    // A count other than 0 is needed here, since init() leaves it at 0 and the clearing couldn't
    // be seen.
    AppDatas::setNotifications(4);
    _server.answer(QStringLiteral("gettimelines"), page(100, 30));
    _server.answer(QStringLiteral("getfriend"), friends());
    MessagesView view;
    // A new view starts on the form; listCreated() is what moves it to the list.
    QCOMPARE(view.currentState(), MessagesView::STATE_ADD);
    view.listCreated();
    // Cleared before the list arrives.
    QCOMPARE(AppDatas::notifications(), 0);
    QCOMPARE(view.currentState(), MessagesView::STATE_LIST);
    QVERIFY(view.busy());
    view.scrollChanged(-40, 0); // nothing until the first answer
    QVERIFY(!view.timer().isActive());
    QVERIFY(_server.waitForRequests(2));
    const RecordedRequest timelines = _server.lastRequest(QStringLiteral("gettimelines"));
    // An id of -1 asks for the newest page, as against paging, which sends the id of the last
    // entry held.
    QCOMPARE(timelines.formValue(QStringLiteral("row")), QStringLiteral("30"));
    QCOMPARE(timelines.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(timelines.formValue(QStringLiteral("look")), QStringLiteral("true"));
    QCOMPARE(_server.lastRequest(QStringLiteral("getfriend")).formValue(QStringLiteral("user_id")), QStringLiteral("-1"));
    QTRY_VERIFY(view.isWatching());
    QCOMPARE(ids(view.collection()), range(100, 30));
    QCOMPARE(AppDatas::notifications(), 0);
    // The answer carries three friendships, and the pending one to member 5 isn't counted.
    QTRY_COMPARE(view.friendCount(), 2);
    // Opening once more (the navigator's notice after the list) asks nothing again.
    view.listCreated();
    // Leaves time for a wrongly repeated request to reach the server before the count is read.
    QTest::qWait(50);
    QCOMPARE(_server.count(QStringLiteral("gettimelines")), 1);
}

void TestMessagesView::paging()
{
    auto view = openedView(page(100, 30));
    _server.answer(QStringLiteral("gettimelines"), page(70, 30));
    // The second argument is compared with the end of the list: row 10 of 30 is in the middle and
    // starts nothing, while row 29 is the last index and arms the timer.
    view->scrollChanged(300, 10);
    QVERIFY(!view->timer().isActive());
    view->scrollChanged(900, 29);
    QVERIFY(view->timer().isActive());
    QCOMPARE(view->timer().interval(), 1000);
    view->scrollChanged(950, 29); // one pending at a time
    view->scrollChanged(-30, 0);
    // Well inside the 1000 ms interval, so a request seen now would mean that the scroll had
    // bypassed the timer.
    QTest::qWait(600);
    QCOMPARE(_server.requests().size(), 0);
    QVERIFY(_server.waitForRequests(1));
    const RecordedRequest next = _server.lastRequest(QStringLiteral("gettimelines"));
    // Entry 71 is the last of 100 to 71. Its own id goes out and the service answers from 70 on,
    // so the joined list runs from 100 to 41 without a repeat.
    QCOMPARE(next.formValue(QStringLiteral("id")), QStringLiteral("71"));
    QCOMPARE(next.formValue(QStringLiteral("row")), QStringLiteral("30"));
    QCOMPARE(next.formValue(QStringLiteral("look")), QStringLiteral("true"));
    QTRY_VERIFY(view->isWatching());
    QCOMPARE(ids(view->collection()), range(100, 60));
    // Longer than the timer's interval: had the ignored second scroll or the pull been kept for
    // later, its request would show up by now.
    QTest::qWait(1100);
    QCOMPARE(_server.requests().size(), 1);
}

void TestMessagesView::pullToRefresh()
{
    auto view = openedView(page(100, 30));
    AppDatas::setNotifications(2); // the navigator's poll meanwhile
    _server.answer(QStringLiteral("gettimelines"), page(103, 30));
    // A negative position is the pull gesture; it goes through the same timer but asks for the
    // newest page.
    view->scrollChanged(-25, 0);
    QVERIFY(view->isScrollDown());
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.lastRequest(QStringLiteral("gettimelines")).formValue(QStringLiteral("id")), QStringLiteral("-1"));
    QCOMPARE(AppDatas::notifications(), 0);
    QTRY_VERIFY(view->isWatching());
    // The new page overlaps the old one from 100 down to 74. Appending would give 60 entries with
    // repeats, replacing gives 103 to 74.
    QCOMPARE(ids(view->collection()), range(103, 30)); // replaced, not appended
}

void TestMessagesView::badTimelines_data()
{
    // `pull` picks the gesture and `answer` the unusable reply. Both gestures are covered because
    // one appends to the collection and the other replaces it, and neither may touch it on
    // failure.
    QTest::addColumn<bool>("pull");
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("paging, refused") << false << LoopbackHttpServer::statusElement(10);
    QTest::newRow("paging, garbage") << false << LoopbackHttpServer::brokenXml();
    QTest::newRow("pull, refused") << true << LoopbackHttpServer::statusElement(1);
    QTest::newRow("pull, empty body") << true << LoopbackHttpServer::emptyBody();
}

void TestMessagesView::badTimelines()
{
    QFETCH(bool, pull);
    QFETCH(CannedResponse, answer);
    auto view = openedView(page(100, 30));
    AppDatas::setNotifications(5);
    _server.answer(QStringLiteral("gettimelines"), answer);
    // The row stays at 29 in both cases, so the sign of the position alone makes it a pull rather
    // than paging.
    view->scrollChanged(pull ? -30 : 900, 29);
    QVERIFY(_server.waitForRequests(1));
    QTRY_VERIFY(view->isWatching());
    QVERIFY(!view->busy());
    QCOMPARE(ids(view->collection()), range(100, 30));
    QCOMPARE(AppDatas::notifications(), 0); // cleared all the same
    // The list still answers the next gesture.
    _server.answer(QStringLiteral("gettimelines"), page(70, 30));
    view->scrollChanged(900, 29);
    // The log isn't cleared in between, so the count of 2 is the failed request plus this one. The
    // retry pages from 71 whichever gesture failed, and the good answer brings 30 entries to 60.
    QVERIFY(_server.waitForRequests(2));
    QTRY_COMPARE(view->collection()->count(), 60);
}

void TestMessagesView::noCallback_data()
{
    // In both rows the request's own callback isn't run and the outcome arrives as an event on the
    // bus. `watching` tells whether the list reacts to scrolling afterwards: not after a lost
    // connection, but still after a sign-out by the service.
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("watching");
    QTest::newRow("service down") << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT << false;
    QTest::newRow("signed out by the service") << LoopbackHttpServer::statusElement(100) << XDms::ON_USER_LOGGOUT << true;
}

void TestMessagesView::noCallback()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    QFETCH(bool, watching);
    auto view = openedView(page(100, 30));
    QStringList events;
    // The address of this local serves as the listener's owner key, so no real object is needed to
    // register it.
    char owner = 0;
    Orvane::eventDispatcher()->addEventListener(event, XListener(&owner, "event", [&events](XEvent &e) { events << e.type(); }));
    _server.answer(QStringLiteral("gettimelines"), answer);
    view->scrollChanged(-30, 0);
    QTRY_COMPARE(events, QStringList{event});
    // The busy state has to end without the callback that normally ends it, otherwise the screen
    // would look as if it were loading for good. The 30 entries stay even though a pull would have
    // replaced them.
    QTRY_VERIFY(!view->busy());
    QCOMPARE(view->isWatching(), watching);
    QCOMPARE(view->collection()->count(), 30);
}

// Paging by the last entry holds over a long timeline: every page asked from the one before,
// nothing doubled or lost, and the list still pages at its end.
void TestMessagesView::tenThousandEntries()
{
    auto view = openedView(page(10000, 30));
    // The first page took 10000 to 9971, leaving 9970 to fetch: 332 full pages and a last one of
    // 10, which is why the count is capped by qMin below.
    int newest = 10000 - 30;
    while (newest > 0) {
        const int count = qMin(30, newest);
        _server.enqueue(QStringLiteral("gettimelines"), page(newest, count));
        // Read before the refresh, since the answer moves the end of the collection. refreshList()
        // is called directly to skip the one-second timer, which would cost over five minutes
        // across 333 rounds.
        const double last = view->collection()->last()->id();
        view->refreshList(last, true);
        QVERIFY(QTest::qWaitFor([&] { return !view->isPending(); }, 5000));
        // The id is turned into a whole number first, because QString::number on a double switches
        // to exponent form from seven digits on.
        QCOMPARE(_server.lastRequest(QStringLiteral("gettimelines")).formValue(QStringLiteral("id")),
                 QString::number(qint64(last)));
        newest -= count;
    }
    QCOMPARE(view->collection()->count(), 10000);
    QCOMPARE(ids(view->collection()), range(10000, 10000));
    // A valid answer without entries marks the end of the timeline. It must leave the 10000
    // entries alone and let the list go back to watching, not count as a failure.
    _server.answer(QStringLiteral("gettimelines"), LoopbackHttpServer::xml("<r><status>0</status><newTimeline>0</newTimeline></r>"));
    _server.clearRequests();
    view->scrollChanged(250000, 9999);
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.lastRequest(QStringLiteral("gettimelines")).formValue(QStringLiteral("id")), QStringLiteral("1"));
    QTRY_VERIFY(view->isWatching());
    QCOMPARE(view->collection()->count(), 10000);
}

void TestMessagesView::recipients_data()
{
    // `names` lists what the drop-down should show, in order. An empty list from the service and a
    // refusal differ: the first leaves no recipients, the second falls back on the friendships
    // already known.
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("accepted friends only") << friends() << QStringList{"Membre 3", "Membre 4"};
    QTest::newRow("no friends") << LoopbackHttpServer::xml("<r><status>0</status></r>") << QStringList{};
    // Refused: the friendships the user service last held (friend 9).
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(10) << QStringList{"Membre 9"};
}

void TestMessagesView::recipients()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QStringList, names);
    // Gives the user service a known list, friend 9, before the screen exists. That name can come
    // from nowhere else, so seeing it in the refused case proves the fallback.
    _server.enqueue(QStringLiteral("getfriend"), friends({9}));
    bool kept = false;
    Orvane::dms()->user()->getFriend(-1, [&kept](const QList<XFriendVoPtr> &) { kept = true; });
    QTRY_VERIFY(kept);
    // Needed for openedView(), which waits until exactly one friends request is logged; with this
    // earlier one still counted, it would see two and time out.
    _server.clearRequests();
    auto view = openedView(page(100, 3), answer);
    QStringList shown;
    for (const XFriendVoPtr &f : view->arrFreinds())
        shown << MessagesView::friendName(f);
    QCOMPARE(shown, names);
    QCOMPARE(view->friendsValue().size(), names.size());
    // -1 stands for no recipient. Opening the screen doesn't preselect a friend, even when there
    // is just one.
    QCOMPARE(view->recipientIndex(), -1);
    QVERIFY(!view->canSend());
    QCOMPARE(view->sendBlocker(), lang("mess_need_recipient"));
    if (names.isEmpty())
        return;
    view->setContent(QStringLiteral("Coucou"));
    view->chooseRecipient(names.size() - 1);
    QVERIFY(view->canSend());
    QCOMPARE(view->sendBlocker(), QString());
    QCOMPARE(view->recipientName(), names.last());
    // An index past the end drops the earlier choice instead of keeping it: with two friends,
    // choosing 2 after 1 leaves nobody chosen.
    view->chooseRecipient(names.size()); // out of range: nothing chosen
    QVERIFY(!view->canSend());
}

void TestMessagesView::answer_data()
{
    // `chosen` is the expected index in the drop-down, not a member id. With friends 3 and 4
    // loaded, author 4 is index 1; member 8 is absent and member 5 still pending, so both give -1.
    QTest::addColumn<int>("author");
    QTest::addColumn<bool>("loaded"); // the friends are in
    QTest::addColumn<int>("chosen");
    QTest::newRow("author is a friend") << 4 << true << 1;
    QTest::newRow("author no longer a friend") << 8 << true << -1;
    QTest::newRow("author only asked to be one") << 5 << true << -1;
    QTest::newRow("friends not loaded yet") << 3 << false << -1;
}

void TestMessagesView::answer()
{
    QFETCH(int, author);
    QFETCH(bool, loaded);
    QFETCH(int, chosen);
    std::unique_ptr<MessagesView> view;
    if (loaded) {
        view = openedView(page(100, 3));
    } else {
        // listCreated() isn't called here, so the view has no friends yet. It still has to react
        // to the row's event, which means that it listens from construction on.
        _server.answer(QStringLiteral("getfriend"), LoopbackHttpServer::xml("<r><status>0</status></r>"));
        view = std::make_unique<MessagesView>();
    }
    view->setTitle(QString()); // fields as the last send left them
    MessageRow row;
    // The message is addressed to ME, which is what makes the row offer an answer at all.
    row.setTimeline(entry(messageXml(50, author, int(ME))));
    QVERIFY(row.answer());
    // The row's event reaches the screen through the bus.
    row.answerMessage();
    QCOMPARE(view->currentState(), MessagesView::STATE_ADD);
    QCOMPARE(view->recipientIndex(), chosen);
    QCOMPARE(view->title(), QString());
    QCOMPARE(view->content(), QString());
    // Nothing written yet: the button waits for a subject or a text, and says which it lacks.
    QVERIFY(!view->canSend());
    // Both the recipient and the words may be missing; the recipient is named first, and the text
    // is mentioned once someone is chosen.
    QCOMPARE(view->sendBlocker(), lang(chosen >= 0 ? "mess_need_text" : "mess_need_recipient"));
    view->setContent(QStringLiteral("Merci !"));
    QCOMPARE(view->canSend(), chosen >= 0);
}

void TestMessagesView::replyNeedsWords_data()
{
    // `sent` is the expected outcome for a reply whose recipient is already known, so the words
    // alone decide it.
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("sent");
    // As the trial met it: a reply with no subject and no text went out.
    QTest::newRow("no subject, no text") << "" << "" << false;
    // Spaces, tabs and line breaks don't count as words, in the subject or in the text.
    QTest::newRow("blanks only") << "  " << "\n \t" << false;
    QTest::newRow("a subject alone") << "Re: Fraise" << "" << true;
    QTest::newRow("a text alone") << "" << "Oui, un délice !" << true;
}

// A message needs a subject or a text: without either the send button does nothing and tells
// why, in its description; once there is one, it sends.
void TestMessagesView::replyNeedsWords()
{
    QFETCH(QString, title);
    QFETCH(QString, content);
    QFETCH(bool, sent);
    auto view = openedView(page(100, 3));
    MessageRow row;
    row.setTimeline(entry(messageXml(50, 4, int(ME))));
    row.answerMessage();
    QCOMPARE(view->recipientIndex(), 1);
    // Created after the reply has chosen its recipient, so it records just the changes that the
    // title and text cause.
    QSignalSpy changes(view.get(), &MessagesView::canSendChanged);
    view->setTitle(title);
    view->setContent(content);
    QCOMPARE(view->canSend(), sent);
    QCOMPARE(view->sendBlocker(), sent ? QString() : lang("mess_need_text"));
    // The signal goes with a real change: a blank title and text leave canSend false and must not
    // raise it.
    QCOMPARE(changes.isEmpty(), !sent);
    // Prepared in the refused cases too, so a request that shouldn't have gone out would be
    // answered normally and show in the count below.
    _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::xml("<r><status>0</status><Node><id>901</id></Node></r>"));
    view->send();
    QTest::qWait(50);
    QCOMPARE(_server.count(QStringLiteral("addnode")), sent ? 1 : 0);
}

void TestMessagesView::send_data()
{
    // `friendsAfter` is what the service returns when the screen asks for the friends again after
    // the attempt; leaving member 4 out of it plays the end of that friendship. `error` is empty
    // for the stored case.
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<CannedResponse>("friendsAfter");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("error");
    const CannedResponse stored = LoopbackHttpServer::xml(
        "<r><status>0</status><Node><id>900</id><title>Salut</title><context><alias>_MESSAGES</alias></context></Node></r>");
    QTest::newRow("stored") << stored << friends() << true << QString();
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(10) << friends() << false << lang("mess_not_sent");
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml() << friends() << false << lang("mess_not_sent");
    // The friendship ended since the list was loaded: the service refuses, the screen says why.
    QTest::newRow("no longer a friend") << LoopbackHttpServer::statusElement(12) << friends({3}) << false
                                        << lang("mess_not_friend");
}

void TestMessagesView::send()
{
    QFETCH(CannedResponse, answer);
    QFETCH(CannedResponse, friendsAfter);
    QFETCH(bool, sent);
    QFETCH(QString, error);
    auto view = openedView(page(100, 3));
    view->newMessage();
    QCOMPARE(view->currentState(), MessagesView::STATE_ADD);
    QVERIFY(!view->canSend()); // no recipient yet
    view->send();
    QTest::qWait(30);
    QCOMPARE(_server.count(QStringLiteral("addnode")), 0);

    view->chooseRecipient(1); // Membre 4
    view->setTitle(QStringLiteral("Salut <b>toi</b>"));
    view->setContent(QStringLiteral("Première ligne\nÀ bientôt 😀"));
    // The delay keeps the request pending long enough to observe the sending state and the second
    // tap.
    answer.delayMs = 100;
    _server.enqueue(QStringLiteral("addnode"), answer);
    // Both reload answers are set before send(), because the screen asks for them by itself as
    // soon as the outcome is known.
    _server.answer(QStringLiteral("getfriend"), friendsAfter);
    _server.answer(QStringLiteral("gettimelines"), page(101, 4));
    view->send();
    QVERIFY(view->isSending());
    QVERIFY(!view->canSend()); // disabled while pending
    view->send(); // a second tap sends nothing more
    QTRY_VERIFY(!view->isSending());
    QCOMPARE(_server.count(QStringLiteral("addnode")), 1);
    const RecordedRequest request = _server.lastRequest(QStringLiteral("addnode"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), QStringLiteral("14"));
    // This is the member's id, neither the drop-down index (1) nor the friendship id (104). The
    // title and text must arrive unchanged, with the tags, the line break and the emoji, and -1 as
    // parent marks a message that hangs from no other node.
    QCOMPARE(request.formValue(QStringLiteral("receiver_id")), QStringLiteral("4"));
    QCOMPARE(request.formValue(QStringLiteral("title")), QStringLiteral("Salut <b>toi</b>"));
    QCOMPARE(request.formValue(QStringLiteral("content")), QStringLiteral("Première ligne\nÀ bientôt 😀"));
    QCOMPARE(request.formValue(QStringLiteral("parent_id")), QStringLiteral("-1"));

    // Success goes back to the list with an empty form and reloads both the first page (101 to 98)
    // and the friends.
    if (sent) {
        QCOMPARE(view->currentState(), MessagesView::STATE_LIST);
        QCOMPARE(view->title(), QString());
        QCOMPARE(view->content(), QString());
        QCOMPARE(view->recipientIndex(), -1);
        QVERIFY(!view->canSend());
        QCOMPARE(view->error(), QString());
        QTRY_COMPARE(ids(view->collection()), range(101, 4)); // the first page again
        QTRY_COMPARE(_server.count(QStringLiteral("getfriend")), 1);
        return;
    }
    // Not lost: the form keeps recipient and text, says so, and can send again.
    QCOMPARE(view->currentState(), MessagesView::STATE_ADD);
    QCOMPARE(view->title(), QStringLiteral("Salut <b>toi</b>"));
    QCOMPARE(view->content(), QStringLiteral("Première ligne\nÀ bientôt 😀"));
    QTRY_COMPARE(view->error(), error);
    // A failure reloads the friends as well. The error is read again after their answer has had
    // time to come in, so a reload that wiped or replaced the message would be caught. The
    // timeline isn't asked for, since nothing was added to it.
    QTRY_COMPARE(_server.count(QStringLiteral("getfriend")), 1);
    QTest::qWait(50);
    QCOMPARE(view->error(), error);
    QCOMPARE(_server.count(QStringLiteral("gettimelines")), 0);
    if (error == lang("mess_not_friend")) {
        // The new list holds member 3 and not 4, so the choice is dropped and doesn't slide to
        // whoever now stands at that index.
        QCOMPARE(view->recipientIndex(), -1); // gone from the drop-down
        QVERIFY(!view->canSend());
    } else {
        QCOMPARE(view->recipientName(), QStringLiteral("Membre 4"));
        QVERIFY(view->canSend());
    }
}

void TestMessagesView::sendFailsWithoutAnswer_data()
{
    // A dropped connection and a sign-out status both end the request without its callback, so the
    // view has to learn of the failure in another way.
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("service down") << LoopbackHttpServer::dropConnection();
    QTest::newRow("signed out by the service") << LoopbackHttpServer::statusElement(100);
}

// Neither calls the screen back: the button comes back all the same and the text stays.
void TestMessagesView::sendFailsWithoutAnswer()
{
    QFETCH(CannedResponse, answer);
    auto view = openedView(page(100, 3));
    view->newMessage();
    view->chooseRecipient(0);
    view->setContent(QStringLiteral("Tu es là ?"));
    _server.answer(QStringLiteral("addnode"), answer);
    view->send();
    // The check is made right after send(), while the request is still out; the QTRY that follows
    // waits for the button to come back.
    QVERIFY(!view->canSend());
    QTRY_VERIFY(view->canSend());
    QCOMPARE(view->error(), lang("mess_not_sent"));
    QCOMPARE(view->content(), QStringLiteral("Tu es là ?"));
    QCOMPARE(view->currentState(), MessagesView::STATE_ADD);
}

void TestMessagesView::cancel()
{
    auto view = openedView(page(100, 3));
    view->newMessage();
    view->chooseRecipient(0);
    view->setTitle(QStringLiteral("Brouillon"));
    view->setContent(QStringLiteral("À jeter"));
    // cancel() asks for the friends and the first page again, just as a successful send does, so
    // both answers have to be ready beforehand.
    _server.answer(QStringLiteral("getfriend"), friends());
    _server.answer(QStringLiteral("gettimelines"), page(100, 3));
    view->cancel();
    QCOMPARE(view->currentState(), MessagesView::STATE_LIST);
    QCOMPARE(view->title(), QString());
    QCOMPARE(view->content(), QString());
    QVERIFY(!view->canSend());
    QVERIFY(_server.waitForRequests(2));
    QTest::qWait(50);
    // The request log must show the two reloads and no message: cancelling discards the form
    // without sending it.
    QCOMPARE(_server.count(QStringLiteral("addnode")), 0);
    QCOMPARE(_server.count(QStringLiteral("gettimelines")), 1);
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
}

void TestMessagesView::draftAcrossALostConnection_data()
{
    // A draft is written by the first view and taken up by a second one. The rows cover both
    // forms, friends known or still on their way, and both ways to end a draft.
    QTest::addColumn<bool>("reply"); // an answer to a message of Membre 4, or a new message to them
    QTest::addColumn<bool>("friendsLate"); // taken up before the friends have come
    QTest::addColumn<bool>("send"); // sent once taken up, or cancelled
    QTest::newRow("message, sent") << false << false << true;
    QTest::newRow("message, friends not in yet, cancelled") << false << true << false;
    QTest::newRow("reply, sent") << true << false << true;
    QTest::newRow("reply, friends not in yet, sent") << true << true << true;
}

void TestMessagesView::draftAcrossALostConnection()
{
    QFETCH(bool, reply);
    QFETCH(bool, friendsLate);
    QFETCH(bool, send);
    MessageRow row;
    row.setTimeline(entry(messageXml(50, 4, int(ME))));
    // Replies are kept per message, under the id of the node: entry 50 carries node 1050. New
    // messages share the one MESSAGE key.
    const QString form = reply ? FormDraft::reply(1050) : FormDraft::MESSAGE;
    // A reply is opened by the row's event on the bus, not by a call on the view. The first view
    // is destroyed at the end of its block, so the second view is the one that answers later.
    const auto openForm = [&](MessagesView &view) {
        if (reply)
            row.answerMessage();
        else
            view.newMessage();
        QCOMPARE(view.currentState(), MessagesView::STATE_ADD);
    };
    {
        auto view = openedView(page(100, 3));
        openForm(*view);
        // Skipped for a reply, where the author, member 4, is chosen from the message itself.
        if (!reply)
            view->chooseRecipient(1); // Membre 4
        view->setTitle(QStringLiteral("Ta recette"));
        view->setContent(QStringLiteral("Je l'ai faite hier, parfaite."));
        // Sent as the service stops.
        _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::dropConnection());
        view->send();
        // Sending ends when the button is enabled again, which shows that the lost connection has
        // been handled; the draft has to be in the store by then.
        QTRY_VERIFY(view->canSend());
        const DraftStore::Draft *kept = DraftStore::shared().find(ME, form);
        QVERIFY(kept);
        // The draft holds the member's id rather than the drop-down index, which lets the
        // recipient be found again in a list loaded later or in another order.
        QCOMPARE(kept->fields.value(QStringLiteral("to")).toDouble(), 4.0);
    }
    // A new sign-in, the messages again, the same form.
    signIn(int(ME));
    std::unique_ptr<MessagesView> view;
    // Done by hand instead of through openedView(), which waits for the screen to load. Here the
    // form is opened at once, while the friends' answer is held back for 300 ms.
    if (friendsLate) {
        CannedResponse late = friends();
        late.delayMs = 300;
        _server.answer(QStringLiteral("getfriend"), late);
        _server.answer(QStringLiteral("gettimelines"), page(100, 3));
        view = std::make_unique<MessagesView>();
        view->listCreated();
    } else {
        view = openedView(page(100, 3));
    }
    openForm(*view);
    // The stored draft is offered and not filled in by itself; the fields change on resume(). The
    // preview shows the subject although a text exists too.
    QVERIFY(view->draft()->offered());
    QCOMPARE(view->draft()->preview(), QStringLiteral("Ta recette"));
    view->draft()->resume();
    QCOMPARE(view->title(), QStringLiteral("Ta recette"));
    QCOMPARE(view->content(), QStringLiteral("Je l'ai faite hier, parfaite."));
    // When the friends are late, the draft is resumed before member 4 is in the drop-down. The
    // recipient must then be set once the list arrives, hence the waiting comparison.
    QTRY_COMPARE(view->recipientName(), QStringLiteral("Membre 4"));
    QVERIFY(view->canSend());
    // Taking a draft up doesn't remove it, so the words survive if the connection is lost a second
    // time. A stored message or a cancel clears it.
    QVERIFY(DraftStore::shared().find(ME, form));

    _server.answer(QStringLiteral("getfriend"), friends());
    _server.answer(QStringLiteral("gettimelines"), page(100, 3));
    if (send) {
        _server.answer(QStringLiteral("addnode"),
                       LoopbackHttpServer::xml("<r><status>0</status><Node><id>900</id></Node></r>"));
        view->send();
        QTRY_COMPARE(view->currentState(), MessagesView::STATE_LIST);
        QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("receiver_id")),
                 QStringLiteral("4"));
        QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("title")),
                 QStringLiteral("Ta recette"));
    } else {
        view->cancel();
    }
    QVERIFY(!DraftStore::shared().find(ME, form));
    view.reset();
    // Checked again after the view is gone: its destruction must not write the finished form back
    // to the store.
    QVERIFY(!DraftStore::shared().find(ME, form));
}

void TestMessagesView::rows_data()
{
    // `hasImage` and `image` are separate: true with an empty address means that the row keeps its
    // picture place and shows the default, as for a member without an avatar; false means no
    // picture at all, as for a post without a photo.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("hasImage");
    QTest::addColumn<QString>("image"); // the picture's address, relative to the media folder
    const QByteArray when = "<created>2014-03-01 10:00:00</created>";
    QTest::newRow("message received, avatar") << messageXml(1, 3, int(ME), true) << "_MESSAGES" << "Membre 3 vous a écrit"
                                              << "Objet 1" << true << true << "avatar3.jpg";
    // The author is ME, so the headline names the receiver and no answer is offered.
    QTest::newRow("message sent, no avatar") << messageXml(2, int(ME), 4) << "_MESSAGES" << "Vous avez écrit à Membre 4"
                                             << "Objet 2" << false << true << "";
    // Title and picture come from the parent, the post commented on, since the comment's own node
    // has neither.
    QTest::newRow("comment, post with photo")
        << "<Timelines><id>3</id>" + when + "<action>_COMMENTS</action>" + userXml("user", 4)
               + "<node><id>31</id><content>Bravo</content><parent_id>30</parent_id><parent><id>30</id><title>Fraise</title>"
                 "<thumb>fraise.jpg</thumb></parent></node></Timelines>"
        << "_COMMENTS" << "Membre 4 a commenté votre publication" << "Fraise" << false << true << "fraise.jpg";
    QTest::newRow("comment, post without photo")
        << "<Timelines><id>4</id>" + when + "<action>_COMMENTS</action>" + userXml("user", 4)
               + "<node><id>41</id><content>Bravo</content><parent_id>40</parent_id><parent><id>40</id><title>Menthe</title>"
                 "</parent></node></Timelines>"
        << "_COMMENTS" << "Membre 4 a commenté votre publication" << "Menthe" << false << false << "";
    QTest::newRow("like of a post")
        << "<Timelines><id>5</id>" + when + "<action>_LIKES</action>" + userXml("user", 3)
               + "<node><id>50</id><title>Vanille</title><thumb>vanille.jpg</thumb></node></Timelines>"
        << "_LIKES" << "Membre 3 aime votre publication" << "Vanille" << false << true << "vanille.jpg";
    // A parent on the liked node makes it a comment. The picture is then the post's, cassis.jpg,
    // even though the comment carries a thumb of its own, and the subject stays empty.
    QTest::newRow("like of a comment")
        << "<Timelines><id>6</id>" + when + "<action>_LIKES</action>" + userXml("user", 3)
               + "<node><id>61</id><content>Mon avis</content><thumb>ignored.jpg</thumb><parent_id>60</parent_id>"
                 "<parent><id>60</id><title>Cassis</title><thumb>cassis.jpg</thumb></parent></node></Timelines>"
        << "_LIKES" << "Membre 3 aime votre commentaire" << "" << false << true << "cassis.jpg";
    QTest::newRow("like of a post without photo")
        << "<Timelines><id>7</id>" + when + "<action>_LIKES</action>" + userXml("user", 3)
               + "<node><id>70</id><title>Nature</title></node></Timelines>"
        << "_LIKES" << "Membre 3 aime votre publication" << "Nature" << false << false << "";
    // Just the `friend` element carries an avatar here, so finding avatar5.jpg shows that the
    // picture is read from there and not from `user`.
    QTest::newRow("friendship request")
        << "<Timelines><id>8</id>" + when + "<action>_FRIEND_ADD</action>" + userXml("user", 5) + userXml("friend", 5, true)
               + "</Timelines>"
        << "_FRIEND_ADD" << "Membre 5 vous demande en ami" << "" << false << true << "avatar5.jpg";
    QTest::newRow("friendship accepted")
        << "<Timelines><id>9</id>" + when + "<action>_FRIEND_VALID</action>" + userXml("user", 6) + "</Timelines>"
        << "_FRIEND_VALID" << "Membre 6 a accepté votre demande d'ami" << "" << false << true << "";
    // Who and when, never an empty row.
    QTest::newRow("unknown action") << "<Timelines><id>10</id>" + when + "<action>_BADGE</action>" + userXml("user", 3, true)
                                           + "</Timelines>"
                                    << "GENERIC" << "Activité de Membre 3" << "" << false << true << "avatar3.jpg";
    // A known action isn't enough: without the node it refers to, the row falls back to the
    // generic kind instead of announcing a comment on nothing.
    QTest::newRow("comment without its node") << "<Timelines><id>11</id>" + when + "<action>_COMMENTS</action>"
                                                     + userXml("user", 4) + "</Timelines>"
                                              << "GENERIC" << "Activité de Membre 4" << "" << false << true << "";
    QTest::newRow("no action, no member") << "<Timelines><id>12</id>" + when + "</Timelines>"
                                          << "GENERIC" << "Nouvelle activité" << "" << false << true << "";
}

void TestMessagesView::rows()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, kind);
    QFETCH(QString, headline);
    QFETCH(QString, subject);
    QFETCH(bool, answer);
    QFETCH(bool, hasImage);
    QFETCH(QString, image);
    MessageRow row;
    // Goes through the QVariant setter, the form in which a list hands over its records; the last
    // check reads the same shared pointer back the same way.
    row.setTimelineValue(QVariant::fromValue(entry(xml)));
    QCOMPARE(row.kind(), kind);
    QCOMPARE(row.headline(), headline);
    QCOMPARE(row.subject(), subject);
    QCOMPARE(row.answer(), answer);
    QCOMPARE(row.hasImage(), hasImage);
    // The address is the server's base, the media folder and the file name. Without a file it must
    // be empty, not the bare folder.
    QCOMPARE(row.imageUrl(), image.isEmpty() ? QString() : _server.baseUrl() + QStringLiteral("img/dms/") + image);
    QCOMPARE(row.bitmapImage(), QString()); // the default until the picture is in
    QVERIFY(!row.when().isEmpty());
    QCOMPARE(row.timelineValue().value<XTimelineVoPtr>(), row.timeline());
}

// A reused row resets what the last record showed.
void TestMessagesView::answerButtonFollowsReuse()
{
    MessageRow row;
    row.setTimeline(entry(messageXml(1, 3, int(ME), true)));
    QVERIFY(row.answer());
    QVERIFY(!row.imageUrl().isEmpty());
    // One's own message and no avatar: both the answer button and the picture address of the
    // previous record have to go.
    row.setTimeline(entry(messageXml(2, int(ME), 3)));
    QVERIFY(!row.answer());
    QCOMPARE(row.imageUrl(), QString());
    char owner = 0;
    int raised = 0;
    Orvane::eventDispatcher()->addEventListener(AppEvents::EVENT_MESSAGES_ANSWER,
                                                XListener(&owner, "answer", [&raised](XEvent &) { ++raised; }));
    row.answerMessage(); // one's own message has no answer
    QCOMPARE(raised, 0);
    row.setTimeline({});
    // The first record had a picture to fetch. Its loading must be over before the log is cleared,
    // or a late picture request could be taken for one made by deleteEntry() below.
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    _server.clearRequests();
    // A null entry is accepted and gives the generic kind, with no answer and nothing to delete.
    QCOMPARE(row.kind(), MessageRow::KIND_GENERIC);
    QVERIFY(!row.answer());
    row.deleteEntry(); // nothing to delete
    QTest::qWait(30);
    QCOMPARE(_server.requests().size(), 0);
}

void TestMessagesView::rowTaps_data()
{
    // An empty `event` marks a row that doesn't open. A `nodeId` of -1 means that the event
    // carries no data, as for the profile events.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("event");
    QTest::addColumn<double>("nodeId"); // the node the event carries
    QTest::newRow("comment: the commented post")
        << QByteArray("<Timelines><id>3</id><action>_COMMENTS</action><user><id>4</id></user><node><id>31</id>"
                      "<parent_id>30</parent_id><parent><id>30</id></parent></node></Timelines>")
        << AppEvents::EVENT_SHOW_NODE << 30.0;
    QTest::newRow("like of a post: the post")
        << QByteArray("<Timelines><id>5</id><action>_LIKES</action><user><id>3</id></user><node><id>50</id></node></Timelines>")
        << AppEvents::EVENT_SHOW_NODE << 50.0;
    // The tap carries the comment itself, node 61, although the picture of such a row comes from
    // its parent.
    QTest::newRow("like of a comment: the comment")
        << QByteArray("<Timelines><id>6</id><action>_LIKES</action><user><id>3</id></user><node><id>61</id>"
                      "<parent_id>60</parent_id><parent><id>60</id></parent></node></Timelines>")
        << AppEvents::EVENT_SHOW_NODE << 61.0;
    QTest::newRow("request: the profile")
        << QByteArray("<Timelines><id>8</id><action>_FRIEND_ADD</action><user><id>5</id></user><friend><id>5</id></friend>"
                      "</Timelines>")
        << AppEvents::EVENT_SHOW_PROFIL << -1.0;
    QTest::newRow("acceptance: the profile")
        << QByteArray("<Timelines><id>9</id><action>_FRIEND_VALID</action><user><id>6</id></user></Timelines>")
        << AppEvents::EVENT_SHOW_PROFIL << -1.0;
    QTest::newRow("message: nothing") << messageXml(1, 3, int(ME)) << QString() << -1.0;
    QTest::newRow("unknown: nothing")
        << QByteArray("<Timelines><id>10</id><action>_BADGE</action><user><id>3</id></user></Timelines>") << QString() << -1.0;
}

void TestMessagesView::rowTaps()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, event);
    QFETCH(double, nodeId);
    QList<QPair<QString, QVariant>> events;
    char owner = 0;
    // Listens to the answer event as well, so a tap on a message that wrongly started a reply
    // would be recorded.
    for (const QString &type : {AppEvents::EVENT_SHOW_NODE, AppEvents::EVENT_SHOW_PROFIL, AppEvents::EVENT_MESSAGES_ANSWER})
        Orvane::eventDispatcher()->addEventListener(
            type, XListener(&owner, type.toUtf8(), [&events](XEvent &e) { events.append({e.type(), e.data()}); }));
    MessageRow row;
    row.setTimeline(entry(xml));
    QCOMPARE(row.openable(), !event.isEmpty());
    row.open();
    if (event.isEmpty()) {
        QVERIFY(events.isEmpty());
        return;
    }
    // One tap raises one event; with several types listened to, this also rules out a second event
    // of another type.
    QCOMPARE(events.size(), 1);
    QCOMPARE(events[0].first, event);
    if (nodeId >= 0)
        QCOMPARE(events[0].second.value<XNodeVoPtr>()->id(), nodeId);
    else
        QVERIFY(!events[0].second.isValid());
}

void TestMessagesView::deletion_data()
{
    // A message is deleted through its node, so entry 2 sends id 1002 to delNode. The other kinds
    // remove the timeline entry alone, with id 2 to deltimeline, and leave the comment or the
    // friendship in place.
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("question"); // what the member is asked first
    QTest::newRow("message: the message itself") << messageXml(2, 3, int(ME)) << "delNode" << "1002"
                                                 << LoopbackHttpServer::statusElement(0) << "Supprimer « Objet 2 » ?";
    QTest::newRow("message, refused: the row goes all the same")
        << messageXml(2, 3, int(ME)) << "delNode" << "1002" << LoopbackHttpServer::statusElement(12)
        << "Supprimer « Objet 2 » ?";
    // The question quotes the subject when there is one. This post has no title, so the headline
    // is quoted instead, and the member has no name, which gives "Un membre".
    QTest::newRow("comment: only the entry")
        << QByteArray("<Timelines><id>2</id><action>_COMMENTS</action><user><id>4</id></user><node><id>31</id>"
                      "<context><alias>_COMMENTS</alias></context><parent_id>30</parent_id><parent><id>30</id></parent>"
                      "</node></Timelines>")
        << "deltimeline" << "2" << LoopbackHttpServer::statusElement(0)
        << "Supprimer « Un membre a commenté votre publication » ?";
    QTest::newRow("request: only the entry")
        << QByteArray("<Timelines><id>2</id><action>_FRIEND_ADD</action><friend><id>5</id></friend></Timelines>")
        << "deltimeline" << "2" << LoopbackHttpServer::statusElement(0)
        << "Supprimer « Un membre vous demande en ami » ?";
}

void TestMessagesView::deletion()
{
    QFETCH(QByteArray, xml);
    QFETCH(QString, operation);
    QFETCH(QString, id);
    QFETCH(CannedResponse, answer);
    QFETCH(QString, question);
    TimelineListModel list;
    // The entry under test, id 2, sits between 3 and 1, so removing the wrong neighbour would show
    // in the ids.
    list.replace({entry(messageXml(3, 3, int(ME))), entry(xml), entry(messageXml(1, 3, int(ME)))});
    _server.answer(operation, answer);
    MessageRow row;
    row.setList(&list);
    row.setTimeline(list.at(1));
    // Asked first: a cancel sends nothing and keeps the row.
    QCOMPARE(row.askDelete(), question);
    // The cancel has to forget the entry asked about; otherwise the confirmation that follows
    // would still delete it.
    row.cancelDelete();
    row.confirmDelete();
    QTest::qWait(30);
    QVERIFY(_server.requests().isEmpty());
    QCOMPARE(list.count(), 3);
    // Confirmed: the entry asked about goes, though the reused row shows another one by then,
    // with its one request at once; a second confirmation sends nothing more.
    QCOMPARE(row.askDelete(), question);
    // The row now shows entry 3, as a recycled row may while the question is open. Entry 2 must
    // go, so the entry is remembered when the question is asked and not read at confirmation.
    row.setTimeline(list.at(0));
    row.confirmDelete();
    row.confirmDelete();
    // At once, before the service answers.
    QCOMPARE(ids(&list), (QList<double>{3, 1}));
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.requests().first().operation, operation);
    QCOMPARE(_server.requests().first().formValue(QStringLiteral("id")), id);
    QTest::qWait(30);
    // Looked at again once the answer is in: a refusal, as in the second data row, doesn't bring
    // the entry back.
    QCOMPARE(ids(&list), (QList<double>{3, 1}));
    QCOMPARE(_server.requests().size(), 1);

    // The immediate deletion, which the confirmation ends in, takes the entry shown.
    row.setTimeline(list.at(1));
    // The list is now 3 and 1, so position 1 is entry 1 and entry 3 is left.
    row.deleteEntry();
    QCOMPARE(ids(&list), (QList<double>{3}));
}

void TestMessagesView::bands()
{
    MessageRow row;
    // The background before any index has been set is plain white.
    QCOMPARE(row.myBGColor(), QColor(0xFFFFFF));
    QList<bool> banded;
    for (int i = 0; i < 6; ++i) {
        row.setIndex(i);
        banded << row.banded();
    }
    // Bands follow the parity of the index, starting unbanded at 0, so neighbouring rows differ.
    QCOMPARE(banded, (QList<bool>{false, true, false, true, false, true}));
}

void TestMessagesView::dropDownRows()
{
    // Built from ME as user1 and member 3 as user2; the label below must therefore be the other
    // member's name, not one's own.
    const XFriendVoPtr friendship = XFriendVoPtr::create(XHttp::readAnswer(friendXml(103, 3, 1)));
    MessageFriendRow row;
    row.setFriendshipValue(QVariant::fromValue(friendship));
    QCOMPARE(row.label(), QStringLiteral("Membre 3"));
    QCOMPARE(row.friendship(), friendship);
    const QColor normal = row.textColor();
    row.setRowState(DropDownListRow::STATE_HOVERED);
    // Hovering leaves the text colour as it was; selection is what changes it.
    QCOMPARE(row.textColor(), normal);
    row.setRowState(DropDownListRow::STATE_SELECTED);
    QCOMPARE(row.textColor(), QColor(0xAC3A7D));
    // An unknown state falls back to normal and doesn't keep the earlier selection.
    row.setRowState(QStringLiteral("pressed")); // not a state of the drop-down
    QCOMPARE(row.rowState(), DropDownListRow::STATE_NORMAL);

    // The base row takes its label directly and follows the same selection colour without any
    // friendship set.
    DropDownListRow plain;
    plain.setLabel(QStringLiteral("Une ligne"));
    plain.setRowState(DropDownListRow::STATE_SELECTED);
    QCOMPARE(plain.textColor(), QColor(0xAC3A7D));
    QCOMPARE(plain.label(), QStringLiteral("Une ligne"));
}

// Supplies main() and runs the class. The moc output is included after it because Q_OBJECT is used
// in a .cpp file; without that include the class's meta-object would be undefined at link time.
QTEST_MAIN(TestMessagesView)
#include "tst_messagesview.moc"
