// The pages each lane keeps between requests: a page asked again after any change to what it
// shows (a like, a comment, a post, a deletion, a scope, a friendship) is the new one, whichever
// lane or process made the change; two members asking the same page get each their own; an
// ended session is refused though its member's page is kept. The members every answer names,
// kept by each lane, still name them all when that cache is full. And under writes of every kind,
// each made on one lane or process while others go on beside it, every kept page is the page a
// process that keeps nothing builds.
#include "ServiceFixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <thread>

using namespace fixture;

namespace {

constexpr int kLanes = 4;
// Reads of a page, each on a connection of its own, which the kernel gives to any lane: enough
// that every lane has kept the page before the change and is asked for it after.
constexpr int kReads = 32;



int statusOf(const QVariantMap &answer)
{
    return answer.value(QStringLiteral("status"), -1).toInt();
}

// What a page shows that the changes touch: each node as id:likes:comments, newest first; or
// "status N" when it was refused.
QString summary(const QVariantMap &answer)
{
    if (statusOf(answer) != 0)
        return QStringLiteral("status %1").arg(statusOf(answer));
    QStringList nodes;
    for (const QVariant &n : listOf(answer, QStringLiteral("Nodes"))) {
        nodes << QStringLiteral("%1:%2:%3")
                     .arg(at(n, QStringLiteral("id")).toString(), at(n, QStringLiteral("countLikes")).toString(),
                          at(n, QStringLiteral("countComments")).toString());
    }
    return nodes.join(u',');
}

// The answer's body as it came (HTTP 200), or what came instead.
QByteArray bodyOf(quint16 port, const QString &operation, const Vars &vars, const QString &session)
{
    const QByteArray body = formBody(vars);
    const QByteArray request = "POST /services/" + operation.toLatin1() + ".xml?ac=1&session=" + session.toLatin1() +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const QByteArray answer = rawExchange(port, request, 10000);
    const qsizetype start = answer.indexOf("\r\n\r\n");
    return answer.startsWith("HTTP/1.1 200") && start >= 0 ? answer.mid(start + 4) : "not answered: " + answer.left(200);
}

} // namespace

class TestServiceCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void pageFollowsEveryChange_data();
    void pageFollowsEveryChange();
    void eachMemberGetsTheirOwnPage();
    void endedSessionIsRefusedThoughItsPageIsKept_data();
    void endedSessionIsRefusedThoughItsPageIsKept();
    void membersCacheFilledPastItsSizeStillNamesEveryMember();
    void keptPagesAreThePagesBuiltAnewUnderWrites();

private:
    // A member's wall as the wall screen asks it: posts of every scope the viewer may see.
    Vars wall(const Service::Member &author);
    // The page as every lane of the process answers it; fails the test when lanes disagree.
    QString seen(quint16 port, const Service::Member &viewer, const Vars &form);
    Service::Member member(const QString &role);
    qint64 post(quint16 port, const Service::Member &author, int scope, qint64 id = -1);
    QString askFriendship(const Service::Member &from, const Service::Member &to);
    QString friends(const Service::Member &a, const Service::Member &b);

    // Four lanes; and a second process of one lane on the same database.
    Service m_lanes;
    Service m_other;
    int m_members = 0;
};

void TestServiceCache::initTestCase()
{
    QVERIFY(m_lanes.start({QStringLiteral("--threads"), QString::number(kLanes),
                           QStringLiteral("--max-connections-per-address"), QStringLiteral("1000")}));
    QVERIFY(m_other.start(m_lanes.dataDir(),
                          {QStringLiteral("--threads"), QStringLiteral("1"),
                           QStringLiteral("--max-connections-per-address"), QStringLiteral("1000")}));
}

void TestServiceCache::cleanupTestCase()
{
    QCOMPARE(m_other.stop(), 0);
    QCOMPARE(m_lanes.stop(), 0);
}

Vars TestServiceCache::wall(const Service::Member &author)
{
    const QString contexts = QStringLiteral("[%1,%2]")
                                 .arg(m_lanes.context(QStringLiteral("NEWS")))
                                 .arg(m_lanes.context(QStringLiteral("RECEIPTS")));
    return {{"row", "20"},
            {"id", "-1"},
            {"user_id", QString::number(author.id)},
            {"title", ""},
            {"parent_id", "-1"},
            {"receiver_id", "-1"},
            {"scope", "[0,1,2]"},
            {"context_id", contexts}};
}

QString TestServiceCache::seen(quint16 port, const Service::Member &viewer, const Vars &form)
{
    QSet<QString> pages;
    QString page;
    for (int i = 0; i < kReads; ++i) {
        page = summary(rawPost(port, QStringLiteral("nodes"), form, viewer.session));
        pages.insert(page);
    }
    if (pages.size() != 1)
        qWarning("the lanes answered %lld different pages: %s", qlonglong(pages.size()),
                 qPrintable(QStringList(pages.begin(), pages.end()).join(QStringLiteral(" | "))));
    return pages.size() == 1 ? page : QStringLiteral("lanes disagree");
}

Service::Member TestServiceCache::member(const QString &role)
{
    const Service::Member m = m_lanes.signUp(QStringLiteral("%1%2").arg(role).arg(++m_members));
    if (m.session.isEmpty())
        qWarning("%s could not sign up", qPrintable(role));
    return m;
}

qint64 TestServiceCache::post(quint16 port, const Service::Member &author, int scope, qint64 id)
{
    const QVariantMap answer = rawPost(port, QStringLiteral("addnode"),
                                       {{"context_id", QString::number(m_lanes.context(QStringLiteral("NEWS")))},
                                        {"id", QString::number(id)},
                                        {"title", QStringLiteral("Billet %1").arg(scope)},
                                        {"content", QStringLiteral("Texte")},
                                        {"scope", QString::number(scope)}},
                                       author.session);
    return statusOf(answer) == 0 ? at(answer, QStringLiteral("Node/id")).toLongLong() : -1;
}

// The friendship's id, asked by `from`.
QString TestServiceCache::askFriendship(const Service::Member &from, const Service::Member &to)
{
    const Answer asked = m_lanes.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(to.id)}},
                                      from.session);
    for (const QVariant &f : listOf(asked.map, QStringLiteral("Friends"))) {
        if (at(f, "user1_id").toLongLong() == from.id && at(f, "user2_id").toLongLong() == to.id)
            return at(f, "id").toString();
    }
    qWarning("no friendship request");
    return {};
}

QString TestServiceCache::friends(const Service::Member &a, const Service::Member &b)
{
    const QString id = askFriendship(a, b);
    if (m_lanes.post(QStringLiteral("validefriend"), {{"id", id}}, b.session).status() != 0)
        qWarning("the friendship was not accepted");
    return id;
}

void TestServiceCache::pageFollowsEveryChange_data()
{
    QTest::addColumn<QString>("change");
    // Where the page is read and where the change is made: two lanes of one process, two
    // processes, or the one lane of a process.
    QTest::addColumn<QString>("readOn");
    QTest::addColumn<QString>("writeOn");
    const char *changes[] = {
        "like", "comment", "new post", "deletion", "scope", "friendship accepted", "friendship ended"};
    for (const char *change : changes) {
        QTest::addRow("%s, another lane", change) << change << "lanes"
                                                  << "lanes";
        QTest::addRow("%s, another process", change) << change << "lanes"
                                                     << "other";
        QTest::addRow("%s, the same lane", change) << change << "other"
                                                   << "other";
    }
}

void TestServiceCache::pageFollowsEveryChange()
{
    QFETCH(QString, change);
    QFETCH(QString, readOn);
    QFETCH(QString, writeOn);
    const quint16 readPort = readOn == QLatin1String("lanes") ? m_lanes.port() : m_other.port();
    const quint16 writePort = writeOn == QLatin1String("lanes") ? m_lanes.port() : m_other.port();

    const Service::Member author = member(QStringLiteral("Auteur"));
    const Service::Member viewer = member(QStringLiteral("Lecteur"));
    const bool aboutFriends = change.startsWith(QLatin1String("friendship"));
    QString friendship;
    if (change == QLatin1String("friendship accepted"))
        friendship = askFriendship(viewer, author);
    else if (change == QLatin1String("friendship ended"))
        friendship = friends(viewer, author);
    const qint64 shown = post(m_lanes.port(), author, aboutFriends ? 2 : 1);
    QVERIFY(shown > 0);
    const QString id = QString::number(shown);
    const QString before = change == QLatin1String("friendship accepted") ? QString() : id + QStringLiteral(":0:0");
    QCOMPARE(seen(readPort, viewer, wall(author)), before);

    QString after;
    if (change == QLatin1String("like")) {
        QCOMPARE(statusOf(rawPost(writePort, QStringLiteral("like"), {{"node_id", id}}, viewer.session)), 0);
        after = id + QStringLiteral(":1:0");
    } else if (change == QLatin1String("comment")) {
        QCOMPARE(statusOf(rawPost(writePort, QStringLiteral("addnode"),
                                  {{"context_id", QString::number(m_lanes.context(QStringLiteral("_COMMENTS")))},
                                   {"content", QStringLiteral("Bien vu")},
                                   {"parent_id", id}},
                                  viewer.session)),
                 0);
        after = id + QStringLiteral(":0:1");
    } else if (change == QLatin1String("new post")) {
        const qint64 newer = post(writePort, author, 1);
        QVERIFY(newer > shown);
        after = QStringLiteral("%1:0:0,%2").arg(newer).arg(before);
    } else if (change == QLatin1String("deletion")) {
        QCOMPARE(statusOf(rawPost(writePort, QStringLiteral("delNode"), {{"id", id}}, author.session)), 0);
    } else if (change == QLatin1String("scope")) {
        // For friends only now: the viewer is none.
        QCOMPARE(post(writePort, author, 2, shown), shown);
    } else if (change == QLatin1String("friendship accepted")) {
        QCOMPARE(statusOf(rawPost(writePort, QStringLiteral("validefriend"), {{"id", friendship}}, author.session)), 0);
        after = id + QStringLiteral(":0:0");
    } else if (change == QLatin1String("friendship ended")) {
        QCOMPARE(statusOf(rawPost(writePort, QStringLiteral("delfriend"), {{"id", friendship}}, author.session)), 0);
    } else {
        QFAIL("unknown change");
    }
    QCOMPARE(seen(readPort, viewer, wall(author)), after);
}

void TestServiceCache::eachMemberGetsTheirOwnPage()
{
    const Service::Member author = member(QStringLiteral("Auteur"));
    const Service::Member friendOf = member(QStringLiteral("Ami"));
    const Service::Member stranger = member(QStringLiteral("Inconnu"));
    friends(author, friendOf);
    const qint64 open = post(m_lanes.port(), author, 1);
    const qint64 secret = post(m_lanes.port(), author, 2);
    QVERIFY(open > 0 && secret > open);
    // The same form, asked in turn by the two members on every lane, twice over.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(seen(m_lanes.port(), friendOf, wall(author)), QStringLiteral("%1:0:0,%2:0:0").arg(secret).arg(open));
        QCOMPARE(seen(m_lanes.port(), stranger, wall(author)), QStringLiteral("%1:0:0").arg(open));
    }
    // A like is shown as the member's own: the friend's liked post is not liked for the stranger.
    QCOMPARE(statusOf(rawPost(m_lanes.port(), QStringLiteral("like"), {{"node_id", QString::number(open)}},
                              friendOf.session)),
             0);
    const Vars form = wall(author);
    for (int round = 0; round < 2; ++round) {
        for (const Service::Member *m : {&friendOf, &stranger}) {
            const QVariantMap page = rawPost(m_lanes.port(), QStringLiteral("nodes"), form, m->session);
            const QVariantList nodes = listOf(page, QStringLiteral("Nodes"));
            QVERIFY(!nodes.isEmpty());
            const QVariantList likes = listOf(nodes.last().toMap(), QStringLiteral("likes"));
            QCOMPARE(likes.size(), 1);
            QCOMPARE(at(likes.first(), QStringLiteral("user_id")).toLongLong(), friendOf.id);
            QCOMPARE(nodes.size(), m == &friendOf ? 2 : 1);
        }
    }
}

void TestServiceCache::endedSessionIsRefusedThoughItsPageIsKept_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("logout on another lane") << "lanes";
    QTest::newRow("logout in another process") << "other";
    QTest::newRow("account disabled by the administrator") << "admin";
    // Well formed, never opened: asked for a page that every lane keeps for another member.
    QTest::newRow("a session that never was") << "unknown";
}

void TestServiceCache::endedSessionIsRefusedThoughItsPageIsKept()
{
    QFETCH(QString, how);
    const Service::Member author = member(QStringLiteral("Auteur"));
    const Service::Member reader = member(QStringLiteral("Sortant"));
    const qint64 shown = post(m_lanes.port(), author, 1);
    QVERIFY(shown > 0);
    const QString page = QStringLiteral("%1:0:0").arg(shown);
    QCOMPARE(seen(m_lanes.port(), reader, wall(author)), page);
    QCOMPARE(seen(m_other.port(), reader, wall(author)), page);

    Service::Member asking = reader;
    if (how == QLatin1String("admin")) {
        QCOMPARE(m_lanes.runAdmin({QStringLiteral("--disable-member"), reader.email}), 0);
    } else if (how == QLatin1String("unknown")) {
        asking.session = QStringLiteral("0123456789abcdef0123456789abcdef");
    } else {
        const quint16 port = how == QLatin1String("lanes") ? m_lanes.port() : m_other.port();
        QCOMPARE(statusOf(rawPost(port, QString(), {}, reader.session)), 0);
    }
    QCOMPARE(seen(m_lanes.port(), asking, wall(author)), QStringLiteral("status 100"));
    QCOMPARE(seen(m_other.port(), asking, wall(author)), QStringLiteral("status 100"));
    // The author's own session is untouched.
    QCOMPARE(seen(m_lanes.port(), author, wall(author)), page);
}

// A lane keeps at most 50,000 members and empties its cache when it is fuller: an answer that
// comes then names every one of its members, those the cache held as well as the others.
void TestServiceCache::membersCacheFilledPastItsSizeStillNamesEveryMember()
{
    const Service::Member hub = member(QStringLiteral("Carrefour"));
    const Service::Member author = member(QStringLiteral("Auteur"));
    const Service::Member commenter = member(QStringLiteral("Commentateur"));
    const Service::Member reader = member(QStringLiteral("Lecteur"));
    const qint64 shown = post(m_lanes.port(), author, 1);
    QVERIFY(shown > 0);
    QCOMPARE(statusOf(rawPost(m_lanes.port(), QStringLiteral("addnode"),
                              {{"context_id", QString::number(m_lanes.context(QStringLiteral("_COMMENTS")))},
                               {"content", QStringLiteral("Bien vu")},
                               {"parent_id", QString::number(shown)}},
                              commenter.session)),
             0);
    // 50,000 more members, all of them the hub's friends, and so is the author; not the
    // commenter. Written from outside: the one-lane process empties its caches at once.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(m_other.sql(QStringLiteral("INSERT INTO members (nicename, nicename_fold, created)"
                                       " WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 50000)"
                                       " SELECT 'Foule', 'foule', ? FROM s"),
                        {now}));
    QVERIFY(m_other.sql(QStringLiteral("INSERT INTO friendships (user1_id, user2_id, lo, hi, status, created)"
                                       " SELECT ?, id, ?, id, 1, ? FROM members WHERE id > ? AND id <> ?"),
                        {hub.id, hub.id, now, hub.id, commenter.id}));

    // The hub's friends fill the lane's cache past its size...
    const Answer friendsOfHub = m_other.post(QStringLiteral("getfriend"), {{"user_id", QString::number(hub.id)}},
                                             reader.session);
    QCOMPARE(friendsOfHub.status(), 0);
    QVERIFY(listOf(friendsOfHub.map, QStringLiteral("Friends")).size() > 50000);
    // ...and the author's post names the author, whom the cache holds, and the commenter, whom it does not.
    const Answer page = m_other.post(QStringLiteral("nodes"), wall(author), reader.session);
    QCOMPARE(page.status(), 0);
    const QVariantList nodes = listOf(page.map, QStringLiteral("Nodes"));
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(at(nodes.first(), QStringLiteral("user/username")).toString().toLower(), author.email.section(u'@', 0, 0));
    const QVariantList comments = listOf(nodes.first().toMap(), QStringLiteral("comments"));
    QCOMPARE(comments.size(), 1);
    QCOMPARE(at(comments.first(), QStringLiteral("user/username")).toString().toLower(), commenter.email.section(u'@', 0, 0));
}

// Writes of every kind that a kept page may show, each made on a lane of the four, in the
// other process or on its one lane in turn, with sessions over a minute old (their uses are
// written meanwhile) and another pair of members writing messages all along: after each, every
// page asked by every viewer, on every lane of both processes, is byte for byte the page a
// process started afresh on the database builds.
void TestServiceCache::keptPagesAreThePagesBuiltAnewUnderWrites()
{
    const Service::Member author = member(QStringLiteral("Autrice"));
    const Service::Member friendOf = member(QStringLiteral("Amie"));
    const Service::Member reader = member(QStringLiteral("Lectrice"));
    const Service::Member editor = member(QStringLiteral("Moderatrice"));
    const Service::Member sender = member(QStringLiteral("Bavarde"));
    const Service::Member receiver = member(QStringLiteral("Confidente"));
    QVERIFY(!editor.session.isEmpty());
    QCOMPARE(m_lanes.runAdmin({QStringLiteral("--make-editor"), editor.email}), 0);
    friends(author, friendOf);
    friends(sender, receiver);
    const QString news = QString::number(m_lanes.context(QStringLiteral("NEWS")));
    const QString receipts = QString::number(m_lanes.context(QStringLiteral("RECEIPTS")));
    const QString comments = QString::number(m_lanes.context(QStringLiteral("_COMMENTS")));
    const QString messages = QString::number(m_lanes.context(QStringLiteral("_MESSAGES")));
    const QString reports = QString::number(m_lanes.context(QStringLiteral("_REPORTING")));

    auto add = [this](const Service::Member &m, const Vars &vars) {
        return at(rawPost(m_lanes.port(), QStringLiteral("addnode"), vars, m.session), QStringLiteral("Node/id")).toString();
    };
    const QString open = add(author, {{"context_id", news}, {"title", "Ouvert"}, {"content", "A"}, {"scope", "1"}});
    const QString closed = add(author, {{"context_id", receipts}, {"title", "Entre amis"}, {"content", "B"}, {"scope", "2"}});
    const QString secret = add(author, {{"context_id", news}, {"title", "Secret"}, {"content", "S"}, {"scope", "2"}});
    const QString comment = add(reader, {{"context_id", comments}, {"parent_id", open}, {"content", "Bien"}});
    const QString reply = add(friendOf, {{"context_id", comments}, {"parent_id", comment}, {"content", "Oui"}});
    const QString message = add(author, {{"context_id", messages}, {"receiver_id", QString::number(friendOf.id)}, {"content", "Coucou"}});
    QVERIFY(!open.isEmpty() && !closed.isEmpty() && !secret.isEmpty() && !comment.isEmpty() && !reply.isEmpty() &&
            !message.isEmpty());

    // The pages: the feed, a wall, the comments of a post and of a comment, a member's comments
    // (with what they answer), the messages, the reports, everything at once.
    const QString all = QStringLiteral("[%1,%2]").arg(news, receipts);
    const QList<Vars> forms{
        {{"row", "20"}, {"context_id", all}, {"scope", "[0,1,2]"}},
        {{"row", "20"}, {"context_id", all}, {"user_id", QString::number(author.id)}},
        {{"context_id", "[" + comments + "]"}, {"parent_id", open}},
        {{"context_id", "[" + comments + "]"}, {"parent_id", comment}},
        {{"context_id", "[" + comments + "]"}, {"user_id", QString::number(reader.id)}},
        {{"context_id", "[" + messages + "]"}},
        {{"context_id", "[" + reports + "]"}},
        {{"row", "30"}},
    };
    const QList<const Service::Member *> viewers{&author, &friendOf, &reader, &editor};

    // Every session was last used two minutes ago.
    QVERIFY(m_lanes.sql(QStringLiteral("UPDATE sessions SET last_used = ?"), {QDateTime::currentMSecsSinceEpoch() - 120000}));
    std::atomic<bool> stop{false};
    std::atomic<int> chatter{0};
    const quint16 lanesPort = m_lanes.port();
    std::thread talk([&]() {
        while (!stop) {
            const QVariantMap sent = rawPost(lanesPort, QStringLiteral("addnode"),
                                             {{"context_id", messages}, {"receiver_id", QString::number(receiver.id)},
                                              {"content", QStringLiteral("bla %1").arg(chatter.load())}},
                                             sender.session);
            if (statusOf(sent) == 0)
                ++chatter;
        }
    });
    struct Stop
    {
        std::atomic<bool> &stop;
        std::thread &thread;
        ~Stop()
        {
            stop = true;
            thread.join();
        }
    } stopTalking{stop, talk};

    auto pages = [&](quint16 port, int reads) {
        QList<QByteArray> out;
        for (const Service::Member *viewer : viewers) {
            for (const Vars &form : forms) {
                QSet<QByteArray> seen;
                for (int i = 0; i < reads; ++i)
                    seen.insert(bodyOf(port, QStringLiteral("nodes"), form, viewer->session));
                // Lanes that disagree: no single page to compare.
                out << (seen.size() == 1 ? *seen.begin() : QByteArray("lanes disagree"));
            }
        }
        return out;
    };
    struct Write
    {
        const char *what;
        QString operation;
        Vars vars;
        const Service::Member *by;
        // validefriend and delfriend: the friendship of `by` with that member, by its id.
        const Service::Member *friendship = nullptr;
    };
    const QString avatar = QString::fromLatin1(imageBase64());
    const QList<Write> writes{
        {"like of a post", "like", {{"node_id", open}}, &friendOf},
        {"like of a comment", "like", {{"node_id", comment}}, &author},
        {"comment", "addnode", {{"context_id", comments}, {"parent_id", closed}, {"content", "Miam"}}, &friendOf},
        {"reply", "addnode", {{"context_id", comments}, {"parent_id", comment}, {"content", "Non"}}, &author},
        {"edited post", "addnode", {{"id", open}, {"title", "Ouvert, revu"}, {"content", "A2"}}, &author},
        {"wider scope", "addnode", {{"id", closed}, {"title", "Pour tous"}, {"content", "B"}, {"scope", "1"}}, &author},
        {"unpublished post", "addnode", {{"id", open}, {"title", "Brouillon"}, {"content", "A3"}, {"publish", "false"}}, &author},
        {"published again", "addnode", {{"id", open}, {"title", "Ouvert"}, {"content", "A4"}, {"publish", "true"}}, &author},
        {"node meta", "setnodemeta", {{"Node_id", open}, {"meta_name", "ARÔME"}, {"meta_value", "fraise"}}, &author},
        {"nickname", "setnicename", {{"nicename", "Lectrice Nouvelle"}}, &reader},
        {"avatar", "setusermeta", {{"meta_name", "AVATAR"}, {"meta_value", ""}, {"base64", avatar}, {"user_id", "-1"}}, &author},
        {"report", "addnode", {{"context_id", reports}, {"parent_id", open}, {"title", "NODE"}, {"content", "Spam"}}, &reader},
        {"message hidden by its receiver", "delNode", {{"id", message}}, &friendOf},
        {"friendship asked", "setfriend", {{"user2_id", QString::number(author.id)}}, &reader},
        {"friendship accepted", "validefriend", {}, &author, &reader},
        {"comment under a post for friends", "addnode", {{"context_id", comments}, {"parent_id", secret}, {"content", "Chut"}}, &reader},
        {"friendship ended", "delfriend", {}, &friendOf, &author},
        {"like taken back", "like", {{"node_id", open}}, &friendOf},
        {"comment deleted with its replies", "delNode", {{"id", comment}}, &reader},
        {"new post", "addnode", {{"context_id", receipts}, {"title", "Nouvelle"}, {"content", "C"}, {"scope", "1"}}, &friendOf},
        {"post deleted", "delNode", {{"id", closed}}, &author},
    };
    int step = 0;
    for (const Write &write : writes) {
        // Kept everywhere before the change...
        pages(m_lanes.port(), 12);
        pages(m_other.port(), 2);
        const quint16 port = step % 3 == 1 ? m_other.port() : m_lanes.port();
        ++step;
        Vars vars = write.vars;
        if (write.friendship) {
            const qint64 a = write.by->id, b = write.friendship->id;
            const QList<QVariantList> rows = m_lanes.query(QStringLiteral("SELECT id FROM friendships WHERE lo = ? AND hi = ?"),
                                                           {qMin(a, b), qMax(a, b)});
            QCOMPARE(rows.size(), 1);
            vars = {{"id", rows.first().value(0).toString()}};
        }
        QVERIFY2(statusOf(rawPost(port, write.operation, vars, write.by->session)) == 0, write.what);
        // ...then as a process that keeps nothing builds them, and as each process sends them.
        Service fresh;
        QVERIFY(fresh.start(m_lanes.dataDir(), {QStringLiteral("--threads"), QStringLiteral("1")}));
        const QList<QByteArray> expected = pages(fresh.port(), 1);
        QCOMPARE(fresh.stop(), 0);
        const QList<QByteArray> lanes = pages(m_lanes.port(), 16);
        const QList<QByteArray> other = pages(m_other.port(), 2);
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const QString where = QStringLiteral("%1: %2's page %3").arg(QLatin1String(write.what)).arg(viewers.at(i / forms.size())->email).arg(i % forms.size());
            QVERIFY2(expected.at(i).startsWith("<?xml"), qPrintable(where + QStringLiteral(" was not answered")));
            QVERIFY2(lanes.at(i) == expected.at(i), qPrintable(where + QStringLiteral(" on the lanes: ") + QString::fromUtf8(lanes.at(i).left(300))));
            QVERIFY2(other.at(i) == expected.at(i), qPrintable(where + QStringLiteral(" in the other process")));
        }
    }
    QVERIFY(chatter > 0);
}

QTEST_GUILESS_MAIN(TestServiceCache)
#include "tst_service_cache.moc"
