// A whole day of a new member in the real window, offscreen, against the real service with its
// demo community: Zoé registers on the connection screen and signs in, publishes a recipe,
// comments on another member's post opened from the feed, finds Lucas in the search and asks for
// his friendship; Lucas (another device: plain HTTP) accepts; she writes to him, he sees it
// unread and answers, she answers back from the timeline, saves her address on her profile and
// logs out. Every step of hers goes through the window; Lucas's go through the service.
//
// Afterwards the service's database, read beside the running service, holds exactly what she
// did and nothing more.
//
// With KELVARO_SCREENSHOTS set to a folder, the timeline of her answer is saved there as day.png.
#include "UiSession.h"

#include "Root.h"
#include "orvane/commun/http/XHttp.h"
#include "appdatas/AppDatas.h"
#include "orvane/Orvane.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/ConnectionView.h"
#include "views/navigators/ActualityView.h"
#include "views/navigators/AddRecetteView.h"
#include "views/navigators/MessagesView.h"
#include "views/navigators/Navigators.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/NodeView.h"
#include "views/navigators/ProfilView.h"
#include "views/navigators/SearchView.h"
#include "views/navigators/TimelineListModel.h"
#include "views/navigators/UserListModel.h"
#include "views/renderers/ActualityRow.h"
#include "views/renderers/MessageFriendRow.h"
#include "views/renderers/MessageRow.h"
#include "views/renderers/SearchFriendRow.h"

#include <QAccessible>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(KelvaroPlugin)

namespace {

const QString EMAIL = QStringLiteral("zoe@kelvaro.fr");
const QString PASSWORD = QStringLiteral("vape-du-jour-42");
const QString NAME = QStringLiteral("Zoé V.");
const QString RECIPE_TITLE = QStringLiteral("Pomme verte du matin");
const QString RECIPE_TEXT = QStringLiteral("Base 50/50, 3 mg, pomme verte 8 %, anis 1 %.");
const QString COMMENT = QStringLiteral("Je la teste ce soir, merci !");
const QString MESSAGE_TITLE = QStringLiteral("Bonjour Lucas");
const QString MESSAGE = QStringLiteral("Ta menthe glaciale est top, quel dosage de frais ?");
const QString LUCAS_ANSWER = QStringLiteral("Merci ! 1,5 % de frais, pas plus.");
const QString ANSWER_BACK = QStringLiteral("Parfait, je note. À bientôt !");
const QString ADDRESS = QStringLiteral("3 place Bellecour, Lyon");

} // namespace

class TestDayUi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _ui.setUp(); }
    void init() { _ui.installFakes(); }
    void cleanup() { _ui.tearDown(); }
    void aWholeDay();

private:
    void registerAndSignIn();
    void publishRecipe();
    void commentOnAPost();
    void askLucas();
    void lucasAccepts();
    void writeToLucas();
    void lucasAnswers();
    void answerBack();
    void saveAddress();
    void logOut();
    void databaseHoldsTheDay();

    // Pushes the navigator's frame button `button` and returns the screen it opened, of type T.
    template <class T> T *open(const QString &button);
    // A shown field of the current screen: tapped, focused and typed into. The form skins hold
    // their editor as a child named "editor".
    void typeInto(const QString &field, const QString &text);
    // Lucas's unread count and newest entry, as his device reads them (nothing marked seen).
    QVariant lucasTimeline();

    UiSession _ui;
    Navigators *_nav = nullptr;
    QString _lucasSession;
    double _me = -1;
    double _lucas = -1;
    double _commented = -1;
    int _lucasUnread = 0;
};

template <class T> T *TestDayUi::open(const QString &button)
{
    _ui.tapIn(_nav, button);
    T *screen = nullptr;
    if (!QTest::qWaitFor([&] { return (screen = qobject_cast<T *>(_ui.currentScreen())) != nullptr; }, 5000))
        qWarning("%s opened no screen of the expected kind", qPrintable(button));
    return screen;
}

void TestDayUi::typeInto(const QString &field, const QString &text)
{
    QQuickItem *target = _ui.find(field);
    QVERIFY2(target, qPrintable(field));
    QQuickItem *editor = UiSession::findIn(target, QStringLiteral("editor"));
    _ui.tap(target);
    QTRY_VERIFY2((editor ? editor : target)->hasActiveFocus(), qPrintable(field));
    _ui.typeKeys(text);
    QTRY_COMPARE((editor ? editor : target)->property("text").toString(), text);
}

QVariant TestDayUi::lucasTimeline()
{
    return _ui.post(QStringLiteral("gettimelines"),
                    {{QStringLiteral("row"), QStringLiteral("30")},
                     {QStringLiteral("id"), QStringLiteral("-1")},
                     {QStringLiteral("look"), QStringLiteral("false")}},
                    _lucasSession);
}

void TestDayUi::aWholeDay()
{
    _lucasSession = _ui.sessionOf(QStringLiteral("lucas@kelvaro.fr"));
    QVERIFY2(!_lucasSession.isEmpty(), "Lucas cannot sign in");

    // Each step stops the day at its first failure: the next one would only add noise.
    for (void (TestDayUi::*step)() :
         {&TestDayUi::registerAndSignIn, &TestDayUi::publishRecipe, &TestDayUi::commentOnAPost, &TestDayUi::askLucas,
          &TestDayUi::lucasAccepts, &TestDayUi::writeToLucas, &TestDayUi::lucasAnswers, &TestDayUi::answerBack,
          &TestDayUi::saveAddress, &TestDayUi::logOut, &TestDayUi::databaseHoldsTheDay}) {
        (this->*step)();
        if (QTest::currentTestFailed())
            return;
    }
}

// The register form, then the sign-in form it leads to, filled in with what was registered.
void TestDayUi::registerAndSignIn()
{
    _ui.openOnConnection();
    if (QTest::currentTestFailed())
        return;
    auto *connection = qobject_cast<ConnectionView *>(_ui.currentView());
    QVERIFY(connection);
    _ui.tap(QStringLiteral("btnRegister"));
    QTRY_COMPARE(connection->currentState(), ConnectionView::STATE_REGISTER);
    _ui.type(QStringLiteral("usernameR"), NAME);
    _ui.type(QStringLiteral("passwordR"), PASSWORD);
    _ui.type(QStringLiteral("emailR"), EMAIL);
    QCOMPARE(connection->emailR(), EMAIL);
    _ui.tap(QStringLiteral("btnSubmitRegister"));
    QTRY_COMPARE_WITH_TIMEOUT(connection->currentState(), ConnectionView::STATE_LOGIN, 10000);
    QCOMPARE(connection->username(), EMAIL);
    QCOMPARE(connection->password(), PASSWORD);
    QVERIFY(_ui.find(QStringLiteral("loginPanel"))->isVisible());

    _ui.tap(QStringLiteral("btnSubmitLogin"));
    QTRY_COMPARE_WITH_TIMEOUT(_ui.currentName(), QStringLiteral("navigators"), 10000);
    _nav = _ui.navigators();
    QVERIFY(_nav && _nav->stack());
    QTRY_VERIFY(qobject_cast<ActualityView *>(_ui.currentScreen()));
    QCOMPARE(AppDatas::options.username, EMAIL);
    _me = Orvane::dms()->user()->id();
    QVERIFY(_me > 0);
    QCOMPARE(Orvane::dms()->user()->nicename(), NAME);
}

void TestDayUi::publishRecipe()
{
    auto *form = open<AddRecetteView>(QStringLiteral("btnNewRecipe"));
    QVERIFY(form);
    QVERIFY(form->isRecipe());
    typeInto(QStringLiteral("inputTitle"), RECIPE_TITLE);
    typeInto(QStringLiteral("inputContent"), RECIPE_TEXT);
    QCOMPARE(form->title(), RECIPE_TITLE);
    QCOMPARE(form->content(), RECIPE_TEXT);
    _ui.tap(QStringLiteral("btnPublish"));
    // Published: a new feed on top, her recipe first.
    QTRY_VERIFY2_WITH_TIMEOUT(qobject_cast<ActualityView *>(_ui.currentScreen()), qPrintable(form->error()), 10000);
    auto *feed = qobject_cast<ActualityView *>(_ui.currentScreen());
    QTRY_VERIFY_WITH_TIMEOUT(feed->isLoaded() && feed->collection()->count() > 1, 10000);
    QCOMPARE(feed->collection()->at(0)->title(), RECIPE_TITLE);
    QVERIFY(feed->collection()->at(0)->user() && feed->collection()->at(0)->user()->id() == _me);
}

// The first post of another member in the feed, opened by a tap on its text.
void TestDayUi::commentOnAPost()
{
    auto *feed = qobject_cast<ActualityView *>(_ui.currentScreen());
    QVERIFY(feed);
    int theirs = -1;
    for (int i = 0; i < feed->collection()->count() && theirs < 0; ++i) {
        const XNodeVoPtr node = feed->collection()->at(i);
        if (node->user() && node->user()->id() != _me)
            theirs = i;
    }
    QVERIFY(theirs >= 0);
    QQuickItem *list = UiSession::findIn(feed, QStringLiteral("list"));
    ActualityRow *row = UiSession::scrollToRow<ActualityRow>(list, theirs);
    QVERIFY(row);
    const XNodeVoPtr post = row->node();
    QVERIFY(post && post->user()->id() != _me);
    _commented = post->id();
    _ui.tap(UiSession::waitShown(row, QStringLiteral("contentBlock")));
    QTRY_VERIFY(qobject_cast<NodeView *>(_ui.currentScreen()));
    auto *node = qobject_cast<NodeView *>(_ui.currentScreen());
    QCOMPARE(node->node(), post);
    QTRY_VERIFY_WITH_TIMEOUT(node->isLoaded(), 10000);
    const int before = node->collection()->count();

    QQuickItem *field = UiSession::waitShown(node, QStringLiteral("textComment"));
    QVERIFY(field);
    _ui.type(field, COMMENT);
    QCOMPARE(node->textComment(), COMMENT);
    _ui.tap(UiSession::waitShown(node, QStringLiteral("btnSend")));
    QTRY_COMPARE_WITH_TIMEOUT(node->collection()->count(), before + 1, 10000);
    QCOMPARE(node->collection()->at(0)->content(), COMMENT);
    QVERIFY(node->error().isEmpty());
}

// The search's people tab finds Lucas; the row's button asks for his friendship.
void TestDayUi::askLucas()
{
    auto *search = open<SearchView>(QStringLiteral("btnSearch"));
    QVERIFY(search);
    _ui.type(QStringLiteral("textInput"), QStringLiteral("lucas"));
    _ui.tap(QStringLiteral("buttonSearch"));
    QTRY_VERIFY_WITH_TIMEOUT(search->friendsLoaded() && !search->busy(), 10000);
    QVERIFY(search->error().isEmpty());
    _ui.tap(QStringLiteral("buttonPeople"));
    QTRY_COMPARE(search->currentState(), SearchView::STATE_FRIENDS);
    QQuickItem *people = _ui.find(QStringLiteral("listPeople"));
    SearchFriendRow *lucas = nullptr;
    QTRY_VERIFY((lucas = UiSession::rowWhere<SearchFriendRow>(
                     people, [](SearchFriendRow *r) { return r->name() == QStringLiteral("Lucas B."); })));
    QCOMPARE(lucas->currentState(), SearchFriendRow::STATE_NOTFRIEND);
    _lucas = lucas->memberId();
    QQuickItem *ask = UiSession::waitShown(lucas, QStringLiteral("btnFriendship"));
    QCOMPARE(UiSession::accessibleName(ask), QStringLiteral("Ajouter en ami"));
    _ui.tap(ask);
    QTRY_COMPARE_WITH_TIMEOUT(lucas->currentState(), SearchFriendRow::STATE_WAITING, 10000);
    QVERIFY(lucas->error().isEmpty());
}

// Lucas finds her request among his friendships and accepts it.
void TestDayUi::lucasAccepts()
{
    const QVariant his = _ui.post(QStringLiteral("getfriend"), {{QStringLiteral("user_id"), QStringLiteral("-1")}},
                                  _lucasSession);
    QString request;
    for (const QVariant &f : UiSession::listOf(his, QStringLiteral("Friends"))) {
        if (UiSession::text(f, QStringLiteral("user1_id")).toDouble() == _me)
            request = UiSession::text(f, QStringLiteral("id"));
    }
    QVERIFY2(!request.isEmpty(), "Lucas has no request from her");
    const QVariant accepted = _ui.post(QStringLiteral("validefriend"), {{QStringLiteral("id"), request}},
                                       _lucasSession);
    QCOMPARE(UiSession::text(accepted, QStringLiteral("status")), QStringLiteral("0"));
}

// The messages screen, a new message to Lucas through the form's drop-down.
void TestDayUi::writeToLucas()
{
    _lucasUnread = UiSession::text(lucasTimeline(), QStringLiteral("newTimeline")).toInt();
    auto *messages = open<MessagesView>(QStringLiteral("btnMessages"));
    QVERIFY(messages);
    // Her friends as the service now has them: Lucas, accepted.
    QTRY_COMPARE_WITH_TIMEOUT(messages->friendCount(), 1, 10000);
    _ui.tap(QStringLiteral("btnNewMessage"));
    QTRY_COMPARE(messages->currentState(), MessagesView::STATE_ADD);
    _ui.tap(QStringLiteral("downList"));
    MessageFriendRow *lucas = nullptr;
    QTRY_VERIFY([&] {
        QList<QQuickItem *> items{_ui.window()->contentItem()};
        while (!items.isEmpty() && !lucas) {
            QQuickItem *item = items.takeLast();
            auto *row = qobject_cast<MessageFriendRow *>(item);
            if (row && row->isVisible() && row->label() == QStringLiteral("Lucas B."))
                lucas = row;
            items += item->childItems();
        }
        return lucas != nullptr;
    }());
    _ui.tap(lucas);
    QTRY_COMPARE(messages->recipientName(), QStringLiteral("Lucas B."));
    typeInto(QStringLiteral("inputTitle"), MESSAGE_TITLE);
    typeInto(QStringLiteral("areaContent"), MESSAGE);
    QCOMPARE(messages->content(), MESSAGE);
    _ui.tap(QStringLiteral("saveButton"));
    QTRY_COMPARE_WITH_TIMEOUT(messages->currentState(), MessagesView::STATE_LIST, 10000);
    QVERIFY(messages->error().isEmpty());
}

// On Lucas's device: one more unread entry, her message; he answers it.
void TestDayUi::lucasAnswers()
{
    const QVariant his = lucasTimeline();
    QCOMPARE(UiSession::text(his, QStringLiteral("newTimeline")).toInt(), _lucasUnread + 1);
    const QVariant newest = UiSession::listOf(his, QStringLiteral("Timelines")).value(0);
    QCOMPARE(UiSession::text(newest, QStringLiteral("action")), QStringLiteral("_MESSAGES"));
    const QVariant message = newest.toMap().value(QStringLiteral("node"));
    QCOMPARE(UiSession::text(message, QStringLiteral("content")), MESSAGE);
    QCOMPARE(UiSession::text(message.toMap().value(QStringLiteral("user")), QStringLiteral("nicename")), NAME);

    // The context ids are the ones the handshake announced to her device as well.
    const XContextVoPtr messages = Orvane::dms()->contextByAlias(XDms::CONTEXT_MESSAGES);
    QVERIFY(messages);
    const QVariant reply = _ui.post(QStringLiteral("addnode"),
                                    {{QStringLiteral("context_id"), QString::number(qint64(messages->id()))},
                                     {QStringLiteral("receiver_id"), QString::number(qint64(_me))},
                                     {QStringLiteral("title"), QStringLiteral("Re: ") + MESSAGE_TITLE},
                                     {QStringLiteral("content"), LUCAS_ANSWER}},
                                    _lucasSession);
    QCOMPARE(UiSession::text(reply, QStringLiteral("status")), QStringLiteral("0"));
}

// Back to the feed, the badge says something new came; the timeline shows Lucas's answer, and
// its answer button opens the form addressed to him.
void TestDayUi::answerBack()
{
    _ui.tapIn(_nav, QStringLiteral("btnBack"));
    QTRY_VERIFY(!qobject_cast<MessagesView *>(_ui.currentScreen()));
    QQuickItem *badge = UiSession::findIn(UiSession::findIn(_nav, QStringLiteral("btnMessages")),
                                          QStringLiteral("badge"));
    QVERIFY(badge);
    QTRY_VERIFY_WITH_TIMEOUT(AppDatas::notifications() > 0 && badge->isVisible(), 10000);

    auto *messages = open<MessagesView>(QStringLiteral("btnMessages"));
    QVERIFY(messages);
    QTRY_VERIFY(!badge->isVisible());
    QQuickItem *list = _ui.find(QStringLiteral("list"));
    MessageRow *fromLucas = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        (fromLucas = UiSession::rowWhere<MessageRow>(
             list,
             [](MessageRow *r) { return r->timeline() && r->headline() == QStringLiteral("Lucas B. vous a écrit"); })),
        10000);
    QCOMPARE(fromLucas->body(), LUCAS_ANSWER);
    QVERIFY(fromLucas->answer());
    QQuickItem *answer = UiSession::waitShown(fromLucas, QStringLiteral("buttonAnswer"));
    QCOMPARE(UiSession::accessibleName(answer), QStringLiteral("Répondre"));
    _ui.tap(answer);
    QTRY_COMPARE(messages->currentState(), MessagesView::STATE_ADD);
    QCOMPARE(messages->recipientName(), QStringLiteral("Lucas B."));
    typeInto(QStringLiteral("areaContent"), ANSWER_BACK);
    _ui.tap(QStringLiteral("saveButton"));
    QTRY_COMPARE_WITH_TIMEOUT(messages->currentState(), MessagesView::STATE_LIST, 10000);
    QVERIFY(messages->error().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        UiSession::rowWhere<MessageRow>(
            list, [](MessageRow *r) { return r->timeline() && r->index() == 0 && r->body() == ANSWER_BACK; }),
        10000);
    _ui.keep(QStringLiteral("day.png"));
}

// The profile's address line: its edit button, the text typed, its save button.
void TestDayUi::saveAddress()
{
    auto *profile = open<ProfilView>(QStringLiteral("btnProfile"));
    QVERIFY(profile);
    QTRY_VERIFY_WITH_TIMEOUT(!profile->busy(), 10000);
    QCOMPARE(profile->labelNicename(), NAME);
    _ui.tap(QStringLiteral("btnAdresse"));
    QQuickItem *input = _ui.find(QStringLiteral("inputAdresse"));
    QTRY_VERIFY(input->isVisible() && input->hasActiveFocus());
    _ui.typeKeys(ADDRESS);
    QCOMPARE(profile->inputAdresse(), ADDRESS);
    _ui.tap(QStringLiteral("btnAdresseSave"));
    QTRY_VERIFY(_ui.find(QStringLiteral("labelAdresse"))->isVisible());
    QCOMPARE(profile->labelAdresse(), ADDRESS);
}

void TestDayUi::logOut()
{
    _ui.tap(QStringLiteral("btnLogout"));
    QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ConnectionView *>(_ui.currentView()), 10000);
    _nav = nullptr;
    QCOMPARE(_ui.root()->depth(), 1);
}

// Her rows in the service's database, read beside the running service (read-only: the
// service owns the file and its WAL journal).
void TestDayUi::databaseHoldsTheDay()
{
    // Her last saves are fire-and-forget and the sign-out waits for them: once nothing is on its
    // way any more, the service has answered, hence committed, everything she did.
    QTRY_COMPARE_WITH_TIMEOUT(XHttp::inFlight(), 0, 20000);
    const QString connection = QStringLiteral("day-") + QUuid::createUuid().toString(QUuid::Id128);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(_ui.service().dataPath() + QStringLiteral("/kelvaro.sqlite"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        const auto rows = [&](const QString &sql, const QVariantList &values) {
            QSqlQuery q(db);
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            if (!q.exec())
                qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
            QList<QStringList> out;
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                out << row;
            }
            return out;
        };
        const qint64 me = qint64(_me);
        const qint64 lucas = qint64(_lucas);

        const QList<QStringList> member = rows(
            QStringLiteral("SELECT id, email, nicename FROM members WHERE email = ?"), {EMAIL});
        QCOMPARE(member.size(), 1);
        QCOMPARE(member[0][0], QString::number(me));
        QCOMPARE(member[0][2], NAME);

        // Her nodes by context: one recipe, one comment, two messages, nothing else.
        const QList<QStringList> byContext = rows(
            QStringLiteral("SELECT c.alias, count(*) FROM nodes n JOIN contexts c ON c.id = n.context_id"
                           " WHERE n.user_id = ? GROUP BY c.alias ORDER BY c.alias"),
            {me});
        QCOMPARE(byContext,
                 (QList<QStringList>{{QStringLiteral("RECEIPTS"), QStringLiteral("1")},
                                     {QStringLiteral("_COMMENTS"), QStringLiteral("1")},
                                     {QStringLiteral("_MESSAGES"), QStringLiteral("2")}}));

        const auto mine = [&](const QString &alias) {
            return rows(QStringLiteral("SELECT n.title, n.content, n.parent_id, n.receiver_id, n.scope FROM nodes n"
                                       " JOIN contexts c ON c.id = n.context_id WHERE n.user_id = ? AND c.alias = ?"
                                       " ORDER BY n.id"),
                        {me, alias});
        };
        const QList<QStringList> recipe = mine(QStringLiteral("RECEIPTS"));
        QCOMPARE(recipe[0][0], RECIPE_TITLE);
        QCOMPARE(recipe[0][1], RECIPE_TEXT);
        QCOMPARE(recipe[0][4], QStringLiteral("1")); // public, the form's default
        const QList<QStringList> comment = mine(QStringLiteral("_COMMENTS"));
        QCOMPARE(comment[0][1], COMMENT);
        QCOMPARE(comment[0][2], QString::number(qint64(_commented)));
        const QList<QStringList> sent = mine(QStringLiteral("_MESSAGES"));
        QCOMPARE(sent[0][0], MESSAGE_TITLE);
        QCOMPARE(sent[0][1], MESSAGE);
        QCOMPARE(sent[0][3], QString::number(lucas));
        QCOMPARE(sent[1][1], ANSWER_BACK);
        QCOMPARE(sent[1][3], QString::number(lucas));

        // One friendship, asked by her, accepted by Lucas.
        const QList<QStringList> friendships = rows(
            QStringLiteral("SELECT user1_id, user2_id, status FROM friendships WHERE user1_id = ? OR user2_id = ?"),
            {me, me});
        QCOMPARE(friendships, (QList<QStringList>{{QString::number(me), QString::number(lucas), QStringLiteral("1")}}));

        // Her one meta: the address.
        QCOMPARE(rows(QStringLiteral("SELECT name, value FROM member_metas WHERE member_id = ?"), {me}),
                 (QList<QStringList>{{ProfilView::META_ADRESSE, ADDRESS}}));
        QCOMPARE(rows(QStringLiteral("SELECT count(*) FROM likes WHERE member_id = ?"), {me}),
                 (QList<QStringList>{{QStringLiteral("0")}}));
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QTEST_MAIN(TestDayUi)
#include "tst_dayui.moc"
