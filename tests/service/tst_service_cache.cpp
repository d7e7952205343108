// The pages each lane keeps between requests: a page asked again after any change to what it
// shows (a like, a comment, a post, a deletion, a scope, a friendship) is the new one, whichever
// lane or process made the change; two members asking the same page get each their own; an
// ended session is refused though its member's page is kept. The members every answer names,
// kept by each lane, still name them all when that cache is full.
#include "ServiceFixture.h"

#include <QDateTime>
#include <QSet>
#include <QTest>
#include <QUrl>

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

QTEST_GUILESS_MAIN(TestServiceCache)
#include "tst_service_cache.moc"
