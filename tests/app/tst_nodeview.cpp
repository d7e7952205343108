// The node screen and its comment rows without a window, against a loopback service: the
// comment query, loaded once; refused or garbled answers that must not show another query's
// rows; sending a comment (first row, field emptied, one request at a time, the text kept and
// a French message whenever it was not stored, however the request ends); reports; opening on a
// comment from a like about it; comment likes, a refused one leaving the count; reused rows.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/DraftStore.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"
#include "views/FormDraft.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/NodeView.h"
#include "views/renderers/CommentRow.h"
#include "views/renderers/PictureLoader.h"

#include <QtTest>

#include <memory>

namespace {

using ScreenTest::jpeg;
using ScreenTest::lang;

// User ids run from 1 to `count`, so three likes come from members 1, 2 and 3. A count of 0 gives
// no bytes at all, and the record then carries no likes element.
QByteArray likesXml(int nodeId, int count)
{
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += "<likes><user_id>" + QByteArray::number(i + 1) + "</user_id><node_id>" + QByteArray::number(nodeId) +
            "</node_id></likes>";
    return xml;
}

// The id is written into the title and the text, so a check on "Recette 50" or "Texte 50" also
// proves which record is on screen.
QByteArray postBody(int id, int likes = 0)
{
    const QByteArray n = QByteArray::number(id);
    return "<id>" + n + "</id><title>Recette " + n + "</title><content>Texte " + n +
        "</content><created>2014-03-01 10:00:00</created><context_id>12</context_id>"
        "<context><id>12</id><alias>RECEIPTS</alias></context>"
        "<user><id>3</id><nicename>Camille</nicename></user>" +
        likesXml(id, likes);
}

// A comment under `parent`; `withParent` carries the commented post as the timeline does.
QByteArray commentBody(int id, int parent, int likes = 0, bool withParent = false, bool withContext = true)
{
    // The id goes into the text, so that a row can be told from its neighbours by content alone,
    // as "Commentaire 62" is in reusedRow().
    const QByteArray n = QByteArray::number(id);
    QByteArray xml = "<id>" + n + "</id><title></title><content>Commentaire " + n +
        "</content><created>2014-03-02 10:00:00</created><context_id>14</context_id>";
    // Without this element the record names its context by `context_id` 14 alone, which must still
    // be enough to recognise a comment.
    if (withContext)
        xml += "<context><id>14</id><alias>_COMMENTS</alias></context>";
    // The author follows from the comment id by remainder: comment 61 is by member 1, "Membre 1",
    // and comment 63 by member 3.
    xml += "<parent_id>" + QByteArray::number(parent) + "</parent_id><user><id>" + QByteArray::number(id % 4) +
        "</id><nicename>Membre " + QByteArray::number(id % 4) + "</nicename></user>" + likesXml(id, likes);
    // The nested post gets 4 likes, a number no directly built post uses here, so a like count of
    // 4 shows that the screen took its post from inside the comment.
    if (withParent)
        xml += "<parent>" + postBody(parent, 4) + "</parent>";
    return xml;
}

// Wraps the body in the same element that the list answers use for a row, so a record handed
// straight to a view is parsed from the same shape as one that came from the service.
XNodeVoPtr record(const QByteArray &body)
{
    return ScreenTest::fromXml<XNodeVo>("<Nodes>" + body + "</Nodes>");
}

// The comments `ids`, newest first, under `parent`.
CannedResponse comments(const QList<int> &ids, int parent = 50, int likes = 0)
{
    // An empty `ids` leaves this empty, which makes a valid answer with no rows, unlike the
    // refused and garbled answers.
    QByteArray xml;
    for (int id : ids)
        xml += "<Nodes>" + commentBody(id, parent, likes) + "</Nodes>";
    return ScreenTest::listAnswer(xml);
}

// The answer to a stored comment: a single `Node` element, where a list has one `Nodes` element
// per row. Its text is always "Commentaire" and the id, whatever was typed, so tests check the
// typed text on the request and the new row by its id.
CannedResponse stored(int id, int parent = 50)
{
    return ScreenTest::listAnswer("<Node>" + commentBody(id, parent) + "</Node>");
}

// Ids are doubles in the records, hence the `QList<double>` in the comparisons, while the fixtures
// take ints. The order is the model's own, so a comparison checks the order of the rows as well as
// which ones are there.
QList<double> ids(const NodeListModel *model)
{
    return ScreenTest::ids(model->nodes());
}

} // namespace

// Drives NodeView and CommentRow through their C++ interface and reads back both what they show
// and what reached the loopback server. Each test function, and each data row of it, runs between
// init() and cleanup(), so none may count on state left by another. Most tests start from
// openedOn(), which returns a view whose first list request is over; those that look at the time
// before the list arrives build their own NodeView.
class TestNodeView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsCommentsOnce();
    void refusedListShowsNoOtherRows_data();
    void refusedListShowsNoOtherRows();
    void sendComment_data();
    void sendComment();
    void sendsTextAsTyped_data();
    void sendsTextAsTyped();
    void blankCommentSendsNothing_data();
    void blankCommentSendsNothing();
    void textTypedWhileSendingStays();
    void draftAcrossALostConnection_data();
    void draftAcrossALostConnection();
    void commentStoredBeforeTheListCame_data();
    void commentStoredBeforeTheListCame();
    void report();
    void openedOnAComment_data();
    void openedOnAComment();
    void avatar_data();
    void avatar();
    void commentLike_data();
    void commentLike();
    void reusedRow();

private:
    // Queues `list` as the answer to the comment query, opens `node` and waits for loading to end,
    // whether it succeeded or failed. The caller gets the view with the request log emptied.
    std::unique_ptr<NodeView> openedOn(const XNodeVoPtr &node, const CannedResponse &list);
};

void TestNodeView::initTestCase()
{
    startUp();
}

// Runs before every data row too, so each one starts with a fresh kernel and handshake. The
// contexts named here must agree with the ids the tests expect in requests: 14 for comments and 13
// for a report.
void TestNodeView::init()
{
    resetKernel();
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS"), QStringLiteral("_REPORTING"),
                QStringLiteral("_COMMENTS")});
    // This cache is static and would otherwise carry entries from one test into the next.
    AppDatas::cache.clear();
}

// Settling comes first, so that work still under way is dealt with while the kernel it uses
// exists.
void TestNodeView::cleanup()
{
    settle();
    tearDownKernel();
}

std::unique_ptr<NodeView> TestNodeView::openedOn(const XNodeVoPtr &node, const CannedResponse &list)
{
    // The answer must be in place before open(), which sends the query at once. Queued answers are
    // used in turn, so a test may have queued and used up another "nodes" answer before this one.
    _server.enqueue(QStringLiteral("nodes"), list);
    auto view = std::make_unique<NodeView>();
    view->open(node);
    // QVERIFY cannot be used here, since on failure it returns without a value and this function
    // has to return a view. A timeout therefore only warns, and the test goes on to its own
    // checks.
    if (!QTest::qWaitFor([&] { return !view->isLoading(); }, 5000))
        qWarning("the comments never came");
    // The list request is dropped from the log so that tests count from zero: waitForRequests(1)
    // then waits for the test's own first request, and an empty log means that it sent none.
    _server.clearRequests();
    return view;
}

void TestNodeView::loadsCommentsOnce()
{
    _server.answer(QStringLiteral("nodes"), comments({63, 61, 57}));
    NodeView view;
    QCOMPARE(view.reporting(), QStringLiteral("Signaler"));
    // Nothing is open and nothing is typed yet, so sending must be off.
    QVERIFY(!view.canSend());
    view.open(record(postBody(50, 2)));
    // Checked before the event loop runs again: loading has begun, and the fields below come from
    // the record given to open(), without waiting for the service.
    QVERIFY(view.isLoading());
    QCOMPARE(view.title(), QStringLiteral("Recette 50"));
    QCOMPARE(view.content(), QStringLiteral("Texte 50"));
    QCOMPARE(view.nicename(), QStringLiteral("Camille"));
    QCOMPARE(view.likeCount(), 2);
    QCOMPARE(view.likeDescription(), QStringLiteral("2 j'aime"));
    // -1 means that no comment has to be brought into view, as the record is a post.
    QCOMPARE(view.focusId(), -1.0);
    QVERIFY(!view.hasPhoto());

    QVERIFY(_server.waitForRequests(1));
    const RecordedRequest request = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(request.formValue(QStringLiteral("parent_id")), QStringLiteral("50"));
    QCOMPARE(request.formValue(QStringLiteral("context_id")), QStringLiteral("[14]"));
    // Only the parent and the context narrow the query; these other ids must go out as -1.
    for (const char *name : {"row", "id", "user_id", "receiver_id"})
        QCOMPARE(request.formValue(QString::fromLatin1(name)), QStringLiteral("-1"));
    QCOMPARE(request.formValue(QStringLiteral("title")), QString());
    QCOMPARE(request.formValue(QStringLiteral("scope")), QString());
    QTRY_VERIFY(view.isLoaded());
    QVERIFY(!view.isLoading());
    // The service's order, as it came.
    QCOMPARE(ids(view.collection()), (QList<double>{63, 61, 57}));
    QVERIFY(view.error().isEmpty());

    // Once per opening: the list built again, or another record, asks for nothing more.
    view.open(record(postBody(51)));
    // Stands for the list item being built again while the same screen stays open.
    view.listCreated();
    // A request that must not happen can't be waited for, so the test leaves time for one to
    // arrive and then counts.
    QTest::qWait(100);
    QCOMPARE(_server.count(QStringLiteral("nodes")), 1);
    // The second open() changed nothing on screen either: record 51 was ignored.
    QCOMPARE(view.title(), QStringLiteral("Recette 50"));
}

void TestNodeView::refusedListShowsNoOtherRows_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(4);
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml();
    QTest::newRow("empty body") << LoopbackHttpServer::emptyBody();
}

// The node service keeps the rows of its last successful query. If the screen read that kept list
// after a failed answer, posts 90, 89 and 88 from the feed would show up as comments.
void TestNodeView::refusedListShowsNoOtherRows()
{
    QFETCH(CannedResponse, answer);
    // The feed's query left its posts in the kept list.
    _server.enqueue(QStringLiteral("nodes"), comments({90, 89, 88}, -1));
    bool fed = false;
    Orvane::dms()->node()->get(XNodeGetParams(QStringLiteral("NEWS")), [&fed](const auto &) { fed = true; });
    QTRY_VERIFY(fed);
    // The condition that gives the test its meaning: with nothing in the kept list, an empty
    // comment list afterwards would prove nothing.
    QCOMPARE(Orvane::dms()->node()->nodes().size(), 3);

    auto view = openedOn(record(postBody(50)), answer);
    QCOMPARE(view->collection()->count(), 0);
    // A failed list does not count as loaded, though loading has ended: the two flags are
    // separate, and openedOn() waits for isLoading() only.
    QVERIFY(!view->isLoaded());
    QCOMPARE(view->error(), lang("node_comments_failed"));
    // Commenting still works.
    _server.answer(QStringLiteral("addnode"), stored(70));
    view->setTextComment(QStringLiteral("Merci !"));
    view->doOnClickComment();
    QTRY_COMPARE(ids(view->collection()), QList<double>{70});
    // The comment that was stored also clears the message left by the failed list.
    QVERIFY(view->error().isEmpty());
}

void TestNodeView::sendComment_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event"); // raised instead of the completion, or ""
    QTest::addColumn<bool>("kept"); // the service stored it
    QTest::addColumn<QString>("error"); // the message key when it did not
    QTest::addColumn<int>("posts"); // requests that reached the service
    QTest::newRow("stored") << stored(70) << QString() << true << QString() << 1;
    // A post deleted while open is refused with a status.
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(404) << QString() << false
                             << QStringLiteral("node_comment_failed") << 1;
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml() << QString() << false
                             << QStringLiteral("node_comment_failed") << 1;
    // Qt's HTTP stack sends a request once more itself when the connection closes before any
    // answer; the screen's second tap still sends nothing.
    QTest::newRow("service down") << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT << false
                                  << QStringLiteral("node_comment_failed") << 2;
    QTest::newRow("signed out") << LoopbackHttpServer::statusElement(100) << XDms::ON_USER_LOGGOUT << false
                                << QStringLiteral("node_signed_out") << 1;
}

// Follows one comment through three stages: typed, on its way, and answered. Failed rows then send
// the same text a second time against a working service, to show that a failure leaves the screen
// usable.
void TestNodeView::sendComment()
{
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    QFETCH(bool, kept);
    QFETCH(QString, error);
    QFETCH(int, posts);
    auto view = openedOn(record(postBody(50)), comments({63, 61}));
    QStringList events;
    // Only its address is used, as the owner given to the listener.
    char owner = 0;
    if (!event.isEmpty())
        Orvane::eventDispatcher()->addEventListener(
            event, XListener(&owner, "event", [&events](XEvent &e) { events << e.type(); }));
    // The delay keeps the request open long enough to look at the screen while it is sending and
    // to tap again.
    answer.delayMs = 200;
    _server.answer(QStringLiteral("addnode"), answer);

    const QString typed = QStringLiteral("Très bonne recette");
    view->setTextComment(typed);
    QVERIFY(view->canSend());
    view->doOnClickComment();
    QVERIFY(view->isSending());
    QVERIFY(!view->canSend());
    // Not shown before the answer; a second tap meanwhile sends nothing.
    QCOMPARE(view->collection()->count(), 2);
    // The field is emptied on success only, so until the answer comes the text must still be
    // there.
    QCOMPARE(view->textComment(), typed);
    view->doOnClickComment();
    QTRY_VERIFY_WITH_TIMEOUT(!view->isSending(), 5000);
    // A little more time, so that a request wrongly sent by the second tap would be counted below.
    QTest::qWait(50);
    QCOMPARE(_server.count(QStringLiteral("addnode")), posts);
    const RecordedRequest sent = _server.lastRequest(QStringLiteral("addnode"));
    QCOMPARE(sent.formValue(QStringLiteral("content")), typed);
    QCOMPARE(sent.formValue(QStringLiteral("title")), QString());
    QCOMPARE(sent.formValue(QStringLiteral("parent_id")), QStringLiteral("50"));
    QCOMPARE(sent.formValue(QStringLiteral("context_id")), QStringLiteral("14"));
    QCOMPARE(sent.formValue(QStringLiteral("scope")), QStringLiteral("-1"));
    QCOMPARE(sent.formValue(QStringLiteral("id")), QStringLiteral("-1"));
    // Compares the whole list, so the event must have been raised exactly once; a dropped
    // connection that Qt retries still counts as one fault.
    if (!event.isEmpty())
        QCOMPARE(events, QStringList{event});

    if (kept) {
        // First, ahead of the loaded comments; the field emptied.
        QCOMPARE(ids(view->collection()), (QList<double>{70, 63, 61}));
        QCOMPARE(view->textComment(), QString());
        QVERIFY(view->error().isEmpty());
        // The field is empty again, and that alone turns sending off.
        QVERIFY(!view->canSend());
    } else {
        // Nothing lost: the text is there to send again, and the member is told.
        QCOMPARE(ids(view->collection()), (QList<double>{63, 61}));
        QCOMPARE(view->textComment(), typed);
        QCOMPARE(view->error(), lang(error.toUtf8().constData()));
        QVERIFY(view->canSend());
        // And sending again works.
        _server.answer(QStringLiteral("addnode"), stored(71));
        view->doOnClickComment();
        QTRY_COMPARE(ids(view->collection()), (QList<double>{71, 63, 61}));
        QVERIFY(view->error().isEmpty());
        QCOMPARE(view->textComment(), QString());
    }
}

// Each text would change if a layer treated it as more than plain text: `&` and `%20` in form
// encoding, `%1` in QString::arg(), tags in XML or rich text. The trailing line break in "lines"
// would reveal trimming before sending.
void TestNodeView::sendsTextAsTyped_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("markup") << QStringLiteral("<b>gras</b> & <img src=x onerror=alert(1)> %1 %20");
    QTest::newRow("emoji") << QStringLiteral("Délicieux 😋🍓 !");
    QTest::newRow("right to left") << QStringLiteral("שלום עולם مرحبا");
    QTest::newRow("lines") << QStringLiteral("ligne 1\nligne 2\n");
    QTest::newRow("100,000 characters") << QString(100000, QLatin1Char('a'));
}

void TestNodeView::sendsTextAsTyped()
{
    QFETCH(QString, text);
    auto view = openedOn(record(postBody(50)), comments({}));
    _server.answer(QStringLiteral("addnode"), stored(70));
    view->setTextComment(text);
    view->doOnClickComment();
    QVERIFY(_server.waitForRequests(1));
    // The text is compared on the request, since the stored answer carries its own fixed text.
    QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("content")), text);
    QTRY_COMPARE(view->collection()->count(), 1);
}

void TestNodeView::blankCommentSendsNothing_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("   ");
    QTest::newRow("line breaks and tabs") << QStringLiteral("\n\t\n");
}

// White space alone counts as nothing to send. Both guards are tested: canSend(), which the button
// follows, and doOnClickComment() itself when it is called all the same.
void TestNodeView::blankCommentSendsNothing()
{
    QFETCH(QString, text);
    auto view = openedOn(record(postBody(50)), comments({63}));
    view->setTextComment(text);
    QVERIFY(!view->canSend());
    view->doOnClickComment();
    QVERIFY(!view->isSending());
    QTest::qWait(100);
    QCOMPARE(_server.requests().size(), 0);
    // The blanks are left as typed: refusing to send does not tidy the field.
    QCOMPARE(view->textComment(), text);
}

// Success empties the field only if it still holds the text that was sent. Here it changed from
// "Premier" to "Premier, et un second" during the 200 ms wait, so the stored comment joins the
// list and the newer text stays, ready to send.
void TestNodeView::textTypedWhileSendingStays()
{
    auto view = openedOn(record(postBody(50)), comments({63}));
    CannedResponse later = stored(70);
    later.delayMs = 200;
    _server.answer(QStringLiteral("addnode"), later);
    view->setTextComment(QStringLiteral("Premier"));
    view->doOnClickComment();
    view->setTextComment(QStringLiteral("Premier, et un second"));
    QTRY_VERIFY(!view->isSending());
    QCOMPARE(ids(view->collection()), (QList<double>{70, 63}));
    QCOMPARE(view->textComment(), QStringLiteral("Premier, et un second"));
    QVERIFY(view->canSend());
}

void TestNodeView::draftAcrossALostConnection_data()
{
    QTest::addColumn<int>("member"); // who signs in again
    QTest::addColumn<CannedResponse>("answer"); // to the comment sent once taken up
    // Whether the draft of member 7 is still in the store at the end, not whether the new comment
    // was stored.
    QTest::addColumn<bool>("kept");
    QTest::newRow("stored") << 7 << stored(71) << false;
    QTest::newRow("refused") << 7 << LoopbackHttpServer::statusElement(4) << true;
    QTest::newRow("another member") << 8 << stored(71) << true;
}

// Drafts are found by member and form together. Member 7 loses the connection while sending, then
// either 7 or 8 signs in and opens the same post: only 7 is offered the draft, and only a stored
// comment from 7 removes it.
void TestNodeView::draftAcrossALostConnection()
{
    QFETCH(int, member);
    QFETCH(CannedResponse, answer);
    QFETCH(bool, kept);
    signIn(7);
    // The key is made from the post's id, so opening post 50 again leads to the same draft.
    const QString form = FormDraft::comment(50);
    {
        // The comment goes out as the service stops: the transport fault, then the connection screen.
        auto view = openedOn(record(postBody(50)), comments({63}));
        view->setTextComment(QStringLiteral("Très bonne, à refaire"));
        _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::dropConnection());
        view->doOnClickComment();
        QTRY_VERIFY(!view->isSending());
        QCOMPARE(view->textComment(), QStringLiteral("Très bonne, à refaire"));
        // The draft is already in the store while the view is open, so it does not depend on the
        // screen being closed properly.
        QVERIFY(DraftStore::shared().find(7, form));
    }
    // A new sign-in, and the post opened again.
    signIn(member);
    auto view = openedOn(record(postBody(50)), comments({63}));
    QCOMPARE(view->draft()->offered(), member == 7);
    if (member == 7) {
        QCOMPARE(view->draft()->preview(), QStringLiteral("Très bonne, à refaire"));
        // An offered draft is only a proposal: the field stays empty until resume() puts the text
        // in it.
        QCOMPARE(view->textComment(), QString());
        view->draft()->resume();
        QCOMPARE(view->textComment(), QStringLiteral("Très bonne, à refaire"));
        QVERIFY(view->canSend());
    } else {
        view->setTextComment(QStringLiteral("Autre chose"));
    }
    _server.answer(QStringLiteral("addnode"), answer);
    view->doOnClickComment();
    QTRY_VERIFY(!view->isSending());
    QCOMPARE(_server.lastRequest(QStringLiteral("addnode")).formValue(QStringLiteral("content")),
             member == 7 ? QStringLiteral("Très bonne, à refaire") : QStringLiteral("Autre chose"));
    // The view is destroyed before the store is read, so that whatever it does to the draft on
    // closing is included in the result.
    view.reset();
    // Sent and stored: gone; refused: still there for the next opening; the other member's own
    // comment went out and left Camille's alone.
    QCOMPARE(DraftStore::shared().find(7, form) != nullptr, kept);
    // Member 8 never has a draft left: in the third row the comment was stored, and in the others
    // 8 did not sign in.
    QVERIFY(!DraftStore::shared().find(8, form));
}

void TestNodeView::commentStoredBeforeTheListCame_data()
{
    QTest::addColumn<QList<int>>("listed");
    QTest::addColumn<QList<double>>("shown");
    QTest::newRow("the list came without it") << QList<int>{63, 61} << QList<double>{70, 63, 61};
    QTest::newRow("the list holds it already") << QList<int>{70, 63, 61} << QList<double>{70, 63, 61};
}

// The list takes 400 ms and the comment's answer has no delay, so row 70 is on screen before the
// list arrives. The list must then be merged, not simply put in place of the rows or added to
// them: {63, 61} keeps 70 in front, and {70, 63, 61} must not show it twice.
void TestNodeView::commentStoredBeforeTheListCame()
{
    QFETCH(QList<int>, listed);
    QFETCH(QList<double>, shown);
    CannedResponse slowList = comments(listed);
    slowList.delayMs = 400;
    _server.answer(QStringLiteral("nodes"), slowList);
    _server.answer(QStringLiteral("addnode"), stored(70));
    NodeView view;
    view.open(record(postBody(50)));
    view.setTextComment(QStringLiteral("Vite"));
    view.doOnClickComment();
    // Before the list arrives, the stored comment stands alone.
    QTRY_COMPARE(ids(view.collection()), QList<double>{70});
    QTRY_VERIFY(view.isLoaded());
    QCOMPARE(ids(view.collection()), shown);
}

void TestNodeView::report()
{
    auto view = openedOn(record(postBody(50)), comments({63}));
    _server.answer(QStringLiteral("addnode"), LoopbackHttpServer::statusElement(0));
    view->doOnClickReporting();
    // The caption changes at once, before the service has answered.
    QCOMPARE(view->reporting(), QStringLiteral("Abus signalé"));
    view->doOnClickReporting();
    QCOMPARE(view->reporting(), QStringLiteral("Abus signalé"));
    // The second tap sends a second report, although the caption has nothing more to show.
    QVERIFY(_server.waitForRequests(2));
    // A report goes through the same request as a comment; what sets it apart is its context, 13
    // in place of 14, the title "NODE", and the post's own text as content.
    for (const RecordedRequest &sent : _server.requests(QStringLiteral("addnode"))) {
        QCOMPARE(sent.formValue(QStringLiteral("title")), QStringLiteral("NODE"));
        QCOMPARE(sent.formValue(QStringLiteral("content")), QStringLiteral("Texte 50"));
        QCOMPARE(sent.formValue(QStringLiteral("parent_id")), QStringLiteral("50"));
        QCOMPARE(sent.formValue(QStringLiteral("context_id")), QStringLiteral("13"));
    }
    // A report is no comment.
    QCOMPARE(view->collection()->count(), 1);
}

void TestNodeView::openedOnAComment_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<double>("shownId"); // the node the screen shows
    QTest::addColumn<double>("focusId"); // the comment brought into view, -1 for none
    QTest::addColumn<int>("focusRow"); // its row, -1 for none
    QTest::newRow("a post") << postBody(50) << 50.0 << -1.0 << -1;
    QTest::newRow("a liked comment with its post") << commentBody(61, 50, 1, true) << 50.0 << 61.0 << 1;
    QTest::newRow("its context by id alone") << commentBody(61, 50, 1, true, false) << 50.0 << 61.0 << 1;
    // Its post did not come with it: the comment is shown itself.
    QTest::newRow("a comment without its post") << commentBody(61, 50, 1, false) << 61.0 << -1.0 << -1;
    // A liked comment no longer in the list: the post all the same.
    QTest::newRow("a comment since deleted") << commentBody(62, 50, 1, true) << 50.0 << 62.0 << -1;
}

// Opening on a comment that carries its post shows the post and remembers the comment as the
// focus; without the post, the comment itself becomes the node shown. The comment query must
// follow the node shown, not the record given.
void TestNodeView::openedOnAComment()
{
    QFETCH(QByteArray, given);
    QFETCH(double, shownId);
    QFETCH(double, focusId);
    QFETCH(int, focusRow);
    _server.answer(QStringLiteral("nodes"), comments({63, 61, 57}, int(shownId)));
    NodeView view;
    // The spy is attached before open() so that no signal can be missed.
    QSignalSpy shown(&view, &NodeView::showComment);
    view.open(record(given));
    QCOMPARE(view.node()->id(), shownId);
    QCOMPARE(view.focusId(), focusId);
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.lastRequest(QStringLiteral("nodes")).formValue(QStringLiteral("parent_id")),
             QString::number(shownId));
    QTRY_VERIFY(view.isLoaded());
    if (shownId == 50.0) {
        QCOMPARE(view.title(), QStringLiteral("Recette 50"));
        // A post given directly has 0 likes here and the nested one has 4, which tells whether the
        // screen used the comment's parent.
        QCOMPARE(view.likeCount(), given.startsWith("<id>50") ? 0 : 4);
    }
    // The signal is sent once, with the row found in the loaded list: 61 in {63, 61, 57} is row 1.
    // Comment 62 is not in that list, so focusId() keeps 62 but no signal is sent.
    QCOMPARE(shown.count(), focusRow >= 0 ? 1 : 0);
    if (focusRow >= 0)
        QCOMPARE(shown.first().first().toInt(), focusRow);
}

void TestNodeView::avatar_data()
{
    QTest::addColumn<QByteArray>("metas");
    QTest::addColumn<QString>("picture"); // the file asked for, "" for the default picture
    QTest::newRow("no meta") << QByteArray() << QString();
    QTest::newRow("no avatar meta")
        << QByteArray("<usermetas><meta_name>DATE</meta_name><meta_file>d.jpg</meta_file></usermetas>") << QString();
    QTest::newRow("two avatars: the first")
        << QByteArray("<usermetas><meta_name>DATE</meta_name></usermetas>"
                      "<usermetas><meta_name>AVATAR</meta_name><meta_file>one.jpg</meta_file></usermetas>"
                      "<usermetas><meta_name>AVATAR</meta_name><meta_file>two.jpg</meta_file></usermetas>")
        << QStringLiteral("one.jpg");
}

// The post's author and the comment's author get the same metas, so the screen and the row are
// held to one rule: the first AVATAR entry wins, and other names are passed over.
void TestNodeView::avatar()
{
    QFETCH(QByteArray, metas);
    QFETCH(QString, picture);
    _server.answer(QStringLiteral("/img/dms/one.jpg"), jpeg(Qt::red));
    _server.answer(QStringLiteral("/img/dms/two.jpg"), jpeg(Qt::green));
    _server.answer(QStringLiteral("nodes"), comments({}));
    QByteArray body = postBody(50);
    // The metas belong inside the `user` element, so they are put in right after the name.
    body.replace("<nicename>Camille</nicename>", QByteArray("<nicename>Camille</nicename>" + metas));
    QByteArray comment = commentBody(61, 50);
    comment.replace("</nicename>", QByteArray("</nicename>" + metas));

    NodeView view;
    view.open(record(body));
    CommentRow row;
    row.setNode(record(comment));
    QTRY_VERIFY(view.isLoaded());
    // Picture loading ends separately from the list, so both have to be waited for.
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    QTest::qWait(50);
    if (picture.isEmpty()) {
        QCOMPARE(view.avatarSource(), QString());
        QCOMPARE(row.avatarSource(), QString());
        return;
    }
    const QString url = _server.baseUrl() + QStringLiteral("img/dms/") + picture;
    QCOMPARE(view.avatarSource(), PictureLoader::sourceFor(url, true));
    QCOMPARE(row.avatarSource(), PictureLoader::sourceFor(url, true));
    // The second avatar must not even be asked for, which the source alone would not show.
    QCOMPARE(_server.count(QStringLiteral("/img/dms/two.jpg")), 0);
}

void TestNodeView::commentLike_data()
{
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<int>("count");
    QTest::newRow("three likes") << LoopbackHttpServer::xml(
                                        "<r><status>0</status>"
                                        "<Likes><user_id>1</user_id><node_id>61</node_id></Likes>"
                                        "<Likes><user_id>2</user_id><node_id>61</node_id></Likes>"
                                        "<Likes><user_id>3</user_id><node_id>61</node_id></Likes></r>")
                                 << 3;
    QTest::newRow("one like") << LoopbackHttpServer::xml("<r><status>0</status>"
                                                         "<Likes><user_id>1</user_id><node_id>61</node_id></Likes></r>")
                              << 1;
    // An empty `Likes` element stands for no like at all; it must not be counted as one.
    QTest::newRow("none left") << LoopbackHttpServer::xml("<r><status>0</status><Likes/></r>") << 0;
    // A refusal says nothing about the likes: the count stays as it was.
    QTest::newRow("refused") << LoopbackHttpServer::statusElement(2) << 2;
    QTest::newRow("garbage") << LoopbackHttpServer::brokenXml() << 2;
}

// The likes in the answer replace the comment's whole list; they are not added to it. The comment
// starts with 2 likes, so three in the answer give 3, one gives 1, and none gives 0.
void TestNodeView::commentLike()
{
    QFETCH(CannedResponse, answer);
    QFETCH(int, count);
    // The post has 5 likes and each comment 2, so a change that landed on the wrong record would
    // show in the checks at the end.
    auto view = openedOn(record(postBody(50, 5)), comments({63, 61, 57}, 50, 2));
    _server.answer(QStringLiteral("like"), answer);
    const NodeListModel *model = view->collection();

    CommentRow row;
    row.setNodeValue(model->data(model->index(1), NodeListModel::NodeRole));
    // The row holds the model's own record, not a copy, which is why a like made through the row
    // is seen in the model below.
    QCOMPARE(row.node(), model->at(1));
    QCOMPARE(row.likeCount(), 2);
    QCOMPARE(row.likeDescription(), QStringLiteral("2 j'aime"));
    QSignalSpy changed(&row, &CommentRow::likeChanged);
    row.like();
    QVERIFY(_server.waitForRequests(1));
    QCOMPARE(_server.lastRequest(QStringLiteral("like")).formValue(QStringLiteral("node_id")), QStringLiteral("61"));
    // Every row that expects 2 is a failure that leaves the count as it was, so there is no signal
    // to wait for; the fixed pause gives a wrong change time to appear.
    if (count != 2)
        QTRY_COMPARE(changed.count(), 1);
    else
        QTest::qWait(100);
    QCOMPARE(row.likeCount(), count);
    QCOMPARE(model->at(1)->like().size(), count);
    // Only that comment: the others and the post keep theirs.
    QCOMPARE(model->at(0)->like().size(), 2);
    QCOMPARE(model->at(2)->like().size(), 2);
    QCOMPARE(view->likeCount(), 5);
}

// A list gives its rows other records as it scrolls. Everything shown must follow the new record,
// including answers still under way for the old one.
void TestNodeView::reusedRow()
{
    // The lambda is called on the spot, only to set a delay on the picture. The 200 ms leave time
    // to give the row another comment first.
    _server.answer(QStringLiteral("/img/dms/late.jpg"), [] {
        CannedResponse r = jpeg(Qt::blue);
        r.delayMs = 200;
        return r;
    }());
    CommentRow row;
    QByteArray withAvatar = commentBody(61, 50, 3);
    withAvatar.replace(
        "</nicename>",
        "</nicename><usermetas><meta_name>AVATAR</meta_name><meta_file>late.jpg</meta_file></usermetas>");
    row.setNode(record(withAvatar));
    QCOMPARE(row.likeCount(), 3);
    // Comment 61 is by member 1, since 61 % 4 is 1.
    QCOMPARE(row.nicename(), QStringLiteral("Membre 1"));
    // Given another comment before its avatar came: the late picture is not the new one's.
    row.setNode(record(commentBody(62, 50, 0)));
    QCOMPARE(row.content(), QStringLiteral("Commentaire 62"));
    QCOMPARE(row.likeCount(), 0);
    // The late picture must really have arrived before the source is checked; an earlier check
    // would pass without testing anything.
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    QTest::qWait(50);
    QCOMPARE(row.avatarSource(), QString());
    // No record at all: nothing shown, and a like sends nothing.
    row.setNode({});
    QCOMPARE(row.content(), QString());
    QCOMPARE(row.likeCount(), 0);
    // The avatar request is in the log by now and has to go, so that an empty log proves the like
    // sent nothing.
    _server.clearRequests();
    row.like();
    QTest::qWait(50);
    QCOMPARE(_server.requests().size(), 0);
}

// The moc file is included after this because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestNodeView)
#include "tst_nodeview.moc"
