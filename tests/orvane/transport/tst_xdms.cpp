#include "orvane/dms/XDms.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XInitVo.h"

#include "LoopbackHttpServer.h"
#include "TransportTestSupport.h"

#include <cmath>

namespace {

QByteArray initAnswer(const QByteArray &options, const QByteArray &contexts = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><result><status>0</status>" + options + contexts + "</result>";
}

const QByteArray twoContexts = "<Contexts><id>3</id><alias>NEWS</alias><title>Actualités</title></Contexts>"
                               "<Contexts><id>7</id><alias>RECEIPTS</alias><title>Recettes</title></Contexts>";

} // namespace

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

private:
    LoopbackHttpServer *_server = nullptr;
};

void TestXDms::init()
{
    Orvane::reset();
    Orvane::init(nullptr);
    _server = new LoopbackHttpServer(this);
    QVERIFY(_server->listen());
}

void TestXDms::cleanup()
{
    delete _server;
    _server = nullptr;
    Orvane::reset();
}

void TestXDms::versionNumber_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<double>("number"); // NaN: not a number
    QTest::newRow("0.0.0") << QStringLiteral("0.0.0") << 0.0;
    QTest::newRow("1.0.0") << QStringLiteral("1.0.0") << 10000.0;
    QTest::newRow("1.0.5") << QStringLiteral("1.0.5") << 10005.0;
    QTest::newRow("1.2.3") << QStringLiteral("1.2.3") << 10203.0;
    QTest::newRow("1.10.0") << QStringLiteral("1.10.0") << 11000.0;
    QTest::newRow("1.0.100 is 1.1.0") << QStringLiteral("1.0.100") << 10100.0;
    QTest::newRow("2.0.0") << QStringLiteral("2.0.0") << 20000.0;
    QTest::newRow("2.0: components count") << QStringLiteral("2.0") << 200.0;
    QTest::newRow("empty component") << QStringLiteral("1..2") << 10002.0;
    QTest::newRow("empty text") << QString() << 0.0;
    QTest::newRow("not a number") << QStringLiteral("1.x.0") << qQNaN();
    QTest::newRow("suffix") << QStringLiteral("1.0.0-beta") << qQNaN();
}

void TestXDms::versionNumber()
{
    QFETCH(QString, version);
    QFETCH(double, number);
    const double got = XDms::versionNumber(version);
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

    QTest::newRow("newer service version: update, nothing else")
        << initAnswer("<Options><version>1.2.0</version>" + links + "</Options>", twoContexts) << QStringLiteral("1.1.9")
        << false << 0.0 << true << both << QStringLiteral("https://apps.apple.com/k") << QStringLiteral("https://play.google.com/k");
    QTest::newRow("1.1.9 against 1.1.10: no update")
        << initAnswer("<Options><version>1.1.9</version>" + links + "</Options>", twoContexts) << QStringLiteral("1.1.10")
        << true << 0.0 << false << both << QStringLiteral("https://apps.apple.com/k") << QStringLiteral("https://play.google.com/k");
    QTest::newRow("equal versions") << initAnswer("<Options><version>1.0.0</version></Options>") << QStringLiteral("1.0.0")
                                    << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("2.0 against 1.0.0: no update") << initAnswer("<Options><version>2.0</version></Options>")
                                                  << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("unreadable version: no update") << initAnswer("<Options><version>beta</version></Options>")
                                                   << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("Options without version") << initAnswer("<Options><url_ios/></Options>", twoContexts)
                                             << QStringLiteral("1.0.0") << true << 0.0 << false << both << QString() << QString();
    QTest::newRow("Options with empty version") << initAnswer("<Options><version></version><x>1</x></Options>")
                                                << QStringLiteral("0.0.1") << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("no Options: status -1, contexts ignored")
        << initAnswer(QByteArray(), twoContexts) << QStringLiteral("1.0.0") << true << -1.0 << false << none << QString() << QString();
    QTest::newRow("empty Options is no Options") << initAnswer("<Options/>", twoContexts) << QStringLiteral("1.0.0")
                                                 << true << -1.0 << false << none << QString() << QString();
    QTest::newRow("single empty Contexts gives none") << initAnswer("<Options><version>1.0.0</version></Options>", "<Contexts/>")
                                                      << QStringLiteral("1.0.0") << true << 0.0 << false << none << QString() << QString();
    QTest::newRow("one Contexts") << initAnswer("<Options><version>1.0.0</version></Options>",
                                               "<Contexts><id>9</id><alias>_COMMENTS</alias><title>c</title></Contexts>")
                                  << QStringLiteral("1.0.0") << true << 0.0 << false << QStringList{QStringLiteral("_COMMENTS")}
                                  << QString() << QString();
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
    BusLog bus;
    QStringList order;
    XInitVoPtr received;
    XDms *dms = Orvane::dms();
    const QString host = _server->baseUrl().chopped(1); // without its slash
    dms->init(host, appVersion, [&](const XInitVoPtr &vo) {
        order << QStringLiteral("completion");
        received = vo;
        QVERIFY(bus.events.isEmpty()); // the completion runs before ON_INIT
    });
    QCOMPARE(dms->host(), host);
    QCOMPARE(dms->version(), appVersion);
    QVERIFY(_server->waitForRequests(1));
    QTRY_VERIFY(!order.isEmpty() || !bus.events.isEmpty());
    settle();

    const RecordedRequest req = _server->lastRequest();
    QCOMPARE(req.operation, QStringLiteral("init"));
    QCOMPARE(req.path, QStringLiteral("/services/init.xml"));
    QVERIFY(req.query.hasQueryItem(QStringLiteral("ac")));
    QVERIFY(req.form.isEmpty());

    if (completes) {
        QCOMPARE(order, QStringList{QStringLiteral("completion")});
        QVERIFY(received);
        QCOMPARE(received->status(), status);
        QCOMPARE(bus.events, QStringList{XDms::ON_INIT});
        QCOMPARE(bus.lastData.value<XInitVoPtr>(), received); // the same record
    } else {
        QVERIFY(order.isEmpty());
        QCOMPARE(bus.events, mustUpdate ? QStringList{XDms::ON_MUST_UPDATE} : QStringList{});
        QVERIFY(!bus.lastData.isValid());
    }
    QStringList gotAliases;
    for (const XContextVoPtr &c : dms->contexts())
        gotAliases << c->alias();
    QCOMPARE(gotAliases, aliases);
    QCOMPARE(dms->urlITunesStore(), urlIos);
    QCOMPARE(dms->urlPlayStore(), urlAndroid);
}

void TestXDms::contextLookups()
{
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
    QCOMPARE(dms->contextById(8), dms->contexts().at(2));
    QCOMPARE(dms->contextById(4), XContextVoPtr());
    QCOMPARE(dms->contextById(qQNaN()), XContextVoPtr());
}

void TestXDms::handshakeFailsAtTransport()
{
    BusLog bus;
    int calls = 0;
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
    QVERIFY(_server->waitForRequests(1));
    Orvane::init(nullptr); // a new client while the old one's handshake is still out
    settle(400);
    QCOMPARE(calls, 0);
    QVERIFY(bus.events.isEmpty());
    QVERIFY(Orvane::dms()->contexts().isEmpty());
}

QTEST_GUILESS_MAIN(TestXDms)
#include "tst_xdms.moc"
