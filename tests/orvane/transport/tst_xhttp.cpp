/*
 * Runs the request classes against a loopback HTTP server and checks both ends: the URL, headers
 * and form that arrive there, and the completion call or bus event that comes back. init() points
 * a fresh service object at a new server, and cleanup() puts the static clock, deadline and reply
 * cap back. Tests register the canned answer first, then create the request with new and don't
 * delete it, since a request removes itself once it has ended. Those that check how a request ends
 * therefore watch a QPointer for null and let things settle before they count calls and events.
 */
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/XCustomDms.h"

#include "LoopbackHttpServer.h"
#include "TransportTestSupport.h"

#include <QPointer>

#include <cmath>
#include <limits>

namespace {

// Builds the expected answers. A name given twice keeps its last value, because insert() replaces.
// The result converts to QVariant, so calls can be nested to describe child elements.
QVariantMap map(std::initializer_list<std::pair<const char *, QVariant>> members)
{
    QVariantMap m;
    for (const auto &[name, value] : members)
        m.insert(QString::fromUtf8(name), value);
    return m;
}

// The shapes of answer that outcomes() tells apart. Null is an invalid QVariant and EmptyText a
// valid but empty QString; both give "" from toString(), so a check on the text alone would
// confuse them.
enum Answer { Null, EmptyText, AsMap };

// What the completion of one request was handed, and how often.
struct Completed
{
    int calls = 0;
    // Starts as a text that no row expects, so a completion that never ran cannot pass for one
    // that was handed null.
    QVariant got = QStringLiteral("untouched");

    // The lambda keeps a pointer to this object, so a Completed must outlive the request it sent.
    // The caller should hold the returned pointer in a QPointer only, as the request deletes
    // itself when it ends.
    XHttp *send(bool plain, const QString &operation)
    {
        auto completion = [this](const QVariant &a) {
            ++calls;
            got = a;
        };
        return plain ? new XHttp(operation, {}, completion) : new XHttpDms(operation, {}, completion);
    }
};

} // namespace

class TestXHttp : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls init() and cleanup() around each data row, not once for each function, so no
    // row sees the requests recorded for another. A _data function runs before the init() of its
    // first row and therefore can't use _server.
    void init();
    void cleanup();

    void operationUrl_data();
    void operationUrl();
    void mediaFileUrl_data();
    void mediaFileUrl();
    void addLastSlash_data();
    void addLastSlash();
    void getValue_data();
    void getValue();

    void formOnTheWire();
    void emptyForm();
    void sessionKeyOnTheWire();
    void outcomes_data();
    void outcomes();
    void refusedConnection();
    void answersInAnyOrder();
    void requestGoesWithItsContext();
    void everyRequestEnds_data();
    void everyRequestEnds();
    void repliesAreBounded_data();
    void repliesAreBounded();
    void redirectsStayHome_data();
    void redirectsStayHome();
    void numbersAreWrittenOnce_data();
    void numbersAreWrittenOnce();

private:
    // Valid only between init() and cleanup(); replaced for every row.
    LoopbackHttpServer *_server = nullptr;
};

void TestXHttp::init()
{
    Orvane::reset();
    Orvane::init(nullptr);
    _server = new LoopbackHttpServer(this);
    // A failure here leaves init() before the host is set, and QtTest then skips the body of the
    // test.
    QVERIFY(_server->listen());
    Orvane::dms()->setHost(_server->baseUrl());
}

void TestXHttp::cleanup()
{
    delete _server;
    _server = nullptr;
    // These settings are static and would outlive the test that changed them: a 600 ms deadline or
    // a 1 MB cap left behind would make later tests fail for no visible reason.
    XHttpDms::setClock({});
    XHttp::setDeadline(XHttp::DEADLINE_MS);
    XHttp::setMaxReplyBytes(XHttp::MAX_REPLY_BYTES);
    Orvane::reset();
}

// The ac value in the expected URLs is the time that operationUrl() fixes with its clock, 83215.
// The plain URL carries neither ac nor session, whatever the session is.
void TestXHttp::operationUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("dmsUrl");
    QTest::addColumn<QString>("plainUrl");
    QTest::newRow("signed in") << QStringLiteral("http://svc.example/api") << QStringLiteral("s3ss10n")
                               << QStringLiteral("http://svc.example/api/services/gettimelines.xml?ac=83215&session=s3ss10n")
                               << QStringLiteral("http://svc.example/api/services/gettimelines.xml");
    QTest::newRow("base URL with its slash: no second one")
        << QStringLiteral("http://svc.example/api/") << QStringLiteral("s3ss10n")
        << QStringLiteral("http://svc.example/api/services/gettimelines.xml?ac=83215&session=s3ss10n")
        << QStringLiteral("http://svc.example/api/services/gettimelines.xml");
    QTest::newRow("not signed in: no session key")
        << QStringLiteral("http://svc.example/") << QString()
        << QStringLiteral("http://svc.example/services/gettimelines.xml?ac=83215")
        << QStringLiteral("http://svc.example/services/gettimelines.xml");
    // Unencoded, this session would end at the &, add a key b of its own, and lose its tail as a
    // fragment from the # on. Encoded, & becomes %26, = becomes %3D, the space %20 and # %23, so
    // it stays one value.
    QTest::newRow("session that could add keys is encoded")
        << QStringLiteral("http://svc.example/") << QStringLiteral("a&b=c #d")
        << QStringLiteral("http://svc.example/services/gettimelines.xml?ac=83215&session=a%26b%3Dc%20%23d")
        << QStringLiteral("http://svc.example/services/gettimelines.xml");
}

void TestXHttp::operationUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, session);
    QFETCH(QString, dmsUrl);
    QFETCH(QString, plainUrl);
    Orvane::dms()->setHost(host);
    SessionAccess::set(Orvane::dms()->user(), session);
    // With the real clock the ac value would differ on each run and the whole URL could not be
    // compared.
    XHttpDms::setClock([] { return qint64(83215); });
    QCOMPARE(XHttpDms::getControllerUrl(QStringLiteral("gettimelines")), dmsUrl);
    QCOMPARE(XHttp::getControllerUrl(QStringLiteral("gettimelines")), plainUrl);
}

void TestXHttp::mediaFileUrl_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << QStringLiteral("http://svc.example") << QStringLiteral("avatar_12.jpg")
                          << QStringLiteral("http://svc.example/img/dms/avatar_12.jpg");
    QTest::newRow("base with slash") << QStringLiteral("http://svc.example/") << QStringLiteral("n/7.jpg")
                                     << QStringLiteral("http://svc.example/img/dms/n/7.jpg");
    // No file gives no URL at all, rather than the address of the bare img/dms/ folder.
    QTest::newRow("empty file name") << QStringLiteral("http://svc.example/") << QString() << QString();
}

void TestXHttp::mediaFileUrl()
{
    QFETCH(QString, host);
    QFETCH(QString, file);
    QFETCH(QString, url);
    Orvane::dms()->setHost(host);
    SessionAccess::set(Orvane::dms()->user(), QStringLiteral("abc")); // never added to media URLs
    QCOMPARE(XHttpDms::getMediaFileUrl(file), url);
}

void TestXHttp::addLastSlash_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QString() << QStringLiteral("/");
    QTest::newRow("no slash") << QStringLiteral("http://a") << QStringLiteral("http://a/");
    QTest::newRow("slash") << QStringLiteral("http://a/") << QStringLiteral("http://a/");
    QTest::newRow("slash only") << QStringLiteral("/") << QStringLiteral("/");
}

void TestXHttp::addLastSlash()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(XHttp::addLastSlash(text), expected);
}

// What counts as present follows the rules of JavaScript's || operator: null, false, zero, NaN and
// empty text give way to the fallback. The text "0" and an empty map do not, although they look
// just as empty.
void TestXHttp::getValue_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("present");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("null") << QVariant::fromValue(nullptr) << false;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    QTest::newRow("zero") << QVariant(0.0) << false;
    QTest::newRow("int zero") << QVariant(0) << false;
    // NaN is not equal to zero, nor to itself, so a mere comparison with 0 would let it through as
    // a present value.
    QTest::newRow("NaN") << QVariant(std::numeric_limits<double>::quiet_NaN()) << false;
    QTest::newRow("number") << QVariant(-1.0) << true;
    QTest::newRow("empty text") << QVariant(QString()) << false;
    QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << true;
    QTest::newRow("empty map") << QVariant(QVariantMap()) << true;
}

void TestXHttp::getValue()
{
    QFETCH(QVariant, value);
    QFETCH(bool, present);
    const QVariant fallback(QStringLiteral("fallback"));
    const QVariant got = XHttp::getValue(value, fallback);
    if (present)
        QCOMPARE(got.typeId(), value.typeId());
    else
        QCOMPARE(got, fallback);
}

// Sends one value of each kind and compares it with what the server parsed back out of the body,
// so encoding and number format are checked together.
void TestXHttp::formOnTheWire()
{
    _server->answer(QStringLiteral("addnode"), LoopbackHttpServer::statusElement(0));
    XHttpDms::setClock([] { return qint64(4242); });
    bool done = false;
    // The content text holds &, =, + and %, which have a meaning of their own in a urlencoded
    // body, besides a line break and an accented letter. A bare & would split the field in two and
    // a bare + would be read as a space. The brackets in Stat[context_id] put the same demand on a
    // field name.
    const QVariantMap variables{
        {QStringLiteral("row"), 30.0},
        {QStringLiteral("id"), -1.0},
        {QStringLiteral("ratio"), 2.5},
        {QStringLiteral("third"), 1.0 / 3},
        {QStringLiteral("count"), 7},
        {QStringLiteral("look"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("content"), QStringLiteral("Crème & fraise = 100% + \"glace\"\nfin")},
        {QStringLiteral("Stat[context_id]"), 3.0},
        {QStringLiteral("empty"), QString()},
    };
    new XHttpDms(QStringLiteral("addnode"), variables, [&](const QVariant &) { done = true; });
    QVERIFY(_server->waitForRequests(1));
    // The completion writes to a local variable by reference, so the test has to see it run before
    // it returns.
    QTRY_VERIFY(done);

    const RecordedRequest req = _server->lastRequest(QStringLiteral("addnode"));
    QCOMPARE(req.method, QByteArray("POST"));
    QCOMPARE(req.path, QStringLiteral("/services/addnode.xml"));
    // The fixed clock shows up in the URL's query, while the variables travel in the body.
    QCOMPARE(req.query.queryItemValue(QStringLiteral("ac")), QStringLiteral("4242"));
    // No session was set since init(), so the key is left out altogether, not sent with an empty
    // value.
    QVERIFY(!req.query.hasQueryItem(QStringLiteral("session")));
    QVERIFY(req.headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
    // Whole doubles lose their fraction, 30.0 becoming "30", and 1.0 / 3 is written with sixteen
    // digits, the shortest text that reads back as the same double. Booleans become words, and an
    // empty text is still sent as a field.
    const QMap<QString, QString> expected{
        {QStringLiteral("row"), QStringLiteral("30")},
        {QStringLiteral("id"), QStringLiteral("-1")},
        {QStringLiteral("ratio"), QStringLiteral("2.5")},
        {QStringLiteral("third"), QStringLiteral("0.3333333333333333")},
        {QStringLiteral("count"), QStringLiteral("7")},
        {QStringLiteral("look"), QStringLiteral("true")},
        {QStringLiteral("off"), QStringLiteral("false")},
        {QStringLiteral("content"), QStringLiteral("Crème & fraise = 100% + \"glace\"\nfin")},
        {QStringLiteral("Stat[context_id]"), QStringLiteral("3")},
        {QStringLiteral("empty"), QString()},
    };
    QCOMPARE(req.formMap(), expected);
    // A map keeps one value for each name, so the comparison above would miss a field sent twice.
    // The plain count of fields, 10 here, would show it.
    QCOMPARE(req.form.size(), expected.size());
}

void TestXHttp::emptyForm()
{
    _server->answer(QStringLiteral("init"), LoopbackHttpServer::statusElement(0));
    // Neither variables nor a completion are given, so both requests must also get through their
    // answer with nobody to call.
    new XHttpDms(QStringLiteral("init"));
    new XHttp(QStringLiteral("init"));
    QVERIFY(_server->waitForRequests(2));
    // A request without variables is still a POST, with a body of zero bytes and not a lone
    // separator or a stray field.
    for (const RecordedRequest &req : _server->requests()) {
        QCOMPARE(req.method, QByteArray("POST"));
        QVERIFY(req.body.isEmpty());
        QVERIFY(req.form.isEmpty());
    }
    // The plain request goes to the bare operation URL.
    QCOMPARE(_server->requests().at(1).target, QByteArray("/services/init.xml"));
}

void TestXHttp::sessionKeyOnTheWire()
{
    _server->answer(QStringLiteral("nodes"), LoopbackHttpServer::statusElement(0));
    new XHttpDms(QStringLiteral("nodes"));
    // Waits for the first request to arrive before the session is set, so that it surely left in
    // the signed-out state.
    QVERIFY(_server->waitForRequests(1));
    // Contains +, / and =, which are common in encoded keys and easily changed on their way
    // through a query.
    SessionAccess::set(Orvane::dms()->user(), QStringLiteral("7f3a-+/="));
    new XHttpDms(QStringLiteral("nodes"));
    new XHttp(QStringLiteral("nodes"));
    QVERIFY(_server->waitForRequests(3));
    const QList<RecordedRequest> reqs = _server->requests(QStringLiteral("nodes"));
    QVERIFY(!reqs.at(0).query.hasQueryItem(QStringLiteral("session")));
    QVERIFY(reqs.at(0).query.hasQueryItem(QStringLiteral("ac")));
    // FullyDecoded undoes the percent-encoding, so the key is compared as it was set and not in
    // the form it took on the wire.
    QCOMPARE(reqs.at(1).query.queryItemValue(QStringLiteral("session"), QUrl::FullyDecoded), QStringLiteral("7f3a-+/="));
    QVERIFY(!reqs.at(2).query.hasQueryItem(QStringLiteral("session"))); // the plain request has no keys
    QVERIFY(!reqs.at(2).query.hasQueryItem(QStringLiteral("ac")));
}

// Every reply is tried on both classes. A plain request always completes and raises no event. A
// service request swaps its completion for an event in two cases: status 100 gives ON_USER_LOGGOUT
// and a transport failure gives ON_FAULT. That is why many rows pass plain itself as the completes
// column.
void TestXHttp::outcomes_data()
{
    QTest::addColumn<bool>("plain");              // a plain XHttp instead of XHttpDms
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<bool>("completes");          // the completion is called (once)
    QTest::addColumn<int>("answerKind");          // Null, EmptyText, AsMap
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QStringList>("events");

    // Sibling elements with the same name become a list in document order, and the values stay
    // text: "1", not 1.
    const QVariant nodes2 = map({{"status", QStringLiteral("0")},
                                 {"Nodes", QVariantList{map({{"id", QStringLiteral("1")}}), map({{"id", QStringLiteral("2")}})}}});
    const QByteArray nodesXml = "<?xml version=\"1.0\"?><result><status>0</status><Nodes><id>1</id></Nodes><Nodes><id>2</id></Nodes></result>";
    const QVariant st100e = map({{"status", QStringLiteral("100")}});
    // With the status as an attribute the element has no text of its own, which leaves an empty
    // _content entry beside it. The element form above has no such entry.
    const QVariant st100a = map({{"status", QStringLiteral("100")}, {"_content", QString()}});
    const QStringList none;
    const QStringList loggout{XDms::ON_USER_LOGGOUT};
    const QStringList fault{XDms::ON_FAULT};

    for (bool plain : {false, true}) {
        const char *p = plain ? "plain: " : "dms: ";
        // Fills the first column itself, so each row below goes on with the response. The prefix
        // keeps the tags of the two passes distinct, so that a failure names the class concerned.
        auto row = [&](const char *name) -> QTestData & { return QTest::newRow(QByteArray(QByteArray(p) + name).constData()) << plain; };
        row("status 0, two Nodes") << LoopbackHttpServer::xml(nodesXml) << true << int(AsMap) << nodes2 << none;
        row("status 1000 reaches the completion")
            << LoopbackHttpServer::statusElement(1000) << true << int(AsMap)
            << QVariant(map({{"status", QStringLiteral("1000")}})) << none;
        row("status 100 as element") << LoopbackHttpServer::statusElement(100) << plain << int(AsMap) << st100e
                                     << (plain ? none : loggout);
        row("status 100 as attribute") << LoopbackHttpServer::statusAttribute(100) << plain << int(AsMap) << st100a
                                       << (plain ? none : loggout);
        // The status is compared as a number, so "100.0" signs the user out as "100" does, while
        // the plain answer keeps the text exactly as received.
        row("status 100.0 reads as 100")
            << LoopbackHttpServer::xml("<r><status>100.0</status></r>") << plain << int(AsMap)
            << QVariant(map({{"status", QStringLiteral("100.0")}})) << (plain ? none : loggout);
        // An empty body and one of white space alone both give a valid empty text. That differs
        // from the null further down, which stands for a reply with no content or one that can't
        // be parsed.
        row("empty body: the empty text") << LoopbackHttpServer::emptyBody() << true << int(EmptyText)
                                          << QVariant(QString()) << none;
        row("blank body: the empty text") << LoopbackHttpServer::xml(" \r\n ") << true << int(EmptyText)
                                          << QVariant(QString()) << none;
        // An unreadable body is not a transport failure: the service request completes as well,
        // with null, and raises no ON_FAULT.
        row("broken XML: null") << LoopbackHttpServer::brokenXml() << true << int(Null) << QVariant() << none;
        row("text that is no XML: null") << LoopbackHttpServer::xml("Service unavailable") << true << int(Null)
                                         << QVariant() << none;
        row("no data at all: null") << LoopbackHttpServer::noContent() << true << int(Null) << QVariant() << none;
        // Here the classes part: the plain request reports the failure as a null answer, the
        // service request as an event without calling its completion.
        row("connection dropped: transport failure") << LoopbackHttpServer::dropConnection() << plain << int(Null)
                                                     << QVariant() << (plain ? none : fault);
        row("HTTP error: transport failure") << LoopbackHttpServer::httpError(500) << plain << int(Null) << QVariant()
                                             << (plain ? none : fault);
    }
}

void TestXHttp::outcomes()
{
    QFETCH(bool, plain);
    QFETCH(CannedResponse, response);
    QFETCH(bool, completes);
    QFETCH(int, answerKind);
    QFETCH(QVariant, answer);
    QFETCH(QStringList, events);

    // Created before the request, so that no event can slip past it.
    BusLog bus;
    _server->answer(QStringLiteral("op"), response);
    Completed done;
    QPointer<XHttp> request = done.send(plain, QStringLiteral("op"));
    // References, not copies: the completion changes the values later, while the test waits.
    const int &calls = done.calls;
    const QVariant &got = done.got;
    QVERIFY(_server->waitForRequests(1));
    // A request may end by its completion or by an event alone, so any sign of an end stops the
    // wait. Waiting for calls only would time out on the status 100 rows.
    QTRY_VERIFY(calls > 0 || !bus.events.isEmpty() || !request);
    // Leaves time for a wrong second call or a late event to turn up before they are counted.
    settle();
    QVERIFY(request.isNull()); // the request cleaned up after itself
    QCOMPARE(calls, completes ? 1 : 0);
    QCOMPARE(bus.events, events);
    if (!events.isEmpty())
        QVERIFY(!bus.lastData.isValid()); // both events carry no data
    // Without a completion, got still holds its starting text and there is no answer to compare.
    if (!completes)
        return;
    switch (answerKind) {
    case Null:
        QVERIFY(!got.isValid());
        break;
    case EmptyText:
        // The type is what matters: an invalid QVariant would also give an empty toString().
        QCOMPARE(got.typeId(), QMetaType::QString);
        QVERIFY(got.toString().isEmpty());
        break;
    default:
        QCOMPARE(got, answer);
    }
}

void TestXHttp::refusedConnection()
{
    BusLog bus;
    // Replaces the host that init() set, so neither request reaches the loopback server.
    Orvane::dms()->setHost(LoopbackHttpServer::refusedBaseUrl());
    int dmsCalls = 0;
    int plainCalls = 0;
    QVariant plainAnswer(QStringLiteral("untouched"));
    new XHttpDms(QStringLiteral("login"), {{QStringLiteral("username"), QStringLiteral("jo")}},
                 [&](const QVariant &) { ++dmsCalls; });
    // The plain request is sent only after this event has arrived. An event beyond this one would
    // then show that the plain request had raised it, which the list of events below rules out.
    QTRY_COMPARE(bus.count(XDms::ON_FAULT), 1);
    new XHttp(QStringLiteral("login"), {}, [&](const QVariant &a) {
        ++plainCalls;
        plainAnswer = a;
    });
    QTRY_COMPARE(plainCalls, 1);
    settle();
    QCOMPARE(dmsCalls, 0);
    QCOMPARE(bus.events, QStringList{XDms::ON_FAULT}); // once, and the plain request raised nothing
    QVERIFY(!plainAnswer.isValid());
}

// The slow request goes first and is answered 300 ms late. If requests waited for one another the
// order would be slow, fast; the expected fast, slow shows that they run side by side and that
// each answer reaches its own completion.
void TestXHttp::answersInAnyOrder()
{
    CannedResponse slow = LoopbackHttpServer::xml("<r><status>0</status><who>slow</who></r>");
    slow.delayMs = 300;
    _server->answer(QStringLiteral("slow"), slow);
    _server->answer(QStringLiteral("fast"), LoopbackHttpServer::xml("<r><status>0</status><who>fast</who></r>"));
    QStringList order;
    auto record = [&](const QVariant &a) { order << a.toMap().value(QStringLiteral("who")).toString(); };
    new XHttpDms(QStringLiteral("slow"), {}, record);
    new XHttpDms(QStringLiteral("fast"), {}, record);
    QTRY_COMPARE(order.size(), 2);
    QCOMPARE(order, (QStringList{QStringLiteral("fast"), QStringLiteral("slow")}));
}

void TestXHttp::requestGoesWithItsContext()
{
    CannedResponse slow = LoopbackHttpServer::statusElement(0);
    slow.delayMs = 200;
    _server->answer(QStringLiteral("op"), slow);
    BusLog bus;
    int calls = 0;
    // Passed to the request as its context. Destroying it takes the request along.
    auto *screen = new QObject;
    QPointer<XHttp> request = new XHttpDms(QStringLiteral("op"), {}, [&](const QVariant &) { ++calls; }, screen);
    QVERIFY(_server->waitForRequests(1));
    delete screen; // the screen is popped while its request runs
    // Checked without returning to the event loop, so the request has to be destroyed within the
    // delete itself and not by a deferred one.
    QVERIFY(request.isNull());
    // Twice the server's delay of 200 ms, so the answer would have arrived by now if anything were
    // still listening for it.
    settle(400);
    QCOMPARE(calls, 0);
    QVERIFY(bus.events.isEmpty());
}

// The ways a service can keep a client waiting: no reply, a body that drips, and headers that go
// on without end. A timeout that restarts with each byte would not stop the last two; only a limit
// on the whole request does.
void TestXHttp::everyRequestEnds_data()
{
    QTest::addColumn<bool>("plain");
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<bool>("answered"); // within the deadline: the answer, not a failure

    CannedResponse silent;
    silent.silent = true;
    // About 90 bytes at one every 200 ms: some 18 s, far past the deadline, never idle long.
    CannedResponse trickle = LoopbackHttpServer::statusElement(0);
    trickle.trickleMs = 200;
    CannedResponse headers;
    headers.endlessHeaders = true;
    headers.trickleMs = 5;
    CannedResponse quickTrickle = LoopbackHttpServer::statusElement(0);
    // The same answer of about 90 bytes at one per millisecond takes roughly a tenth of a second.
    // It proves that a slow reply isn't cut off as long as it is complete in time.
    quickTrickle.trickleMs = 1;
    for (const bool plain : {false, true}) {
        const char *kind = plain ? "plain: " : "service: ";
        QTest::addRow("%ssilent", kind) << plain << silent << false;
        QTest::addRow("%sone byte at a time", kind) << plain << trickle << false;
        QTest::addRow("%sendless headers", kind) << plain << headers << false;
        QTest::addRow("%sslow but whole in time", kind) << plain << quickTrickle << true;
    }
}

void TestXHttp::everyRequestEnds()
{
    QFETCH(bool, plain);
    QFETCH(CannedResponse, response);
    QFETCH(bool, answered);
    // With 600 ms the trickling service gets about three of its bytes out. The answered rows get
    // 20 s, more than the 10 s the test waits below, so there the request must have ended through
    // its answer and not through the deadline.
    XHttp::setDeadline(answered ? 20000 : 600);
    BusLog bus;
    _server->answer(QStringLiteral("op"), response);
    Completed done;
    QPointer<XHttp> request = done.send(plain, QStringLiteral("op"));
    const int &calls = done.calls;
    const QVariant &got = done.got;
    QVERIFY(_server->waitForRequests(1));
    // Ended while the service still had more to send (or never meant to send anything).
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 10000);
    settle();
    if (answered) {
        QCOMPARE(calls, 1);
        QCOMPARE(got.toMap().value(QStringLiteral("status")), QVariant(QStringLiteral("0")));
        QVERIFY(bus.events.isEmpty());
    } else if (plain) {
        // A plain request's failure: its completion with the null answer, no event.
        QCOMPARE(calls, 1);
        QVERIFY(!got.isValid());
        QVERIFY(bus.events.isEmpty());
    } else {
        // The same failure for a service request: the event takes the place of the completion.
        QCOMPARE(calls, 0);
        QCOMPARE(bus.events, QStringList{XDms::ON_FAULT});
    }
}

void TestXHttp::repliesAreBounded_data()
{
    QTest::addColumn<CannedResponse>("response");
    QTest::addColumn<qint64>("cap"); // 0: the real one
    QTest::addColumn<bool>("readable");

    const qint64 mb = 1024 * 1024;
    // Far more than the loopback's buffers hold, so that a client that stops reading shows.
    CannedResponse declared;
    // 64 MB against a cap of 1 MB, once with the length announced and once without, so the cap
    // can't rest on the announced length alone.
    declared.streamBytes = 64 * mb;
    CannedResponse undeclared = declared;
    undeclared.undeclaredLength = true;
    CannedResponse huge;
    huge.streamBytes = 4 * XHttp::MAX_REPLY_BYTES;
    huge.undeclaredLength = true;
    // The markup around the filler adds 36 bytes: 1048376 + 36 = 1048412, which is 164 under the
    // cap of 1048576. The row shows that the cap doesn't cut replies that come close to it.
    const QByteArray filler(mb - 200, 'z');
    QTest::newRow("announced past the cap") << declared << mb << false;
    QTest::newRow("no length, runs past the cap") << undeclared << mb << false;
    QTest::newRow("four times the real cap") << huge << qint64(0) << false;
    QTest::newRow("just under the cap")
        << LoopbackHttpServer::xml("<r><status>0</status><big>" + filler + "</big></r>") << mb << true;
}

void TestXHttp::repliesAreBounded()
{
    QFETCH(CannedResponse, response);
    QFETCH(qint64, cap);
    QFETCH(bool, readable);
    // A cap of 0 leaves the built-in limit in force, which the row with the huge reply is meant to
    // meet.
    if (cap > 0)
        XHttp::setMaxReplyBytes(cap);
    BusLog bus;
    _server->answer(QStringLiteral("op"), response);
    Completed done;
    QPointer<XHttp> request = done.send(false, QStringLiteral("op"));
    const int &calls = done.calls;
    const QVariant &got = done.got;
    QTRY_VERIFY_WITH_TIMEOUT(request.isNull(), 20000);
    settle();
    // Over the cap it reads as a body that does not parse: the completion with null, no event.
    QCOMPARE(calls, 1);
    QVERIFY(bus.events.isEmpty());
    // Null for the replies past the cap, a parsed map for the one below it.
    QCOMPARE(got.isValid(), readable);
    // The row under the cap is an ordinary response and streams nothing, so these counts would say
    // nothing about it.
    if (response.streamBytes > 0) {
        // Dropped as it passed the cap, not read to its end.
        QCOMPARE(_server->streamsCompleted(), 0);
        // How much the kernel's buffers took before the drop depends on the machine's load.
        QVERIFY2(_server->streamedBytes() < response.streamBytes, qPrintable(QString::number(_server->streamedBytes())));
    }
}

void TestXHttp::redirectsStayHome_data()
{
    QTest::addColumn<bool>("foreign");
    QTest::newRow("to another origin: refused") << true;
    QTest::newRow("within the service's origin: followed") << false;
}

void TestXHttp::redirectsStayHome()
{
    QFETCH(bool, foreign);
    // Both servers run on this machine at the same time and so differ in their port, which is
    // enough to make them two origins.
    LoopbackHttpServer elsewhere;
    QVERIFY(elsewhere.listen());
    // A full and valid sign-in answer, so a redirect that was wrongly followed would show up as a
    // successful call and not as some other failure.
    elsewhere.answer(QStringLiteral("login"), LoopbackHttpServer::xml("<r><status>0</status><session>stolen</session></r>"));
    _server->answer(QStringLiteral("login2"), LoopbackHttpServer::xml("<r><status>0</status><session>home</session></r>"));
    // A 307 asks the client to repeat the request with the same method and body. The form with the
    // password would thus travel to the target, which the older redirect codes often avoid by
    // switching to GET.
    CannedResponse redirect = LoopbackHttpServer::httpError(307);
    // The target at home has a name of its own, login2, so its requests can be counted apart from
    // the first login.
    const QString target = (foreign ? elsewhere.baseUrl() + QStringLiteral("services/login.xml")
                                    : _server->baseUrl() + QStringLiteral("services/login2.xml"));
    redirect.headers = {{"Location", target.toLatin1()}};
    _server->answer(QStringLiteral("login"), redirect);

    BusLog bus;
    int calls = 0;
    QVariant got;
    QPointer<XHttp> request = new XHttpDms(QStringLiteral("login"),
                                           {{QStringLiteral("username"), QStringLiteral("jo")},
                                            {QStringLiteral("password"), QStringLiteral("secret")}},
                                           [&](const QVariant &a) {
                                               ++calls;
                                               got = a;
                                           });
    QTRY_VERIFY(request.isNull());
    settle();
    if (foreign) {
        // The form, password included, never reaches the other host; the sign-in failed.
        QCOMPARE(elsewhere.requests().size(), 0);
        QCOMPARE(calls, 0);
        QCOMPARE(bus.events, QStringList{XDms::ON_FAULT});
        return;
    }
    QCOMPARE(_server->count(QStringLiteral("login2")), 1);
    // The followed redirect must carry the form again, or the sign-in would arrive without its
    // fields.
    QCOMPARE(_server->lastRequest(QStringLiteral("login2")).formValue(QStringLiteral("password")), QStringLiteral("secret"));
    QCOMPARE(calls, 1);
    QCOMPARE(got.toMap().value(QStringLiteral("session")), QVariant(QStringLiteral("home")));
}

void TestXHttp::numbersAreWrittenOnce_data()
{
    QTest::addColumn<double>("number");
    QTest::addColumn<QString>("text");
    QTest::newRow("identifier") << 42.0 << QStringLiteral("42");
    QTest::newRow("none") << -1.0 << QStringLiteral("-1");
    // Qt's default format for a double would write 1e+15, which a service expecting an identifier
    // may not read as one.
    QTest::newRow("large identifier, no exponent") << 1e15 << QStringLiteral("1000000000000000");
    QTest::newRow("fraction") << 2.5 << QStringLiteral("2.5");
    // Qt itself writes these values as "nan" and "-inf", so the spelling expected here needs a
    // case of its own.
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("NaN");
    QTest::newRow("infinite") << -std::numeric_limits<double>::infinity() << QStringLiteral("-Infinity");
}

void TestXHttp::numbersAreWrittenOnce()
{
    // A number goes out alike as a form value of the transport and of the operations.
    QFETCH(double, number);
    QFETCH(QString, text);
    QCOMPARE(XHttp::formNumber(number), text);
    QCOMPARE(XHttp::formValue(number), text);
    QCOMPARE(XCustomDms::formNumber(number), text);
}

// Requests need an event loop but no window system, so the test also runs on a machine without a
// display.
QTEST_GUILESS_MAIN(TestXHttp)
#include "tst_xhttp.moc"
