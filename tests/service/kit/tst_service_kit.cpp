// The demo community read with the kit's own mapping and records, as the application reads
// it: proves that what the service answers is what the client expects.
#include "ServiceFixture.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/commun/helpers/XXML2Object.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XStatVo.h"
#include "orvane/dms/core/vo/XTimelineVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"

#include <QTest>

using namespace fixture;

// Reads answers of a real service, started on its demo data, through the kit's own parser and
// record types, so that a mismatch between service and client fails here. The first step starts
// the service and signs one demo member in; the later tests share that session and id. Each test
// posts a form, parses the raw body again with the kit's parser, then checks fields and nested
// records. Expected counts are those of the demo data, so a test that changes something must
// either undo it or touch nothing the others count.
class TestServiceKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInAnswerIsAUserRecord();
    void feedIsReadAsNodeRecords();
    void commentsAndLikesOfAPost();
    void timelineEntriesCarryWhatTheirRowsShow();
    void friendshipsInEveryState();
    void statistics();

private:
    // Parses the raw body with the kit's parser instead of using the fixture's own `map`, since
    // the kit's mapping is what these tests are about.
    QVariant kit(const Answer &a) { return XXML2Object::parse(a.body); }
    // Context ids are looked up by alias as init announces them, so no test fixes a number.
    QString ctx(const QString &alias) { return QString::number(m_service.context(alias)); }

    Service m_service;
    QString m_session;
    // Compared as a double with the records' ids, because the kit holds ids as doubles.
    qint64 m_id = -1;
};

void TestServiceKit::initTestCase()
{
    QVERIFY(m_service.start({QStringLiteral("--demo")}));
    const Answer r = m_service.post(QStringLiteral("login"), {{"username", "demo@kelvaro.fr"}, {"password", "kelvaro-demo"}});
    // An answer without a status reads as -1, so this also fails when the body could not be
    // mapped.
    QCOMPARE(r.status(), 0);
    m_session = r.map.value(QStringLiteral("session")).toString();
    m_id = r.map.value(QStringLiteral("id")).toLongLong();
}

void TestServiceKit::cleanupTestCase()
{
    // `stop()` gives the exit code, or -1 on a timeout, so 0 means the service ended by itself and
    // in time.
    QCOMPARE(m_service.stop(), 0);
}

void TestServiceKit::signInAnswerIsAUserRecord()
{
    // The same member as in `initTestCase()`, this time by login name instead of e-mail address:
    // the id must come out equal. `m_session` stays in use after this second login.
    const Answer r = m_service.post(QStringLiteral("login"), {{"username", "camille"}, {"password", "kelvaro-demo"}});
    const XUserVo user(kit(r));
    QCOMPARE(user.status(), 0.0);
    QCOMPARE(user.id(), double(m_id));
    QCOMPARE(user.nicename(), QStringLiteral("Camille M."));
    QVERIFY(user.avatarMeta());
    QVERIFY(user.avatar().endsWith(user.avatarMeta()->meta_file()));
    const Answer wrong = m_service.post(QStringLiteral("login"), {{"username", "camille"}, {"password", "non"}});
    QCOMPARE(XUserVo(kit(wrong)).status(), 2.0);
}

void TestServiceKit::feedIsReadAsNodeRecords()
{
    // The feed's own query: 20 rows, NEWS and RECEIPTS, scopes 0 and 1.
    const Answer r = m_service.post(QStringLiteral("nodes"),
                                    {{"row", "20"}, {"id", "-1"}, {"user_id", "-1"}, {"title", ""}, {"parent_id", "-1"},
                                     {"receiver_id", "-1"}, {"scope", "[0,1]"}, {"context_id", "[" + ctx("NEWS") + "," + ctx("RECEIPTS") + "]"}},
                                    m_session);
    const QList<XNodeVoPtr> nodes = XArrayUtils::objectArrayToArray<XNodeVo>(kit(r), QStringLiteral("Nodes"));
    QVERIFY(nodes.size() >= 10);
    double previous = 1e18;
    for (const XNodeVoPtr &n : nodes) {
        // Ids must strictly decrease, which proves both the newest-first order and that no node
        // comes twice. `previous` starts at 1e18 so that the first node passes.
        QVERIFY(n->id() < previous);
        previous = n->id();
        QVERIFY(n->context());
        QVERIFY(n->context()->alias() == QLatin1String("NEWS") || n->context()->alias() == QLatin1String("RECEIPTS"));
        QVERIFY(!n->nicename().isEmpty());
        QVERIFY(n->user());
        QVERIFY(!n->user()->avatar().isEmpty()); // every demo member has a drawn avatar
        QVERIFY(!n->created().isEmpty());
        QVERIFY(n->parent());
        // A post at the top level still carries a parent record, with id -1.
        QCOMPARE(n->parent()->id(), -1.0);
    }
    int withPhoto = 0;
    for (const XNodeVoPtr &n : nodes)
        withPhoto += n->thumb().contains(QLatin1String("img/dms/"));
    QVERIFY(withPhoto >= 10);
}

void TestServiceKit::commentsAndLikesOfAPost()
{
    const Answer r = m_service.post(QStringLiteral("nodes"), {{"title", "Fraise des bois"}, {"context_id", "[" + ctx("RECEIPTS") + "]"}}, m_session);
    const QList<XNodeVoPtr> found = XArrayUtils::objectArrayToArray<XNodeVo>(kit(r), QStringLiteral("Nodes"));
    // A single hit means a `Nodes` child that is not repeated; the kit must still give it as a
    // list of one.
    QCOMPARE(found.size(), 1);
    const XNodeVoPtr post = found.first();
    QCOMPARE(post->like().size(), 4);
    QCOMPARE(post->comments().size(), 3);
    QCOMPARE(post->comments().first()->user()->nicename(), QStringLiteral("Camille M."));

    // As the node screen asks for them, and as the like button reads its answer.
    const Answer c = m_service.post(QStringLiteral("nodes"), {{"parent_id", QString::number(qint64(post->id()))}, {"context_id", "[" + ctx("_COMMENTS") + "]"}},
                                    m_session);
    const QList<XNodeVoPtr> comments = XArrayUtils::objectArrayToArray<XNodeVo>(kit(c), QStringLiteral("Nodes"));
    QCOMPARE(comments.size(), 3);
    // The comment's parent id must lead back to the post it was asked for.
    QCOMPARE(comments.first()->parent()->id(), post->id());
    const Answer like = m_service.post(QStringLiteral("like"), {{"node_id", QString::number(qint64(post->id()))}}, m_session);
    // The same request toggles: 4 likes become 5, then 4 again. The member is therefore not among
    // the first four, and the demo data is left as it was found.
    QCOMPARE(XArrayUtils::objectArrayToArray<XLikeVo>(kit(like), QStringLiteral("Likes")).size(), 5);
    const Answer unlike = m_service.post(QStringLiteral("like"), {{"node_id", QString::number(qint64(post->id()))}}, m_session);
    QCOMPARE(XArrayUtils::objectArrayToArray<XLikeVo>(kit(unlike), QStringLiteral("Likes")).size(), 4);
}

void TestServiceKit::timelineEntriesCarryWhatTheirRowsShow()
{
    const Answer r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, m_session);
    QVERIFY(kit(r).toMap().value(QStringLiteral("newTimeline")).toInt() > 0);
    const QList<XTimelineVoPtr> entries = XArrayUtils::objectArrayToArray<XTimelineVo>(kit(r), QStringLiteral("Timelines"));
    QSet<QString> kinds;
    for (const XTimelineVoPtr &e : entries) {
        kinds << e->action();
        // Checked for every kind, so the friendship branch below can use `user()` directly.
        QVERIFY(e->user());
        if (e->action() == XTimelineVo::ACTION_MESSAGES) {
            QVERIFY(e->node() && e->node()->user() && !e->node()->content().isEmpty());
        } else if (e->action() == XTimelineVo::ACTION_COMMENTS) {
            QVERIFY(e->node() && e->node()->parent() && e->node()->parent()->id() > 0);
        } else if (e->action() == XTimelineVo::ACTION_LIKES) {
            QVERIFY(e->node());
        } else if (e->action() == XTimelineVo::ACTION_FRIEND_ADD) {
            QVERIFY(e->friendUser() && !e->friendUser()->nicename().isEmpty());
            QVERIFY(!e->node());
        } else if (e->action() == XTimelineVo::ACTION_FRIEND_VALID) {
            QVERIFY(!e->user()->nicename().isEmpty());
        }
    }
    // Equality of the sets, not inclusion: a kind missing from the 30 rows asked for fails, and so
    // does an unknown one, which the branches above let through.
    QCOMPARE(kinds, (QSet<QString>{"_MESSAGES", "_COMMENTS", "_LIKES", "_FRIEND_ADD", "_FRIEND_VALID"}));
}

void TestServiceKit::friendshipsInEveryState()
{
    const Answer r = m_service.post(QStringLiteral("getfriend"), {{"user_id", "-1"}}, m_session);
    const QList<XFriendVoPtr> friends = XArrayUtils::objectArrayToArray<XFriendVo>(kit(r), QStringLiteral("Friends"));
    int accepted = 0, asked = 0, asking = 0;
    for (const XFriendVoPtr &f : friends) {
        QVERIFY(f->user());
        QVERIFY(!f->nicename().isEmpty());
        // Accepted friendships are counted first, whichever side asked. The others are split by
        // side: `user1` made the request and `user2` received it, so `asked` holds the member's
        // own requests and `asking` those awaiting the member's answer.
        if (f->status() == 1)
            ++accepted;
        else if (f->user1_id() == double(m_id))
            ++asked;
        else if (f->user2_id() == double(m_id))
            ++asking;
    }
    QCOMPARE(accepted, 4);
    QCOMPARE(asked, 1);
    QCOMPARE(asking, 2);
}

void TestServiceKit::statistics()
{
    // The only visit recorded in this class, hence exactly 1 for RECEIPTS below and 0 for the four
    // other contexts, which are listed even without a visit.
    m_service.post(QStringLiteral("setstat"), {{"Stat[context_id]", ctx("RECEIPTS")}}, m_session);
    const Answer r = m_service.post(QStringLiteral("getstat"), {}, m_session);
    const QList<XStatVoPtr> stats = XArrayUtils::objectArrayToArray<XStatVo>(kit(r), QStringLiteral("Stat"));
    QCOMPARE(stats.size(), 5);
    for (const XStatVoPtr &s : stats) {
        QVERIFY(s->context());
        QCOMPARE(s->contextId(), s->context()->id());
        QCOMPARE(s->count(), s->context()->alias() == QLatin1String("RECEIPTS") ? 1.0 : 0.0);
    }
}

QTEST_GUILESS_MAIN(TestServiceKit)
#include "tst_service_kit.moc"
