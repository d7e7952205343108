// The service on several threads, and several services on one database: many members writing at
// once lose nothing and fail nothing, nor when the service is killed among readers and writers;
// what one lane or process ends or counts (a session, wrong passwords, the announced version)
// holds on every other one; a session's use is written once for all lanes, and its expiry holds.
#include "ServiceFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace fixture;

namespace {

constexpr int kLanes = 4;
constexpr int kClients = 64;
// How long the clients write at once.
constexpr int kWriteSeconds = 20;

const QStringList laneOptions()
{
    // The test's own clients all come from 127.0.0.1.
    return {QStringLiteral("--threads"), QString::number(kLanes), QStringLiteral("--max-connections-per-address"),
            QStringLiteral("1000")};
}

// One request on a connection of its own, closed after the answer: the kernel gives each new
// connection to any of the lanes. Gives the answer's status, or -1.
int rawStatus(quint16 port, const QString &operation, const Vars &vars, const QString &session = {})
{
    return rawPost(port, operation, vars, session).value(QStringLiteral("status"), -1).toInt();
}

QSet<qint64> idsOf(const QList<QVariantList> &rows)
{
    QSet<qint64> out;
    for (const QVariantList &row : rows)
        out.insert(row.value(0).toLongLong());
    return out;
}

qint64 countOf(Service &service, const QString &sql, const QVariantList &values = {})
{
    return service.query(sql, values).value(0).value(0).toLongLong();
}

// One member writing on its own connection, one request after the other, as fast as answers
// come: likes on the shared posts, comments under them, messages to its friend. It keeps what
// was acknowledged, and every request that failed.
class Client : public QObject
{
public:
    Client(const Service &service, int index, const Service::Member &member, qint64 friendId,
           const QList<qint64> &posts, const QHash<QString, qint64> &contexts)
        : m_service(service), m_index(index), m_member(member), m_friend(friendId), m_posts(posts), m_contexts(contexts)
    { }

    void start(const QElapsedTimer *clock)
    {
        m_clock = clock;
        next();
    }
    bool idle() const { return m_idle; }

    int index() const { return m_index; }
    const Service::Member &member() const { return m_member; }
    // Node -> liked, after this member's last acknowledged tap.
    QHash<qint64, bool> liked;
    // Node -> the comments this member wrote under it.
    QHash<qint64, QSet<qint64>> comments;
    QSet<qint64> messages;
    int acknowledged = 0;
    QStringList failures;

private:
    void next()
    {
        if (m_clock->elapsed() >= kWriteSeconds * 1000) {
            m_idle = true;
            return;
        }
        const int step = m_step++;
        const qint64 post = m_posts.at((step / 3 + m_index) % m_posts.size());
        switch ((step + m_index) % 3) {
        case 0:
            send(QStringLiteral("like"), {{"node_id", QString::number(post)}}, [this, post](const QVariantMap &answer) {
                bool mine = false;
                for (const QVariant &like : listOf(answer, QStringLiteral("Likes")))
                    mine = mine || like.toMap().value(QStringLiteral("user_id")).toLongLong() == m_member.id;
                liked[post] = mine;
            });
            break;
        case 1:
            send(QStringLiteral("addnode"),
                 {{"context_id", QString::number(m_contexts.value(QStringLiteral("_COMMENTS")))},
                  {"parent_id", QString::number(post)},
                  {"content", QStringLiteral("commentaire %1.%2").arg(m_index).arg(step)}},
                 [this, post](const QVariantMap &answer) {
                     comments[post].insert(at(answer, QStringLiteral("Node/id")).toLongLong());
                 });
            break;
        default:
            send(QStringLiteral("addnode"),
                 {{"context_id", QString::number(m_contexts.value(QStringLiteral("_MESSAGES")))},
                  {"receiver_id", QString::number(m_friend)},
                  {"content", QStringLiteral("message %1.%2").arg(m_index).arg(step)}},
                 [this](const QVariantMap &answer) {
                     messages.insert(at(answer, QStringLiteral("Node/id")).toLongLong());
                 });
            break;
        }
    }

    void send(const QString &operation, const Vars &vars, std::function<void(const QVariantMap &)> keep)
    {
        QNetworkRequest request(QUrl(m_service.base().toString() + QStringLiteral("services/") + operation +
                                     QStringLiteral(".xml?ac=1&session=") + m_member.session));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setTransferTimeout(60000);
        QNetworkReply *reply = m_network.post(request, formBody(vars));
        connect(reply, &QNetworkReply::finished, this, [this, reply, operation, keep]() {
            reply->deleteLater();
            const int http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            bool xmlOk = false;
            const QVariantMap answer = parseXml(reply->readAll(), &xmlOk).toMap();
            const int status = answer.value(QStringLiteral("status"), -1).toInt();
            if (reply->error() != QNetworkReply::NoError || http != 200 || !xmlOk || status != 0) {
                failures << QStringLiteral("%1: HTTP %2, status %3, %4")
                                .arg(operation)
                                .arg(http)
                                .arg(status)
                                .arg(reply->errorString());
            } else {
                ++acknowledged;
                keep(answer);
            }
            next();
        });
    }

    const Service &m_service;
    const int m_index;
    const Service::Member m_member;
    const qint64 m_friend;
    const QList<qint64> m_posts;
    const QHash<QString, qint64> m_contexts;
    QNetworkAccessManager m_network;
    const QElapsedTimer *m_clock = nullptr;
    int m_step = 0;
    bool m_idle = false;
};

// Requests of one kind on one connection, one after the other, until told to stop: each
// answer goes to `answered` (HTTP 200 XML, or an empty map), then the next is sent.
class Loop : public QObject
{
public:
    using Next = std::function<QPair<Vars, QString>(int)>; // form and session of request n
    Loop(const Service &service, const QString &operation, Next next,
         std::function<void(const QVariantMap &, const QString &session)> answered)
        : m_service(service), m_operation(operation), m_next(std::move(next)), m_answered(std::move(answered))
    { }
    void start() { send(); }
    void stop() { m_stopped = true; }
    bool busy() const { return m_busy; }

private:
    void send()
    {
        if (m_stopped) {
            m_busy = false;
            return;
        }
        m_busy = true;
        const auto [vars, session] = m_next(m_count++);
        QNetworkRequest request(QUrl(m_service.base().toString() + QStringLiteral("services/") + m_operation +
                                     QStringLiteral(".xml?ac=1&session=") + session));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        request.setTransferTimeout(30000);
        QNetworkReply *reply = m_network.post(request, formBody(vars));
        connect(reply, &QNetworkReply::finished, this, [this, reply, session = session]() {
            reply->deleteLater();
            const bool ok = reply->error() == QNetworkReply::NoError &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
            const QVariantMap answer = ok ? parseXml(reply->readAll()).toMap() : QVariantMap();
            if (!m_stopped)
                m_answered(answer, session);
            send();
        });
    }

    const Service &m_service;
    const QString m_operation;
    const Next m_next;
    const std::function<void(const QVariantMap &, const QString &)> m_answered;
    QNetworkAccessManager m_network;
    int m_count = 0;
    bool m_stopped = false;
    bool m_busy = false;
};

} // namespace

class TestServiceConcurrency : public QObject
{
    Q_OBJECT

private slots:
    void manyMembersWritingAtOnceLoseNothing();
    void tapsOfOneMemberThatMeetStayConsistent();
    void aSessionEndedOnOneLaneIsRefusedOnEveryLane();
    void aKilledServiceLosesNoAcknowledgedWrite();
    void aSessionsUseIsWrittenOnceAndItsExpiryHolds();
    void guessesAreCountedAcrossLanesAndProcesses();
    void everyProcessAnnouncesTheSameVersion();
    void aPortAnotherServiceListensOnIsRefused();
    void picturesAreFilesOfTheSharedMediaFolder();
};

void TestServiceConcurrency::manyMembersWritingAtOnceLoseNothing()
{
    Service service;
    QVERIFY(service.start(laneOptions()));
    QHash<QString, qint64> contexts;
    for (const char *alias : {"NEWS", "_COMMENTS", "_MESSAGES"})
        contexts.insert(QString::fromLatin1(alias), service.context(QString::fromLatin1(alias)));

    QList<Service::Member> members;
    for (int i = 0; i < kClients; ++i) {
        members << service.signUp(QStringLiteral("Foule%1").arg(i));
        QVERIFY2(!members.last().session.isEmpty(), qPrintable(QString::number(i)));
    }
    // Friends two by two: members write to their friends only.
    for (int i = 0; i + 1 < kClients; i += 2) {
        const Answer asked = service.post(QStringLiteral("setfriend"),
                                          {{"user2_id", QString::number(members.at(i + 1).id)}}, members.at(i).session);
        QCOMPARE(asked.status(), 0);
        const QVariant friendship = listOf(asked.map, QStringLiteral("Friends")).value(0);
        QCOMPARE(service
                     .post(QStringLiteral("validefriend"), {{"id", at(friendship, QStringLiteral("id")).toString()}},
                           members.at(i + 1).session)
                     .status(),
                 0);
    }
    // A few posts that everyone likes and comments at once, by the first member.
    QList<qint64> posts;
    for (int i = 0; i < 4; ++i) {
        posts << service.addNode(members.first(),
                                 {{"context_id", QString::number(contexts.value(QStringLiteral("NEWS")))},
                                  {"title", QStringLiteral("Sujet %1").arg(i)},
                                  {"content", QStringLiteral("À commenter")},
                                  {"scope", "1"}});
        QVERIFY(posts.last() > 0);
    }

    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kClients; ++i)
        clients.push_back(std::make_unique<Client>(service, i, members.at(i), members.at(i ^ 1).id, posts, contexts));
    QElapsedTimer clock;
    clock.start();
    for (const auto &client : clients)
        client->start(&clock);
    QVERIFY(QTest::qWaitFor(
        [&] { return std::all_of(clients.begin(), clients.end(), [](const auto &c) { return c->idle(); }); },
        (kWriteSeconds + 90) * 1000));

    int acknowledged = 0;
    QStringList failures;
    for (const auto &client : clients) {
        acknowledged += client->acknowledged;
        failures += client->failures;
    }
    qInfo("%d writes acknowledged in %d s by %d clients", acknowledged, kWriteSeconds, kClients);
    QVERIFY2(failures.isEmpty(),
             qPrintable(QStringLiteral("%1 failed, first: %2").arg(failures.size()).arg(failures.value(0))));
    QVERIFY(acknowledged > kClients);

    // Exactly what was acknowledged, and the counters and timelines that go with it.
    const qint64 owner = members.first().id;
    qint64 commentEntries = 0, likeEntries = 0;
    for (qint64 post : std::as_const(posts)) {
        QSet<qint64> likers, written;
        for (const auto &client : clients) {
            if (client->liked.value(post)) {
                likers.insert(client->member().id);
                likeEntries += client->member().id != owner ? 1 : 0;
            }
            const QSet<qint64> mine = client->comments.value(post);
            written += mine;
            commentEntries += client->member().id != owner ? mine.size() : 0;
        }
        QCOMPARE(idsOf(service.query(QStringLiteral("SELECT member_id FROM likes WHERE node_id = ?"), {post})), likers);
        QCOMPARE(idsOf(service.query(QStringLiteral("SELECT id FROM nodes WHERE parent_id = ? AND context_id = ?"),
                                     {post, contexts.value(QStringLiteral("_COMMENTS"))})),
                 written);
        const QVariantList counters = service
                                          .query(QStringLiteral(
                                                     "SELECT count_likes, count_comments FROM nodes WHERE id = ?"),
                                                 {post})
                                          .value(0);
        QCOMPARE(counters.value(0).toLongLong(), qint64(likers.size()));
        QCOMPARE(counters.value(1).toLongLong(), qint64(written.size()));
    }
    QSet<qint64> sent;
    for (const auto &client : clients)
        sent += client->messages;
    QCOMPARE(idsOf(service.query(QStringLiteral("SELECT id FROM nodes WHERE context_id = ?"),
                                 {contexts.value(QStringLiteral("_MESSAGES"))})),
             sent);
    // A message is announced to both members, a comment to the post's author, a like too.
    QCOMPARE(countOf(service, QStringLiteral("SELECT count(*) FROM timelines WHERE action = '_MESSAGES'")),
             2 * qint64(sent.size()));
    QCOMPARE(countOf(service, QStringLiteral("SELECT count(*) FROM timelines WHERE action = '_COMMENTS'")),
             commentEntries);
    QCOMPARE(countOf(service, QStringLiteral("SELECT count(*) FROM timelines WHERE action = '_LIKES'")), likeEntries);
    QCOMPARE(service.stop(), 0);
}

void TestServiceConcurrency::tapsOfOneMemberThatMeetStayConsistent()
{
    Service service;
    QVERIFY(service.start(laneOptions()));
    const Service::Member author = service.signUp(QStringLiteral("Auteur"));
    const Service::Member fan = service.signUp(QStringLiteral("Fan"));
    const Service::Member other = service.signUp(QStringLiteral("Autre"));
    const qint64 post = service.addNode(author,
                                        {{"context_id", QString::number(service.context(QStringLiteral("NEWS")))},
                                         {"content", QStringLiteral("Aimé")},
                                         {"scope", "1"}});
    QVERIFY(post > 0);

    // Rounds of taps sent all at once by one member, each on a connection of its own, beside
    // another member's; every tap is answered, and the like stays whole: its row, its counter
    // and its timeline entry agree.
    int taps = 0, otherTaps = 0;
    for (const int round : {2, 3, 8, 5, 16, 11}) {
        std::vector<std::unique_ptr<Pending>> sent;
        for (int i = 0; i < round + 1; ++i)
            sent.push_back(std::make_unique<Pending>(service, QStringLiteral("like"),
                                                     Vars{{"node_id", QString::number(post)}},
                                                     (i < round ? fan : other).session));
        for (const auto &tap : sent)
            QCOMPARE(tap->status(), 0);
        taps += round;
        ++otherTaps;
        const bool fanLikes = taps % 2 == 1;
        const bool otherLikes = otherTaps % 2 == 1;
        const QSet<qint64> likers = idsOf(
            service.query(QStringLiteral("SELECT member_id FROM likes WHERE node_id = ?"), {post}));
        QCOMPARE(likers.contains(fan.id), fanLikes);
        QCOMPARE(likers.contains(other.id), otherLikes);
        QCOMPARE(countOf(service, QStringLiteral("SELECT count_likes FROM nodes WHERE id = ?"), {post}),
                 qint64(likers.size()));
        QCOMPARE(countOf(service,
                         QStringLiteral("SELECT count(*) FROM timelines WHERE action = '_LIKES' AND node_id = ?"),
                         {post}),
                 qint64(likers.size()));
    }

    // Two members asking each other at once: one friendship, one of them told it exists already.
    {
        Pending first(service, QStringLiteral("setfriend"), {{"user2_id", QString::number(other.id)}}, fan.session);
        Pending second(service, QStringLiteral("setfriend"), {{"user2_id", QString::number(fan.id)}}, other.session);
        QList<int> statuses{first.status(), second.status()};
        std::sort(statuses.begin(), statuses.end());
        QCOMPARE(statuses, (QList<int>{0, 14}));
        QCOMPARE(countOf(service, QStringLiteral("SELECT count(*) FROM friendships")), qint64(1));
    }

    // One meta set by several requests at once: one meta of that name, holding one of the values.
    {
        std::vector<std::unique_ptr<Pending>> sent;
        for (int i = 0; i < 12; ++i)
            sent.push_back(std::make_unique<Pending>(
                service, QStringLiteral("setnodemeta"),
                Vars{{"Node_id", QString::number(post)}, {"meta_name", "NOTE"}, {"meta_value", QString::number(i)}},
                author.session));
        for (const auto &meta : sent)
            QCOMPARE(meta->status(), 0);
        const QList<QVariantList> metas = service.query(
            QStringLiteral("SELECT value FROM node_metas WHERE node_id = ? AND name = 'NOTE'"), {post});
        QCOMPARE(metas.size(), 1);
        bool number = false;
        const int value = metas.first().value(0).toString().toInt(&number);
        QVERIFY2(number && value >= 0 && value < 12, qPrintable(metas.first().value(0).toString()));
        QCOMPARE(countOf(service, QStringLiteral("SELECT count_metas FROM nodes WHERE id = ?"), {post}), qint64(1));
    }
    QCOMPARE(service.stop(), 0);
}

void TestServiceConcurrency::aSessionEndedOnOneLaneIsRefusedOnEveryLane()
{
    Service service;
    QVERIFY(service.start(laneOptions()));
    const Service::Member m = service.signUp(QStringLiteral("Nomade"));
    // Many connections, spread by the kernel over the lanes: each lane knows the session.
    constexpr int kConnections = 40;
    for (int i = 0; i < kConnections; ++i)
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, m.session), 0);

    // Ended through one of them (the kit's logout names it)...
    QCOMPARE(rawStatus(service.port(), QString(), {}, m.session), 0);
    // ...it is refused at once, whatever lane takes the next request.
    for (int i = 0; i < kConnections; ++i)
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, m.session), 100);

    // A new password ends the member's other sessions, on every lane likewise.
    const QString kept = service.signIn(m.email, m.password);
    const QString ended = service.signIn(m.email, m.password);
    for (int i = 0; i < kConnections; ++i)
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, ended), 0);
    QCOMPARE(rawStatus(service.port(), QStringLiteral("setpassword"), {{"password", "un autre"}, {"current_password", m.password}}, kept), 0);
    for (int i = 0; i < kConnections; ++i) {
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, ended), 100);
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, kept), 0);
    }
    QCOMPARE(service.stop(), 0);
}

// Killed outright while members read their feeds and others post, with sessions over a minute
// old (their uses are being written meanwhile): every post that was answered is there once the
// service is started again, and every member is still signed in.
void TestServiceConcurrency::aKilledServiceLosesNoAcknowledgedWrite()
{
    constexpr int kMembers = 40, kReaders = 24, kWriters = 4, kPostsBeforeKill = 150;
    Service service;
    QVERIFY(service.start(laneOptions()));
    QList<Service::Member> members;
    for (int i = 0; i < kMembers; ++i) {
        members << service.signUp(QStringLiteral("Lecteur%1").arg(i));
        QVERIFY(!members.last().session.isEmpty());
    }
    const qint64 aged = QDateTime::currentMSecsSinceEpoch() - 120000;
    QVERIFY(service.sql(QStringLiteral("UPDATE sessions SET last_used = ?"), {aged}));
    const QString news = QString::number(service.context(QStringLiteral("NEWS")));
    const QString receipts = QString::number(service.context(QStringLiteral("RECEIPTS")));
    const Vars feed{{"row", "20"}, {"id", "-1"}, {"scope", "[0,1]"}, {"context_id", "[" + news + "," + receipts + "]"}};

    QSet<qint64> acknowledged;
    int pages = 0;
    QStringList failures;
    bool killed = false;
    std::vector<std::unique_ptr<Loop>> loops;
    auto killNow = [&]() {
        if (killed)
            return;
        killed = true;
        for (const auto &loop : loops)
            loop->stop();
        // In the middle of it all: requests are on their way, others being answered.
        QVERIFY(service.crash());
    };
    for (int r = 0; r < kReaders; ++r) {
        loops.push_back(std::make_unique<Loop>(
            service, QStringLiteral("nodes"),
            [&, r](int n) { return qMakePair(feed, members.at((r * 7 + n) % kMembers).session); },
            [&](const QVariantMap &answer, const QString &) {
                if (answer.value(QStringLiteral("status")).toInt() == 0)
                    ++pages;
                else
                    failures << QStringLiteral("a page: %1").arg(answer.value(QStringLiteral("status"), -1).toInt());
            }));
    }
    for (int w = 0; w < kWriters; ++w) {
        loops.push_back(std::make_unique<Loop>(
            service, QStringLiteral("addnode"),
            [&, w](int n) {
                return qMakePair(Vars{{"context_id", receipts}, {"title", QStringLiteral("Recette %1.%2").arg(w).arg(n)},
                                      {"content", QStringLiteral("Base 50/50")}, {"scope", "1"}},
                                 members.at((w * 11 + n) % kMembers).session);
            },
            [&](const QVariantMap &answer, const QString &) {
                const qint64 id = at(answer, QStringLiteral("Node/id")).toLongLong();
                if (answer.value(QStringLiteral("status"), -1).toInt() != 0 || id <= 0) {
                    failures << QStringLiteral("a post: %1").arg(answer.value(QStringLiteral("status"), -1).toInt());
                    return;
                }
                acknowledged.insert(id);
                if (acknowledged.size() >= kPostsBeforeKill && pages >= kPostsBeforeKill)
                    killNow();
            }));
    }
    for (const auto &loop : loops)
        loop->start();
    QVERIFY(QTest::qWaitFor([&] { return killed; }, 120000));
    QVERIFY2(failures.isEmpty(), qPrintable(failures.value(0)));
    QVERIFY(QTest::qWaitFor([&] { return std::none_of(loops.begin(), loops.end(), [](const auto &l) { return l->busy(); }); }, 60000));
    loops.clear();

    QVERIFY(service.start(service.dataDir(), laneOptions()));
    const QSet<qint64> stored = idsOf(service.query(QStringLiteral("SELECT id FROM nodes WHERE context_id = ?"), {receipts}));
    const QSet<qint64> lost = acknowledged - stored;
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("%1 of %2 answered posts lost").arg(lost.size()).arg(acknowledged.size())));
    for (const Service::Member &m : std::as_const(members))
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, m.session), 0);
    QVERIFY(countOf(service, QStringLiteral("SELECT min(last_used) FROM sessions")) >= aged);
    QCOMPARE(service.stop(), 0);
}

// A session used on every lane of two processes is written once (not once a lane), within
// seconds of its use; and it ends when the database says, on every lane, whatever each lane
// last saw of it.
void TestServiceConcurrency::aSessionsUseIsWrittenOnceAndItsExpiryHolds()
{
    constexpr qint64 kDay = 24LL * 3600 * 1000;
    constexpr int kConnections = 40;
    Service service;
    QVERIFY(service.start(laneOptions()));
    Service other;
    QVERIFY(other.start(service.dataDir(), {QStringLiteral("--threads"), QStringLiteral("2")}));
    const Service::Member m = service.signUp(QStringLiteral("Horloge"));
    // Each write of a session's last use, counted by a trigger of the test's own.
    if (Service::onPostgres()) {
        QVERIFY(service.sql(QStringLiteral("CREATE TABLE session_writes (at BIGINT)")));
        QVERIFY(service.sql(QStringLiteral("CREATE FUNCTION session_written() RETURNS TRIGGER LANGUAGE plpgsql AS $$"
                                           " BEGIN INSERT INTO session_writes VALUES (NEW.last_used); RETURN NULL; END $$")));
        QVERIFY(service.sql(QStringLiteral("CREATE TRIGGER session_written AFTER UPDATE OF last_used ON sessions"
                                           " FOR EACH ROW EXECUTE FUNCTION session_written()")));
    } else {
        QVERIFY(service.sql(QStringLiteral("CREATE TABLE session_writes (at INTEGER)")));
        QVERIFY(service.sql(QStringLiteral("CREATE TRIGGER session_written AFTER UPDATE OF last_used ON sessions"
                                           " BEGIN INSERT INTO session_writes VALUES (NEW.last_used); END")));
    }
    auto lastUsed = [&]() {
        return countOf(service, QStringLiteral("SELECT last_used FROM sessions WHERE member_id = ?"), {m.id});
    };
    QVERIFY(service.sql(QStringLiteral("UPDATE sessions SET last_used = ?"), {QDateTime::currentMSecsSinceEpoch() - 120000}));
    QVERIFY(service.sql(QStringLiteral("DELETE FROM session_writes")));

    const qint64 first = QDateTime::currentMSecsSinceEpoch();
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < kConnections; ++i) {
            QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, m.session), 0);
            QCOMPARE(rawStatus(other.port(), QStringLiteral("getstat"), {}, m.session), 0);
        }
        QTest::qWait(1100);
    }
    // Written once per process, at the first use.
    QTRY_VERIFY_WITH_TIMEOUT(lastUsed() >= first, 15000);
    QVERIFY(lastUsed() < first + 1100);
    QTest::qWait(500);
    const qint64 writes = countOf(service, QStringLiteral("SELECT count(*) FROM session_writes"));
    QVERIFY2(writes >= 1 && writes <= 2, qPrintable(QString::number(writes)));

    // Past its 30 days by a second, as the database says: ended on every lane, though each has
    // just used it.
    QVERIFY(service.sql(QStringLiteral("UPDATE sessions SET last_used = ?"), {QDateTime::currentMSecsSinceEpoch() - 30 * kDay - 1000}));
    for (int i = 0; i < kConnections; ++i) {
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, m.session), 100);
        QCOMPARE(rawStatus(other.port(), QStringLiteral("getstat"), {}, m.session), 100);
    }
    QCOMPARE(countOf(service, QStringLiteral("SELECT count(*) FROM sessions WHERE member_id = ?"), {m.id}), qint64(0));
    // Half a minute short of them: valid everywhere, and its use written again.
    const QString again = service.signIn(m.email, m.password);
    QVERIFY(service.sql(QStringLiteral("UPDATE sessions SET last_used = ?"), {QDateTime::currentMSecsSinceEpoch() - 30 * kDay + 30000}));
    const qint64 used = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kConnections; ++i) {
        QCOMPARE(rawStatus(service.port(), QStringLiteral("getstat"), {}, again), 0);
        QCOMPARE(rawStatus(other.port(), QStringLiteral("getstat"), {}, again), 0);
    }
    QTRY_VERIFY_WITH_TIMEOUT(lastUsed() >= used, 15000);
    QCOMPARE(other.stop(), 0);
    QCOMPARE(service.stop(), 0);
}

void TestServiceConcurrency::guessesAreCountedAcrossLanesAndProcesses()
{
    // Two processes on one data folder (and database), each with its lanes.
    Service first;
    QVERIFY(first.start(laneOptions()));
    Service second;
    QVERIFY(second.start(first.dataDir(), laneOptions()));
    const Service::Member m = first.signUp(QStringLiteral("Cible"));
    const Service::Member bystander = first.signUp(QStringLiteral("Passant"));

    // Five wrong passwords for the account from one address, each on a new connection, turn by
    // turn to either process: from there the account waits, through both, even with the right
    // password, told as a wait.
    for (int i = 0; i < 5; ++i) {
        const Service &to = i % 2 ? second : first;
        QCOMPARE(rawStatus(to.port(), QStringLiteral("login"), {{"username", m.email}, {"password", "au hasard"}}), 2);
    }
    QCOMPARE(rawStatus(first.port(), QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}), 15);
    QCOMPARE(rawStatus(second.port(), QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}), 15);
    // The counts stay whole: the guesses of both processes, none taken back by the rollback of
    // the request that counted it, nor by the waits told since.
    for (const char *kind : {"login-pair", "login-account", "login-address"})
        QCOMPARE(countOf(first, QStringLiteral("SELECT sum(attempts) FROM throttle_counts WHERE kind = ?"),
                         {QString::fromLatin1(kind)}),
                 qint64(5));
    // Another account is not held back (its right password through either process).
    QCOMPARE(rawStatus(second.port(), QStringLiteral("login"),
                       {{"username", bystander.email}, {"password", bystander.password}}),
             0);

    // Once the wait is over (moved back in time here), the right password opens again.
    QVERIFY(first.sql(QStringLiteral("UPDATE throttle_counts SET last_attempt = last_attempt - 120000")));
    QCOMPARE(rawStatus(second.port(), QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}), 0);
    QCOMPARE(second.stop(), 0);
    QCOMPARE(first.stop(), 0);
}

void TestServiceConcurrency::everyProcessAnnouncesTheSameVersion()
{
    Service first;
    QVERIFY(first.start(laneOptions() +
                        QStringList{QStringLiteral("--version-announced"), QStringLiteral("2.0.0"),
                                    QStringLiteral("--url-ios"), QStringLiteral("https://apps.example/k")}));
    for (int i = 0; i < 8; ++i)
        QCOMPARE(at(first.post(QStringLiteral("init")).map, QStringLiteral("Options/version")).toString(),
                 QStringLiteral("2.0.0"));
    // A process started later without the options announces what the database holds...
    Service second;
    QVERIFY(second.start(first.dataDir(), laneOptions()));
    const Answer plain = second.post(QStringLiteral("init"));
    QCOMPARE(at(plain.map, QStringLiteral("Options/version")).toString(), QStringLiteral("2.0.0"));
    QCOMPARE(at(plain.map, QStringLiteral("Options/url_ios")).toString(), QStringLiteral("https://apps.example/k"));
    // ...and one started with a new version makes every lane of every process announce it.
    Service third;
    QVERIFY(third.start(first.dataDir(), {QStringLiteral("--version-announced"), QStringLiteral("2.1.0")}));
    QCOMPARE(third.stop(), 0);
    // Each lane reads the announcement again once the one it read is two seconds old.
    QTest::qWait(2100);
    for (const Service *s : {&first, &second}) {
        for (int i = 0; i < 12; ++i) {
            QCOMPARE(rawStatus(s->port(), QStringLiteral("init"), {}), 0);
            const QByteArray answer = rawExchange(s->port(),
                                                  "POST /services/init.xml HTTP/1.1\r\nHost: "
                                                  "127.0.0.1\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            QVERIFY2(answer.contains("<version>2.1.0</version>"), answer.constData());
            QVERIFY2(answer.contains("<url_ios>https://apps.example/k</url_ios>"), answer.constData());
        }
    }
    QCOMPARE(second.stop(), 0);
    QCOMPARE(first.stop(), 0);
}

void TestServiceConcurrency::aPortAnotherServiceListensOnIsRefused()
{
    // The lanes share their port with one another, never with another program: a second
    // service started on the same port (even of the same user) stops instead of taking half
    // of the first one's clients.
    Service first;
    QVERIFY(first.start(laneOptions()));
    QTemporaryDir other;
    QProcess second;
    fixture::endWithThisProgram(second);
    second.start(QStringLiteral(KELVARO_SERVICE_BIN),
                 QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(first.port()),
                             QStringLiteral("--data"), other.path(), QStringLiteral("--threads"), QStringLiteral("2")} +
                     Service::databaseArgs(other.path()));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 1);
    QVERIFY2(second.readAllStandardError().contains("impossible d'écouter"), "no French message");
    QCOMPARE(rawStatus(first.port(), QStringLiteral("init"), {}), 0);
    QCOMPARE(first.stop(), 0);
}

void TestServiceConcurrency::picturesAreFilesOfTheSharedMediaFolder()
{
    // Two processes on one database and one media folder, outside either's data folder: a
    // photo posted through one is served by the other, and removed through it too.
    QTemporaryDir media;
    const QStringList shared = laneOptions() + QStringList{QStringLiteral("--media"), media.path()};
    Service first;
    QVERIFY(first.start(shared));
    Service second;
    QVERIFY(second.start(first.dataDir(), shared));
    const Service::Member m = first.signUp(QStringLiteral("Photographe"));
    const Answer posted = first.post(QStringLiteral("addnode"),
                                     {{"context_id", QString::number(first.context(QStringLiteral("RECEIPTS")))},
                                      {"title", QStringLiteral("En image")},
                                      {"scope", "1"},
                                      {"base64", QString::fromLatin1(imageBase64())}},
                                     m.session);
    QCOMPARE(posted.status(), 0);
    const QString thumb = at(posted.map, QStringLiteral("Node/thumb")).toString();
    const QString name = thumb.section(u'/', -1);
    QVERIFY2(QFile::exists(media.filePath(name)), qPrintable(thumb));
    QVERIFY(!QFile::exists(first.dataDir() + QStringLiteral("/media/") + name));
    const Answer served = second.get(QStringLiteral("img/dms/") + name);
    QCOMPARE(served.http, 200);
    QCOMPARE(served.contentType, QByteArray("image/jpeg"));
    QCOMPARE(served.body, QByteArray::fromBase64(imageBase64()));

    QCOMPARE(second.post(QStringLiteral("delNode"), {{"id", at(posted.map, QStringLiteral("Node/id")).toString()}}, m.session)
                 .status(),
             0);
    QVERIFY(!QFile::exists(media.filePath(name)));
    QCOMPARE(first.get(QStringLiteral("img/dms/") + name).http, 404);
    QCOMPARE(second.stop(), 0);
    QCOMPARE(first.stop(), 0);
}

QTEST_GUILESS_MAIN(TestServiceConcurrency)
#include "tst_service_concurrency.moc"
