// The service under heavy or hostile use: slow work (hashes, pictures) never holds up other
// requests, pictures keep to the size a phone sends, guesses at passwords are throttled per
// account and client address, per client address and (far higher) per account, registrations
// and reset mails per client address, sign-ins keep their share of the password workers, and
// a client address behind a balancer.
#include "ServiceFixture.h"
#include "Config.h"
#include "ops/Api.h"
#include "security/Throttle.h"
#include "storage/Database.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

#include <csignal>
#include <sys/types.h>

using namespace fixture;
using service::Throttle;

namespace {

// A request with X-Forwarded-For, waited for; gives the status.
int postFrom(const Service &service, const QString &operation, const Vars &vars, const QByteArray &forwardedFor)
{
    // The empty fourth argument is the session, where signed-in callers pass m.session, so these
    // requests go out signed out.
    Pending p(service, operation, vars, {}, forwardedFor);
    return p.status();
}

// A PNG of that size, drawn so that it does not shrink to nothing (decoding it costs its pixels).
QByteArray bigPngBase64(int width, int height)
{
    // RGB32 takes four bytes a pixel, so a 4096 by 4096 picture is 16,777,216 pixels and 64 MiB
    // once decoded, however few bytes its PNG takes.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    // Bands 32 rows high alternate with 32 rows left white. The red part changes from band to
    // band, 0 at y = 0, 193 at y = 64 (448 % 255), 131 at y = 128, and the remainder keeps it
    // within the range QColor accepts.
    for (int y = 0; y < height; y += 64)
        painter.fillRect(0, y, width, 32, QColor((y * 7) % 255, 90, 160));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 0); // the strongest compression: small to send, big to decode
    return bytes.toBase64();
}

// One request from each (operation, variables, X-Forwarded-For) at once, each on its own
// connection; their statuses, in order, once all are answered.
struct Sent
{
    QString operation;
    Vars vars;
    QByteArray from;
};
QList<int> allAtOnce(const Service &service, const QList<Sent> &requests)
{
    std::vector<std::unique_ptr<Pending>> pending;
    for (const Sent &r : requests)
        pending.push_back(std::make_unique<Pending>(service, r.operation, r.vars, QString(), r.from));
    QList<int> statuses;
    for (const auto &p : pending)
        statuses << p->status();
    return statuses;
}

// Counts plain files only, not subfolders, and lists the folder afresh on each call. A folder that
// does not exist gives 0, so a wrong path shows up as a count that does not move rather than as an
// error.
int fileCount(const QString &folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

// The worker processes of the service whose data folder this is (their command line names it).
QList<qint64> workersOf(const Service &service)
{
    // Linux separates the arguments in cmdline with NUL bytes, so this matches "--worker" directly
    // followed by the media folder. The folder is what tells apart the workers of several services
    // running at the same time.
    const QByteArray wanted = QByteArray("--worker") + '\0' +
        (service.dataDir() + QStringLiteral("/media")).toLocal8Bit();
    QList<qint64> pids;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    // Entries of /proc that are not numbers are not processes and are skipped. A process that ends
    // between the listing and the open is skipped too, and one that is dead but not yet reaped has
    // an empty command line, so it does not count as a worker.
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (isPid && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(wanted))
            pids << pid;
    }
    return pids;
}

} // namespace

class TestServiceLimits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void throttleDelaysGrowThenAreForgotten();
    void throttleTakesBackRightAnswersAndStaysBounded();
    void clientAddressBehindTrustedProxies_data();
    void clientAddressBehindTrustedProxies();

    void slowWorkDoesNotHoldUpOtherRequests_data();
    void slowWorkDoesNotHoldUpOtherRequests();
    void aWorkerThatDiesIsReplaced();
    void pictureSizesAreCheckedFromTheHeader_data();
    void pictureSizesAreCheckedFromTheHeader();
    void picturesPerRequestAreCapped_data();
    void picturesPerRequestAreCapped();

    void trustedProxyOptionIsChecked_data();
    void trustedProxyOptionIsChecked();
    void signInsAreThrottled_data();
    void signInsAreThrottled();
    void aGuessFromEverywhereDoesNotLockTheOwnerOut();
    void rightSignInsAllAtOnceAreNeverWrongPasswords();
    void forwardedForIsIgnoredFromAnUntrustedPeer();
    void guessesSentAllAtOnceAreHeldBackToo();
    void guessesOnEveryLaneAtOnceStopAtTheLimit_data();
    void guessesOnEveryLaneAtOnceStopAtTheLimit();
    void registrationsAreThrottledPerAddress();
    void signInsKeepTheirShareOfTheWorkers();
    void forgotSendsOneMailWhileOneIsPending();
    void forgotIsThrottledPerAddress();

private:
    // Started without options, so it trusts no proxy and requests count against the address they
    // really come from.
    Service m_service;
    // Started with 127.0.0.1 as a trusted proxy: the tests name the client in X-Forwarded-For.
    Service m_proxied;
    // Raised before each use and not set back between rows, so e-mail addresses and names built
    // from it do not collide on the shared services.
    int m_accounts = 0;
};

void TestServiceLimits::initTestCase()
{
    // When a check fails here Qt Test runs none of the test functions, so they can rely on both
    // services being up.
    QVERIFY(m_service.start());
    QVERIFY(m_proxied.start({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1")}));
}

void TestServiceLimits::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
    QCOMPARE(m_proxied.stop(), 0);
}

namespace {

// The throttle's own table, in a database of its own.
struct ThrottleStore
{
    // Declared before db so that it is destroyed after it: the database goes while the folder
    // holding its file still exists.
    QTemporaryDir folder;
    service::Database db;
    bool open()
    {
        QString error;
        const bool ok = db.open(folder.filePath(QStringLiteral("throttle.sqlite")), &error);
        if (!ok)
            qWarning("%s", qPrintable(error));
        return ok;
    }
};

} // namespace

void TestServiceLimits::throttleDelaysGrowThenAreForgotten()
{
    ThrottleStore store;
    QVERIFY(store.open());
    // The throttle's clock, in milliseconds. The lambda reads it by reference, so the test moves
    // time by changing the variable, which has to outlive the throttle.
    qint64 now = 1'000'000;
    Throttle throttle(store.db, QStringLiteral("test"), 5, [&now] { return now; });
    const QString key = QStringLiteral("10.0.0.1");
    // Four counts against a limit of five: one short, so the key is still free. The first pass of
    // the loop below adds the fifth.
    for (int i = 0; i < 4; ++i)
        throttle.count(key);
    QVERIFY(!throttle.blocked(key));
    // The fifth attempt makes the key wait a minute, then each further one twice as long.
    const QList<qint64> delays{60'000, 120'000, 240'000, 480'000, 960'000, 1'920'000, 3'600'000, 3'600'000};
    // Each pass counts once, then looks at both edges of the delay: still blocked one millisecond
    // before it ends, free at the very millisecond it ends. The delays double from one minute to
    // 32 minutes; the next would be 64 minutes (3,840,000 ms) but stops at one hour, and the
    // repeated last value shows that it stays there.
    for (qint64 delay : delays) {
        throttle.count(key);
        QVERIFY2(throttle.blocked(key), qPrintable(QString::number(delay)));
        now += delay - 1;
        QVERIFY(throttle.blocked(key));
        now += 1;
        QVERIFY(!throttle.blocked(key));
    }
    // A neighbouring key is untouched by the eight delays of the first one.
    QVERIFY(!throttle.blocked(QStringLiteral("10.0.0.2")));
    // Quiet for a minute after its last delay: the key starts again from nothing.
    now += Throttle::kWindowMs + 1;
    for (int i = 0; i < 4; ++i)
        throttle.count(key);
    QVERIFY(!throttle.blocked(key));
    // The fifth count since the quiet spell blocks again, and for the first delay of 60,000 ms.
    // Had the old count survived, the key would still be blocked for most of an hour when the
    // clock moves on by a minute below.
    throttle.count(key);
    QVERIFY(throttle.blocked(key));
    now += 60'000;
    QVERIFY(!throttle.blocked(key));
}

void TestServiceLimits::throttleTakesBackRightAnswersAndStaysBounded()
{
    ThrottleStore store;
    QVERIFY(store.open());
    qint64 now = 5'000'000;
    // A limit of three here, so the third count blocks.
    Throttle throttle(store.db, QStringLiteral("test"), 3, [&now] { return now; });
    // Another kind of count on the same table is another throttle.
    Throttle other(store.db, QStringLiteral("other"), 3, [&now] { return now; });
    const QString key = QStringLiteral("7");
    throttle.count(key);
    throttle.count(key);
    throttle.count(key);
    QVERIFY(throttle.blocked(key));
    // Takes back one count, from three to two, which is below the limit and lifts the block at
    // once. The next count brings it to three and blocks again.
    throttle.refund(key);
    QVERIFY(!throttle.blocked(key));
    throttle.count(key);
    QVERIFY(throttle.blocked(key));
    // Drops the whole count, not just one attempt. The two counts that follow leave the key free
    // only because they start from zero; after a mere refund the first of them would already reach
    // three.
    throttle.reset(key);
    QVERIFY(!throttle.blocked(key));
    throttle.count(key);
    throttle.count(key);
    QVERIFY(!throttle.blocked(key));
    // The same key text "7" now stands at three under "other" and at two under "test": one is
    // blocked and the other is not.
    for (int i = 0; i < 3; ++i)
        other.count(key);
    QVERIFY(other.blocked(key));
    QVERIFY(!throttle.blocked(key));

    // A flood of addresses cannot grow the table without bound, and a key that is held back
    // now outlives the keys that have been quiet longest.
    const QString held = QStringLiteral("held");
    service::Transaction flood(store.db); // one commit for the whole flood, not one each
    for (int i = 0; i < Throttle::kMaxKeys + 1000; ++i) {
        // The held key goes in ten keys before the table is full, so it is present when room has
        // to be made: 1,010 flood keys are still to come, this pass included. Its three counts
        // reach the limit and block it.
        if (i == Throttle::kMaxKeys - 10) {
            for (int n = 0; n < 3; ++n)
                throttle.count(held);
        }
        throttle.count(QStringLiteral("k%1").arg(i));
        // The clock moves by 1 ms every thousand keys, which gives the early keys an older time
        // than the late ones. After the held key is counted it moves by two milliseconds at most,
        // so that key's one-minute delay cannot run out before the check.
        if (i % 1000 == 0)
            ++now;
    }
    flood.commit();
    QVERIFY(throttle.size() <= Throttle::kMaxKeys);
    QVERIFY(throttle.blocked(held));
    // The flood was counted under "test" only; making room there must not cost the other kind its
    // blocked key.
    QVERIFY(other.blocked(key));
}

// The rows show the list being read from the right, the end nearest the service: trusted hops are
// passed over and the first untrusted address is the client. What stands further left was supplied
// by that client and proves nothing.
void TestServiceLimits::clientAddressBehindTrustedProxies_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QList<QByteArray>>("forwardedFor");
    QTest::addColumn<QStringList>("trusted");
    QTest::addColumn<QString>("client");

    const QStringList proxy{QStringLiteral("127.0.0.1")};
    const QStringList proxies{QStringLiteral("127.0.0.1"), QStringLiteral("10.0.0.0/8")};
    QTest::newRow("no proxy trusted: the header is ignored")
        << "127.0.0.1" << QList<QByteArray>{"203.0.113.9"} << QStringList() << "127.0.0.1";
    QTest::newRow("untrusted peer: the header is ignored")
        << "198.51.100.7" << QList<QByteArray>{"203.0.113.9"} << proxy << "198.51.100.7";
    QTest::newRow("trusted peer, one hop") << "127.0.0.1" << QList<QByteArray>{"203.0.113.9"} << proxy << "203.0.113.9";
    QTest::newRow("mapped IPv4 peer") << "::ffff:127.0.0.1" << QList<QByteArray>{"203.0.113.9"} << proxy
                                      << "203.0.113.9";
    QTest::newRow("a client cannot put itself further left")
        << "127.0.0.1" << QList<QByteArray>{"6.6.6.6, 203.0.113.9"} << proxy << "203.0.113.9";
    QTest::newRow("chain of trusted proxies")
        << "127.0.0.1" << QList<QByteArray>{"203.0.113.9, 10.1.2.3, 10.0.0.2"} << proxies << "203.0.113.9";
    QTest::newRow("two headers read as one list")
        << "127.0.0.1" << QList<QByteArray>{"6.6.6.6", "203.0.113.9"} << proxy << "203.0.113.9";
    QTest::newRow("port and brackets") << "127.0.0.1" << QList<QByteArray>{"[2001:db8::1]:443"} << proxy
                                       << "2001:db8::1";
    QTest::newRow("IPv4 with a port") << "127.0.0.1" << QList<QByteArray>{"203.0.113.9:5555"} << proxy << "203.0.113.9";
    // An entry that cannot be read ends the walk at the last hop known so far, here the peer. The
    // address to its left is not used, since nothing readable vouches for it.
    QTest::newRow("garbage nearest: the proxy itself")
        << "127.0.0.1" << QList<QByteArray>{"203.0.113.9, pas-une-adresse"} << proxy << "127.0.0.1";
    QTest::newRow("garbage further left is not reached")
        << "127.0.0.1" << QList<QByteArray>{"pas-une-adresse, 203.0.113.9"} << proxy << "203.0.113.9";
    QTest::newRow("empty header") << "127.0.0.1" << QList<QByteArray>{""} << proxy << "127.0.0.1";
    // When the walk runs out of entries without meeting an untrusted one, the leftmost is the
    // answer, not the peer.
    QTest::newRow("only trusted hops: the furthest")
        << "127.0.0.1" << QList<QByteArray>{"10.9.9.9, 10.0.0.2"} << proxies << "10.9.9.9";
}

void TestServiceLimits::clientAddressBehindTrustedProxies()
{
    QFETCH(QString, peer);
    QFETCH(QList<QByteArray>, forwardedFor);
    QFETCH(QStringList, trusted);
    QFETCH(QString, client);
    QList<service::Subnet> subnets;
    // A bare address becomes a subnet of 32 bits, which means that one host for IPv4. The bare
    // addresses in the rows are all IPv4; an IPv6 one would need 128 bits.
    for (const QString &t : trusted)
        subnets << (t.contains(u'/') ? QHostAddress::parseSubnet(t) : service::Subnet(QHostAddress(t), 32));
    QCOMPARE(service::clientAddress(QHostAddress(peer), forwardedFor, subnets), QHostAddress(client));
}

void TestServiceLimits::slowWorkDoesNotHoldUpOtherRequests_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("big pictures") << "pictures";
    QTest::newRow("password hashes") << "hashes";
}

// While slow work keeps the service busy, a feed page is answered before that work is done.
void TestServiceLimits::slowWorkDoesNotHoldUpOtherRequests()
{
    QFETCH(QString, kind);
    // The kind is part of the name because both rows sign up on the same service.
    const Service::Member m = m_service.signUp(QStringLiteral("Patient") + kind);
    const QString receipts = QString::number(m_service.context(QStringLiteral("RECEIPTS")));
    const qint64 node = m_service.addNode(m, {{"context_id", receipts}, {"title", "Photos"}, {"scope", "1"}});
    QVERIFY(node > 0);

    // Held by pointer so that a growing vector does not move a request whose answer is still on
    // its way.
    std::vector<std::unique_ptr<Pending>> heavy;
    if (kind == QLatin1String("pictures")) {
        // The heaviest load that is still accepted: the largest picture size, four to a request,
        // which are the limits the picture tests below check. Six requests make 24 pictures, about
        // 400 million pixels to decode.
        const QString photo = QString::fromLatin1(bigPngBase64(4096, 4096));
        for (int r = 0; r < 6; ++r) {
            Vars vars{{"count", "4"}};
            for (int i = 0; i < 4; ++i) {
                const QString prefix = QStringLiteral("Nodemeta%1").arg(i);
                vars << qMakePair(prefix + "[Node_id]", QString::number(node))
                     << qMakePair(prefix + "[meta_name]", QStringLiteral("PHOTO"))
                     << qMakePair(prefix + "[meta_value]", QString()) << qMakePair(prefix + "[base64]", photo);
            }
            heavy.push_back(std::make_unique<Pending>(m_service, QStringLiteral("addnodemeta"), vars, m.session));
        }
    } else {
        // Here the slow part is hashing one password per registration. Every e-mail address is
        // different, so no registration is turned down early as a duplicate.
        for (int r = 0; r < 24; ++r) {
            const QString email = QStringLiteral("presse%1-%2@exemple.fr").arg(r).arg(++m_accounts);
            heavy.push_back(std::make_unique<Pending>(m_service, QStringLiteral("register"),
                                                      Vars{{"email", email}, {"password", "mot de passe"}}));
        }
    }
    // Every slow request has reached the service before the feed is asked for.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Waiting for the bodies to be sent, not for the answers, is what leaves the work
            // running when the feed is asked for. The finished() part covers a request answered
            // before its body was seen to be sent, which would otherwise hold the wait until its
            // limit.
            return std::all_of(heavy.begin(), heavy.end(), [](const auto &p) { return p->bodySent || p->finished(); });
        },
        60000));
    Pending feed(
        m_service, QStringLiteral("nodes"),
        {{"row", "20"},
         {"id", "-1"},
         {"scope", "[0,1]"},
         {"context_id", QStringLiteral("[%1,%2]").arg(m_service.context(QStringLiteral("NEWS"))).arg(receipts)}},
        m.session);
    QVERIFY(QTest::qWaitFor([&] { return feed.finished(); }, 60000));
    // Taken as soon as the feed is in, before status() is asked of the slow requests below. The
    // test compares the order of the answers and not their times, so it does not depend on the
    // speed of the machine.
    const auto stillRunning = std::count_if(heavy.begin(), heavy.end(), [](const auto &p) { return !p->finished(); });
    QCOMPARE(feed.status(), 0);
    QVERIFY2(stillRunning > 0, "the feed waited for all the slow requests");
    // The slow requests must also succeed: answering the feed first by dropping work would not do.
    for (const auto &p : heavy)
        QCOMPARE(p->status(), 0);
}

// A worker killed, idle or in the middle of a job, is started again: no request is left
// unanswered and the service goes on hashing and decoding.
void TestServiceLimits::aWorkerThatDiesIsReplaced()
{
    // A service of its own, since killing workers would make requests of other tests fail.
    Service service;
    QVERIFY(service.start());
    const QList<qint64> first = workersOf(service);
    // With no worker found, the loop and the waits below would pass without having tested
    // anything.
    QVERIFY(!first.isEmpty());
    // SIGKILL cannot be caught, so a worker gets no chance to finish its job or report anything.
    for (qint64 pid : first)
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // Both conditions are needed: the count alone would be met by the old workers not yet gone,
    // and the absence of old process numbers alone would be met by an empty list.
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QList<qint64> now = workersOf(service);
            return now.size() == first.size() &&
                std::none_of(now.begin(), now.end(), [&](qint64 p) { return first.contains(p); });
        },
        10000));
    // Signing up hashes a password, so it succeeds only if the new workers really take jobs.
    const Service::Member m = service.signUp(QStringLiteral("Phenix"));
    QVERIFY(!m.session.isEmpty());

    // Killed again and again while registrations are being hashed: each one is answered, as a
    // success or as the service's failure (1), never left waiting.
    std::vector<std::unique_ptr<Pending>> registrations;
    for (int i = 0; i < 8; ++i)
        registrations.push_back(std::make_unique<Pending>(
            service, QStringLiteral("register"),
            Vars{{"email", QStringLiteral("phenix%1@exemple.fr").arg(i)}, {"password", "mot de passe"}}));
    // Remembers every process number hit, so that the last wait can tell a fresh worker from one
    // that is dying.
    QSet<qint64> killed;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The killing sits inside the wait's condition on purpose: it is repeated at each
            // poll, and hits replacements too, until all eight registrations are answered. The
            // result of kill is not checked because a worker may be gone since the listing.
            for (qint64 pid : workersOf(service)) {
                ::kill(pid_t(pid), SIGKILL);
                killed.insert(pid);
            }
            return std::all_of(registrations.begin(), registrations.end(), [](const auto &p) { return p->finished(); });
        },
        30000));
    int failed = 0;
    for (const auto &r : registrations) {
        const int status = r->status();
        QVERIFY2(status == 0 || status == 1, qPrintable(QString::number(status)));
        failed += status == 1 ? 1 : 0;
    }
    QVERIFY(failed > 0); // the kills did land during jobs
    // Once every killed worker has been noticed and replaced (a job handed to a worker killed an
    // instant before is that job's failure, as above), the service hashes again.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // The same wait as above, but against all the workers killed, replacements included.
            const QList<qint64> now = workersOf(service);
            return now.size() == first.size() &&
                std::none_of(now.begin(), now.end(), [&](qint64 p) { return killed.contains(p); });
        },
        10000));
    // This member was signed up before the second round of kills. Signing in needs a hash and the
    // avatar after it needs a picture decoded, so both kinds of work are checked.
    QVERIFY(!service.signIn(m.email, m.password).isEmpty());
    QCOMPARE(service
                 .post(QStringLiteral("setusermeta"),
                       {{"meta_name", "AVATAR"}, {"meta_value", ""}, {"base64", QString::fromLatin1(imageBase64())}},
                       m.session)
                 .status(),
             0);
    QCOMPARE(service.stop(), 0);
    // Stopping the service stops its workers.
    QVERIFY(QTest::qWaitFor([&] { return workersOf(service).isEmpty(); }, 5000));
}

// Each side is tried at 4096 and at 4097 with the other side at 8, so it is the length that
// decides and not the area: 4097 by 8 is only 32,776 pixels and is refused, while 4096 by 4096 has
// over 16 million and passes.
void TestServiceLimits::pictureSizesAreCheckedFromTheHeader_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("status");
    QTest::newRow("what the application sends") << 800 << 600 << 0;
    QTest::newRow("4096 wide") << 4096 << 8 << 0;
    QTest::newRow("4096 tall") << 8 << 4096 << 0;
    QTest::newRow("4096 square") << 4096 << 4096 << 0;
    QTest::newRow("4097 wide") << 4097 << 8 << 13;
    QTest::newRow("4097 tall") << 8 << 4097 << 13;
    QTest::newRow("5792 square, as in the freeze") << 5792 << 5792 << 13;
}

void TestServiceLimits::pictureSizesAreCheckedFromTheHeader()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, status);
    const Service::Member m = m_service.signUp(QStringLiteral("Cadre%1x%2").arg(width).arg(height));
    const QString media = m_service.dataDir() + QStringLiteral("/media");
    // Counted after the sign-up, in a folder shared with other tests, so only the difference made
    // by this one request matters.
    const int before = fileCount(media);
    // Above a million pixels the striped PNG is used, which stays small to send. So 800 by 600
    // (480,000 pixels) goes as a JPEG and 4096 by 4096 as a PNG.
    const QByteArray photo = width * height > 1'000'000 ? bigPngBase64(width, height)
                                                        : imageBase64("JPEG", width, height);
    const Answer r = m_service.post(
        QStringLiteral("setusermeta"),
        {{"meta_name", "AVATAR"}, {"meta_value", ""}, {"base64", QString::fromLatin1(photo)}}, m.session);
    QVERIFY2(r.status() == status, r.body.left(300).constData());
    QCOMPARE(fileCount(media), before + (status == 0 ? 1 : 0));
}

// The cap is on pictures and not on metas: 4 pictures with 10 texts pass and so do 40 texts, while
// 5 pictures alone are refused. The last refused row shows that texts around the pictures do not
// change that.
void TestServiceLimits::picturesPerRequestAreCapped_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<int>("textMetas");
    QTest::addColumn<int>("status");
    QTest::newRow("one") << 1 << 0 << 0;
    QTest::newRow("four, with text metas") << 4 << 10 << 0;
    QTest::newRow("five") << 5 << 0 << 13;
    QTest::newRow("twelve among text metas") << 12 << 20 << 13;
    QTest::newRow("text metas only, many") << 0 << 40 << 0;
}

void TestServiceLimits::picturesPerRequestAreCapped()
{
    QFETCH(int, pictures);
    QFETCH(int, textMetas);
    QFETCH(int, status);
    const Service::Member m = m_service.signUp(QStringLiteral("Album%1-%2").arg(pictures).arg(textMetas));
    const qint64 node = m_service.addNode(
        m,
        {{"context_id", QString::number(m_service.context(QStringLiteral("RECEIPTS")))},
         {"title", "Album"},
         {"scope", "1"}});
    QVERIFY(node > 0);
    const QString media = m_service.dataDir() + QStringLiteral("/media");
    const int before = fileCount(media);
    const int count = pictures + textMetas;
    Vars vars{{"count", QString::number(count)}};
    // The first entries, as many as there are pictures, carry a base64 field as well as their
    // text; the others are text only. Names differ by index, so no entry stands for the same meta
    // as another.
    for (int i = 0; i < count; ++i) {
        const QString prefix = QStringLiteral("Nodemeta%1").arg(i);
        vars << qMakePair(prefix + "[Node_id]", QString::number(node))
             << qMakePair(prefix + "[meta_name]", QStringLiteral("M%1").arg(i))
             << qMakePair(prefix + "[meta_value]", QStringLiteral("valeur %1").arg(i));
        // The width grows with the index, from 40 up to 51 in the largest row, so no two pictures
        // of a request are alike and the file count can be compared with their number.
        if (i < pictures)
            vars << qMakePair(prefix + "[base64]", QString::fromLatin1(imageBase64("JPEG", 40 + i, 30)));
    }
    const Answer r = m_service.post(QStringLiteral("addnodemeta"), vars, m.session);
    QCOMPARE(r.status(), status);
    // All or nothing: a request with too many pictures stores none of its entries, not even the
    // texts.
    QCOMPARE(listOf(r.map, QStringLiteral("Nodemeta")).size(), status == 0 ? count : 0);
    // A refused request leaves no picture behind.
    QCOMPARE(fileCount(media), before + (status == 0 ? pictures : 0));
}

void TestServiceLimits::trustedProxyOptionIsChecked_data()
{
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("an address") << QStringList{"127.0.0.1"} << 0;
    QTest::newRow("a subnet, repeated") << QStringList{"10.0.0.0/8", "fd00::/8"} << 0;
    QTest::newRow("IPv6 address") << QStringList{"::1"} << 0;
    QTest::newRow("a name") << QStringList{"balancer.exemple.fr"} << 2;
    QTest::newRow("prefix too long") << QStringList{"10.0.0.0/33"} << 2;
    QTest::newRow("empty") << QStringList{""} << 2;
}

void TestServiceLimits::trustedProxyOptionIsChecked()
{
    QFETCH(QStringList, values);
    QFETCH(int, exitCode);
    QStringList args;
    // The option is repeated before each value, as on a real command line with several proxies.
    for (const QString &v : std::as_const(values))
        args << QStringLiteral("--trusted-proxy") << v;
    QByteArray output;
    // With --help added, good values end with 0 without a service being started. A bad value must
    // still win over the help and give 2.
    QCOMPARE(m_service.runAdmin(args << QStringLiteral("--help"), &output), exitCode);
    if (exitCode != 0)
        QVERIFY2(output.contains("répartiteur"), output.constData());
}

void TestServiceLimits::signInsAreThrottled_data()
{
    // Steps "ACCOUNT@ADDRESS right|wrong STATUS": accounts are letters, made fresh for each row;
    // "?" is a name that is nobody's, another one at each step. 15: the client waits.
    QTest::addColumn<QStringList>("steps");
    QStringList fromAnywhere;
    for (int i = 1; i <= 5; ++i)
        fromAnywhere << QStringLiteral("a@10.1.0.%1 wrong 2").arg(i);
    fromAnywhere << "a@10.1.0.9 right 0";
    QTest::newRow("five wrong passwords from anywhere leave the owner in") << fromAnywhere;

    QStringList fromOne;
    for (int i = 0; i < 5; ++i)
        fromOne << "a@10.1.1.1 wrong 2";
    fromOne << "a@10.1.1.1 right 15"
            << "a@10.1.1.1 wrong 15"
            << "a@10.1.1.2 right 0"
            << "b@10.1.1.1 right 0";
    QTest::newRow("five wrong passwords from one address hold that account back there only") << fromOne;

    QStringList fourThenRight;
    for (int i = 0; i < 4; ++i)
        fourThenRight << "a@10.2.0.1 wrong 2";
    fourThenRight << "a@10.2.0.1 right 0";
    for (int i = 0; i < 4; ++i)
        fourThenRight << "a@10.2.0.1 wrong 2";
    fourThenRight << "a@10.2.0.1 right 0";
    QTest::newRow("the right password in time starts the count again") << fourThenRight;

    QStringList perAddress;
    for (const char *account : {"a", "b", "c", "d"}) {
        for (int i = 0; i < 5; ++i)
            perAddress << QStringLiteral("%1@10.3.0.1 wrong 2").arg(QLatin1String(account));
    }
    perAddress << "e@10.3.0.1 right 15"
               << "?@10.3.0.1 wrong 15"
               << "e@10.3.0.2 right 0";
    QTest::newRow("twenty wrong passwords hold the address back, for every account") << perAddress;

    QStringList nobody;
    for (int i = 0; i < 20; ++i)
        nobody << "?@10.3.1.1 wrong 1";
    nobody << "?@10.3.1.1 wrong 15"
           << "a@10.3.1.1 right 15"
           << "a@10.3.1.2 right 0";
    QTest::newRow("names that are nobody's count as wrong passwords") << nobody;

    QStringList ipv6;
    for (int i = 0; i < 4; ++i) {
        for (int n = 0; n < 5; ++n)
            ipv6 << QStringLiteral("%1@2001:db8:1:2::%2 wrong 2").arg(QChar(u'a' + i)).arg(n + 1);
    }
    ipv6 << "e@2001:db8:1:2:ffff::1 right 15"
         << "e@2001:db8:1:3::1 right 0";
    QTest::newRow("an IPv6 client is held back by its /64") << ipv6;
}

void TestServiceLimits::signInsAreThrottled()
{
    QFETCH(QStringList, steps);
    QHash<QString, Service::Member> accounts;
    const QRegularExpression pattern(QStringLiteral("^(\\w|\\?)@(\\S+) (right|wrong) (\\d+)$"));
    for (const QString &step : std::as_const(steps)) {
        const auto match = pattern.match(step);
        QVERIFY2(match.hasMatch(), qPrintable(step));
        const QString letter = match.captured(1);
        QString name = QStringLiteral("personne%1@exemple.fr").arg(++m_accounts);
        QString password = QStringLiteral("au hasard");
        if (letter != QLatin1String("?")) {
            if (!accounts.contains(letter))
                accounts.insert(letter, m_proxied.signUp(QStringLiteral("Garde%1").arg(++m_accounts)));
            const Service::Member &m = accounts[letter];
            name = m.email;
            if (match.captured(3) == QLatin1String("right"))
                password = m.password;
        }
        QVERIFY2(postFrom(m_proxied, QStringLiteral("login"), {{"username", name}, {"password", password}},
                          match.captured(2).toLatin1()) == match.captured(4).toInt(),
                 qPrintable(step));
    }
}

// A stranger guessing at one account from ever new addresses: past the account's own limit,
// far above a pair's, an address that guessed wrong for it waits, and the guesses go on
// counting; from an address that did not, the password is still checked, so that the owner
// signs in, and that does not wipe out the stranger's count.
void TestServiceLimits::aGuessFromEverywhereDoesNotLockTheOwnerOut()
{
    const Service::Member m = m_proxied.signUp(QStringLiteral("Convoitee"));
    const int limit = service::Api::kLoginAttemptsPerAccount;
    for (int first = 0; first < limit; first += 25) {
        QList<Sent> guesses;
        for (int i = first; i < qMin(first + 25, limit); ++i)
            guesses << Sent{QStringLiteral("login"), {{"username", m.email}, {"password", QStringLiteral("essai %1").arg(i)}},
                            QStringLiteral("10.8.%1.%2").arg(i / 200).arg(i % 200 + 1).toLatin1()};
        for (int status : allAtOnce(m_proxied, guesses))
            QCOMPARE(status, 2);
    }
    const auto accountCount = [&] {
        const QList<QVariantList> rows = m_proxied.query(
            QStringLiteral("SELECT attempts FROM throttle_counts WHERE kind = 'login-account' AND throttle_key = ?"),
            {QString::number(m.id)});
        return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
    };
    QCOMPARE(accountCount(), limit);
    // An address that already guessed wrong for it waits, with any password.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", "encore"}}, "10.8.0.1"), 15);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}, "10.8.0.2"),
             15);
    // A new one is checked, and counted.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", "nouveau"}}, "10.8.9.1"), 2);
    QCOMPARE(accountCount(), limit + 1);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", "encore"}}, "10.8.9.1"), 15);
    // The owner, at an address of their own.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}, "10.8.10.1"),
             0);
    QCOMPARE(accountCount(), limit + 1);
}

// Right passwords sent all at once from one address (many phones behind one NAT): those that
// find the address's count full of guesses still being checked wait, told so; none is told
// its password is wrong, and none is left counted once all are answered.
void TestServiceLimits::rightSignInsAllAtOnceAreNeverWrongPasswords()
{
    constexpr int kSignIns = 32;
    QList<Service::Member> members;
    for (int i = 0; i < kSignIns; ++i)
        members << m_proxied.signUp(QStringLiteral("Voisin%1").arg(i));
    QList<Sent> signIns;
    for (const Service::Member &m : std::as_const(members))
        signIns << Sent{QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}, "10.9.0.1"};
    const QList<int> statuses = allAtOnce(m_proxied, signIns);
    for (int status : statuses)
        QVERIFY2(status == 0 || status == 15, qPrintable(QString::number(status)));
    QVERIFY(statuses.contains(0));
    QVERIFY(m_proxied.query(QStringLiteral("SELECT attempts FROM throttle_counts WHERE kind = 'login-address'"
                                           " AND throttle_key = '10.9.0.1' AND attempts > 0"))
                .isEmpty());
    // Those told to wait sign in at once, one by one.
    for (int i = 0; i < kSignIns; ++i) {
        if (statuses.at(i) == 15)
            QCOMPARE(postFrom(m_proxied, QStringLiteral("login"),
                              {{"username", members.at(i).email}, {"password", members.at(i).password}}, "10.9.0.1"),
                     0);
    }
}

void TestServiceLimits::forwardedForIsIgnoredFromAnUntrustedPeer()
{
    Service service;
    QVERIFY(service.start());
    QList<Service::Member> members;
    for (int i = 0; i < 5; ++i)
        members << service.signUp(QStringLiteral("Naif%1").arg(i));
    // Each guess claims another address: without a trusted proxy they all count against the peer.
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 5; ++k)
            QCOMPARE(postFrom(service, QStringLiteral("login"),
                              {{"username", members.at(i).email}, {"password", "faux"}},
                              QStringLiteral("198.51.100.%1").arg(++n).toLatin1()),
                     2);
    }
    QCOMPARE(postFrom(service, QStringLiteral("login"),
                      {{"username", members.at(4).email}, {"password", members.at(4).password}}, "198.51.100.200"),
             15);
    QCOMPARE(service.stop(), 0);
}

void TestServiceLimits::guessesSentAllAtOnceAreHeldBackToo()
{
    const Service::Member m = m_proxied.signUp(QStringLiteral("Rafale"));
    std::vector<std::unique_ptr<Pending>> guesses;
    for (int i = 0; i < 11; ++i)
        guesses.push_back(
            std::make_unique<Pending>(m_proxied, QStringLiteral("login"),
                                      Vars{{"username", m.email}, {"password", QStringLiteral("essai %1").arg(i)}},
                                      QString(), "10.4.0.1"));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(guesses.begin(), guesses.end(),
                               [](const auto &p) { return p->bodySent || p->finished(); });
        },
        60000));
    // Guesses still being checked count already: the right password sent right after them is
    // held back as it would be after the same guesses sent one by one.
    Pending right(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}, QString(),
                  "10.4.0.1");
    QCOMPARE(right.status(), 15);
    int checked = 0;
    for (const auto &g : guesses) {
        const int status = g->status();
        QVERIFY2(status == 2 || status == 15, qPrintable(QString::number(status)));
        checked += status == 2 ? 1 : 0;
    }
    QCOMPARE(checked, service::Api::kLoginAttemptsPerPair);
}

void TestServiceLimits::guessesOnEveryLaneAtOnceStopAtTheLimit_data()
{
    QTest::addColumn<int>("addresses"); // the guesses come from this many addresses, in turn
    QTest::addColumn<QString>("kind");   // the count that holds them back
    QTest::addColumn<int>("checked");    // guesses that reach the password check
    QTest::newRow("one address: its pair with the account")
        << 1 << "login-pair" << service::Api::kLoginAttemptsPerPair;
    QTest::newRow("an address each: the account counts them all") << 48 << "login-account" << 48;
}

// Many lanes checking the same account at the same instant: each guess is checked and counted
// as one step, so exactly the limit's worth of guesses reach the password check, however many
// arrive at once; the rest are held back uncounted, as they would be one after the other.
void TestServiceLimits::guessesOnEveryLaneAtOnceStopAtTheLimit()
{
    QFETCH(int, addresses);
    QFETCH(QString, kind);
    QFETCH(int, checked);
    Service service;
    QVERIFY(service.start({QStringLiteral("--threads"), QStringLiteral("8"), QStringLiteral("--trusted-proxy"),
                           QStringLiteral("127.0.0.1")}));
    const Service::Member m = service.signUp(QStringLiteral("Essaim"));
    QList<Sent> guesses;
    for (int i = 0; i < 48; ++i) {
        const int a = i % addresses;
        guesses << Sent{QStringLiteral("login"), {{"username", m.email}, {"password", QStringLiteral("essai %1").arg(i)}},
                        QStringLiteral("10.6.%1.%2").arg(a / 8).arg(a % 8 + 1).toLatin1()};
    }
    const QList<int> statuses = allAtOnce(service, guesses);
    QCOMPARE(statuses.count(2), checked);
    QCOMPARE(statuses.count(15), 48 - checked);
    const QList<QVariantList> rows = service.query(
        QStringLiteral("SELECT sum(attempts) FROM throttle_counts WHERE kind = ?"), {kind});
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.first().value(0).toInt(), checked);
    QCOMPARE(service.stop(), 0);
}

// Registrations flooding in from a few addresses, many at once from each: each address gets
// its limit's worth of accounts, not one more, and waits; another address, or the same one
// once its wait is over, registers as ever.
void TestServiceLimits::registrationsAreThrottledPerAddress()
{
    const int limit = service::Config().registrationsPerAddress;
    Service service;
    QVERIFY(service.start({QStringLiteral("--trusted-proxy"), QStringLiteral("127.0.0.1"),
                           QStringLiteral("--registrations-per-address"), QString::number(limit)}));
    constexpr int kAddresses = 4;
    const int perAddress = limit + 6;
    QList<Sent> flood;
    for (int i = 0; i < perAddress; ++i) {
        for (int a = 0; a < kAddresses; ++a)
            flood << Sent{QStringLiteral("register"),
                          {{"email", QStringLiteral("flot%1-%2@exemple.fr").arg(a).arg(i)}, {"password", "mot de passe"}},
                          QStringLiteral("10.10.0.%1").arg(a + 1).toLatin1()};
    }
    QList<int> statuses;
    for (qsizetype first = 0; first < flood.size(); first += 32)
        statuses += allAtOnce(service, flood.mid(first, 32));
    for (int a = 0; a < kAddresses; ++a) {
        QList<int> ofAddress;
        for (qsizetype i = a; i < statuses.size(); i += kAddresses)
            ofAddress << statuses.at(i);
        QCOMPARE(ofAddress.count(0), limit);
        QCOMPARE(ofAddress.count(15), perAddress - limit);
    }
    const QList<QVariantList> members = service.query(QStringLiteral("SELECT count(*) FROM members"));
    QCOMPARE(members.value(0).value(0).toInt(), kAddresses * limit);
    const auto registerFrom = [&](const QString &email, const QByteArray &from) {
        return postFrom(service, QStringLiteral("register"), {{"email", email}, {"password", "mot de passe"}}, from);
    };
    // A refusal is not an answer about the address: a taken one is not told taken meanwhile.
    QCOMPARE(registerFrom(QStringLiteral("flot0-0@exemple.fr"), "10.10.0.1"), 15);
    QCOMPARE(registerFrom(QStringLiteral("voisin@exemple.fr"), "10.10.0.9"), 0);
    // Its wait over (moved back in time here), the address registers again.
    QVERIFY(service.sql(QStringLiteral("UPDATE throttle_counts SET last_attempt = last_attempt - ? WHERE kind = 'register-address'"),
                        {2 * service::Throttle::kWindowMs}));
    QCOMPARE(registerFrom(QStringLiteral("plus-tard@exemple.fr"), "10.10.0.1"), 0);
    QCOMPARE(service.stop(), 0);
}

// Registrations, however many wait for a password hash, never hold every worker: a sign-in
// sent after them is checked by a worker kept for it, not after all of them.
void TestServiceLimits::signInsKeepTheirShareOfTheWorkers()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Pressee"));
    std::vector<std::unique_ptr<Pending>> registrations;
    for (int r = 0; r < 24; ++r)
        registrations.push_back(std::make_unique<Pending>(
            m_service, QStringLiteral("register"),
            Vars{{"email", QStringLiteral("foule%1-%2@exemple.fr").arg(r).arg(++m_accounts)}, {"password", "mot de passe"}}));
    QVERIFY(QTest::qWaitFor(
        [&] {
            return std::all_of(registrations.begin(), registrations.end(),
                               [](const auto &p) { return p->bodySent || p->finished(); });
        },
        60000));
    Pending signIn(m_service, QStringLiteral("login"), {{"username", m.email}, {"password", m.password}});
    QVERIFY(QTest::qWaitFor([&] { return signIn.finished(); }, 60000));
    const auto waiting =
        std::count_if(registrations.begin(), registrations.end(), [](const auto &p) { return !p->finished(); });
    QCOMPARE(signIn.status(), 0);
    // Queued behind them all, it would have come after the last but a few.
    QVERIFY2(waiting >= qsizetype(registrations.size()) / 2, qPrintable(QString::number(waiting)));
    for (const auto &p : registrations)
        QCOMPARE(p->status(), 0);
}

void TestServiceLimits::forgotSendsOneMailWhileOneIsPending()
{
    const Service::Member m = m_proxied.signUp(QStringLiteral("Distrait"));
    const QString outbox = m_proxied.dataDir() + QStringLiteral("/outbox");
    const int before = fileCount(outbox);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email}}, "10.5.0.1"), 0);
    QCOMPARE(fileCount(outbox), before + 1);
    const QStringList mails = QDir(outbox).entryList(QDir::Files, QDir::Time);
    QFile mail(outbox + u'/' + mails.first());
    QVERIFY(mail.open(QIODevice::ReadOnly));
    const QString oneTime =
        QRegularExpression(QStringLiteral("provisoire : (\\S+)")).match(QString::fromUtf8(mail.readAll())).captured(1);
    QVERIFY(!oneTime.isEmpty());

    // Asked again, from here or elsewhere, all at once or not: the same answer, no new mail.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email.toUpper()}}, "10.5.0.1"), 0);
    std::vector<std::unique_ptr<Pending>> again;
    for (int i = 0; i < 6; ++i)
        again.push_back(std::make_unique<Pending>(m_proxied, QStringLiteral("forgot"), Vars{{"email", m.email}},
                                                  QString(), QStringLiteral("10.5.1.%1").arg(i + 1).toLatin1()));
    for (const auto &a : again)
        QCOMPARE(a->status(), 0);
    QCOMPARE(fileCount(outbox), before + 1);
    // The one-time password first sent still holds.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", oneTime}}, "10.5.0.1"),
             0);

    // Used, it is no longer pending: a new request sends a new one.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email}}, "10.5.0.1"), 0);
    QCOMPARE(fileCount(outbox), before + 2);
    // Expired, likewise.
    QVERIFY(m_proxied.sql(QStringLiteral("UPDATE members SET reset_expires = 1 WHERE id = ?"), {m.id}));
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email}}, "10.5.0.1"), 0);
    QCOMPARE(fileCount(outbox), before + 3);

    // Pending, but mailed a quarter of an hour ago (moved back in time here): the mail may be
    // lost, so a new one-time password is mailed, and the one before stops working.
    const auto newestOneTime = [&] {
        const QStringList names = QDir(outbox).entryList(QDir::Files, QDir::Name | QDir::Reversed);
        QFile newest(outbox + u'/' + names.value(0));
        if (!newest.open(QIODevice::ReadOnly))
            return QString();
        return QRegularExpression(QStringLiteral("provisoire : (\\S+)")).match(QString::fromUtf8(newest.readAll())).captured(1);
    };
    const QString pending = newestOneTime();
    QVERIFY(!pending.isEmpty());
    QVERIFY(m_proxied.sql(QStringLiteral("UPDATE members SET reset_expires = reset_expires - ? WHERE id = ?"),
                          {service::Api::kResetResendMs - 60 * 1000, m.id}));
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email}}, "10.5.0.1"), 0);
    QCOMPARE(fileCount(outbox), before + 3);
    QVERIFY(m_proxied.sql(QStringLiteral("UPDATE members SET reset_expires = reset_expires - ? WHERE id = ?"),
                          {2 * 60 * 1000, m.id}));
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", m.email}}, "10.5.0.1"), 0);
    QCOMPARE(fileCount(outbox), before + 4);
    const QString resent = newestOneTime();
    QVERIFY(!resent.isEmpty() && resent != pending);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", pending}}, "10.5.0.1"), 2);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("login"), {{"username", m.email}, {"password", resent}}, "10.5.0.1"), 0);
}

void TestServiceLimits::forgotIsThrottledPerAddress()
{
    QList<Service::Member> members;
    for (int i = 0; i < 3; ++i)
        members << m_proxied.signUp(QStringLiteral("Amnesique%1").arg(i));
    const QString outbox = m_proxied.dataDir() + QStringLiteral("/outbox");
    const int before = fileCount(outbox);
    // Five asks from one address (unknown addresses count as well), then it waits.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"),
                          {{"email", QStringLiteral("personne%1@exemple.fr").arg(i)}}, "10.6.0.1"),
                 3);
    // The fifth ask, after four for unknown accounts, still goes through and sends its mail; the
    // sixth, for another real member, is refused.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", members.at(0).email}}, "10.6.0.1"), 0);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", members.at(1).email}}, "10.6.0.1"), 2);
    // An unknown account gets 2 as well and no longer 3, so a client that is held back learns
    // nothing about which accounts exist.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", "personne9@exemple.fr"}}, "10.6.0.1"), 2);
    QCOMPARE(fileCount(outbox), before + 1);
    // A malformed address is still told so; a pending one still answers as the first time.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", "pas-une-adresse"}}, "10.6.0.1"), 4);
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", members.at(0).email}}, "10.6.0.1"), 0);
    // Another address is not held back.
    QCOMPARE(postFrom(m_proxied, QStringLiteral("forgot"), {{"email", members.at(1).email}}, "10.6.0.2"), 0);
    // One mail for each of the two members. The repeated ask for the first was answered 0 from the
    // blocked address without sending another.
    QCOMPARE(fileCount(outbox), before + 2);
}

// Runs on a QCoreApplication, whose event loop the network replies and waits need. No display is
// required, since the pictures are only filled with rectangles in memory.
QTEST_GUILESS_MAIN(TestServiceLimits)
#include "tst_service_limits.moc"
