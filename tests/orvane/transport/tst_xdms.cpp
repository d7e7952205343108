/*
 * Runs the service client against a loopback HTTP server and checks what a caller can see:
 * completions, bus events, kept state and the requests sent. A `_data` function fills a table and
 * its partner runs once per row, with `init` and `cleanup` around each run. A run first gives the
 * server its answers, then points the client at it through the handshake or `setHost`, starts an
 * operation and spins the event loop until an outcome shows. Where something must not happen, the
 * test goes on waiting before it looks, because a late or second outcome would otherwise be
 * missed.
 */
#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XDmsNode.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XInitVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/params/XNodeGetParams.h"

#include "LoopbackHttpServer.h"
#include "TransportTestSupport.h"

#include <cmath>

namespace {

// Puts the options ahead of the contexts under an outer status of 0. Either piece may be empty,
// which is how rows build an answer without `Options` or without `Contexts`.
QByteArray initAnswer(const QByteArray &options, const QByteArray &contexts = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><status>0</status>" + options + contexts + "</result>";
}

// The ids 3 and 7 differ from the list positions 0 and 1, so a lookup that mixed up id and
// position would fail. The 7 comes back in `queries` as the `context_id` sent for RECEIPTS.
const QByteArray twoContexts = "<Contexts><id>3</id><alias>NEWS</alias><title>Actualités</title></Contexts>"
                               "<Contexts><id>7</id><alias>RECEIPTS</alias><title>Recettes</title></Contexts>";

// A list answer of `get`/`getFriend` with these ids ("Nodes" or "Friends" entries).
QByteArray listAnswer(const char *element, const QList<int> &ids)
{
    // The outer status is 0 while the entries carry 1, so a row can turn the whole answer into a
    // refusal by replacing `<status>0<` without touching an entry.
    QByteArray xml = "<result><status>0</status>";
    for (int id : ids) {
        const QByteArray n = QByteArray::number(id);
        xml += QByteArray("<") + element + "><id>" + n + "</id><title>t" + n + "</title><user1_id>1</user1_id>"
               "<user2_id>2</user2_id><status>1</status></" + element + ">";
    }
    return xml + "</result>";
}

// Reduces records to their ids, so lists compare by content and order rather than by pointer. A
// null entry becomes -2, an id no expected list here holds, so it shows as a mismatch instead of
// being dereferenced.
template<class R>
QList<double> idsOf(const QList<QSharedPointer<R>> &list)
{
    QList<double> out;
    for (const QSharedPointer<R> &r : list)
        out << (r ? r->id() : -2);
    return out;
}

} // namespace

// Qt Test takes the private slots as tests, apart from `init`, `cleanup` and the `_data` slots,
// which it calls itself around and ahead of them. `signIn` stays outside the slots section because
// it is a helper the tests call.
class TestXDms : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void versionNumber_data();
    void versionNumber();
    void handshake_data();
    void handshake();
    void contextLookups();
    void handshakeFailsAtTransport();
    void answerAfterTheClientWasReplaced();
    void queries_data();
    void queries();
    void queryAfterTheClientWasReplaced();
    void ownFriends_data();
    void ownFriends();
    void ownFriendsBelongToTheSignedInMember();
    void friendshipSides_data();
    void friendshipSides();
    void signOutEndsTheSession_data();
    void signOutEndsTheSession();
    void signOutWaitsForTheLastSaves();

private:
    // Signs in as member `id` against the loopback service.
    void signIn(int id);
    // Lives for one row only. Requests recorded in one row are therefore not counted in the next,
    // which waits such as `waitForRequests(1)` rely on.
    LoopbackHttpServer *_server = nullptr;
};

void TestXDms::init()
{
    // The tests expect to start with no contexts, friends or session, so the old state is reset
    // before a new client is set up.
    Orvane::reset();
    Orvane::init(nullptr);
    _server = new LoopbackHttpServer(this);
    // When a check fails in `init`, Qt Test skips the test function for that row, so the tests
    // need not check again that the server listens.
    QVERIFY(_server->listen());
}

void TestXDms::cleanup()
{
    // The test object is the server's parent but outlives all rows, so without this delete the
    // servers would pile up until the end of the run. Deleting a child also takes it off its
    // parent's list, so it is not deleted twice. The test's locals are gone by now, so a `BusLog`
    // has removed its listeners before the reset below.
    delete _server;
    _server = nullptr;
    Orvane::reset();
}

void TestXDms::versionNumber_data()
{
    // The rows describe a base-100 reading from left to right: the number so far times 100, plus
    // the next component. `1.2.3` goes 1, 102, 10203.
    QTest::addColumn<QString>("version");
    QTest::addColumn<double>("number"); // NaN: not a number
    QTest::newRow("0.0.0") << QStringLiteral("0.0.0") << 0.0;
    QTest::newRow("1.0.0") << QStringLiteral("1.0.0") << 10000.0;
    QTest::newRow("1.0.5") << QStringLiteral("1.0.5") << 10005.0;
    QTest::newRow("1.2.3") << QStringLiteral("1.2.3") << 10203.0;
    QTest::newRow("1.10.0") << QStringLiteral("1.10.0") << 11000.0;
    // A component of 100 or more carries into the one before it: 1, 100, 10100, the same number as
    // `1.1.0`.
    QTest::newRow("1.0.100 is 1.1.0") << QStringLiteral("1.0.100") << 10100.0;
    QTest::newRow("2.0.0") << QStringLiteral("2.0.0") << 20000.0;
    // With only two components there is one multiplication less, so `2.0` gives 200 and ranks
    // below `1.0.0` with its 10000. A handshake row below depends on this.
    QTest::newRow("2.0: components count") << QStringLiteral("2.0") << 200.0;
    // The gap between the dots counts as 0: 1, 100, 10002.
    QTest::newRow("empty component") << QStringLiteral("1..2") << 10002.0;
    QTest::newRow("empty text") << QString() << 0.0;
    // One unreadable component spoils the whole number, wherever it stands; in the next row it is
    // the last one, `0-beta`.
    QTest::newRow("not a number") << QStringLiteral("1.x.0") << qQNaN();
    QTest::newRow("suffix") << QStringLiteral("1.0.0-beta") << qQNaN();
}

void TestXDms::versionNumber()
{
    QFETCH(QString, version);
    QFETCH(double, number);
    const double got = XDms::versionNumber(version);
    // NaN is not equal to itself, so rows that expect it are checked with `isnan` instead of a
    // comparison.
    if (std::isnan(number))
        QVERIFY(std::isnan(got));
    else
        QCOMPARE(got, number);
}

void TestXDms::handshake_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("appVersion");
    QTest::addColumn<bool>("completes");    // completion called, then ON_INIT
    QTest::addColumn<double>("status");
    QTest::addColumn<bool>("mustUpdate");
    QTest::addColumn<QStringList>("aliases");
    QTest::addColumn<QString>("urlIos");
    QTest::addColumn<QString>("urlAndroid");

    const QStringList none;
    const QStringList both{QStringLiteral("NEWS"), QStringLiteral("RECEIPTS")};
    const QByteArray links = "<url_ios>https://apps.apple.com/k</url_ios><url_android>https://play.google.com/k</url_android>";

    // The service's 1.2.0 is 10200 and the application's 1.1.9 is 10109, so an update is due. The
    // contexts and store links are expected all the same: the answer is taken in even though
    // neither the completion nor ON_INIT follows.
    QTest::newRow("newer service version: update, nothing else")
        << initAnswer("<Options><version>1.2.0</version>" + links + "</Options>", twoContexts) << QStringLiteral("1.1.9")
        << false << 0.0 << true << both << QStringLiteral("https://apps.apple.com/k") << QStringLiteral("https://play.google.com/k");
    // As numbers, 10109 is below 10110. Compared as text, `1.1.9` would come after `1.1.10` and
    // wrongly ask for an update.
    QTest::newRow("1.1.9 against 1.1.10: no update")
        << initAnswer("<Options><version>1.1.9</version>" + links + "</Options>", twoContexts) << QStringLiteral("1.1.10")
        << true << 0.0 << false << both << QStringLiteral("https://apps.apple.com/k") << QStringLiteral("https://play.google.com/k");
    QTest::newRow("equal versions") << initAnswer("<Options><version>1.0.0</version></Options>") << QStringLiteral("1.0.0")
                                    << true << 0.0 << false << none << QString() << QString();
    // Two components give 200 against 10000, so the service does not count as newer.
    QTest::newRow("2.0 against 1.0.0: no update") << initAnswer("<Options><version>2.0</version></Options>")
                                                  << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    // The version reads as NaN, and an ordered comparison with NaN is false, so the handshake
    // completes as usual.
    QTest::newRow("unreadable version: no update") << initAnswer("<Options><version>beta</version></Options>")
                                                   << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    // An `Options` with a child element counts as present even when that child is empty, unlike
    // the bare `<Options/>` further down. The contexts are therefore kept and the status stays 0.
    QTest::newRow("Options without version") << initAnswer("<Options><url_ios/></Options>", twoContexts)
                                             << QStringLiteral("1.0.0") << true << 0.0 << false << both << QString() << QString();
    // An empty version counts as 0, which is below the application's 0.0.1, read as 1.
    QTest::newRow("Options with empty version") << initAnswer("<Options><version></version><x>1</x></Options>")
                                                << QStringLiteral("0.0.1") << true << 0.0 << false << none << QString() << QString();
    // The status -1 takes the place of the 0 in the answer, and its two contexts are dropped, yet
    // the handshake still completes and raises ON_INIT. Callers must read the status to notice.
    QTest::newRow("no Options: status -1, contexts ignored")
        << initAnswer(QByteArray(), twoContexts) << QStringLiteral("1.0.0") << true << -1.0 << false << none << QString() << QString();
    QTest::newRow("empty Options is no Options") << initAnswer("<Options/>", twoContexts) << QStringLiteral("1.0.0")
                                                 << true << -1.0 << false << none << QString() << QString();
    // An empty element must not become a context with blank fields.
    QTest::newRow("single empty Contexts gives none") << initAnswer("<Options><version>1.0.0</version></Options>", "<Contexts/>")
                                                      << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("one Contexts") << initAnswer("<Options><version>1.0.0</version></Options>",
                                               "<Contexts><id>9</id><alias>_COMMENTS</alias><title>c</title></Contexts>")
                                  << QStringLiteral("1.0.0") << true << 0.0 << false << QStringList{QStringLiteral("_COMMENTS")}
                                  << QString() << QString();
    // An answer that arrives but can't be read still ends in the completion, with status -1. Only
    // a failure to get an answer raises ON_FAULT, as `handshakeFailsAtTransport` shows.
    QTest::newRow("broken answer") << QByteArray("<result><Options>") << QStringLiteral("1.0.0") << true << -1.0 << false
                                   << none << QString() << QString();
    QTest::newRow("empty answer") << QByteArray() << QStringLiteral("1.0.0") << true << -1.0 << false << none << QString()
                                  << QString();
}

void TestXDms::handshake()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, appVersion);
    QFETCH(bool, completes);
    QFETCH(double, status);
    QFETCH(bool, mustUpdate);
    QFETCH(QStringList, aliases);
    QFETCH(QString, urlIos);
    QFETCH(QString, urlAndroid);

    _server->answer(QStringLiteral("init"), LoopbackHttpServer::xml(answer));
    // Made before the handshake starts, so that no event can come before its listeners are in
    // place.
    BusLog bus;
    QStringList order;
    XInitVoPtr received;
    XDms *dms = Orvane::dms();
    // `contextLookups` passes the address with its slash, so between them the two tests cover both
    // forms. The path check below shows that the missing slash is made good.
    const QString host = _server->baseUrl().chopped(1); // without its slash
    // A failing QVERIFY inside a lambda returns from the lambda only, so `order` and `received`
    // are filled first and the test goes on with them.
    dms->init(host, appVersion, [&](const XInitVoPtr &vo) {
        order << QStringLiteral("completion");
        received = vo;
        QVERIFY(bus.events.isEmpty()); // the completion runs before ON_INIT
    });
    QCOMPARE(dms->host(), host);
    QCOMPARE(dms->version(), appVersion);
    QVERIFY(_server->waitForRequests(1));
    // Either outcome ends the wait: the completion in most rows, ON_MUST_UPDATE alone in the
    // update row. The pause that follows leaves time for a second completion or an event that
    // should not come.
    QTRY_VERIFY(!order.isEmpty() || !bus.events.isEmpty());
    settle();

    const RecordedRequest req = _server->lastRequest();
    QCOMPARE(req.operation, QStringLiteral("init"));
    QCOMPARE(req.path, QStringLiteral("/services/init.xml"));
    // Only the presence of `ac` is checked, not its value.
    QVERIFY(req.query.hasQueryItem(QStringLiteral("ac")));
    QVERIFY(req.form.isEmpty());

    if (completes) {
        QCOMPARE(order, QStringList{QStringLiteral("completion")});
        QVERIFY(received);
        QCOMPARE(received->status(), status);
        QCOMPARE(bus.events, QStringList{XDms::ON_INIT});
        QCOMPARE(bus.lastData.value<XInitVoPtr>(), received); // the same record
    } else {
        // ON_MUST_UPDATE comes without data, so the log's last data is still the invalid QVariant
        // it began with.
        QVERIFY(order.isEmpty());
        QCOMPARE(bus.events, mustUpdate ? QStringList{XDms::ON_MUST_UPDATE} : QStringList{});
        QVERIFY(!bus.lastData.isValid());
    }
    // Checked outside the branch above because the update row, too, must keep contexts and links.
    QStringList gotAliases;
    for (const XContextVoPtr &c : dms->contexts())
        gotAliases << c->alias();
    QCOMPARE(gotAliases, aliases);
    QCOMPARE(dms->urlITunesStore(), urlIos);
    QCOMPARE(dms->urlPlayStore(), urlAndroid);
}

void TestXDms::contextLookups()
{
    // The third context repeats the alias NEWS under the id 8, so a lookup by alias has to choose
    // between two entries while a lookup by id reaches both.
    _server->answer(QStringLiteral("init"),
                    LoopbackHttpServer::xml(initAnswer("<Options><version>1.0.0</version></Options>",
                                                      twoContexts + "<Contexts><id>8</id><alias>NEWS</alias></Contexts>")));
    bool done = false;
    Orvane::dms()->init(_server->baseUrl(), QStringLiteral("1.0.0"), [&](const XInitVoPtr &) { done = true; });
    QTRY_VERIFY(done);
    const XDms *dms = Orvane::dms();
    QCOMPARE(dms->contexts().size(), 3);
    QVERIFY(dms->contextByAlias(QStringLiteral("NEWS")));
    QCOMPARE(dms->contextByAlias(QStringLiteral("NEWS"))->id(), 3.0); // the first in answer order
    QCOMPARE(dms->contextByAlias(QStringLiteral("RECEIPTS"))->title(), QStringLiteral("Recettes"));
    QCOMPARE(dms->contextByAlias(QStringLiteral("news")), XContextVoPtr()); // case counts
    QCOMPARE(dms->contextByAlias(QStringLiteral("NEW")), XContextVoPtr());  // the whole alias
    QCOMPARE(dms->contextByAlias(XDms::CONTEXT_MESSAGES), XContextVoPtr()); // not announced
    QCOMPARE(dms->contextById(7)->alias(), QStringLiteral("RECEIPTS"));
    // The second NEWS is hidden from `contextByAlias` by the first, but its id still finds it, as
    // the entry at position 2.
    QCOMPARE(dms->contextById(8), dms->contexts().at(2));
    QCOMPARE(dms->contextById(4), XContextVoPtr());
    // NaN equals no id, so it finds nothing rather than some first entry.
    QCOMPARE(dms->contextById(qQNaN()), XContextVoPtr());
}

void TestXDms::handshakeFailsAtTransport()
{
    BusLog bus;
    int calls = 0;
    // No connection is made here, so the fault takes the place of the completion. A caller that
    // listens only for its completion hears nothing and has to watch the bus as well.
    Orvane::dms()->init(LoopbackHttpServer::refusedBaseUrl(), QStringLiteral("1.0.0"), [&](const XInitVoPtr &) { ++calls; });
    QTRY_COMPARE(bus.count(XDms::ON_FAULT), 1);
    settle();
    QCOMPARE(calls, 0);
    QCOMPARE(bus.events, QStringList{XDms::ON_FAULT});
    QVERIFY(Orvane::dms()->contexts().isEmpty());
}

void TestXDms::answerAfterTheClientWasReplaced()
{
    CannedResponse slow = LoopbackHttpServer::xml(initAnswer("<Options><version>1.0.0</version></Options>", twoContexts));
    slow.delayMs = 200;
    _server->answer(QStringLiteral("init"), slow);
    BusLog bus;
    int calls = 0;
    Orvane::dms()->init(_server->baseUrl(), QStringLiteral("1.0.0"), [&](const XInitVoPtr &) { ++calls; });
    // The request must be out before the client is replaced; otherwise the test could pass merely
    // because nothing had been sent.
    QVERIFY(_server->waitForRequests(1));
    Orvane::init(nullptr); // a new client while the old one's handshake is still out
    // At 400 ms the wait outlasts the 200 ms delay, so the late answer falls inside it and would
    // show if it still reached anyone.
    settle(400);
    QCOMPARE(calls, 0);
    QVERIFY(bus.events.isEmpty());
    QVERIFY(Orvane::dms()->contexts().isEmpty());
}

// query and queryFriends: the request of get and getFriend, the same kept list, but a refusal is
// told apart from a list (std::nullopt where get hands over the list kept from an earlier query).
void TestXDms::queries_data()
{
    QTest::addColumn<bool>("friends");          // queryFriends rather than query
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<int>("calls");             // completions
    QTest::addColumn<bool>("refused");          // completion got std::nullopt
    QTest::addColumn<QList<double>>("got");     // what it got otherwise
    QTest::addColumn<QList<double>>("kept");    // nodes() / friends() afterwards
    QTest::addColumn<QString>("event");         // bus event instead of a completion

    // Must match the ids that `queries` primes the client with, since rows that fail expect that
    // list to be still there.
    const QList<double> before{1, 2};
    const QList<double> none;
    for (const bool friends : {false, true}) {
        const char *element = friends ? "Friends" : "Nodes";
        const QByteArray kind = friends ? "friends: " : "nodes: ";
        // The return type is spelled out because plain deduction would drop the reference and try
        // to copy the row. The temporary name is enough, since `newRow` makes its own copy.
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(QByteArray(kind + name).constData()); };
        row("a list") << friends << LoopbackHttpServer::xml(listAnswer(element, {5, 6, 7})) << 1 << false
                      << QList<double>{5, 6, 7} << QList<double>{5, 6, 7} << QString();
        // Status 0 without entries is a success: the completion gets an empty list and the kept
        // list is emptied too. The next row also has no entries but is a refusal, and keeps 1 and
        // 2.
        row("an empty list is a list") << friends << LoopbackHttpServer::statusElement(0) << 1 << false << none << none
                                       << QString();
        row("refused") << friends << LoopbackHttpServer::statusElement(3) << 1 << true << none << before << QString();
        // Only the outer status turns into 2, as the entry's own is 1. The status decides: entry 9
        // is neither handed over nor kept.
        row("refused, with entries") << friends << LoopbackHttpServer::xml(listAnswer(element, {9}).replace("<status>0<", "<status>2<"))
                                     << 1 << true << none << before << QString();
        // A body that can't be read counts as a refusal, so the completion still runs, with
        // std::nullopt, and the kept list stays.
        row("broken XML") << friends << LoopbackHttpServer::brokenXml() << 1 << true << none << before << QString();
        row("empty body") << friends << LoopbackHttpServer::emptyBody() << 1 << true << none << before << QString();
        // Here and in the next row the completion does not run at all; the bus event is the only
        // sign, and the kept list is left alone.
        row("session lost") << friends << LoopbackHttpServer::statusElement(100) << 0 << false << none << before
                            << XDms::ON_USER_LOGGOUT;
        row("no answer") << friends << LoopbackHttpServer::dropConnection() << 0 << false << none << before
                         << XDms::ON_FAULT;
    }
}

void TestXDms::queries()
{
    QFETCH(bool, friends);
    QFETCH(CannedResponse, response);
    QFETCH(int, calls);
    QFETCH(bool, refused);
    QFETCH(QList<double>, got);
    QFETCH(QList<double>, kept);
    QFETCH(QString, event);

    // The handshake is needed for more than the host: its contexts let the alias RECEIPTS be sent
    // as the id 7 checked at the end.
    _server->answer(QStringLiteral("init"), LoopbackHttpServer::xml(initAnswer("<Options><version>1.0.0</version></Options>",
                                                                             twoContexts)));
    bool shaken = false;
    XDms *dms = Orvane::dms();
    dms->init(_server->baseUrl(), QStringLiteral("1.0.0"), [&](const XInitVoPtr &) { shaken = true; });
    QTRY_VERIFY(shaken);

    // An earlier list, kept: the one get and getFriend would hand over after a refusal.
    const QString operation = friends ? QStringLiteral("getfriend") : QStringLiteral("nodes");
    const XNodeGetParams params = XNodeGetParams(QStringLiteral("RECEIPTS")).setUserId(42);
    // Queued ahead of the row's own answer, so the priming call gets the entries 1 and 2 and the
    // call under test gets `response`.
    _server->enqueue(operation, LoopbackHttpServer::xml(listAnswer(friends ? "Friends" : "Nodes", {1, 2})));
    bool primed = false;
    if (friends)
        dms->user()->getFriend(42, [&](const QList<XFriendVoPtr> &) { primed = true; });
    else
        dms->node()->get(params, [&](const QList<XNodeVoPtr> &) { primed = true; });
    QTRY_VERIFY(primed);

    // Started only after the handshake and the priming call, so the handshake's ON_INIT is not
    // among the events compared.
    BusLog bus;
    _server->enqueue(operation, response);
    int called = 0;
    bool wasRefused = false;
    QList<double> received;
    if (friends) {
        dms->user()->queryFriends(42, [&](const std::optional<QList<XFriendVoPtr>> &list) {
            ++called;
            // `received` is empty both after a refusal and for an empty list, so this flag is what
            // tells the two apart.
            wasRefused = !list;
            received = list ? idsOf(*list) : QList<double>();
        });
    } else {
        dms->node()->query(params, [&](const std::optional<QList<XNodeVoPtr>> &list) {
            ++called;
            wasRefused = !list;
            received = list ? idsOf(*list) : QList<double>();
        });
    }
    QCOMPARE(called, 0); // never before the answer
    // Rows without a completion end this wait through their bus event instead.
    QTRY_VERIFY(called > 0 || !bus.events.isEmpty());
    settle();

    QCOMPARE(called, calls);
    QCOMPARE(wasRefused, refused);
    QCOMPARE(received, got);
    QCOMPARE(bus.events, event.isEmpty() ? QStringList() : QStringList{event});
    QCOMPARE(friends ? idsOf(dms->user()->friends()) : idsOf(dms->node()->nodes()), kept);

    // The same request as the older entry point's.
    const QList<RecordedRequest> sent = _server->requests(operation);
    // (Qt's HTTP client sends once more on a connection closed without an answer.)
    QVERIFY(sent.size() >= 2);
    // The first request is the priming call's and the last is the query's. Taking the last rather
    // than the second holds even when a dropped connection made Qt send it again.
    QCOMPARE(sent.last().formMap(), sent.first().formMap());
    if (friends)
        QCOMPARE(sent.last().formValue(QStringLiteral("user_id")), QStringLiteral("42"));
    else
        QCOMPARE(sent.last().formValue(QStringLiteral("context_id")), QStringLiteral("[7]"));
}

void TestXDms::queryAfterTheClientWasReplaced()
{
    // One answer serves both operations, `Nodes` entries included: neither completion may run, so
    // its content doesn't matter to the friends call.
    CannedResponse slow = LoopbackHttpServer::xml(listAnswer("Nodes", {3}));
    slow.delayMs = 200;
    _server->answer(QStringLiteral("nodes"), slow);
    _server->answer(QStringLiteral("getfriend"), slow);
    // Setting the host is enough without a handshake, as these calls name no context that would
    // have to be looked up.
    Orvane::dms()->setHost(_server->baseUrl());
    int calls = 0;
    Orvane::dms()->node()->query(XNodeGetParams(), [&](const auto &) { ++calls; });
    Orvane::dms()->user()->queryFriends(-1, [&](const auto &) { ++calls; });
    // Both requests have to be on their way before the client is replaced, or silence would prove
    // nothing.
    QVERIFY(_server->waitForRequests(2));
    Orvane::init(nullptr);
    settle(400);
    QCOMPARE(calls, 0);
    QVERIFY(Orvane::dms()->node()->nodes().isEmpty());
}

// Queues a login answer whose session is `S` plus the id, so `signIn(7)` yields `S7`, then logs in
// and waits. The host must be set beforehand. A failed check returns from this helper only; the
// failure is recorded, but the calling test carries on.
void TestXDms::signIn(int id)
{
    const QByteArray n = QByteArray::number(id);
    _server->enqueue(QStringLiteral("login"),
                     LoopbackHttpServer::xml("<r><status>0</status><id>" + n + "</id><session>S" + n + "</session></r>"));
    bool done = false;
    Orvane::dms()->user()->login(QStringLiteral("m") + QString::number(id), QStringLiteral("pw"),
                                 [&](const XUserVoPtr &) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(Orvane::dms()->user()->id(), double(id));
}

// Friendship states are worked out against the signed-in member's own friendships, which only
// the member's own lists replace; `friends` keeps following the last answer, whoever it is for.
void TestXDms::ownFriends_data()
{
    QTest::addColumn<QString>("operation"); // getFriend, queryFriends, setFriend, valideFriend
    QTest::addColumn<double>("argument");
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<QList<double>>("friends"); // friends() afterwards
    QTest::addColumn<QList<double>>("own");     // ownFriends() afterwards
    QTest::addColumn<bool>("friendsAreOwn");

    // The list that `ownFriends` fetches first, as member 7. Rows differ in whether the answer
    // with 5 and 6 replaces `friends()` alone or the own list as well.
    const QList<double> before{1, 2};
    const QList<double> after{5, 6};
    const CannedResponse list = LoopbackHttpServer::xml(listAnswer("Friends", {5, 6}));
    const CannedResponse refused = LoopbackHttpServer::statusElement(3);
    QTest::newRow("getFriend, another member") << "getFriend" << 42.0 << list << after << before << false;
    QTest::newRow("queryFriends, another member") << "queryFriends" << 42.0 << list << after << before << false;
    QTest::newRow("getFriend, -1") << "getFriend" << -1.0 << list << after << after << true;
    QTest::newRow("queryFriends, -1") << "queryFriends" << -1.0 << list << after << after << true;
    // Member 7 is the one signed in, so naming that id has the same effect as -1.
    QTest::newRow("getFriend, the member's own id") << "getFriend" << 7.0 << list << after << after << true;
    // The 42 is the member being asked, not the owner of the list. The answer is the signed-in
    // member's list, so both lists follow it.
    QTest::newRow("setFriend: the member's list") << "setFriend" << 42.0 << list << after << after << true;
    QTest::newRow("valideFriend: the member's list") << "valideFriend" << 9.0 << list << after << after << true;
    QTest::newRow("getFriend, -1, refused") << "getFriend" << -1.0 << refused << before << before << true;
    // A refusal replaces nothing, so `friends()` still holds the primed own list and
    // `friendsAreOwn()` stays true although 42 was asked for.
    QTest::newRow("getFriend, another member, refused") << "getFriend" << 42.0 << refused << before << before << true;
    QTest::newRow("setFriend, refused") << "setFriend" << 42.0 << refused << before << before << true;
    QTest::newRow("queryFriends, another member, garbage")
        << "queryFriends" << 42.0 << LoopbackHttpServer::brokenXml() << before << before << true;
}

void TestXDms::ownFriends()
{
    QFETCH(QString, operation);
    QFETCH(double, argument);
    QFETCH(CannedResponse, response);
    QFETCH(QList<double>, friends);
    QFETCH(QList<double>, own);
    QFETCH(bool, friendsAreOwn);

    Orvane::dms()->setHost(_server->baseUrl());
    signIn(7);
    XDmsUser *user = Orvane::dms()->user();
    // `hasOwnFriends()` tells a list not fetched yet from one that was fetched and is empty;
    // `ownFriends()` is empty in both cases.
    QVERIFY(!user->hasOwnFriends());
    QVERIFY(user->ownFriends().isEmpty());
    _server->enqueue(QStringLiteral("getfriend"), LoopbackHttpServer::xml(listAnswer("Friends", {1, 2})));
    bool primed = false;
    user->getFriend(-1, [&](const QList<XFriendVoPtr> &) { primed = true; });
    QTRY_VERIFY(primed);
    QVERIFY(user->hasOwnFriends());
    QVERIFY(user->friendsAreOwn());
    QCOMPARE(idsOf(user->ownFriends()), (QList<double>{1, 2}));

    bool done = false;
    // Generic because `queryFriends` hands over an optional list and the other operations may hand
    // over a plain one.
    const auto answered = [&](const auto &) { done = true; };
    // `queryFriends` shares the service operation of `getFriend`; the other names are just
    // lowered, so `setFriend` becomes `setfriend`.
    const QString wire = operation == QLatin1String("queryFriends") ? QStringLiteral("getfriend") : operation.toLower();
    _server->enqueue(wire, response);
    if (operation == QLatin1String("getFriend"))
        user->getFriend(argument, answered);
    else if (operation == QLatin1String("queryFriends"))
        user->queryFriends(argument, answered);
    else if (operation == QLatin1String("setFriend"))
        user->setFriend(argument, answered);
    else
        user->valideFriend(argument, answered);
    QTRY_VERIFY(done);

    QCOMPARE(idsOf(user->friends()), friends);
    QCOMPARE(idsOf(user->ownFriends()), own);
    QCOMPARE(user->friendsAreOwn(), friendsAreOwn);
    // Once fetched, the own list stays available, even after an answer about another member.
    QVERIFY(user->hasOwnFriends());
}

// A list fetched for one member is not another's: a later sign-in as someone else starts with no
// own list, and an answer asked for before that sign-in does not become the new member's.
void TestXDms::ownFriendsBelongToTheSignedInMember()
{
    Orvane::dms()->setHost(_server->baseUrl());
    signIn(7);
    XDmsUser *user = Orvane::dms()->user();
    _server->enqueue(QStringLiteral("getfriend"), LoopbackHttpServer::xml(listAnswer("Friends", {1, 2})));
    bool done = false;
    user->getFriend(-1, [&](const QList<XFriendVoPtr> &) { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(user->ownFriends().size(), 2);

    // The client object is the same as before; the change of member alone has to drop the own
    // list.
    signIn(8);
    QVERIFY(!user->hasOwnFriends());
    QVERIFY(user->ownFriends().isEmpty());
    QVERIFY(!user->friendsAreOwn());

    // Asked as member 8, answered once member 9 has signed in.
    CannedResponse slow = LoopbackHttpServer::xml(listAnswer("Friends", {3}));
    // The delay must outlast the sign-in of member 9, whose own answer is not held back, so that
    // the list arrives after the change of member.
    slow.delayMs = 300;
    _server->enqueue(QStringLiteral("getfriend"), slow);
    done = false;
    // Counted just before the call, so the logins and the earlier list request can't satisfy the
    // wait below.
    const int sent = int(_server->requests().size());
    user->getFriend(-1, [&](const QList<XFriendVoPtr> &) { done = true; });
    QVERIFY(_server->waitForRequests(sent + 1));
    signIn(9);
    QTRY_VERIFY(done);
    // The late answer still runs its completion and fills `friends()`, but it belongs to member 8,
    // so member 9 is left without an own list.
    QCOMPARE(idsOf(user->friends()), QList<double>{3});
    QVERIFY(!user->hasOwnFriends());
    QVERIFY(user->ownFriends().isEmpty());
}

// Which member of a friendship record is "the other one" of a given member, when neither side is
// the signed-in member (another member's wall) and when one is.
void TestXDms::friendshipSides_data()
{
    QTest::addColumn<int>("me");       // the signed-in member
    QTest::addColumn<int>("besides");  // memberBesides(this)
    QTest::addColumn<double>("user");  // the record's `user`
    QTest::addColumn<double>("other"); // what memberBesides gives
    // Member 4 asked member 5; seen from 7, neither side is the signed-in member.
    QTest::newRow("another's wall, the owner asked") << 7 << 4 << 5.0 << 5.0;
    // The row that separates the two accessors: with neither side signed in, `user` is member 5,
    // the very one asked about, while `memberBesides(5)` gives member 4.
    QTest::newRow("another's wall, the friend asked") << 7 << 5 << 5.0 << 4.0;
    // When the signed-in member is one of the sides, `user` is already the other one and both
    // accessors agree.
    QTest::newRow("own friendship") << 4 << 4 << 5.0 << 5.0;
    QTest::newRow("own friendship, asked") << 5 << 5 << 4.0 << 4.0;
}

void TestXDms::friendshipSides()
{
    QFETCH(int, me);
    QFETCH(int, besides);
    QFETCH(double, user);
    QFETCH(double, other);
    Orvane::dms()->setHost(_server->baseUrl());
    signIn(me);
    _server->enqueue(QStringLiteral("getfriend"),
                     LoopbackHttpServer::xml("<r><status>0</status><Friends><id>30</id><status>1</status>"
                                             "<user1_id>4</user1_id><user2_id>5</user2_id>"
                                             "<user1><id>4</id><nicename>Quatre</nicename></user1>"
                                             "<user2><id>5</id><nicename>Cinq</nicename></user2></Friends></r>"));
    QList<XFriendVoPtr> got;
    Orvane::dms()->user()->getFriend(besides, [&](const QList<XFriendVoPtr> &list) { got = list; });
    QTRY_COMPARE(got.size(), 1);
    const XFriendVoPtr friendship = got.first();
    // Both sides must be there before their ids are read through the pointers below.
    QVERIFY(friendship->user1() && friendship->user2());
    QCOMPARE(friendship->user1()->id(), 4.0);
    QCOMPARE(friendship->user2()->id(), 5.0);
    QCOMPARE(friendship->user()->id(), user);
    QVERIFY(friendship->memberBesides(besides));
    QCOMPARE(friendship->memberBesides(besides)->id(), other);
    // A record without both sides falls back on `user`.
    XFriendVo bare;
    // This record has no `user` to fall back on either, so the result is null, and callers have to
    // check for that.
    QVERIFY(!bare.memberBesides(4));
}

// The application's sign-out asks the service to end the session it names, waits for nothing,
// and nothing that comes of it reaches anyone.
void TestXDms::signOutEndsTheSession_data()
{
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<QString>("session"); // "" : not signed in

    QTest::newRow("answered") << LoopbackHttpServer::statusElement(0) << QStringLiteral("S7");
    QTest::newRow("session the service no longer knows") << LoopbackHttpServer::statusElement(100) << QStringLiteral("S7");
    QTest::newRow("connection dropped") << LoopbackHttpServer::dropConnection() << QStringLiteral("S7");
    QTest::newRow("HTTP error") << LoopbackHttpServer::httpError(500) << QStringLiteral("S7");
    // Left unencoded, the `&session=` in this value would split it into two query items, which the
    // item count and the decoded comparison in the test would both catch.
    QTest::newRow("session with reserved characters") << LoopbackHttpServer::statusElement(0)
                                                      << QStringLiteral("a b&session=x+%/é");
    QTest::newRow("not signed in: nothing sent") << LoopbackHttpServer::statusElement(0) << QString();
}

void TestXDms::signOutEndsTheSession()
{
    QFETCH(CannedResponse, response);
    QFETCH(QString, session);
    Orvane::dms()->setHost(_server->baseUrl());
    // The session is written directly, without a login, so the sign-out is the first and only
    // request the server should see.
    XDmsUser *user = Orvane::dms()->user();
    SessionAccess::set(user, session);
    // The sign-out goes to the services path with nothing before `.xml`, where the handshake has
    // `init.xml`. The answer is therefore set by path instead of by operation name.
    const QString path = QStringLiteral("/services/.xml");
    _server->answer(path, response);
    BusLog bus;
    user->endSession();

    // Without a session nothing may leave the client, so there is no request to wait for, only a
    // pause before checking that none came.
    if (session.isEmpty()) {
        settle();
        QCOMPARE(_server->requests().size(), 0);
        QVERIFY(bus.events.isEmpty());
        return;
    }
    QVERIFY(_server->waitForRequests(1));
    const RecordedRequest request = _server->lastRequest(path);
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded), session);
    QCOMPARE(request.query.queryItems().size(), 1); // the sign-out's bare address, with the session alone
    QVERIFY(request.form.isEmpty());
    // Gives the answer, or the failure to get one, time to come back. Status 100 and a dropped
    // connection raise events for other requests, as in `queries`, but must stay silent here.
    settle();
    // No event (no connection screen over the sign-out, no second sign-out), the identity as it was.
    QVERIFY2(bus.events.isEmpty(), qPrintable(bus.events.join(u',')));
    QCOMPARE(user->sessionID(), session);
}

// A save sent just before logging out (fire and forget) reaches the service while its session
// still stands: the sign-out leaves only once no other request is on its way.
void TestXDms::signOutWaitsForTheLastSaves()
{
    Orvane::dms()->setHost(_server->baseUrl());
    XDmsUser *user = Orvane::dms()->user();
    SessionAccess::set(user, QStringLiteral("S7"));
    const QString path = QStringLiteral("/services/.xml");
    _server->answer(path, LoopbackHttpServer::statusElement(0));
    CannedResponse slow = LoopbackHttpServer::statusElement(0);
    // Long enough for the check after 300 ms to fall while the save is still unanswered.
    slow.delayMs = 600;
    _server->answer(QStringLiteral("setusermeta"), slow);
    // The save and the sign-out are started back to back, with no event loop turn between them, so
    // the sign-out is asked for while the save is still pending.
    user->setMetaValue(QStringLiteral("ADRESSE"), QStringLiteral("Lyon"));
    user->endSession();

    QVERIFY(_server->waitForRequests(1));
    QCOMPARE(_server->lastRequest().operation, QStringLiteral("setusermeta"));
    QCOMPARE(_server->lastRequest().query.queryItemValue(QStringLiteral("session")), QStringLiteral("S7"));
    // While the save waits for its answer, the sign-out has not left.
    QTest::qWait(300);
    QCOMPARE(_server->count(path), 0);
    // The save is answered about 600 ms after it arrives; the wide limit leaves room for a slow
    // machine and is not the expected time.
    QTRY_COMPARE_WITH_TIMEOUT(_server->count(path), 1, 5000);
    QCOMPARE(XHttp::inFlight(), 0);
}

// A QCoreApplication is enough here: it provides the event loop that the network code and the QTRY
// waits need, without a display. The include below is required because a Q_OBJECT class defined in
// a source file needs its moc output in the same file.
QTEST_GUILESS_MAIN(TestXDms)
#include "tst_xdms.moc"
