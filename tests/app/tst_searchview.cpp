// The search and its rows without a window, against a loopback service: the member's own
// friendships asked for at opening, the chained recipe and people searches with the query sent
// exactly as typed, searches that overlap, answers that are refused or never come, queries over
// the service's limit, the tabs, opening a recipe, the recipe row's photo, and the person rows
// given the members a search found.
#include "ScreenTestKit.h"

#include "appdatas/AppDatas.h"
#include "appdatas/AppEvents.h"
#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "views/navigators/NodeListModel.h"
#include "views/navigators/SearchView.h"
#include "views/navigators/UserListModel.h"
#include "views/renderers/PictureLoader.h"
#include "views/renderers/SearchFriendRow.h"
#include "views/renderers/SearchReceiptRow.h"

#include <QtTest>

#include <memory>

namespace {

using ScreenTest::friends;
using ScreenTest::friendXml;
using ScreenTest::member;

// The signed-in member.
constexpr int ME = 7;

QByteArray recipeXml(int id, bool photo = false)
{
    const QByteArray n = QByteArray::number(id);
    QByteArray xml = "<Nodes><id>" + n + "</id><title>Recette " + n + "</title><content>Texte " + n +
        "</content><context_id>12</context_id>" + member(3);
    if (photo)
        xml += "<thumb>photo" + n + ".jpg</thumb>";
    return xml + "</Nodes>";
}

// Recipes `first`, `first` + 1, ... in that order.
CannedResponse recipes(int first, int count, int delayMs = 0)
{
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += recipeXml(first + i);
    CannedResponse response = ScreenTest::listAnswer(xml);
    response.delayMs = delayMs;
    return response;
}

CannedResponse users(int first, int count, int delayMs = 0)
{
    QByteArray xml;
    for (int i = 0; i < count; ++i)
        xml += member(first + i, "Users");
    CannedResponse response = ScreenTest::listAnswer(xml);
    response.delayMs = delayMs;
    return response;
}

QList<double> ids(const NodeListModel *model)
{
    return ScreenTest::ids(model->nodes());
}

QList<double> ids(const UserListModel *model)
{
    return ScreenTest::ids(model->users());
}

QList<double> range(int first, int count)
{
    QList<double> list;
    for (int i = 0; i < count; ++i)
        list << first + i;
    return list;
}

XUserVoPtr person(int id)
{
    return ScreenTest::fromXml<XUserVo>(member(id, "Users"));
}

CannedResponse jpeg()
{
    return ScreenTest::jpeg(Qt::green);
}

} // namespace

class TestSearchView : public ScreenTestKit
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void opening();
    void queryGoesAsTyped_data();
    void queryGoesAsTyped();
    void peopleFollowRecipes();
    void queryOverTheLimit_data();
    void queryOverTheLimit();
    void refusedAnswers_data();
    void refusedAnswers();
    void overlappingSearches_data();
    void overlappingSearches();
    void noCallback_data();
    void noCallback();
    void tabs();
    void openReceipt();
    void receiptRowPhoto();
    void excerpt_data();
    void excerpt();
    void personRowStates_data();
    void personRowStates();
    void personRowActions_data();
    void personRowActions();

private:
    // A search run to its end, the requests forgotten.
    void searched(SearchView &view, const QString &query, const CannedResponse &found, const CannedResponse &people);
};

void TestSearchView::initTestCase()
{
    startUp();
}

void TestSearchView::init()
{
    resetKernel();
    shakeHands({QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")});
    signIn(ME);
    AppDatas::cache.clear();
}

void TestSearchView::cleanup()
{
    settle();
    tearDownKernel();
}

void TestSearchView::searched(SearchView &view, const QString &query, const CannedResponse &found,
                              const CannedResponse &people)
{
    _server.enqueue(QStringLiteral("nodes"), found);
    _server.enqueue(QStringLiteral("getUsers"), people);
    view.search(query);
    if (!QTest::qWaitFor([&] { return !view.busy(); }, 5000))
        qWarning("the search never ended");
    _server.clearRequests();
}

void TestSearchView::opening()
{
    _server.answer(QStringLiteral("getfriend"), friends({friendXml(70, ME, 9, 1)}));
    SearchView view;
    QSignalSpy changed(&view, &SearchView::friendshipsChanged);
    view.open();
    view.open(); // once
    QTRY_COMPARE(changed.count(), 1);
    settle();
    QCOMPARE(_server.count(QStringLiteral("getfriend")), 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("getfriend")).formValue(QStringLiteral("user_id")),
             QStringLiteral("-1"));
    // Nothing else is asked for until the member searches.
    QCOMPARE(_server.requests().size(), 1);
    QCOMPARE(Orvane::dms()->user()->ownFriends().size(), 1);
    QCOMPARE(view.currentState(), SearchView::STATE_RECEIPTS);
    QCOMPARE(view.receiptsEmptyText(),
             QStringLiteral("Cherchez une recette par son titre ou une personne par son nom."));
}

void TestSearchView::queryGoesAsTyped_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("a word") << QStringLiteral("menthe");
    QTest::newRow("empty") << QString();
    QTest::newRow("percent sign") << QStringLiteral("%");
    QTest::newRow("underscore") << QStringLiteral("_");
    QTest::newRow("quote") << QStringLiteral("l'été");
    QTest::newRow("markup") << QStringLiteral("<b>fraise</b> & <i>");
    QTest::newRow("emoji") << QStringLiteral("🍓 fraise");
    QTest::newRow("spaces kept") << QStringLiteral("  menthe  ");
    QTest::newRow("at the limit") << QString(200, u'x');
}

// The query goes as the member typed it, to both searches; the recipe query sets nothing but
// the recipes context and the title.
void TestSearchView::queryGoesAsTyped()
{
    QFETCH(QString, query);
    SearchView view;
    searched(view, QStringLiteral("avant"), recipes(500, 3), users(600, 2));
    QCOMPARE(ids(view.collectionReceipt()), range(500, 3));

    _server.enqueue(QStringLiteral("nodes"), recipes(100, 4));
    _server.enqueue(QStringLiteral("getUsers"), users(20, 3));
    view.search(query);
    // Both lists are emptied at once, and stay empty while the search is under way.
    QCOMPARE(view.collectionReceipt()->count(), 0);
    QCOMPARE(view.collectionFriends()->count(), 0);
    QVERIFY(view.receiptsBusy());
    QVERIFY(view.friendsBusy());
    QTRY_VERIFY(!view.busy());

    QCOMPARE(ids(view.collectionReceipt()), range(100, 4));
    QCOMPARE(ids(view.collectionFriends()), range(20, 3));
    QCOMPARE(view.error(), QString());
    const RecordedRequest nodes = _server.lastRequest(QStringLiteral("nodes"));
    QCOMPARE(nodes.formValue(QStringLiteral("title")), query);
    QCOMPARE(nodes.formValue(QStringLiteral("context_id")), QStringLiteral("[12]"));
    for (const char *unset : {"row", "id", "user_id", "parent_id", "receiver_id"})
        QCOMPARE(nodes.formValue(QString::fromLatin1(unset)), QStringLiteral("-1"));
    QCOMPARE(nodes.formValue(QStringLiteral("scope")), QString());
    QCOMPARE(_server.count(QStringLiteral("getUsers")), 1);
    QCOMPARE(_server.lastRequest(QStringLiteral("getUsers")).formValue(QStringLiteral("text")), query);
}

// The people request leaves only once the recipes have come; each list is filled as its own
// answer comes, in the order given, and the tab shown stays.
void TestSearchView::peopleFollowRecipes()
{
    SearchView view;
    _server.enqueue(QStringLiteral("nodes"), recipes(1, 5, 200));
    _server.enqueue(QStringLiteral("getUsers"), users(40, 2, 200));
    view.search(QStringLiteral("fraise"));
    QTest::qWait(100);
    QCOMPARE(_server.count(QStringLiteral("getUsers")), 0);
    QTRY_VERIFY(!view.receiptsBusy());
    QCOMPARE(ids(view.collectionReceipt()), range(1, 5));
    QVERIFY(view.friendsBusy());
    QVERIFY(view.receiptsLoaded());
    QVERIFY(!view.friendsLoaded());
    // The people request is on its way; the server reads it in its own time.
    QTRY_COMPARE(_server.count(QStringLiteral("getUsers")), 1);
    QCOMPARE(view.collectionFriends()->count(), 0);
    QTRY_VERIFY(!view.friendsBusy());
    QCOMPARE(ids(view.collectionFriends()), range(40, 2));
    QCOMPARE(view.currentState(), SearchView::STATE_RECEIPTS);

    // Nothing found: the lists say so.
    searched(view, QStringLiteral("rien"), recipes(1, 0), users(1, 0));
    QCOMPARE(view.receiptsEmptyText(), QStringLiteral("Aucune recette trouvée."));
    QCOMPARE(view.friendsEmptyText(), QStringLiteral("Personne n'a été trouvé."));
}

void TestSearchView::queryOverTheLimit_data()
{
    QTest::addColumn<QString>("query");
    QTest::newRow("201 characters") << QString(201, u'a');
    QTest::newRow("10,000 characters") << QString(10000, u'%');
    QTest::newRow("emoji past the limit") << QString(101, u' ').replace(u' ', QStringLiteral("🍓"));
}

// The service refuses a query past its limit: nothing is sent, the member is told, and no
// earlier result stays under the new query.
void TestSearchView::queryOverTheLimit()
{
    QFETCH(QString, query);
    SearchView view;
    searched(view, QStringLiteral("avant"), recipes(500, 3), users(600, 2));
    QSignalSpy busy(&view, &SearchView::busyChanged);
    view.search(query);
    QVERIFY(!view.busy());
    QCOMPARE(view.error(), QStringLiteral("Recherche trop longue : 200 caractères au plus."));
    QCOMPARE(view.collectionReceipt()->count(), 0);
    QCOMPARE(view.collectionFriends()->count(), 0);
    // The lists say nothing of their own: the error says it all.
    QCOMPARE(view.receiptsEmptyText(), QString());
    QCOMPARE(view.friendsEmptyText(), QString());
    QVERIFY(busy.count() > 0);
    settle();
    QCOMPARE(_server.requests().size(), 0);

    // The next search clears the message.
    searched(view, QStringLiteral("menthe"), recipes(1, 2), users(1, 1));
    QCOMPARE(view.error(), QString());
    QCOMPARE(view.collectionReceipt()->count(), 2);
}

void TestSearchView::refusedAnswers_data()
{
    QTest::addColumn<CannedResponse>("recipeAnswer");
    QTest::addColumn<CannedResponse>("peopleAnswer");
    QTest::addColumn<bool>("recipesRefused");
    QTest::addColumn<int>("peopleFound");
    QTest::newRow("title refused (status 10)") << LoopbackHttpServer::statusElement(10) << users(30, 2) << true << 2;
    QTest::newRow("recipes unreadable") << LoopbackHttpServer::brokenXml() << users(30, 2) << true << 2;
    QTest::newRow("recipes empty body") << LoopbackHttpServer::emptyBody() << users(30, 1) << true << 1;
    QTest::newRow("people refused") << recipes(1, 3) << LoopbackHttpServer::statusElement(10) << false << 0;
    QTest::newRow("both refused") << LoopbackHttpServer::statusElement(10) << LoopbackHttpServer::statusElement(10)
                                  << true << 0;
}

// A refused recipe query leaves the recipes list empty, never the rows of an earlier query, and
// says so; the people search follows anyway. A refused people search leaves no one.
void TestSearchView::refusedAnswers()
{
    QFETCH(CannedResponse, recipeAnswer);
    QFETCH(CannedResponse, peopleAnswer);
    QFETCH(bool, recipesRefused);
    QFETCH(int, peopleFound);
    SearchView view;
    searched(view, QStringLiteral("avant"), recipes(500, 3), users(600, 2));
    QCOMPARE(view.collectionReceipt()->count(), 3);

    searched(view, QStringLiteral("refusée"), recipeAnswer, peopleAnswer);
    QCOMPARE(view.collectionReceipt()->count(), recipesRefused ? 0 : 3);
    QCOMPARE(view.error(),
             recipesRefused ? QStringLiteral("Le service a refusé cette recherche de recettes.") : QString());
    QCOMPARE(view.receiptsEmptyText().isEmpty(), recipesRefused);
    QCOMPARE(view.collectionFriends()->count(), peopleFound);
    QVERIFY(!view.busy());
    // On a refusal the service client still keeps the earlier query's rows: they must not show.
    if (recipesRefused)
        QCOMPARE(Orvane::dms()->node()->nodes().size(), 3);
}

void TestSearchView::overlappingSearches_data()
{
    QTest::addColumn<bool>("lateRecipes"); // else the first search's people come late
    QTest::newRow("first recipes come after the second search") << true;
    QTest::newRow("first people come after the second search") << false;
}

// A second search typed while the first runs: nothing of the first lands in the second's lists.
void TestSearchView::overlappingSearches()
{
    QFETCH(bool, lateRecipes);
    SearchView view;
    _server.enqueue(QStringLiteral("nodes"), recipes(100, 6, lateRecipes ? 300 : 0));
    // With its recipes late, the first search never gets as far as asking for people.
    if (!lateRecipes)
        _server.enqueue(QStringLiteral("getUsers"), users(100, 6, 300));
    view.search(QStringLiteral("première"));
    if (!lateRecipes)
        QTRY_COMPARE(_server.count(QStringLiteral("getUsers")), 1);
    _server.enqueue(QStringLiteral("nodes"), recipes(1, 2));
    _server.enqueue(QStringLiteral("getUsers"), users(1, 1));
    view.search(QStringLiteral("seconde"));
    QVERIFY(view.collectionReceipt()->isEmpty());
    QTRY_VERIFY(!view.busy());
    QCOMPARE(ids(view.collectionReceipt()), range(1, 2));
    QCOMPARE(ids(view.collectionFriends()), range(1, 1));
    // The late answers come and are dropped.
    QTest::qWait(450);
    QCOMPARE(ids(view.collectionReceipt()), range(1, 2));
    QCOMPARE(ids(view.collectionFriends()), range(1, 1));
    QVERIFY(!view.busy());
    // A stale recipe answer does not start a people search of its own.
    const QList<RecordedRequest> people = _server.requests(QStringLiteral("getUsers"));
    QStringList texts;
    for (const RecordedRequest &r : people)
        texts << r.formValue(QStringLiteral("text"));
    const QStringList expected = lateRecipes ? QStringList{QStringLiteral("seconde")}
                                             : QStringList{QStringLiteral("première"), QStringLiteral("seconde")};
    QCOMPARE(texts, expected);
}

void TestSearchView::noCallback_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("event");
    QTest::newRow("recipes: service down") << "nodes" << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT;
    QTest::newRow("recipes: signed out") << "nodes" << LoopbackHttpServer::statusElement(100) << XDms::ON_USER_LOGGOUT;
    QTest::newRow("people: service down") << "getUsers" << LoopbackHttpServer::dropConnection() << XDms::ON_FAULT;
    QTest::newRow("people: signed out") << "getUsers" << LoopbackHttpServer::statusElement(100)
                                        << XDms::ON_USER_LOGGOUT;
}

// Neither a transport failure nor a lost session calls the screen back: its indicators stop all
// the same, it says the search was interrupted, and the member can search again.
void TestSearchView::noCallback()
{
    QFETCH(QString, operation);
    QFETCH(CannedResponse, answer);
    QFETCH(QString, event);
    SearchView view;
    QStringList events;
    char owner = 0;
    Orvane::eventDispatcher()->addEventListener(
        event, XListener(&owner, "event", [&events](XEvent &e) { events << e.type(); }));
    if (operation == QLatin1String("getUsers"))
        _server.enqueue(QStringLiteral("nodes"), recipes(1, 2));
    _server.enqueue(operation, answer);
    view.search(QStringLiteral("menthe"));
    QTRY_COMPARE(events, QStringList{event});
    QTRY_VERIFY(!view.busy());
    QCOMPARE(view.error(), QStringLiteral("La recherche a été interrompue. Réessayez."));
    QCOMPARE(view.collectionReceipt()->count(), operation == QLatin1String("getUsers") ? 2 : 0);
    QCOMPARE(view.receiptsEmptyText().isEmpty(), operation == QLatin1String("nodes"));
    QVERIFY(view.friendsEmptyText().isEmpty());

    searched(view, QStringLiteral("encore"), recipes(10, 3), users(10, 2));
    QCOMPARE(view.error(), QString());
    QCOMPARE(ids(view.collectionReceipt()), range(10, 3));
    QCOMPARE(ids(view.collectionFriends()), range(10, 2));
}

// Tabs switch the list shown; they send nothing and keep both lists.
void TestSearchView::tabs()
{
    SearchView view;
    searched(view, QStringLiteral("menthe"), recipes(1, 3), users(1, 2));
    QSignalSpy changed(&view, &SearchView::currentStateChanged);
    view.showFriends();
    QCOMPARE(view.currentState(), SearchView::STATE_FRIENDS);
    view.showFriends();
    QCOMPARE(changed.count(), 1);
    view.showReceipts();
    QCOMPARE(view.currentState(), SearchView::STATE_RECEIPTS);
    QCOMPARE(changed.count(), 2);
    settle();
    QCOMPARE(_server.requests().size(), 0);
    QCOMPARE(view.collectionReceipt()->count(), 3);
    QCOMPARE(view.collectionFriends()->count(), 2);

    // A search from the people tab leaves the member there.
    view.showFriends();
    searched(view, QStringLiteral("fraise"), recipes(5, 1), users(5, 4));
    QCOMPARE(view.currentState(), SearchView::STATE_FRIENDS);
}

// Choosing a recipe opens the node screen on that very record, every time it is chosen.
void TestSearchView::openReceipt()
{
    QList<XNodeVoPtr> opened;
    char owner = 0;
    Orvane::eventDispatcher()->addEventListener(
        AppEvents::EVENT_SHOW_NODE,
        XListener(&owner, "node", [&opened](XEvent &e) { opened << e.data().value<XNodeVoPtr>(); }));
    SearchView view;
    searched(view, QStringLiteral("menthe"), recipes(1, 3), users(1, 0));
    view.openReceipt(1);
    QCOMPARE(view.selectedReceipt(), 1);
    view.openReceipt(1);
    view.openReceipt(3); // no such row
    view.openReceipt(-1);
    QCOMPARE(opened.size(), 2);
    QCOMPARE(opened.at(0), view.collectionReceipt()->at(1));
    QCOMPARE(opened.at(0)->id(), 2.0);
    QCOMPARE(view.selectedReceipt(), 1);
    // A new search has no selection.
    searched(view, QStringLiteral("fraise"), recipes(1, 3), users(1, 0));
    QCOMPARE(view.selectedReceipt(), -1);
}

// The photo is emptied with each record; a recipe without one shows none; a reused row never
// shows the previous record's photo, even when it arrives late.
void TestSearchView::receiptRowPhoto()
{
    CannedResponse slow = jpeg();
    slow.delayMs = 250;
    _server.answer(QStringLiteral("/img/dms/photo4.jpg"), jpeg());
    _server.answer(QStringLiteral("/img/dms/photo5.jpg"), slow);
    const auto node = [](int id, bool photo) { return XNodeVoPtr::create(XHttp::readAnswer(recipeXml(id, photo))); };

    SearchReceiptRow row;
    row.setNode(node(4, true));
    QVERIFY(row.hasPhoto());
    QTRY_COMPARE(row.photoSource(), PictureLoader::sourceFor(_server.baseUrl() + QStringLiteral("img/dms/photo4.jpg")));
    QCOMPARE(row.title(), QStringLiteral("Recette 4"));
    QCOMPARE(row.excerpt(), QStringLiteral("Texte 4"));
    QCOMPARE(row.author(), QStringLiteral("Membre 3"));
    QCOMPARE(row.accessibleName(), QStringLiteral("Recette 4"));
    QCOMPARE(row.accessibleDescription(), QStringLiteral("par Membre 3"));

    row.setNode(node(6, false));
    QVERIFY(!row.hasPhoto());
    QCOMPARE(row.photoSource(), QString());

    row.setNode(node(5, true));
    row.setNode(node(7, false));
    QTRY_COMPARE(PictureLoader::instance()->pendingCount(), 0);
    QTest::qWait(50);
    QCOMPARE(row.photoSource(), QString());

    row.setNode({});
    QCOMPARE(row.title(), QString());
    QCOMPARE(row.author(), QString());
    QCOMPARE(row.accessibleName(), QStringLiteral("Recette sans titre"));
}

void TestSearchView::excerpt_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short") << QStringLiteral("Menthe et réglisse") << QStringLiteral("Menthe et réglisse");
    QTest::newRow("line breaks") << QStringLiteral("Ligne 1\n\nLigne 2\t fin") << QStringLiteral("Ligne 1 Ligne 2 fin");
    QTest::newRow("cut") << QString(500, u'a') << QString(160, u'a') + QChar(0x2026);
    QTest::newRow("emoji not split") << QString(159, u'a') + QStringLiteral("🍓🍓") << QString(159, u'a') + QChar(0x2026);
    QTest::newRow("markup stays text") << QStringLiteral("<b>gras</b>") << QStringLiteral("<b>gras</b>");
    QTest::newRow("empty") << QString() << QString();
}

void TestSearchView::excerpt()
{
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(SearchReceiptRow::excerptOf(content), expected);
}

void TestSearchView::personRowStates_data()
{
    QTest::addColumn<QByteArray>("friendship");
    QTest::addColumn<QString>("state");
    QTest::addColumn<double>("friendId");
    QTest::newRow("accepted") << friendXml(70, 9, ME, 1) << SearchFriendRow::STATE_FRIEND << -1.0;
    QTest::newRow("the member asked") << friendXml(71, ME, 9, 0) << SearchFriendRow::STATE_WAITING << -1.0;
    QTest::newRow("the person asked") << friendXml(72, 9, ME, 0) << SearchFriendRow::STATE_ACCEPTING << 72.0;
    QTest::newRow("someone else") << friendXml(73, ME, 10, 1) << SearchFriendRow::STATE_NOTFRIEND << -1.0;
}

// A member record found by the search shows its friendship as the member's own list has it.
void TestSearchView::personRowStates()
{
    QFETCH(QByteArray, friendship);
    QFETCH(QString, state);
    QFETCH(double, friendId);
    setOwnFriends(friends({friendship}));
    SearchFriendRow row;
    row.setRecord(QVariant::fromValue(person(9)));
    QCOMPARE(row.currentState(), state);
    QCOMPARE(row.friendId(), friendId);
    QCOMPARE(row.name(), QStringLiteral("Membre 9"));
}

void TestSearchView::personRowActions_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<CannedResponse>("answer");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    QTest::newRow("ask, accepted") << false << friends({friendXml(80, ME, 9, 0)}) << SearchFriendRow::STATE_WAITING
                                   << QString();
    QTest::newRow("ask, refused") << false << LoopbackHttpServer::statusElement(12) << SearchFriendRow::STATE_NOTFRIEND
                                  << QStringLiteral("La demande d'ami n'a pas pu être envoyée.");
    QTest::newRow("accept, accepted") << true << friends({friendXml(81, 9, ME, 1)}) << SearchFriendRow::STATE_FRIEND
                                      << QString();
    QTest::newRow("accept, refused") << true << LoopbackHttpServer::statusElement(11)
                                     << SearchFriendRow::STATE_ACCEPTING
                                     << QStringLiteral("La demande d'ami n'a pas pu être acceptée.");
}

// From a search's person row: asking goes to the member's id, accepting to the friendship's; an
// accepted answer moves the row on, a refused one keeps its state and says so.
void TestSearchView::personRowActions()
{
    QFETCH(bool, accept);
    QFETCH(CannedResponse, answer);
    QFETCH(QString, state);
    QFETCH(QString, error);
    const CannedResponse before = friends(accept ? QList<QByteArray>{friendXml(81, 9, ME, 0)} : QList<QByteArray>{});
    setOwnFriends(before);
    SearchView view;
    searched(view, QStringLiteral("membre"), recipes(1, 0), users(9, 1));
    SearchFriendRow row;
    row.setRecord(QVariant::fromValue(view.collectionFriends()->at(0)));
    QCOMPARE(row.currentState(), accept ? SearchFriendRow::STATE_ACCEPTING : SearchFriendRow::STATE_NOTFRIEND);

    const QString operation = accept ? QStringLiteral("validefriend") : QStringLiteral("setfriend");
    _server.answer(operation, answer);
    _server.answer(QStringLiteral("getfriend"), before);
    row.act();
    QTRY_VERIFY(!row.isBusy());
    QCOMPARE(_server.count(operation), 1);
    const RecordedRequest sent = _server.lastRequest(operation);
    if (accept)
        QCOMPARE(sent.formValue(QStringLiteral("id")), QStringLiteral("81"));
    else
        QCOMPARE(sent.formValue(QStringLiteral("user2_id")), QStringLiteral("9"));
    QCOMPARE(row.currentState(), state);
    QCOMPARE(row.error(), error);
    settle();
    QCOMPARE(row.currentState(), state);
}

QTEST_MAIN(TestSearchView)
#include "tst_searchview.moc"
