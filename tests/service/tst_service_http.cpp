// The service as an HTTP program: its handshake, how it holds against bad HTTP, its media
// files, its command line, a clean stop on SIGTERM and data kept across a restart.
#include "ServiceFixture.h"

#include "storage/Database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

using namespace fixture;

// Drives a running service from outside, through its socket, its command line and its database,
// and checks the answers. Qt Test runs the private slots in the order they are declared, and each
// slot ending in _data supplies the rows for the test of the same name. Most tests share one
// service, started before the first test and stopped after the last, so the members and sessions
// one test creates are still there for the next. The schema test relies on this: it needs password
// hashes and sessions left by earlier sign-ups. Tests that need other options, a restart or an
// older schema start a service of their own.
class TestServiceHttp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void handshakeAnnouncesContextsAndOptions();
    void handshakeAnnouncesTheConfiguredVersion();
    void answersAreUtf8XmlWithDeclaration();
    void badHttpIsRefused_data();
    void badHttpIsRefused();
    void aFoldedLineSmugglesNothing();
    void formsAreCappedWhileTheyArrive_data();
    void formsAreCappedWhileTheyArrive();
    void aBodyOfManyFieldsIsRefusedBeforeItIsWhole();
    void oversizedBodyActuallySentGets413();
    void truncatedBodyLeavesTheServiceStanding();
    void integerListsOutsideTheirRangeAreRefused_data();
    void integerListsOutsideTheirRangeAreRefused();
    void pipelinedRequestsAreAllAnswered();
    void unknownPathsAndMethods_data();
    void unknownPathsAndMethods();
    void mediaNamesAreCheckedBeforeAnyFileIsOpened_data();
    void mediaNamesAreCheckedBeforeAnyFileIsOpened();
    void logoutEndsTheSessionItNames();
    void commandLineErrors_data();
    void commandLineErrors();
    void databaseIsWalWithVersionedSchema();
    void restartKeepsEverythingAndSigtermStopsCleanly();
    void olderSchemaIsMigratedNewerRefused();

private:
    // Shared by most of the tests and not reset between them, so a test must not count on an empty
    // database or on being the first to sign somebody up.
    Service m_service;
    Service::Member m_reader; // signed up by the first test that needs one
};

// Qt Test calls this before the first test. A failed check here makes it skip the tests, since
// none of them could reach a service.
void TestServiceHttp::initTestCase()
{
    QVERIFY(m_service.start());
}

// Runs after the last test. The stop value is compared with 0, so a service that ends badly after
// all the traffic above still fails the run.
void TestServiceHttp::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
}

void TestServiceHttp::handshakeAnnouncesContextsAndOptions()
{
    const Answer r = m_service.post(QStringLiteral("init"));
    QCOMPARE(r.http, 200);
    QCOMPARE(r.status(), 0);
    // The version macro has to be a plain string literal, because QStringLiteral takes nothing
    // else. Without an option on the command line, this built-in version is the one announced.
    QCOMPARE(at(r.map, QStringLiteral("Options/version")).toString(), QStringLiteral(KELVARO_VERSION));
    QVERIFY(r.map.value(QStringLiteral("Options")).toMap().contains(QStringLiteral("url_ios")));
    QVERIFY(r.map.value(QStringLiteral("Options")).toMap().contains(QStringLiteral("url_android")));
    QStringList aliases;
    // Collected in a set so that two contexts sharing an id would show: the size checked below
    // would then be 4 instead of 5.
    QSet<qint64> ids;
    for (const QVariant &c : listOf(r.map, QStringLiteral("Contexts"))) {
        aliases << c.toMap().value(QStringLiteral("alias")).toString();
        ids << c.toMap().value(QStringLiteral("id")).toLongLong();
        QVERIFY(!c.toMap().value(QStringLiteral("title")).toString().isEmpty());
    }
    // Comparing lists checks the order as well as the names. Capital letters sort before the
    // underscore, so this is plain byte order.
    QCOMPARE(aliases, (QStringList{"NEWS", "RECEIPTS", "_COMMENTS", "_MESSAGES", "_REPORTING"}));
    QCOMPARE(ids.size(), 5);
}

void TestServiceHttp::handshakeAnnouncesTheConfiguredVersion()
{
    // A second instance, because the announced version and URL are given on the command line and
    // the shared service was started without them.
    Service other;
    QVERIFY(other.start({QStringLiteral("--version-announced"), QStringLiteral("2.3.4"), QStringLiteral("--url-android"),
                         QStringLiteral("https://play.example/kelvaro")}));
    const Answer r = other.post(QStringLiteral("init"));
    QCOMPARE(at(r.map, QStringLiteral("Options/version")).toString(), QStringLiteral("2.3.4"));
    QCOMPARE(at(r.map, QStringLiteral("Options/url_android")).toString(), QStringLiteral("https://play.example/kelvaro"));
    QCOMPARE(other.stop(), 0);
}

void TestServiceHttp::answersAreUtf8XmlWithDeclaration()
{
    const Answer r = m_service.post(QStringLiteral("init"));
    QCOMPARE(r.contentType, QByteArray("text/xml; charset=utf-8"));
    QVERIFY(r.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    QVERIFY(r.xmlOk);
    // A text the client cannot carry in XML (a control character) comes back without it.
    const Service::Member m = m_service.signUp(QStringLiteral("Xml"));
    QVERIFY(!m.session.isEmpty());
    // The escape \x01 ends at the "<" because that is not a hexadecimal digit. A letter from a to
    // f put right after it would be absorbed into the escape and change the character sent.
    const Answer set = m_service.post(QStringLiteral("setnicename"), {{"nicename", QStringLiteral("A\x01<b>&\"é")}}, m.session);
    QCOMPARE(set.status(), 0);
    // Asked by a second member, so the name is read back through another session. The answer must
    // still parse with the markup characters in it.
    const Answer users = m_service.post(QStringLiteral("getUsers"), {{"text", QString()}}, m_service.signUp(QStringLiteral("Xml2")).session);
    QVERIFY(users.xmlOk);
    bool found = false;
    for (const QVariant &u : listOf(users.map, QStringLiteral("Users")))
        found = found || u.toMap().value(QStringLiteral("nicename")).toString() == QStringLiteral("A<b>&\"é");
    // The name looked for has lost the control character but kept <, >, & and the quote. Escaping
    // them twice, or dropping them, would leave no match.
    QVERIFY(found);
}

void TestServiceHttp::badHttpIsRefused_data()
{
    // The column names and types must match the QFETCH lines of the test. A mismatch is found when
    // the test runs, not when it is compiled.
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("garbage request line") << QByteArray("GARBAGE\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    // The noise contains zero bytes, so its length comes from sizeof, less the terminating zero:
    // 15 bytes. Built from the pointer alone, the QByteArray would end at the first zero, after
    // four bytes.
    static const char noise[] = "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n";
    QTest::newRow("binary noise") << QByteArray(noise, sizeof(noise) - 1) << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("not HTTP/1.x") << QByteArray("POST /services/init.xml HTTP/9.9\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("header without colon")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost x\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("huge header") << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(70000, 'a') + "\r\n\r\n")
                                 << QByteArray("HTTP/1.1 431 ");
    // This request has no line end at all, so the 414 must come from counting bytes as they
    // arrive, not from looking at a finished line.
    QTest::newRow("huge request line") << QByteArray("GET /" + QByteArray(9000, 'a')) << QByteArray("HTTP/1.1 414 ");
    // 16777217 is 16 * 1024 * 1024 + 1, one byte past the limit. No body follows, so the declared
    // length alone must bring the refusal.
    QTest::newRow("declared body over 16 MB")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 16777217\r\n\r\n") << QByteArray("HTTP/1.1 413 ");
    QTest::newRow("negative length") << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n")
                                     << QByteArray("HTTP/1.1 400 ");
    // The two bytes sent would satisfy either length. The refusal is for the disagreement, not for
    // a body that is too short.
    QTest::newRow("two different lengths")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab")
        << QByteArray("HTTP/1.1 400 ");
    // The chunks are well formed, with five bytes and then the closing zero chunk. The answer is
    // still 411, as the service wants a Content-Length.
    QTest::newRow("chunked body") << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
                                  << QByteArray("HTTP/1.1 411 ");
    // A folded line would be read as part of the line before by one reader and as a field of
    // its own by another: refused, whatever it carries.
    QTest::newRow("folded line carrying a length")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n Content-Length: 1000\r\n\r\n")
        << QByteArray("HTTP/1.1 400 ");
    // A correct Content-Length follows the folded line, which leaves the folding as the one reason
    // for the 400.
    QTest::newRow("folded line after a tab")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n\tmore\r\nContent-Length: 0\r\n\r\n")
        << QByteArray("HTTP/1.1 400 ");
    // The request behind the 200 line feeds is valid, so the blank lines alone cause the refusal.
    // The next row shows that a single one is accepted.
    QTest::newRow("blank lines before the request past their bound")
        << QByteArray(200, '\n') + "POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n"
        << QByteArray("HTTP/1.1 400 ");
    QTest::newRow("one blank line before the request")
        << QByteArray("\r\nPOST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 ");
    // The control row: without it, the rows above could pass on a service that refuses whatever it
    // is sent. It asks for the connection to be closed after the answer.
    QTest::newRow("well-formed, for comparison")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
        << QByteArray("HTTP/1.1 200 ");
}

void TestServiceHttp::aFoldedLineSmugglesNothing()
{
    // The attack: a folded length after another field, with a second request behind it. Its
    // answer is the only one, and the connection ends with it.
    const QByteArray smuggled = "POST /services/init.xml HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n Content-Length: 62\r\n\r\n"
                                "POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n";
    // The exchange is given 10000 ms and must end in under 9000, so a connection left open after
    // the refusal shows up as elapsed time.
    QElapsedTimer timer;
    timer.start();
    const QByteArray answer = rawExchange(m_service.port(), smuggled, 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 400 "), answer.left(200).constData());
    // A reader that joined the folded line to X-Note would see no body and take the second request
    // as one of its own. That would give two status lines here instead of one.
    QCOMPARE(answer.count("HTTP/1.1 "), 1);
    QVERIFY2(timer.elapsed() < 9000, "the connection stayed open after the refusal");
}

void TestServiceHttp::formsAreCappedWhileTheyArrive_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("http");
    // Joins numbered fields: fields(2) gives "f0=1&f1=1". The names differ, so the limit is tested
    // with distinct fields and not with one repeated.
    auto fields = [](int count) {
        QByteArrayList out;
        for (int i = 0; i < count; ++i)
            out << "f" + QByteArray::number(i) + "=1";
        return out.join('&');
    };
    // This row and the next fix the limit from both sides: 1000 fields pass and one more is
    // refused. The 200 is HTTP's answer and says nothing about the login itself.
    QTest::newRow("1,000 fields") << QStringLiteral("login") << fields(1000) << 200;
    QTest::newRow("1,001 fields") << QStringLiteral("login") << fields(1001) << 413;
    // Nothing stands between these separators, yet the body is refused, so empty pieces are no way
    // round the cap.
    QTest::newRow("bare separators") << QStringLiteral("login") << QByteArray(5000, '&') << 413;
    QTest::newRow("a field longer than the operation takes")
        << QStringLiteral("login") << "username=" + QByteArray(200 * 1024, 'a') << 413;
    // The same 200 KiB value that login refuses is accepted here, so the length allowed for a
    // field depends on the operation.
    QTest::newRow("as long, where pictures travel")
        << QStringLiteral("addnodemeta") << "base64=" + QByteArray(200 * 1024, 'a') << 200;
}

void TestServiceHttp::formsAreCappedWhileTheyArrive()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, body);
    QFETCH(int, http);
    // Only the HTTP status is compared. What the operation makes of these fields is in the body of
    // the answer and does not matter here.
    QCOMPARE(m_service.postRaw(QStringLiteral("services/%1.xml").arg(operation), body).http, http);
}

void TestServiceHttp::aBodyOfManyFieldsIsRefusedBeforeItIsWhole()
{
    // 16 MB announced, of which only the first fields are sent: the refusal comes without the
    // rest, so no lane ever holds or splits the whole.
    QByteArray start;
    // Stops once 64 KiB is reached. The fields f0= to f999= with their separators take 5890 bytes
    // and the later ones 7 each, so 9521 fields are sent, far past the 1000 allowed.
    for (int i = 0; start.size() < 64 * 1024; ++i)
        start += "f" + QByteArray::number(i) + "=&";
    // Announces exactly 16 MB, one byte less than the length refused in badHttpIsRefused.
    const QByteArray head = "POST /services/login.xml HTTP/1.1\r\nHost: x\r\nContent-Length: "
        + QByteArray::number(16 * 1024 * 1024) + "\r\n\r\n";
    // The remaining bytes are never sent. A service that waited for the whole body before
    // splitting it would have no 413 to give within the exchange.
    const QByteArray answer = rawExchange(m_service.port(), head + start, 5000);
    QVERIFY2(answer.startsWith("HTTP/1.1 413 "), answer.left(200).constData());
}

void TestServiceHttp::badHttpIsRefused()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    // The bytes go out as written. An ordinary HTTP client would refuse to build most of these
    // requests, or would correct them.
    const QByteArray answer = rawExchange(m_service.port(), request);
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    // The service is still there for the next client.
    QCOMPARE(m_service.post(QStringLiteral("init")).status(), 0);
}

void TestServiceHttp::oversizedBodyActuallySentGets413()
{
    // One byte over the limit, and this time really sent, unlike the row of badHttpIsRefused that
    // only declares such a length.
    const QByteArray body(16 * 1024 * 1024 + 1, 'x');
    const Answer r = m_service.postRaw(QStringLiteral("services/init.xml"), body);
    QCOMPARE(r.http, 413);
    // Exactly 16 MB is still taken by an operation that carries pictures (and refused by the
    // operation, not by HTTP).
    const Answer ok = m_service.postRaw(QStringLiteral("services/addnodemeta.xml"), QByteArray(16 * 1024 * 1024, 'x'));
    QCOMPARE(ok.http, 200);
}

void TestServiceHttp::truncatedBodyLeavesTheServiceStanding()
{
    // The client announces 100 bytes, sends 3 and goes away.
    rawExchange(m_service.port(), "POST /services/register.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nema", 0, true);
    // One that stalls is answered 408 eventually; meanwhile the others are served.
    QCOMPARE(m_service.post(QStringLiteral("init")).status(), 0);
    // Status 1 is login's own refusal, which shows that a new request still gets through HTTP and
    // reaches an operation after the broken one.
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", "ema"}, {"password", "x"}}).status(), 1);
}

// A list of integers holds JSON numbers: one that no 64-bit integer holds (or not whole) is
// refused before it is converted, and the service goes on answering.
void TestServiceHttp::integerListsOutsideTheirRangeAreRefused_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    QTest::newRow("1e300") << "context_id" << "[1e300]" << 10;
    QTest::newRow("-1e300") << "context_id" << "[-1e300]" << 10;
    // The largest 64-bit integer is about 9.22e18, so 9.3e18 is just past it.
    QTest::newRow("past 64 bits") << "context_id" << "[9.3e18]" << 10;
    // This value fits in 64 bits and a double holds it exactly, so a check against the 64-bit
    // range alone would let it through. The narrower bound tested in the next row refuses it.
    QTest::newRow("lowest integer") << "context_id" << "[-9223372036854775808]" << 10;
    // One past the bound, while 9000000000000000 is accepted below. Both lie under 2^53
    // (9007199254740992), where a double still holds each whole number exactly, so the two can be
    // told apart.
    QTest::newRow("past 9e15") << "context_id" << "[9000000000000001]" << 10;
    // The largest double is about 1.8e308, so this number has no finite value even before any
    // range check.
    QTest::newRow("overflowing the double") << "context_id" << "[1e400]" << 10;
    QTest::newRow("a fraction") << "context_id" << "[1.5]" << 10;
    // The first element is valid, so checking only the start of the list would miss the second.
    QTest::newRow("second of two") << "context_id" << "[1,1e300]" << 10;
    QTest::newRow("scopes") << "scope" << "[1e300]" << 10;
    QTest::newRow("9e15") << "context_id" << "[9000000000000000]" << 0;
    // The value counts, not the notation: 1.0 is whole and is accepted, whereas 1.5 above is not.
    QTest::newRow("whole in decimal notation") << "context_id" << "[1.0]" << 0;
}

void TestServiceHttp::integerListsOutsideTheirRangeAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(int, status);
    // The function runs once per row, but the member is kept in the class, so the sign-up happens
    // on the first row and the later rows reuse its session.
    if (m_reader.session.isEmpty())
        m_reader = m_service.signUp(QStringLiteral("Lecteur"));
    QVERIFY(!m_reader.session.isEmpty());
    QCOMPARE(m_service.post(QStringLiteral("nodes"), {{name, value}}, m_reader.session).status(), status);
    // Converting a double that is out of range to an integer is undefined in C++ and may end the
    // process. This second request shows that the service is still running.
    QCOMPARE(m_service.post(QStringLiteral("init")).status(), 0);
}

void TestServiceHttp::pipelinedRequestsAreAllAnswered()
{
    // HTTP/1.1 keeps a connection open unless told otherwise, so this request carries no
    // Connection header and only the last one asks to close.
    const QByteArray one("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    const QByteArray last("POST /services/init.xml HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    const QByteArray answer = rawExchange(m_service.port(), one + one + last, 5000);
    // All three requests are sent in one go, so a service that dropped the bytes already read
    // behind the first request would answer fewer than three times.
    QCOMPARE(answer.count("HTTP/1.1 200 OK"), 3);
}

void TestServiceHttp::unknownPathsAndMethods_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::newRow("unknown operation") << QByteArray("POST /services/dropTables.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                                       << QByteArray("HTTP/1.1 404 ");
    // The dots are sent literally, as no client has tidied the path. The service must not resolve
    // them to another path either.
    QTest::newRow("operation name with a dot") << QByteArray("POST /services/../init.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                               << QByteArray("HTTP/1.1 404 ");
    // 405 and not 404: the operation exists and only the method is wrong. Compare the next row,
    // where the path itself is unknown.
    QTest::newRow("GET of an operation") << QByteArray("GET /services/init.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                         << QByteArray("HTTP/1.1 405 ");
    QTest::newRow("other path") << QByteArray("GET /etc/passwd HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
                                << QByteArray("HTTP/1.1 404 ");
    // The operation name is empty here and still gets 200. logoutEndsTheSessionItNames shows what
    // this request does with a session and without one.
    QTest::newRow("logout of the kit") << QByteArray("POST /services/.xml HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                                       << QByteArray("HTTP/1.1 200 ");
}

void TestServiceHttp::unknownPathsAndMethods()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    const QByteArray answer = rawExchange(m_service.port(), request);
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
}

void TestServiceHttp::mediaNamesAreCheckedBeforeAnyFileIsOpened_data()
{
    QTest::addColumn<QString>("path");
    // %2F decodes to a slash, so the name becomes ../kelvaro.sqlite. A check made only on the
    // undecoded text would see no separator.
    QTest::newRow("database by traversal") << QStringLiteral("img/dms/..%2Fkelvaro.sqlite");
    QTest::newRow("encoded slash") << QStringLiteral("img/dms/%2E%2E%2F%2E%2E%2Fkelvaro.sqlite");
    QTest::newRow("absolute") << QStringLiteral("img/dms/%2Fetc%2Fpasswd");
    // Neither slash nor dots leading upwards: a check against traversal alone would accept this
    // name, so its form has to be checked too.
    QTest::newRow("not a service name") << QStringLiteral("img/dms/kelvaro.sqlite");
    // The name has the right form but no file. It gets the same 404 as the malformed ones, so the
    // status does not tell the two cases apart.
    QTest::newRow("well-formed but absent") << QStringLiteral("img/dms/0123456789abcdef0123456789abcdef.jpg");
}

void TestServiceHttp::mediaNamesAreCheckedBeforeAnyFileIsOpened()
{
    QFETCH(QString, path);
    const Answer r = m_service.get(path);
    QCOMPARE(r.http, 404);
    // An SQLite database file begins with the text "SQLite format 3", so finding this word would
    // mean the database itself had been served.
    QVERIFY(!r.body.contains("SQLite"));
}

void TestServiceHttp::logoutEndsTheSessionItNames()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Logout"));
    // Establishes that the session works first. Otherwise the 100 at the end could come from a
    // session that was never valid.
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 0);
    // The kit's logout carries no session: it answers and changes nothing.
    QCOMPARE(m_service.postRaw(QStringLiteral("services/.xml"), {}).status(), 0);
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 0);
    // With a session, that session ends.
    QCOMPARE(m_service.postRaw(QStringLiteral("services/.xml?session=") + m.session, {}).status(), 0);
    // The same request that answered 0 twice above now gives 100, the status for a session that
    // has ended.
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 100);
}

void TestServiceHttp::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // The exit code separates two kinds of failure: 2 for arguments that are not accepted, 1 for a
    // valid command that could not be carried out, such as naming an editor whom no member
    // matches.
    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2;
    QTest::newRow("bad listen address") << QStringList{"--listen", "nowhere"} << 2;
    QTest::newRow("bad version") << QStringList{"--version-announced", "1.x"} << 2;
    QTest::newRow("bad verifier") << QStringList{"--facebook-verifier", "file:///etc/passwd"} << 2;
    QTest::newRow("editor of nobody") << QStringList{"--make-editor", "personne@exemple.fr"} << 1;
    QTest::newRow("help") << QStringList{"--help"} << 0;
}

void TestServiceHttp::commandLineErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QByteArray output;
    QCOMPARE(m_service.runAdmin(args, &output), exitCode);
    // Help and errors alike must print something, so an exit code never comes without a word of
    // explanation.
    QVERIFY(!output.isEmpty());
}

void TestServiceHttp::databaseIsWalWithVersionedSchema()
{
    if (!Service::onPostgres()) {
        // A named connection leaves Qt's default one alone. It opens the file while the service is
        // still running on it.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(m_service.dataDir() + QStringLiteral("/kelvaro.sqlite"));
        QVERIFY(db.open());
        {
            // The inner block destroys the query before the connection is closed. Qt warns about a
            // connection removed while a query or a handle still uses it, which is also why db is
            // reset before removeDatabase.
            QSqlQuery q(db);
            // WAL mode is recorded in the database file, so this separate connection sees the mode
            // the service has set.
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
            QCOMPARE(q.value(0).toString().toLower(), QStringLiteral("wal"));
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    }
    const QList<QVariantList> version = m_service.query(QStringLiteral("SELECT version FROM schema_version"));
    QCOMPARE(version.size(), 1);
    // The expected number comes from the service's own code, so a new migration needs no change
    // here.
    QCOMPARE(version.first().value(0).toInt(), service::Database::currentSchemaVersion());
    // Nothing secret is kept in the clear: password hashes are Argon2id, sessions hashed.
    const QList<QVariantList> hashes =
        m_service.query(QStringLiteral("SELECT password_hash FROM members WHERE password_hash IS NOT NULL"));
    // The loop below would pass over an empty list without checking anything. The rows come from
    // members signed up by earlier tests.
    QVERIFY(!hashes.isEmpty());
    for (const QVariantList &row : hashes)
        QVERIFY(row.value(0).toString().startsWith(QStringLiteral("$argon2id$")));
    // Asks for the length alone, since the 32 checked below is enough to tell the stored form.
    const QList<QVariantList> sessions = m_service.query(QStringLiteral("SELECT length(token_hash) FROM sessions"));
    QVERIFY(!sessions.isEmpty());
    for (const QVariantList &row : sessions)
        QCOMPARE(row.value(0).toInt(), 32);
}

void TestServiceHttp::restartKeepsEverythingAndSigtermStopsCleanly()
{
    // Declared before both services, so it is destroyed after them and the directory outlives each
    // process that uses it.
    QTemporaryDir dir;
    Service first;
    QVERIFY(first.start(dir.path(), {}));
    const Service::Member m = first.signUp(QStringLiteral("Durable"));
    QVERIFY(!m.session.isEmpty());
    const qint64 node = first.addNode(m, {{"context_id", QString::number(first.context("RECEIPTS"))}, {"title", "Persistante"},
                                          {"content", "Toujours là"}, {"scope", "1"}, {"base64", QString::fromLatin1(imageBase64())}});
    QVERIFY(node > 0);
    QCOMPARE(first.stop(), 0);
    // These bytes are "arrêté" in UTF-8, the message printed on a clean stop. Its presence shows
    // that the program went through its own shutdown and was not simply killed.
    QVERIFY(first.standardOutput().contains("arr\xc3\xaat\xc3\xa9"));

    // Started on the same directory, so whatever it answers must come from what the first process
    // wrote.
    Service second;
    QVERIFY(second.start(dir.path(), {}));
    // The session survives too: it was stored, not held in memory.
    const Answer r = second.post(QStringLiteral("nodes"), {{"id", QString::number(node + 1)}, {"row", "1"}}, m.session);
    // The request gave id as node + 1 with one row and expects node back: id acts as an upper
    // bound, not as the id of the row wanted. With node 7, it asks with 8 and gets 7.
    QCOMPARE(r.status(), 0);
    const QVariantList nodes = listOf(r.map, QStringLiteral("Nodes"));
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(at(nodes.first(), QStringLiteral("title")).toString(), QStringLiteral("Persistante"));
    const QString thumb = at(nodes.first(), QStringLiteral("thumb")).toString();
    // The name of the file is taken from the answer, so this also checks that the stored node and
    // its picture still belong together.
    const Answer image = second.get(QStringLiteral("img/dms/") + thumb);
    QCOMPARE(image.http, 200);
    QCOMPARE(image.contentType, QByteArray("image/jpeg"));
    // Compares the whole content with what was uploaded: the picture comes back byte for byte, not
    // encoded anew.
    QCOMPARE(image.body.toBase64(), imageBase64());
    // Signs in afresh with the password, which tests the stored hash. The session used above does
    // not depend on it.
    QVERIFY(!second.signIn(m.email, m.password).isEmpty());
    QCOMPARE(second.stop(), 0);
}

void TestServiceHttp::olderSchemaIsMigratedNewerRefused()
{
    QTemporaryDir dir;
    Service service;
    QVERIFY(service.start(dir.path(), {}));
    const Service::Member m = service.signUp(QStringLiteral("Ancien"));
    const qint64 post = service.addNode(m, {{"context_id", QString::number(service.context("NEWS"))}, {"content", "Avant"}, {"scope", "1"}});
    // The comment and the like below give the migration something to count. Without them, counters
    // left at zero would look correct.
    QVERIFY(service.addNode(m, {{"context_id", QString::number(service.context("_COMMENTS"))}, {"content", "c"}, {"parent_id", QString::number(post)}}) > 0);
    QCOMPARE(service.post(QStringLiteral("like"), {{"node_id", QString::number(post)}}, m.session).status(), 0);
    // The service must be stopped before its schema is taken apart underneath it.
    QCOMPARE(service.stop(), 0);

    // Back to the first schema, as a database written by the first release would be.
    const QList<const char *> sqliteUndo{
        "DROP TRIGGER nodes_logged_added", "DROP TRIGGER nodes_logged_changed", "DROP TRIGGER nodes_logged_published",
        "DROP TRIGGER nodes_logged_removed", "DROP TRIGGER likes_logged", "DROP TRIGGER node_metas_logged",
        "DROP TRIGGER members_logged_changed", "DROP TRIGGER members_logged_removed",
        "DROP TRIGGER member_metas_logged_added", "DROP TRIGGER member_metas_logged_changed",
        "DROP TRIGGER member_metas_logged_removed", "DROP TRIGGER friendships_logged_added",
        "DROP TRIGGER friendships_logged_changed", "DROP TRIGGER friendships_logged_removed",
        "DROP TRIGGER sessions_logged_removed", "DROP TRIGGER sessions_logged_changed", "DROP TABLE changes",
        "DROP TABLE throttle_counts", "DROP TABLE service_settings",
        "DROP TRIGGER node_titles_added", "DROP TRIGGER node_titles_removed", "DROP TRIGGER node_titles_changed",
        "DROP TRIGGER member_names_added", "DROP TRIGGER member_names_removed", "DROP TRIGGER member_names_changed",
        "DROP TABLE node_titles", "DROP TABLE member_names", "DROP INDEX members_name",
        "DROP TRIGGER likes_added", "DROP TRIGGER likes_removed", "DROP TRIGGER metas_added",
        "DROP TRIGGER metas_removed", "DROP TRIGGER comments_added", "DROP TRIGGER comments_removed"};
    // The order matters: PostgreSQL refuses to drop a function while a trigger uses it, or an
    // extension while an index depends on it. Triggers therefore go before functions, and the
    // indexes before pg_trgm.
    const QList<const char *> postgresUndo{
        "DROP TRIGGER nodes_logged ON nodes", "DROP TRIGGER likes_logged ON likes",
        "DROP TRIGGER node_metas_logged ON node_metas", "DROP TRIGGER members_logged_changed ON members",
        "DROP TRIGGER members_logged_removed ON members", "DROP TRIGGER member_metas_logged ON member_metas",
        "DROP TRIGGER friendships_logged ON friendships", "DROP TRIGGER sessions_logged ON sessions",
        "DROP FUNCTION nodes_logged", "DROP FUNCTION node_rows_logged", "DROP FUNCTION members_logged",
        "DROP FUNCTION member_metas_logged", "DROP FUNCTION friendships_logged", "DROP FUNCTION sessions_logged",
        "DROP TABLE changes",
        "DROP TABLE throttle_counts", "DROP TABLE service_settings",
        "DROP INDEX node_titles", "DROP INDEX member_names", "DROP INDEX members_name", "DROP EXTENSION pg_trgm",
        "DROP TRIGGER likes_added ON likes", "DROP TRIGGER likes_removed ON likes", "DROP TRIGGER metas_added ON node_metas",
        "DROP TRIGGER metas_removed ON node_metas", "DROP TRIGGER comments_added ON nodes",
        "DROP TRIGGER comments_removed ON nodes", "DROP FUNCTION likes_counted", "DROP FUNCTION metas_counted",
        "DROP FUNCTION comments_counted"};
    QList<const char *> undo = Service::onPostgres() ? postgresUndo : sqliteUndo;
    // These statements serve both databases and come after the triggers are gone, because SQLite
    // will not drop a column that a trigger still mentions. The version is set last, and it is
    // what tells the next start to migrate.
    undo << "DROP INDEX nodes_parent" << "CREATE INDEX nodes_parent ON nodes(parent_id, id) WHERE parent_id <> -1"
         << "ALTER TABLE nodes DROP COLUMN count_likes" << "ALTER TABLE nodes DROP COLUMN count_comments"
         << "ALTER TABLE nodes DROP COLUMN count_metas" << "ALTER TABLE members DROP COLUMN register_token_hash"
         << "ALTER TABLE members DROP COLUMN username_fold" << "UPDATE schema_version SET version = 1";
    // as_const keeps the loop from detaching the list. The statement doubles as the failure
    // message, so a step that no longer fits the current schema is named.
    for (const char *statement : std::as_const(undo))
        QVERIFY2(service.sql(QString::fromLatin1(statement)), statement);

    // This start finds version 1 and has to bring the schema up to date before it can answer the
    // requests below.
    QVERIFY(service.start(dir.path(), {}));
    const Answer r = service.post(QStringLiteral("nodes"), {{"id", QString::number(post + 1)}, {"row", "1"}}, m.session);
    const QVariantMap node = listOf(r.map, QStringLiteral("Nodes")).value(0).toMap();
    // The column with this count was dropped above, so the 1 must have been counted again from the
    // comment's own row.
    QCOMPARE(node.value(QStringLiteral("countComments")).toInt(), 1);
    QCOMPARE(listOf(node, QStringLiteral("likes")).size(), 1);
    // The same member likes the same node again, which takes the like back, hence the empty list
    // checked below. It also shows that liking works on the migrated tables.
    QCOMPARE(service.post(QStringLiteral("like"), {{"node_id", QString::number(post)}}, m.session).status(), 0);
    const Answer again = service.post(QStringLiteral("nodes"), {{"id", QString::number(post + 1)}, {"row", "1"}}, m.session);
    QCOMPARE(listOf(listOf(again.map, QStringLiteral("Nodes")).value(0).toMap(), QStringLiteral("likes")).size(), 0);
    QCOMPARE(service.stop(), 0);

    // A database from a later program is left alone.
    QVERIFY(service.sql(QStringLiteral("UPDATE schema_version SET version = 99")));
    QByteArray output;
    // The address belongs to an existing member, so the command would otherwise succeed. Exit code
    // 1 is also what an unknown member gives, and the 99 in the output tells the two refusals
    // apart.
    QCOMPARE(service.runAdmin({QStringLiteral("--make-editor"), m.email}, &output), 1);
    QVERIFY(output.contains("99"));
}

// The guiless variant creates a QCoreApplication: an event loop for sockets and processes, with no
// display needed.
QTEST_GUILESS_MAIN(TestServiceHttp)
#include "tst_service_http.moc"
