// What the service keeps up under hostile or unlucky use: slow and greedy clients, another
// process holding the database's write lock, file modes under a loose umask, pictures left
// behind by writes that never committed, and commits that reach the disk before the answer.
#include "http/ConnectionBook.h"
#include "storage/Database.h"
#include "media/MediaStore.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <sys/stat.h>

using namespace fixture;

namespace {

// A connection from a chosen loopback address (the whole of 127/8 is this machine's).
std::unique_ptr<QTcpSocket> connectFrom(const QString &source, quint16 port)
{
    // Binding before connecting is what fixes the source address, and port 0 lets the system pick
    // the local port. A null result means the bind or the connect failed, so callers check it.
    // Success only means the system finished the handshake: the service may not have accepted the
    // connection yet, which the tests of the caps rely on.
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(source), 0))
        return nullptr;
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(5000))
        return nullptr;
    return socket;
}

// What comes back until the server closes or the wait runs out.
QByteArray readAnswer(QTcpSocket &socket, int waitMs)
{
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of at most 200 ms so that the overall limit is respected: with 100 ms left
    // of 5000, the slice is 100 ms. The floor of 1 matters because a negative timeout would make
    // Qt wait without end.
    while (timer.elapsed() < waitMs && socket.state() == QAbstractSocket::ConnectedState) {
        // A slice that brings nothing ends the reading early if the head is complete and announces
        // an empty body, as a kept-alive connection would otherwise use up the whole wait.
        if (socket.waitForReadyRead(int(qMax<qint64>(1, qMin<qint64>(200, waitMs - timer.elapsed())))))
            out += socket.readAll();
        else if (out.contains("\r\n\r\n") && out.contains("Content-Length: 0"))
            break;
    }
    // Bytes that arrived along with the close are still in the socket's buffer once it has left
    // the connected state, so they are taken here.
    out += socket.readAll();
    return out;
}

// With close left true the service ends the connection after its answer, which is what lets
// readAnswer return without waiting out its limit.
QByteArray initRequest(bool close = true)
{
    return QByteArray("POST /services/init.xml?ac=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 0\r\n") +
        (close ? "Connection: close\r\n" : "") + "\r\n";
}

// A POST left running while the test goes on.
QNetworkReply *postLater(QNetworkAccessManager &network, const Service &service, const QString &operation,
                         const Vars &vars, const QString &session)
{
    // Nothing is sent until the caller's event loop turns, so tests follow this with qWait or a
    // QTRY macro. The network manager must outlive the reply.
    QNetworkRequest request(QUrl(service.base().toString() + QStringLiteral("services/") + operation +
                                 QStringLiteral(".xml?ac=1&session=") + session));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    // Longer than any wait the tests put on these replies, so it is the test's own limit that
    // reports a stuck write.
    request.setTransferTimeout(60000);
    return network.post(request, formBody(vars));
}

// Reads the reply's buffer empty, so it works once per reply, after it has finished. A missing
// status gives -1, which cannot be mistaken for the 0 of success.
int statusOf(QNetworkReply *reply)
{
    return parseXml(reply->readAll()).toMap().value(QStringLiteral("status"), -1).toInt();
}

// Another program on the same database (the SQLite file, or the PostgreSQL database that
// `url` names), holding its write lock.
class ForeignWriter : public DatabaseConnection
{
public:
    using DatabaseConnection::DatabaseConnection;
    // Opens a transaction that keeps every other writer of posts out until it ends.
    bool lockWrites()
    {
        // IMMEDIATE takes SQLite's write lock at once, where a plain BEGIN would wait until the
        // first write.
        if (!onPostgres())
            return run(QStringLiteral("BEGIN IMMEDIATE"));
        // An EXCLUSIVE table lock conflicts with the lock that inserts and updates take, but still
        // lets plain SELECTs through, so readers of the table go on as they do beside SQLite's
        // write lock.
        return run(QStringLiteral("BEGIN")) && run(QStringLiteral("LOCK TABLE nodes IN EXCLUSIVE MODE"));
    }
};

// Another program holding the write lock, with a write of its own under way, on a thread of its
// own: it lets go when told to, or by itself after a while, which a write that waits inside
// SQLite (holding up everything else) would then catch.
class LockHolder
{
public:
    LockHolder(const QString &path, const QString &url, int fallbackMs)
    {
        // The connection is opened, used and closed on this one thread. The flags declared after
        // m_thread are already initialised when the constructor's body runs, so the thread may
        // touch them from its first instruction.
        m_thread.reset(QThread::create([this, path, url, fallbackMs]() {
            ForeignWriter other(path, url);
            // Returning with m_locked still false ends the thread, which waitLocked notices
            // without waiting its full ten seconds.
            if (!other.lockWrites())
                return;
            // Left uncommitted while the lock is held, this table lets databaseConnections check
            // that a reader does not see it, and later that it appears once committed.
            other.run(QStringLiteral("CREATE TABLE IF NOT EXISTS foreign_writes (v INTEGER)"));
            other.run(QStringLiteral("INSERT INTO foreign_writes VALUES (1)"));
            // Set only after the writes, so that a true waitLocked means the lock is held and the
            // uncommitted rows have been sent.
            m_locked = true;
            QElapsedTimer waited;
            waited.start();
            while (!m_letGo && waited.elapsed() < fallbackMs)
                QThread::msleep(10);
            // Records which condition ended the loop. With a fallback of 4000 ms, a release after
            // 500 ms leaves this false; if nobody calls release in that time, it becomes true and
            // release later returns false.
            m_byItself = !m_letGo;
            other.run(QStringLiteral("COMMIT"));
        }));
        m_thread->start();
    }
    // A failed QVERIFY returns from the test at once, and this still ends and joins the thread
    // before its QThread and the flags are destroyed.
    ~LockHolder() { release(); }
    bool waitLocked()
    {
        QElapsedTimer timer;
        timer.start();
        // Also stops when the thread has ended, which covers a lock that could not be taken.
        while (!m_locked && !m_thread->isFinished() && timer.elapsed() < 10000)
            QThread::msleep(5);
        return m_locked;
    }
    // True when it was told to let go before it did so by itself.
    bool release()
    {
        // The flag must be set before the wait, or the wait would last until the fallback. A
        // second call, such as the destructor's, finds the thread finished and returns at once.
        // The result means something only if waitLocked returned true before.
        m_letGo = true;
        m_thread->wait();
        return !m_byItself;
    }

private:
    std::unique_ptr<QThread> m_thread;
    // These three are shared between the holder's thread and the test's, hence atomic.
    std::atomic<bool> m_locked{false};
    std::atomic<bool> m_letGo{false};
    std::atomic<bool> m_byItself{false};
};

int modeOf(const QString &path)
{
    // lstat looks at the entry itself and does not follow a symbolic link. The mask drops the file
    // type and keeps the permission bits with setuid, setgid and sticky: 0100600 becomes 0600. The
    // -1 of a missing file equals no mode a test expects.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Moves the modification time into the past, so 7200 makes the file look two hours old. ReadWrite
// keeps the content, and the file has to be open for its time to be set.
bool age(const QString &path, int seconds)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
        file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

// Truncates what was there and leaves the file with a current modification time, so a call to age
// has to come after this one.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QString stem(char digit)
{
    // Gives 'a' repeated 32 times for 'a'. With .jpg or .png behind it, the sweep tests treat the
    // result as a name the service could have given.
    return QString(32, QLatin1Char(digit));
}

} // namespace

class TestServiceGuards : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void slowRequestsAreCutByTheirDeadline_data();
    void slowRequestsAreCutByTheirDeadline();
    void connectionsAreCappedPerAddress_data();
    void connectionsAreCappedPerAddress();
    void connectionsAreCappedInTotal();
    void fewConnectionsAreNeverCrowdedOut();
    void connectionsAreCountedByClient_data();
    void connectionsAreCountedByClient();
    void aNewConnectionMustSpeakFirst();
    void unreadAnswersStopTheReading_data();
    void unreadAnswersStopTheReading();
    void unfinishedBodiesAreCappedInTotal();
    void limitOptionsAreChecked_data();
    void limitOptionsAreChecked();

    void readsGoOnBesideAForeignWriteLock();
    void aWriteThatWaitsTooLongFailsAndWritesNothing();
    void twoInstancesWriteSideBySide();
    void databaseConnections();

    void filesAreOwnerOnly_data();
    void filesAreOwnerOnly();

    void replacedFilesGoOnlyOnceTheWriteCommits();
    void refusedRequestsLeaveNoPictures_data();
    void refusedRequestsLeaveNoPictures();
    void orphanPicturesAreSweptAtStart();
    void orphanPicturesAreSweptPeriodically();

private:
    // The service of the picture tests, started by the first of them.
    std::unique_ptr<Service> m_pictures;
    Service::Member m_photographer;
    qint64 m_pictured = -1;

    Vars feed(qint64 memberId) const
    {
        return {{QStringLiteral("user_id"), QString::number(memberId)}, {QStringLiteral("row"), QStringLiteral("100")}};
    }
    QList<qint64> titlesOf(Service &service, const Service::Member &m, QStringList *titles);
};

// Returns the ids in the order the feed gives them. Titles are wanted only by some callers, so the
// pointer may be null; they are appended, so the list should come in empty.
QList<qint64> TestServiceGuards::titlesOf(Service &service, const Service::Member &m, QStringList *titles)
{
    QList<qint64> ids;
    const Answer r = service.post(QStringLiteral("nodes"), feed(m.id), m.session);
    for (const QVariant &node : listOf(r.map, QStringLiteral("Nodes"))) {
        ids << node.toMap().value(QStringLiteral("id")).toLongLong();
        if (titles)
            *titles << node.toMap().value(QStringLiteral("title")).toString();
    }
    return ids;
}

void TestServiceGuards::cleanupTestCase()
{
    if (m_pictures)
        QCOMPARE(m_pictures->stop(), 0);
}

void TestServiceGuards::slowRequestsAreCutByTheirDeadline_data()
{
    // Neither opening can complete by itself. The first has no blank line to end its head, so each
    // byte lengthens the X-Lent value. The second announces 100000 bytes and sends 5000, which
    // sixty more only bring to 5060.
    QTest::addColumn<QByteArray>("opening");
    QTest::addColumn<QByteArray>("trickle");
    QTest::newRow("head trickled a byte at a time")
        << QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lent: ") << QByteArray("a");
    QTest::newRow("body half-sent then trickled")
        << (QByteArray("POST /services/init.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n") +
            QByteArray(5000, 'x'))
        << QByteArray("x");
}

void TestServiceGuards::slowRequestsAreCutByTheirDeadline()
{
    QFETCH(QByteArray, opening);
    QFETCH(QByteArray, trickle);
    Service service;
    QVERIFY(service.start({QStringLiteral("--request-deadline"), QStringLiteral("2")}));
    auto slow = connectFrom(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(slow);
    slow->write(opening);
    // Far more bytes than the deadline lets through, each well within any idle timer.
    constexpr int kTrickles = 60;
    QByteArray answer;
    int sent = 0;
    // Each round lasts about 250 ms when nothing comes back, so sixty take some 15 seconds, while
    // a deadline of 2 seconds should cut the request after about eight. The loop stops at a close
    // or at a complete answer head.
    while (sent < kTrickles && slow->state() == QAbstractSocket::ConnectedState && !answer.contains("\r\n\r\n")) {
        slow->write(trickle);
        slow->waitForBytesWritten(200);
        ++sent;
        if (slow->waitForReadyRead(250))
            answer += slow->readAll();
    }
    answer += readAnswer(*slow, 3000);
    QVERIFY2(answer.startsWith("HTTP/1.1 408"), answer.constData());
    // A 408 that came only once the trickle had stopped could be the work of an idle timer; fewer
    // than sixty bytes sent shows the deadline counts from the request, not from the last byte.
    QVERIFY2(sent < kTrickles, "the slow request was never cut while it trickled");
    // Everyone else is still served.
    QCOMPARE(service.post(QStringLiteral("init")).status(), 0);
}

void TestServiceGuards::connectionsAreCappedPerAddress_data()
{
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<bool>("capped");
    QTest::newRow("a client") << QStringList{} << true;
    // A balancer's connections carry many clients.
    QTest::newRow("a trusted proxy") << QStringList{"--trusted-proxy", "127.0.0.1"} << false;
}

void TestServiceGuards::connectionsAreCappedPerAddress()
{
    QFETCH(QStringList, extra);
    QFETCH(bool, capped);
    Service service;
    QVERIFY(service.start(QStringList{QStringLiteral("--max-connections-per-address"), QStringLiteral("3")} + extra));
    // Owning the sockets here keeps the connections open; they send nothing, and still count
    // towards the cap.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(connectFrom(QStringLiteral("127.0.0.1"), service.port()));
        QVERIFY(held.back());
    }
    QTest::qWait(200); // the service sees the three before the fourth

    // The connection itself succeeds even over the cap, because the refusal comes as an HTTP
    // answer.
    auto fourth = connectFrom(QStringLiteral("127.0.0.1"), service.port());
    QVERIFY(fourth);
    fourth->write(initRequest());
    const QByteArray refused = readAnswer(*fourth, 5000);
    if (!capped) {
        QVERIFY2(refused.startsWith("HTTP/1.1 200"), refused.constData());
        return;
    }
    QVERIFY2(refused.startsWith("HTTP/1.1 503"), refused.constData());
    QVERIFY(refused.contains("Retry-After: "));

    auto other = connectFrom(QStringLiteral("127.0.0.2"), service.port());
    QVERIFY(other);
    other->write(initRequest());
    const QByteArray served = readAnswer(*other, 5000);
    QVERIFY2(served.startsWith("HTTP/1.1 200"), served.constData());

    // A connection that ends gives its place back.
    held.front()->disconnectFromHost();
    held.erase(held.begin());
    QByteArray again;
    // The service learns of the close in its own time, so an early attempt may still be refused.
    // Two connections stay held, which leaves one place of the three, and each attempt's socket is
    // destroyed at the end of its round so that it does not keep that place.
    for (int attempt = 0; attempt < 50 && !again.startsWith("HTTP/1.1 200"); ++attempt) {
        QTest::qWait(100);
        auto next = connectFrom(QStringLiteral("127.0.0.1"), service.port());
        QVERIFY(next);
        next->write(initRequest());
        again = readAnswer(*next, 5000);
    }
    QVERIFY2(again.startsWith("HTTP/1.1 200"), again.constData());

    // Refused requests give their places back too.
    for (int i = 0; i < 5; ++i) {
        // Five in a row go past the cap of three: if a refused request kept its place, the fourth
        // would get 503 and not 400. A fresh address keeps the connections held above out of the
        // count.
        auto bad = connectFrom(QStringLiteral("127.0.0.3"), service.port());
        QVERIFY(bad);
        bad->write("BONJOUR\r\n\r\n");
        const QByteArray answer = readAnswer(*bad, 8000);
        QVERIFY2(answer.startsWith("HTTP/1.1 400"), answer.constData());
    }
    QByteArray after;
    for (int attempt = 0; attempt < 50 && !after.startsWith("HTTP/1.1 200"); ++attempt) {
        QTest::qWait(100);
        auto next = connectFrom(QStringLiteral("127.0.0.3"), service.port());
        QVERIFY(next);
        next->write(initRequest());
        after = readAnswer(*next, 5000);
    }
    QVERIFY2(after.startsWith("HTTP/1.1 200"), after.constData());
}

void TestServiceGuards::connectionsAreCappedInTotal()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--max-connections"), QStringLiteral("4")}));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(connectFrom(QStringLiteral("127.0.0.%1").arg(2 + i), service.port()));
        QVERIFY(held.back());
    }
    QTest::qWait(200);

    // The fifth waits in the system's queue: no answer while the four are held...
    auto waiting = connectFrom(QStringLiteral("127.0.0.9"), service.port());
    QVERIFY(waiting);
    waiting->write(initRequest());
    // The connect above succeeded because the system completes handshakes for a listening socket
    // by itself; silence here shows that the service has not taken the connection up.
    QVERIFY(!waiting->waitForReadyRead(800));
    // ...and its answer once one of them ends.
    held.back()->disconnectFromHost();
    const QByteArray served = readAnswer(*waiting, 10000);
    QVERIFY2(served.startsWith("HTTP/1.1 200"), served.constData());
}

void TestServiceGuards::fewConnectionsAreNeverCrowdedOut()
{
    // The attack: a few addresses hold most of the slots, saying nothing.
    Service service;
    QVERIFY(service.start({QStringLiteral("--max-connections"), QStringLiteral("40"),
                           QStringLiteral("--max-connections-per-address"), QStringLiteral("20"),
                           QStringLiteral("--first-head-deadline"), QStringLiteral("60")}));
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (const QString &greedy : {QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3")}) {
        for (int i = 0; i < 15; ++i) {
            held.push_back(connectFrom(greedy, service.port()));
            QVERIFY(held.back());
        }
    }
    QTest::qWait(300); // the service sees them all first

    // Crowded now: an address that holds many waits, though under its own cap ...
    auto more = connectFrom(QStringLiteral("127.0.0.2"), service.port());
    QVERIFY(more);
    more->write(initRequest());
    const QByteArray refused = readAnswer(*more, 5000);
    QVERIFY2(refused.startsWith("HTTP/1.1 503"), refused.constData());
    // ... and one that holds few is served, again and again.
    for (int i = 0; i < 3; ++i) {
        auto newcomer = connectFrom(QStringLiteral("127.0.0.4"), service.port());
        QVERIFY(newcomer);
        newcomer->write(initRequest());
        const QByteArray served = readAnswer(*newcomer, 5000);
        QVERIFY2(served.startsWith("HTTP/1.1 200"), served.constData());
    }
}

void TestServiceGuards::connectionsAreCountedByClient_data()
{
    QTest::addColumn<QString>("one");
    QTest::addColumn<QString>("other");
    QTest::addColumn<bool>("same");
    QTest::newRow("IPv4 and its mapped form") << "192.0.2.7" << "::ffff:192.0.2.7" << true;
    QTest::newRow("two IPv4 addresses") << "192.0.2.7" << "192.0.2.8" << false;
    // One household, or one attacker, gets a whole /64.
    QTest::newRow("two addresses of one /64") << "2001:db8:1:2::1" << "2001:db8:1:2:ffff:ffff:ffff:ffff" << true;
    QTest::newRow("two /64s") << "2001:db8:1:2::1" << "2001:db8:1:3::1" << false;
}

void TestServiceGuards::connectionsAreCountedByClient()
{
    QFETCH(QString, one);
    QFETCH(QString, other);
    QFETCH(bool, same);
    QCOMPARE(service::connectionKey(QHostAddress(one)) == service::connectionKey(QHostAddress(other)), same);
}

void TestServiceGuards::aNewConnectionMustSpeakFirst()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--first-head-deadline"), QStringLiteral("1")}));
    auto silent = connectFrom(QStringLiteral("127.0.0.2"), service.port());
    auto partial = connectFrom(QStringLiteral("127.0.0.3"), service.port());
    auto talker = connectFrom(QStringLiteral("127.0.0.4"), service.port());
    QVERIFY(silent && partial && talker);
    partial->write("POST /services/init.xml HTTP/1.1\r\nHost: x\r\n");
    QVERIFY(partial->waitForBytesWritten(5000));
    talker->write(initRequest(false));
    QVERIFY(readAnswer(*talker, 5000).startsWith("HTTP/1.1 200"));

    // Nothing asked: closed without a word; half a head: told why.
    QVERIFY(silent->state() == QAbstractSocket::UnconnectedState || silent->waitForDisconnected(8000));
    QCOMPARE(silent->readAll(), QByteArray());
    const QByteArray cut = readAnswer(*partial, 8000);
    QVERIFY2(cut.startsWith("HTTP/1.1 408"), cut.constData());

    // Only the first head is timed so: a kept-alive connection keeps its idle time.
    QTest::qWait(1500);
    QCOMPARE(talker->state(), QAbstractSocket::ConnectedState);
    talker->write(initRequest());
    const QByteArray again = readAnswer(*talker, 5000);
    QVERIFY2(again.startsWith("HTTP/1.1 200"), again.constData());
}

void TestServiceGuards::unreadAnswersStopTheReading_data()
{
    QTest::addColumn<bool>("readsLater");
    QTest::newRow("a client that reads late") << true;
    QTest::newRow("a client that never reads") << false;
}

void TestServiceGuards::unreadAnswersStopTheReading()
{
    QFETCH(bool, readsLater);
    Service service;
    QVERIFY(service.start({QStringLiteral("--idle-timeout"), QStringLiteral("2")}));
    const Service::Member m = service.signUp(QStringLiteral("Lise"));
    // A picture of 6 MB in the media folder, asked 12 times over one connection.
    const QString name = QString(32, QLatin1Char('c')) + QStringLiteral(".png");
    QByteArray picture(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < picture.size(); ++i)
        picture[i] = char((i * 2654435761u) >> 13);
    QVERIFY(writeFile(service.dataDir() + QStringLiteral("/media/") + name, picture));
    constexpr int kPictures = 12;
    QByteArray pipeline;
    for (int i = 0; i < kPictures; ++i)
        pipeline += "GET /img/dms/" + name.toLatin1() + " HTTP/1.1\r\nHost: x\r\n\r\n";
    // A write behind them, that the service runs only once it reads that far.
    const QByteArray add = formBody({{"context_id", QString::number(service.context(QStringLiteral("RECEIPTS")))},
                                     {"title", "Après les photos"}, {"content", ""}, {"scope", "1"}, {"id", "-1"},
                                     {"parent_id", "-1"}, {"receiver_id", "-1"}});
    pipeline += "POST /services/addnode.xml?session=" + m.session.toLatin1()
        + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
        + QByteArray::number(add.size()) + "\r\nConnection: close\r\n\r\n" + add;
    auto greedy = connectFrom(QStringLiteral("127.0.0.2"), service.port());
    QVERIFY(greedy);
    // Qt would read into memory whatever came: this client takes only a little at a time.
    greedy->setReadBufferSize(16 * 1024);
    greedy->write(pipeline);
    QVERIFY(greedy->waitForBytesWritten(5000));
    auto written = [&service]() {
        const auto rows = service.query(QStringLiteral("SELECT COUNT(*) FROM nodes WHERE title = ?"),
                                        {QStringLiteral("Après les photos")});
        return rows.isEmpty() ? -1 : rows.first().value(0).toInt();
    };
    QThread::msleep(1000);
    // 72 MB of answers would pass every buffer between us: the service stopped short of the write.
    QCOMPARE(written(), 0);
    if (!readsLater) {
        // It does not wait for the greedy client past the idle time: the connection is aborted.
        QThread::msleep(3000);
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        greedy->setReadBufferSize(0);
        while (greedy->state() == QAbstractSocket::ConnectedState && timer.elapsed() < 10000) {
            greedy->waitForReadyRead(200);
            got += greedy->readAll();
        }
        QVERIFY(greedy->state() != QAbstractSocket::ConnectedState);
        QVERIFY(got.count("HTTP/1.1 200") < kPictures);
        QCOMPARE(written(), 0);
        return;
    }
    // Read now: every answer comes, in order, and the write ran last.
    greedy->setReadBufferSize(0);
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (greedy->state() == QAbstractSocket::ConnectedState && timer.elapsed() < 20000) {
        greedy->waitForReadyRead(200);
        got += greedy->readAll();
    }
    got += greedy->readAll();
    QCOMPARE(got.count("HTTP/1.1 200"), kPictures + 1);
    QVERIFY(got.endsWith("</dms>"));
    QVERIFY(got.size() > kPictures * picture.size());
    QCOMPARE(written(), 1);
}

void TestServiceGuards::unfinishedBodiesAreCappedInTotal()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--max-pending-body"), QStringLiteral("1")}));
    // An operation that carries pictures, whose fields may be that long.
    const QByteArray head = "POST /services/addnodemeta.xml HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                            "application/x-www-form-urlencoded\r\nContent-Length: 700000\r\nConnection: close\r\n\r\n";
    auto first = connectFrom(QStringLiteral("127.0.0.2"), service.port());
    auto second = connectFrom(QStringLiteral("127.0.0.3"), service.port());
    QVERIFY(first && second);
    first->write(head + "a=");
    second->write(head + "a=");
    first->waitForBytesWritten(1000);
    second->waitForBytesWritten(1000);

    // Two bodies of 700 KB do not fit in 1 MB: one is refused at once, the other goes on.
    QByteArray a, b;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && !a.contains("\r\n\r\n") && !b.contains("\r\n\r\n")) {
        first->waitForReadyRead(100);
        second->waitForReadyRead(100);
        a += first->readAll();
        b += second->readAll();
    }
    const bool firstRefused = a.startsWith("HTTP/1.1 503");
    const bool secondRefused = b.startsWith("HTTP/1.1 503");
    QVERIFY2(firstRefused != secondRefused, QByteArray(a + " | " + b).constData());
    QTcpSocket &held = firstRefused ? *second : *first;
    QVERIFY((firstRefused ? b : a).isEmpty());

    // A small request fits beside the one under way.
    QCOMPARE(service.post(QStringLiteral("init")).status(), 0);

    // The held body, finished, is answered, and its place is free again.
    held.write(QByteArray(700000 - 2, 'b'));
    const QByteArray answer = readAnswer(held, 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 200"), answer.left(200).constData());
    auto third = connectFrom(QStringLiteral("127.0.0.4"), service.port());
    QVERIFY(third);
    third->write(head + "a=" + QByteArray(700000 - 2, 'c'));
    const QByteArray later = readAnswer(*third, 10000);
    QVERIFY2(later.startsWith("HTTP/1.1 200"), later.left(200).constData());
}

void TestServiceGuards::limitOptionsAreChecked_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("deadline zero") << QStringList{"--request-deadline", "0"};
    QTest::newRow("deadline not a number") << QStringList{"--request-deadline", "trente"};
    QTest::newRow("no connections") << QStringList{"--max-connections", "0"};
    QTest::newRow("negative per address") << QStringList{"--max-connections-per-address", "-3"};
    // The options go last on the command line, so here no value follows at all.
    QTest::newRow("body cap missing") << QStringList{"--max-pending-body"};
    QTest::newRow("lock wait zero") << QStringList{"--lock-wait", "0"};
    QTest::newRow("sweep too rare") << QStringList{"--media-sweep-every", "99999999"};
}

void TestServiceGuards::limitOptionsAreChecked()
{
    QFETCH(QStringList, args);
    QTemporaryDir dir;
    QProcess p;
    // The message is looked for in the output as a whole, whichever channel it was written to.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KELVARO_SERVICE_BIN), QStringList{QStringLiteral("--data"), dir.path()} + args);
    // A service that accepted the value would go on running, and this wait would fail. Code 2 then
    // tells a refused option from other ways of ending.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY2(p.readAll().contains(args.first().toUtf8()), "the message names the option");
}

void TestServiceGuards::readsGoOnBesideAForeignWriteLock()
{
    Service service;
    QVERIFY(service.start());
    const Service::Member m = service.signUp(QStringLiteral("Lou"));
    QVERIFY(m.id > 0);
    const QString receipts = QString::number(service.context(QStringLiteral("RECEIPTS")));
    QVERIFY(service.addNode(m, {{"context_id", receipts}, {"title", "Avant"}, {"scope", "1"}}) > 0);

    // The 4000 ms fallback is the trap: if a waiting write blocked the whole service, the reads
    // below would be answered only after the holder had let go by itself, and release would return
    // false.
    LockHolder other(service.dataDir() + QStringLiteral("/kelvaro.sqlite"), service.databaseUrl(), 4000);
    QVERIFY(other.waitLocked());
    // One post, read while the lock is held but before any write is waiting for it.
    QCOMPARE(titlesOf(service, m, nullptr).size(), 1);

    QNetworkAccessManager network;
    QNetworkReply *write = postLater(network, service, QStringLiteral("addnode"),
                                     {{"context_id", receipts}, {"title", "Pendant"}, {"scope", "1"}}, m.session);
    QTRY_VERIFY_WITH_TIMEOUT(write->isRunning() && write->bytesToWrite() == 0, 5000);
    // Turning the event loop gets the request sent, and the pause gives the service time to reach
    // the lock.
    QTest::qWait(200);
    // The write waits for the lock; reads that came after it are answered meanwhile. On
    // PostgreSQL the wait is inside the server, on the thread that took the write: reads go
    // on on the other threads, but which one a connection lands on is the kernel's choice.
    if (!Service::onPostgres()) {
        QCOMPARE(titlesOf(service, m, nullptr).size(), 1);
        QCOMPARE(service.post(QStringLiteral("init")).status(), 0);
    }
    // Has to be checked before the release. A write already finished here would mean that the lock
    // never held it back, and the reads above would prove nothing.
    QVERIFY(!write->isFinished());
    QVERIFY2(other.release(), "the reads were answered only once the lock was gone");

    QTRY_VERIFY_WITH_TIMEOUT(write->isFinished(), 15000);
    // The write was only delayed: once the lock is free it succeeds without being sent again.
    QCOMPARE(statusOf(write), 0);
    write->deleteLater();
    QStringList titles;
    titlesOf(service, m, &titles);
    QVERIFY2(titles.contains(QStringLiteral("Pendant")), qPrintable(titles.join(u',')));
}

void TestServiceGuards::aWriteThatWaitsTooLongFailsAndWritesNothing()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--lock-wait"), QStringLiteral("1")}));
    const Service::Member m = service.signUp(QStringLiteral("Noa"));
    QVERIFY(m.id > 0);
    const QString receipts = QString::number(service.context(QStringLiteral("RECEIPTS")));
    {
        // Held on the test's own thread with no fallback. Since addNode blocks until it is
        // answered, the service has to give up by itself for the test to go on.
        ForeignWriter other(service.dataDir() + QStringLiteral("/kelvaro.sqlite"), service.databaseUrl());
        QVERIFY(other.lockWrites());
        int status = -1;
        QCOMPARE(service.addNode(m, {{"context_id", receipts}, {"title", "Bloquée"}, {"scope", "1"}}, &status), -1);
        QCOMPARE(status, 1);
        // Frees the lock before the feed is read, so that a write still pending in the service
        // would have its chance to land and be seen.
        QVERIFY(other.run(QStringLiteral("ROLLBACK")));
    }
    QStringList titles;
    titlesOf(service, m, &titles);
    QVERIFY(!titles.contains(QStringLiteral("Bloquée")));
    // The failed write leaves nothing behind that would keep the next one out.
    QVERIFY(service.addNode(m, {{"context_id", receipts}, {"title", "Ensuite"}, {"scope", "1"}}) > 0);
}

void TestServiceGuards::twoInstancesWriteSideBySide()
{
    Service first;
    QVERIFY(first.start());
    const Service::Member m = first.signUp(QStringLiteral("Ada"));
    QVERIFY(m.id > 0);
    Service second;
    // Both processes open the same data, so the session obtained from the first is also used with
    // the second.
    QVERIFY(second.start(first.dataDir(), {}));
    const QString receipts = QString::number(first.context(QStringLiteral("RECEIPTS")));

    QNetworkAccessManager network;
    QList<QNetworkReply *> replies;
    constexpr int kEach = 20;
    for (int i = 0; i < kEach; ++i) {
        // Posts alternate between the two instances without waiting for answers, so their writes
        // compete for the lock. Each must end with status 0 after waiting its turn.
        for (Service *s : {&first, &second}) {
            const QString title = QStringLiteral("Recette %1 %2").arg(s == &first ? "a" : "b").arg(i);
            replies << postLater(network, *s, QStringLiteral("addnode"),
                                 {{"context_id", receipts}, {"title", title}, {"scope", "1"}}, m.session);
        }
    }
    for (QNetworkReply *reply : std::as_const(replies)) {
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        QCOMPARE(statusOf(reply), 0);
        reply->deleteLater();
    }
    // Twenty from each makes forty, which shows that no answered write was lost to the other
    // instance.
    QCOMPARE(titlesOf(first, m, nullptr).size(), 2 * kEach);
    QCOMPARE(second.stop(), 0);
}

void TestServiceGuards::databaseConnections()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kelvaro.sqlite"));
    service::Database db;
    QString error;
    QVERIFY2(db.open(path, &error), qPrintable(error));
    // In WAL mode, FULL syncs the journal at each commit: an answered write survives a power cut.
    QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 2);
    db.exec(QStringLiteral("CREATE TABLE t (v INTEGER)"));
    db.exec(QStringLiteral("INSERT INTO t VALUES (1)"));

    {
        LockHolder other(path, QString(), 3000);
        QVERIFY(other.waitLocked());
        // The result is kept and checked only after release, which first establishes that the lock
        // was still held when the attempt was made.
        const bool gotTheLock = db.tryBeginWrite();
        {
            // The reader sees the last commit, not the other program's write, and cannot write.
            service::ReadScope read(db);
            QCOMPARE(
                db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'foreign_writes'")).toInt(),
                0);
            QVERIFY_THROWS_EXCEPTION(service::StorageError, db.exec(QStringLiteral("INSERT INTO t VALUES (3)")));
            read.commit();
        }
        // An attempt that waited inside SQLite would outlast the 3000 ms fallback, and release
        // would then return false.
        QVERIFY2(other.release(), "the write lock was taken only after waiting for it");
        QVERIFY(!gotTheLock);
        // An attempt that fails must leave no transaction open, or the next tryBeginWrite would
        // start inside it.
        QVERIFY(!db.inTransaction());
    }

    // The holder has committed and its thread has ended, so the lock is free and the same call now
    // succeeds.
    QVERIFY(db.tryBeginWrite());
    db.exec(QStringLiteral("INSERT INTO t VALUES (4)"));
    {
        service::Transaction inner(db); // a savepoint inside the write
        // The inner transaction is destroyed without a commit, which undoes this row alone and
        // leaves the outer write open.
        db.exec(QStringLiteral("INSERT INTO t VALUES (5)"));
    }
    db.commit();
    QVERIFY(!db.inTransaction());
    // Of the values tried, 1 was stored at the start, 3 was refused inside the read scope, 4 was
    // committed and 5 was rolled back with its savepoint, which leaves 1,4.
    QCOMPARE(db.scalar(QStringLiteral("SELECT group_concat(v) FROM (SELECT v FROM t ORDER BY v)")).toString(),
             QStringLiteral("1,4"));
    QCOMPARE(db.scalar(QStringLiteral("SELECT count(*) FROM foreign_writes")).toInt(), 1);
}

void TestServiceGuards::filesAreOwnerOnly_data()
{
    QTest::addColumn<bool>("existing");
    QTest::newRow("new data folder") << false;
    QTest::newRow("folder left open by an older version") << true;
}

void TestServiceGuards::filesAreOwnerOnly()
{
    QFETCH(bool, existing);
    // The umask belongs to the whole process and is inherited by the service started below. Under
    // 022, default modes would give 0755 for folders and 0644 for files, so owner-only modes can
    // come only from the service. It is put back before the first check that could leave the test.
    const mode_t previous = ::umask(022);
    QTemporaryDir root;
    const QString data = root.filePath(QStringLiteral("donnees"));
    if (existing) {
        QVERIFY(QDir().mkpath(data + QStringLiteral("/outbox")));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/media")));
        QVERIFY(writeFile(data + QStringLiteral("/outbox/ancien.eml"), "Mot de passe provisoire : x"));
        // The empty string stands for the data folder itself. The explicit chmod makes all three
        // open to others whatever the umask was.
        for (const char *p : {"", "/outbox", "/media"})
            QVERIFY(::chmod(QFile::encodeName(data + QLatin1String(p)).constData(), 0755) == 0);
    }
    Service service;
    const bool started = service.start(data, {});
    ::umask(previous);
    QVERIFY(started);
    const Service::Member m = service.signUp(QStringLiteral("Eli"));
    QVERIFY(m.id > 0);
    // The avatar puts a file in media and the forgotten password a mail in outbox, so that there
    // are new files in both to check.
    QCOMPARE(service
                 .post(QStringLiteral("setusermeta"),
                       {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64())}}, m.session)
                 .status(),
             0);
    QCOMPARE(service.post(QStringLiteral("forgot"), {{"email", m.email}}).status(), 0);

    QCOMPARE(modeOf(data), 0700);
    QCOMPARE(modeOf(data + QStringLiteral("/outbox")), 0700);
    QCOMPARE(modeOf(data + QStringLiteral("/media")), 0700);
    // The -wal and -shm files normally exist only while a connection is open, so the modes are
    // read with the service still running.
    for (const char *file : {"/kelvaro.sqlite", "/kelvaro.sqlite-wal", "/kelvaro.sqlite-shm"}) {
        // On PostgreSQL the data folder holds no database file.
        if (!Service::onPostgres())
            QCOMPARE(modeOf(data + QLatin1String(file)), 0600);
        else
            QVERIFY(!QFile::exists(data + QLatin1String(file)));
    }
    const QStringList mails = QDir(data + QStringLiteral("/outbox")).entryList({QStringLiteral("*.eml")}, QDir::Files);
    QVERIFY(!mails.isEmpty());
    // The old mail was written by the test and its own mode is not checked; the 0700 of the folder
    // already keeps other ordinary users from reaching it.
    for (const QString &mail : mails) {
        if (mail != QLatin1String("ancien.eml"))
            QCOMPARE(modeOf(data + QStringLiteral("/outbox/") + mail), 0600);
    }
    const QStringList pictures = QDir(data + QStringLiteral("/media")).entryList(QDir::Files);
    QVERIFY(!pictures.isEmpty());
    for (const QString &picture : pictures)
        QCOMPARE(modeOf(data + QStringLiteral("/media/") + picture), 0600);
}

void TestServiceGuards::replacedFilesGoOnlyOnceTheWriteCommits()
{
    QTemporaryDir dir;
    service::MediaStore media(dir.path());
    const QString a = stem('1') + QStringLiteral(".jpg");
    const QString b = stem('2') + QStringLiteral(".jpg");
    const QString c = stem('3') + QStringLiteral(".png");
    for (const QString &name : {a, b, c})
        QVERIFY(writeFile(dir.filePath(name), "octets"));

    // Rolled back: the records still name the file, so it stays.
    media.holdRemovals();
    media.remove(a);
    QVERIFY(QFile::exists(dir.filePath(a)));
    media.releaseRemovals(false);
    QVERIFY(QFile::exists(dir.filePath(a)));

    // Committed: it goes then, not before.
    media.holdRemovals();
    media.remove(a);
    // Another thread (a worker dropping a picture nobody took) is not held.
    QThread *worker = QThread::create([&media, c]() { media.remove(c); });
    worker->start();
    QVERIFY(worker->wait(10000));
    delete worker;
    QVERIFY(!QFile::exists(dir.filePath(c)));
    QVERIFY(QFile::exists(dir.filePath(a)));
    media.releaseRemovals(true);
    QVERIFY(!QFile::exists(dir.filePath(a)));

    // Outside a hold, at once.
    media.remove(b);
    QVERIFY(!QFile::exists(dir.filePath(b)));

    // Written for the write: kept once it commits, removed when it rolls back, and kept when
    // nobody knows whether its commit went through (the sweep judges those later).
    for (const char *outcome : {"committed", "rolled back", "unknown"}) {
        const QString written = stem('4') + QStringLiteral(".jpg");
        QVERIFY(writeFile(dir.filePath(written), "octets"));
        media.holdRemovals();
        media.removeUnlessCommitted(written);
        if (qstrcmp(outcome, "unknown") == 0)
            media.abandonRemovals();
        else
            media.releaseRemovals(qstrcmp(outcome, "committed") == 0);
        QVERIFY2(QFile::exists(dir.filePath(written)) == (qstrcmp(outcome, "rolled back") != 0), outcome);
        QFile::remove(dir.filePath(written));
    }
}

void TestServiceGuards::refusedRequestsLeaveNoPictures_data()
{
    // One meta per picture: "jpeg" and "png" are small pictures (each one of its own), "text"
    // is not an image at all, "huge" a PNG whose header claims more than the limits allow.
    QTest::addColumn<QStringList>("pictures");
    QTest::addColumn<int>("status");
    QTest::newRow("three pictures, then one that is not an image") << QStringList{"jpeg", "png", "jpeg", "text"} << 13;
    QTest::newRow("one that is not an image, then three pictures") << QStringList{"text", "jpeg", "png", "jpeg"} << 13;
    QTest::newRow("three pictures, then one too large") << QStringList{"png", "jpeg", "jpeg", "huge"} << 13;
    QTest::newRow("five pictures, one more than a request may carry")
        << QStringList{"jpeg", "png", "jpeg", "png", "jpeg"} << 13;
    QTest::newRow("four pictures, all kept") << QStringList{"jpeg", "png", "jpeg", "png"} << 0;
}

// A refused request takes back the files written for it before it answers; the sweep, an hour
// later, is only for what a crash leaves behind.
void TestServiceGuards::refusedRequestsLeaveNoPictures()
{
    QFETCH(QStringList, pictures);
    QFETCH(int, status);
    if (!m_pictures) {
        m_pictures = std::make_unique<Service>();
        QVERIFY(m_pictures->start());
        m_photographer = m_pictures->signUp(QStringLiteral("Photographe"));
        m_pictured = m_pictures->addNode(m_photographer, {{"context_id", QString::number(m_pictures->context(QStringLiteral("RECEIPTS")))},
                                                          {"title", "Recette en images"}, {"scope", "1"}});
    }
    QVERIFY(m_pictured > 0);
    Service &service = *m_pictures;
    const Service::Member &m = m_photographer;
    const qint64 node = m_pictured;
    const QDir media(service.dataDir() + QStringLiteral("/media"));
    const QStringList before = media.entryList(QDir::Files);
    const qint64 metasBefore = service.query(QStringLiteral("SELECT count(*) FROM node_metas")).value(0).value(0).toLongLong();

    Vars vars{{"count", QString::number(pictures.size())}};
    for (qsizetype i = 0; i < pictures.size(); ++i) {
        const QString &kind = pictures.at(i);
        const QByteArray base64 = kind == QLatin1String("text")   ? QByteArray("ceci n'est pas une image").toBase64()
            : kind == QLatin1String("huge")                       ? imageBase64("PNG", 5000, 8)
            : kind == QLatin1String("png")                        ? imageBase64("PNG", 40 + int(i), 30)
                                                                  : imageBase64("JPEG", 40 + int(i), 30);
        const QString prefix = QStringLiteral("Nodemeta%1").arg(i);
        vars << qMakePair(prefix + "[Node_id]", QString::number(node)) << qMakePair(prefix + "[meta_name]", "PHOTO" + QString::number(i))
             << qMakePair(prefix + "[meta_value]", QString()) << qMakePair(prefix + "[base64]", QString::fromLatin1(base64));
    }
    const Answer r = service.post(QStringLiteral("addnodemeta"), vars, m.session);
    QCOMPARE(r.status(), status);

    QStringList added = media.entryList(QDir::Files);
    for (const QString &name : before)
        added.removeOne(name);
    const qint64 metas = service.query(QStringLiteral("SELECT count(*) FROM node_metas")).value(0).value(0).toLongLong();
    if (status != 0) {
        QCOMPARE(added, QStringList());
        QCOMPARE(metas, metasBefore);
        return;
    }
    // Kept: each file the answer names, and nothing else.
    QCOMPARE(metas, metasBefore + pictures.size());
    QStringList named;
    for (const QVariant &meta : listOf(r.map, QStringLiteral("Nodemeta")))
        named << at(meta, QStringLiteral("meta_file")).toString();
    named.sort();
    added.sort();
    QCOMPARE(added, named);
}

void TestServiceGuards::orphanPicturesAreSweptAtStart()
{
    Service service;
    QVERIFY(service.start());
    const Service::Member m = service.signUp(QStringLiteral("Yan"));
    const QString receipts = QString::number(service.context(QStringLiteral("RECEIPTS")));
    const qint64 node = service.addNode(
        m,
        {{"context_id", receipts}, {"title", "Photo"}, {"scope", "1"}, {"base64", QString::fromLatin1(imageBase64())}});
    QVERIFY(node > 0);
    QCOMPARE(service
                 .post(QStringLiteral("setusermeta"),
                       {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64("PNG"))}}, m.session)
                 .status(),
             0);
    // The sweep under test runs at start, so the service is stopped while the leftovers are laid
    // out.
    QCOMPARE(service.stop(), 0);

    const QString media = service.dataDir() + QStringLiteral("/media/");
    const QStringList named = QDir(media).entryList(QDir::Files);
    QCOMPARE(named.size(), 2); // the post's photo and the avatar
    // Three hours makes these older than the leftovers to be swept, so only the records that name
    // them can save them.
    for (const QString &name : named)
        QVERIFY(age(media + name, 3 * 3600));
    struct Left
    {
        QString name;
        int ageSeconds;
        bool swept;
    };
    // Between them the rows show that a file goes only if it is old enough and has a name of the
    // service's own form. At 60 seconds the third is too young; the last two are old but carry
    // other names.
    const QList<Left> left{
        {stem('a') + QStringLiteral(".jpg"), 2 * 3600, true}, // a write that never committed
        {stem('b') + QStringLiteral(".png"), 2 * 3600, true},
        {stem('c') + QStringLiteral(".jpg"), 60, false}, // an upload that may still be under way
        {QStringLiteral("notes.txt"), 2 * 3600, false}, // not a name the service gives
        {stem('d') + QStringLiteral(".gif"), 2 * 3600, false},
    };
    for (const Left &l : left) {
        QVERIFY(writeFile(media + l.name, "octets"));
        QVERIFY(age(media + l.name, l.ageSeconds));
    }

    // The files are checked straight after this returns, so the sweep must be over by the time the
    // service counts as started.
    QVERIFY(service.start(service.dataDir(), {}));
    for (const Left &l : left)
        QVERIFY2(QFile::exists(media + l.name) != l.swept, qPrintable(l.name));
    for (const QString &name : named) {
        QVERIFY2(QFile::exists(media + name), qPrintable(name));
        QCOMPARE(service.get(QStringLiteral("img/dms/") + name).http, 200);
    }
}

void TestServiceGuards::orphanPicturesAreSweptPeriodically()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--media-sweep-every"), QStringLiteral("1")}));
    const QString media = service.dataDir() + QStringLiteral("/media/");
    const QString old = stem('e') + QStringLiteral(".jpg");
    const QString fresh = stem('f') + QStringLiteral(".jpg");
    // Both files are written once the service is up, so the sweep at start cannot be what removes
    // the old one. Until age has run the old one looks new too, and a sweep in between simply
    // leaves it for the next.
    QVERIFY(writeFile(media + fresh, "octets"));
    QVERIFY(writeFile(media + old, "octets"));
    QVERIFY(age(media + old, 2 * 3600));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(media + old), 20000);
    // Checked after a sweep has demonstrably run, so the new file was spared and not merely
    // missed.
    QVERIFY(QFile::exists(media + fresh));
    QCOMPARE(service.post(QStringLiteral("init")).status(), 0);
}

// Provides a main with a QCoreApplication, which gives the sockets and the network manager their
// event loop without needing a display.
QTEST_GUILESS_MAIN(TestServiceGuards)
#include "tst_service_guards.moc"
