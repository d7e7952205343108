// The pages the service builds are the same bytes from one version of the service to the next,
// on either engine: a fixed scene (members with avatars, friendships accepted and waiting,
// public, friends-only, editorial and withdrawn posts, comments and answers to comments, a
// post with more comments than a page shows, likes, metas, messages, reports, timelines, a
// disabled member) on clocks set by hand, in a service of its own (in UTC); every page a member
// reads (feeds, walls, comments, messages, reports, title searches, timelines, friends, member
// searches, metas) compared with the ones kept in data/pages.golden.
#include "ServiceFixture.h"
#include "http/XmlAnswer.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace fixture;

// Every slot works on one service and one scene: initTestCase() starts the service, signs the
// members up and builds the scene through the same requests a member would send, then overwrites
// by SQL what would differ from run to run. pagesStayTheSame() asks for a list of pages, joins the
// answers into one byte array and compares it with the kept file. The last test stores raw bytes
// in one extra post and checks how its page shows them. The helpers that build the scene only warn
// on failure, so the slots check the ids they return.
class TestServicePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test runs the slots in the order they are declared, and this one must stay ahead of the
    // stored text test, which adds a public recipe by Gaspard that would otherwise show up in the
    // feeds.
    void pagesStayTheSame();
    void storedTextReadsAsTheDriverReadsIt_data();
    void storedTextReadsAsTheDriverReadsIt();

private:
    qint64 add(const Service::Member &m, const Vars &vars);
    qint64 post(const Service::Member &m, const char *context, const QString &title, int scope,
                const QString &content = QStringLiteral("Texte"));
    qint64 comment(const Service::Member &m, qint64 parent, const QString &content);
    void like(const Service::Member &m, qint64 node);
    QString befriend(const Service::Member &a, const Service::Member &b, bool accept);
    // Gives the id of a context as text, ready to be a form field or to be put into a list such as
    // "[1,2]".
    QString ctx(const char *alias) { return QString::number(m_service.context(QString::fromLatin1(alias))); }

    Service m_service;
    // Anaïs, Bruno (an editor), Carla, Dora, Émile, Fanny (disabled at the end), Gaspard.
    QList<Service::Member> m;
    // Short names of the scene to the ids the service gave; posts, comments, messages and reports
    // share it, so a name must not be used twice.
    QHash<QString, qint64> m_nodes;
};

// Returns the id the service gave, or zero or less on failure. QVERIFY expands by default to a
// bare return, which a function with a result cannot use, hence the warning here and the checks in
// the callers.
qint64 TestServicePages::add(const Service::Member &member, const Vars &vars)
{
    int status = -1;
    const qint64 id = m_service.addNode(member, vars, &status);
    if (id <= 0)
        qWarning("addnode answered %d", status);
    return id;
}

// The "-1" fields stand for no parent, no receiver and no existing node. Scope 0 is editorial, 1
// public and 2 for friends only.
qint64 TestServicePages::post(const Service::Member &member, const char *context, const QString &title, int scope,
                              const QString &content)
{
    return add(member, {{"context_id", ctx(context)}, {"title", title}, {"content", content},
                        {"scope", QString::number(scope)}, {"parent_id", "-1"}, {"id", "-1"}, {"receiver_id", "-1"}});
}

// The parent may be a post or another comment: c3 is an answer to c1, which is itself a comment on
// the recipe.
qint64 TestServicePages::comment(const Service::Member &member, qint64 parent, const QString &content)
{
    return add(member, {{"context_id", ctx("_COMMENTS")}, {"content", content}, {"parent_id", QString::number(parent)}});
}

void TestServicePages::like(const Service::Member &member, qint64 node)
{
    if (m_service.post(QStringLiteral("like"), {{"node_id", QString::number(node)}}, member.session).status() != 0)
        qWarning("like failed");
}

// Sends the request as a, finds it in the list that comes back, and accepts it as b when asked to.
// Returns the id of the friendship even if it is left waiting, or an empty string if the request
// is not in the list.
QString TestServicePages::befriend(const Service::Member &a, const Service::Member &b, bool accept)
{
    const Answer ask = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    QString id;
    for (const QVariant &f : listOf(ask.map, QStringLiteral("Friends"))) {
        // The direction matters: the one who asks is user1 and the one who is asked is user2, so a
        // friendship asked the other way round is not taken for this one.
        if (at(f, "user1_id").toLongLong() == a.id && at(f, "user2_id").toLongLong() == b.id)
            id = at(f, "id").toString();
    }
    if (id.isEmpty())
        qWarning("no friendship request");
    else if (accept && m_service.post(QStringLiteral("validefriend"), {{"id", id}}, b.session).status() != 0)
        qWarning("the friendship was not accepted");
    return id;
}

void TestServicePages::initTestCase()
{
    // The service is started while TZ is UTC, then the test's own value is put back. A null array
    // means the variable was not set, so it is removed again rather than left as an empty string.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    const bool started = m_service.start();
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    // Checked only once TZ is restored, because a failing QVERIFY leaves the function at once.
    QVERIFY(started);
    for (const char *name : {"Anaïs", "Bruno", "Carla", "Dora", "Émile", "Fanny", "Gaspard"}) {
        m << m_service.signUp(QString::fromUtf8(name));
        QVERIFY2(!m.last().session.isEmpty(), name);
    }
    // These refer to elements inside the list, so they are taken after the last sign-up: appending
    // to the list could move its elements and leave them dangling.
    const Service::Member &a = m[0], &b = m[1], &c = m[2], &d = m[3], &e = m[4], &f = m[5], &g = m[6];
    QCOMPARE(m_service.runAdmin({QStringLiteral("--make-editor"), b.email}), 0);
    // A name with markup characters, so that the pages naming Bruno depend on the escaping.
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", "Bruno <le Grand> & fils"}}, b.session).status(), 0);
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"user_id", "-1"}, {"meta_name", "ADRESSE"}, {"meta_value", "Lyon"}},
                            a.session)
                 .status(),
             0);
    befriend(a, b, true);
    befriend(a, c, true);
    // Left waiting on purpose: the page "friends of Dora, waiting" reads this request from the
    // side of the one who was asked.
    befriend(c, d, false);
    befriend(b, e, true);
    befriend(f, a, true);

    // Nodes are created in a fixed order because clocks and thumb names are computed from their
    // ids further down: a node added in the middle shifts those that follow. The text mixes line
    // ends, a tab, quotes, a character outside the first plane and a control character. The
    // literal is cut after \x01 because the f of "fin" is a hexadecimal digit and would be read as
    // part of the escape.
    m_nodes["recipe"] = post(a, "RECEIPTS", QStringLiteral("Fraise & vanille <3"), 1,
                             QStringLiteral("Ligne 1\r\nLigne 2\t\"citée\" 'simple' 🍓 \x01""fin"));
    m_nodes["friends"] = post(a, "RECEIPTS", QStringLiteral("Fraise entre amis"), 2, QStringLiteral("Privé"));
    m_nodes["edito"] = post(b, "NEWS", QStringLiteral("Édito du jour"), 0, QStringLiteral("<p>Bonjour</p>"));
    m_nodes["news"] = post(c, "NEWS", QStringLiteral("Nouvelles de Carla"), 1);
    m_nodes["popular"] = post(d, "RECEIPTS", QStringLiteral("Menthe glaciale"), 1);
    m_nodes["emile"] = post(e, "NEWS", QStringLiteral("Émile pour ses amis"), 2);
    m_nodes["fanny"] = post(f, "RECEIPTS", QStringLiteral("Fraise de Fanny"), 1);
    m_nodes["withdrawn"] = post(a, "NEWS", QStringLiteral("Retirée ensuite"), 1);
    // value() gives 0 for a name that was never stored, without adding it, so a misspelt name
    // fails here as a refused post does.
    for (const char *name : {"recipe", "friends", "edito", "news", "popular", "emile", "fanny", "withdrawn"})
        QVERIFY2(m_nodes.value(name) > 0, name);

    // Comments and likes on the post called "withdrawn" are made while it is still published; it
    // is taken back only after them.
    m_nodes["c1"] = comment(b, m_nodes["recipe"], QStringLiteral("Très bon & simple"));
    m_nodes["c2"] = comment(c, m_nodes["recipe"], QStringLiteral("J'essaie demain"));
    m_nodes["c3"] = comment(a, m_nodes["c1"], QStringLiteral("Merci Bruno !"));
    m_nodes["c4"] = comment(c, m_nodes["friends"], QStringLiteral("Entre nous"));
    m_nodes["c5"] = comment(d, m_nodes["withdrawn"], QStringLiteral("Dommage"));
    m_nodes["c6"] = comment(e, m_nodes["emile"], QStringLiteral("Pour les amis"));
    // More than a page of comments: the newest twenty are shown.
    for (int i = 0; i < 23; ++i)
        QVERIFY(comment(m[i % 7 == 5 ? 0 : i % 7], m_nodes["popular"], QStringLiteral("Avis n°%1").arg(i)) > 0);
    m_nodes["c7"] = comment(g, m_nodes["fanny"], QStringLiteral("Belle recette"));

    like(b, m_nodes["recipe"]);
    like(c, m_nodes["recipe"]);
    like(a, m_nodes["recipe"]);
    like(a, m_nodes["edito"]);
    like(d, m_nodes["c1"]);
    like(a, m_nodes["c1"]);
    like(c, m_nodes["popular"]);
    like(b, m_nodes["emile"]);
    like(g, m_nodes["fanny"]);
    like(a, m_nodes["withdrawn"]);
    like(d, m_nodes["c5"]);

    QCOMPARE(m_service.post(QStringLiteral("setnodemeta"),
                            {{"Node_id", QString::number(m_nodes["recipe"])}, {"meta_name", "ARÔME"}, {"meta_value", "10 % <fraise>"}},
                            a.session)
                 .status(),
             0);
    // Several metas go in one request: "count" gives their number and the fields of each carry its
    // index from 0, so the count must follow when an entry is added. LONG gets a placeholder here,
    // which the SQL below replaces with the value that is too long.
    QCOMPARE(m_service.post(QStringLiteral("addnodemeta"),
                            {{"count", "3"},
                             {"Nodemeta0[Node_id]", QString::number(m_nodes["recipe"])},
                             {"Nodemeta0[meta_name]", "BASE"},
                             {"Nodemeta0[meta_value]", "50/50"},
                             {"Nodemeta1[Node_id]", QString::number(m_nodes["friends"])},
                             {"Nodemeta1[meta_name]", "ARÔME"},
                             {"Nodemeta1[meta_value]", "Vanille"},
                             {"Nodemeta2[Node_id]", QString::number(m_nodes["recipe"])},
                             {"Nodemeta2[meta_name]", "LONG"},
                             {"Nodemeta2[meta_value]", "remplacé plus bas"}},
                            a.session)
                 .status(),
             0);

    // Two messages from Anaïs and one from Bruno. Bruno then deletes m3, so that the pages
    // "messages of Anaïs" and "messages of Bruno" record what each side still sees of it.
    m_nodes["m1"] = add(a, {{"context_id", ctx("_MESSAGES")}, {"title", "Coucou"}, {"content", "Bonjour Bruno"},
                            {"receiver_id", QString::number(b.id)}});
    m_nodes["m2"] = add(b, {{"context_id", ctx("_MESSAGES")}, {"title", "Re: Coucou"}, {"content", "Salut"},
                            {"receiver_id", QString::number(a.id)}});
    m_nodes["m3"] = add(a, {{"context_id", ctx("_MESSAGES")}, {"title", "Caché"}, {"content", "À effacer"},
                            {"receiver_id", QString::number(b.id)}});
    // The title says what parent_id points to: a node for "NODE", a member for "USER", which is
    // why r3 carries the id of Carla and not one from m_nodes.
    m_nodes["r1"] = add(c, {{"context_id", ctx("_REPORTING")}, {"title", "NODE"}, {"content", "Texte douteux"},
                            {"parent_id", QString::number(m_nodes["recipe"])}});
    m_nodes["r2"] = add(b, {{"context_id", ctx("_REPORTING")}, {"title", "NODE"}, {"content", "Entre amis signalé"},
                            {"parent_id", QString::number(m_nodes["emile"])}});
    m_nodes["r3"] = add(d, {{"context_id", ctx("_REPORTING")}, {"title", "USER"}, {"content", "Pseudo"},
                            {"parent_id", QString::number(c.id)}});
    for (const char *name : {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "m1", "m2", "m3", "r1", "r2", "r3"})
        QVERIFY2(m_nodes.value(name) > 0, name);
    // The receiver removes a message from their own view; the author takes a post back.
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(m_nodes["m3"])}}, b.session).status(), 0);
    // Sending the id of an existing node changes that node instead of creating one, so the same id
    // must come back.
    QCOMPARE(add(a, {{"id", QString::number(m_nodes["withdrawn"])}, {"title", "Retirée ensuite"}, {"content", "Texte"},
                     {"publish", "false"}}),
             m_nodes["withdrawn"]);

    // Avatars (one too long to be carried), a meta value too long to be carried, and the clocks
    // of every row the pages show, fixed.
    const QString tooLong(10001, u'x');
    // Members whose id is a multiple of 3 get no avatar, so the pages show both cases. The ORDER
    // BY keeps the rows going in by member id, whatever order the engine would read them in.
    QVERIFY(m_service.sql(QStringLiteral("INSERT INTO member_metas (member_id, name, value, file, file_size)"
                                         " SELECT id, 'AVATAR', 'Photo de ' || username, 'avatar-' || id || '.jpg', 1000 + id"
                                         " FROM members WHERE id % 3 <> 0 ORDER BY id")));
    // Émile needs an avatar row for this to change anything, so his id must not be a multiple of
    // 3.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE member_metas SET value = ? WHERE member_id = ? AND name = 'AVATAR'"),
                          {tooLong, e.id}));
    QVERIFY(m_service.sql(QStringLiteral("UPDATE node_metas SET value = ? WHERE name = 'LONG'"), {tooLong}));
    // Only some posts get a thumb: among the nodes of those two contexts, ids 1, 5 and 9 do, while
    // 2, 3 and 4 do not.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE nodes SET thumb = 'photo-' || id || '.jpg' WHERE id % 4 = 1 AND context_id IN (1, 2)")));
    // Steps of 61 seconds keep the order of the ids and put each node in a minute of its own: node
    // 1 gets 1700000061000 and node 2 gets 1700000122000. This also erases the real time of the
    // withdrawal, so it must come after every change made through the service.
    QVERIFY(m_service.sql(
        QStringLiteral("UPDATE nodes SET created = 1700000000000 + id * 61000, updated = 1700000000000 + id * 61000")));
    // Likes in an order of their own: not the members' order.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE likes SET created = 1700000000000 + node_id * 1000 + (member_id * 7) % 5")));
    QVERIFY(m_service.sql(QStringLiteral("UPDATE members SET created = 1700000000000 + id")));
    QVERIFY(m_service.sql(QStringLiteral("UPDATE friendships SET created = 1700000000000 + id * 3600000")));
    QVERIFY(m_service.sql(QStringLiteral("UPDATE timelines SET created = 1700000000000 + id * 59000")));
    // Comes last, once Fanny has written her post and made her friendship, so the pages are read
    // with her content in place but her account disabled.
    QCOMPARE(m_service.runAdmin({QStringLiteral("--disable-member"), f.email}), 0);
}

void TestServicePages::cleanupTestCase()
{
    QCOMPARE(m_service.stop(), 0);
}

void TestServicePages::pagesStayTheSame()
{
    const Service::Member &a = m[0], &b = m[1], &c = m[2], &d = m[3], &e = m[4], &g = m[6];
    const QString posts = QStringLiteral("[%1,%2]").arg(ctx("NEWS"), ctx("RECEIPTS"));
    // The full set of filters of a feed, with "-1" and the empty title meaning no filter. The
    // other feeds, walls and title searches are variations of it.
    const Vars feed{{"row", "20"}, {"id", "-1"}, {"user_id", "-1"}, {"title", ""}, {"parent_id", "-1"},
                    {"receiver_id", "-1"}, {"scope", "[0,1]"}, {"context_id", posts}};
    // Returns a copy of the fields in which a field already there gets its new value in place and
    // a new one goes at the end. No name is sent twice and the original list is left alone.
    auto with = [](Vars vars, const Vars &changes) {
        for (const auto &change : changes) {
            auto it = std::find_if(vars.begin(), vars.end(), [&change](const auto &v) { return v.first == change.first; });
            if (it != vars.end())
                it->second = change.second;
            else
                vars.append(change);
        }
        return vars;
    };
    auto id = [this](const char *name) { return QString::number(m_nodes.value(name)); };
    // One request to make and the member who makes it. The pointer leads into m, which must not
    // grow while the pages are read.
    struct Page
    {
        QString label;
        const Service::Member *viewer;
        QString operation;
        Vars vars;
    };
    // The labels are written to the output with the answers, so renaming, moving or adding an
    // entry changes the expected bytes too. The same wall or search is read by several members to
    // record what each may see: the wall of Anaïs by herself, by her friend Bruno and by Dora, who
    // is not her friend. The request with "look" set to true stays after the other reads of
    // timelines, and the last entry reads them again to record what looking changed.
    const QList<Page> pages{
        {"feed of Anaïs", &a, "nodes", feed},
        {"feed of Bruno", &b, "nodes", feed},
        {"feed of Carla", &c, "nodes", feed},
        {"feed of Dora", &d, "nodes", feed},
        {"feed of Gaspard", &g, "nodes", feed},
        {"feed of every scope, Anaïs", &a, "nodes", with(feed, {{"scope", "[0,1,2]"}})},
        {"feed of every scope, Émile", &e, "nodes", with(feed, {{"scope", "[0,1,2]"}})},
        {"feed of every scope, Gaspard", &g, "nodes", with(feed, {{"scope", "[0,1,2]"}})},
        {"feed, three rows", &a, "nodes", with(feed, {{"row", "3"}})},
        {"feed, the next three", &a, "nodes", with(feed, {{"row", "3"}, {"id", id("popular")}})},
        {"recipes only", &c, "nodes", with(feed, {{"context_id", "[" + ctx("RECEIPTS") + "]"}})},
        {"feed without filters", &a, "nodes", {}},
        {"wall of Anaïs, her own", &a, "nodes", with(feed, {{"user_id", QString::number(a.id)}, {"scope", "[0,1,2]"}})},
        {"wall of Anaïs, a friend", &b, "nodes", with(feed, {{"user_id", QString::number(a.id)}, {"scope", "[0,1,2]"}})},
        {"wall of Anaïs, a stranger", &d, "nodes", with(feed, {{"user_id", QString::number(a.id)}, {"scope", "[0,1,2]"}})},
        {"wall of the disabled member", &a, "nodes", with(feed, {{"user_id", QString::number(m[5].id)}, {"scope", "[0,1,2]"}})},
        {"comments of the recipe", &c, "nodes", {{"parent_id", id("recipe")}, {"context_id", "[" + ctx("_COMMENTS") + "]"}}},
        {"comments of the popular post", &g, "nodes", {{"parent_id", id("popular")}, {"row", "10"}}},
        {"comments of a friends-only post, a stranger", &d, "nodes", {{"parent_id", id("friends")}}},
        {"answers to a comment", &b, "nodes", {{"parent_id", id("c1")}}},
        {"own comments with their parents, Carla", &c, "nodes",
         {{"user_id", QString::number(c.id)}, {"context_id", "[" + ctx("_COMMENTS") + "]"}}},
        {"own comments with their parents, Dora", &d, "nodes",
         {{"user_id", QString::number(d.id)}, {"context_id", "[" + ctx("_COMMENTS") + "]"}}},
        {"comments of Anaïs, an editor", &b, "nodes",
         {{"user_id", QString::number(a.id)}, {"context_id", "[" + ctx("_COMMENTS") + "]"}}},
        {"messages of Anaïs", &a, "nodes", {{"context_id", "[" + ctx("_MESSAGES") + "]"}}},
        {"messages of Bruno", &b, "nodes", {{"context_id", "[" + ctx("_MESSAGES") + "]"}}},
        {"messages to Bruno", &b, "nodes",
         {{"context_id", "[" + ctx("_MESSAGES") + "]"}, {"receiver_id", QString::number(b.id)}}},
        {"reports, an editor", &b, "nodes", {{"context_id", "[" + ctx("_REPORTING") + "]"}}},
        {"reports, a member", &c, "nodes", {{"context_id", "[" + ctx("_REPORTING") + "]"}}},
        {"title search", &a, "nodes", with(feed, {{"title", "fraise"}, {"scope", "[0,1,2]"}})},
        {"title search, a stranger", &d, "nodes", with(feed, {{"title", "FRAISE"}, {"scope", "[0,1,2]"}})},
        {"short title search", &a, "nodes", with(feed, {{"title", "fr"}})},
        {"title search on a wall", &b, "nodes", with(feed, {{"title", "fraise"}, {"user_id", QString::number(a.id)}})},
        {"timelines of Anaïs", &a, "gettimelines", {{"row", "100"}, {"look", "false"}}},
        {"timelines of Bruno", &b, "gettimelines", {{"row", "100"}, {"look", "false"}}},
        {"timelines of Dora, two", &d, "gettimelines", {{"row", "2"}, {"look", "false"}}},
        {"friends of Anaïs", &a, "getfriend", {}},
        {"friends of Anaïs, for Dora", &d, "getfriend", {{"user_id", QString::number(a.id)}}},
        {"friends of Dora, waiting", &d, "getfriend", {}},
        {"every member", &a, "getUsers", {{"text", ""}}},
        {"members by name", &b, "getUsers", {{"text", "an"}}},
        {"members by a longer name", &a, "getUsers", {{"text", "bruno"}}},
        {"members by an accented name", &a, "getUsers", {{"text", "ÉMI"}}},
        {"address of Anaïs", &c, "getusermeta", {{"user_id", QString::number(a.id)}, {"meta_name", "ADRESSE"}}},
        {"avatar of Émile", &c, "getusermeta", {{"user_id", QString::number(e.id)}, {"meta_name", "AVATAR"}}},
        {"meta of the recipe", &d, "getnodemeta", {{"Node_id", id("recipe")}, {"meta_name", "ARÔME"}}},
        {"timelines of Anaïs, looked at", &a, "gettimelines", {{"row", "100"}, {"look", "true"}}},
        {"timelines of Anaïs, after", &a, "gettimelines", {{"row", "100"}, {"look", "false"}}},
    };
    QByteArray got;
    for (const Page &p : pages) {
        const Answer answer = m_service.post(p.operation, p.vars, p.viewer->session);
        // A refused request stops the test under its label, so an error answer never ends up being
        // compared as a page.
        QVERIFY2(answer.http == 200 && answer.status() == 0, qPrintable(p.label));
        // Each page is a heading line "== label", then the body as received, then a line end. The
        // kept file has this same form, and the search for the first difference relies on the
        // headings.
        got += "== " + p.label.toUtf8() + '\n' + answer.body + '\n';
    }
    QFile kept(QFINDTESTDATA("data/pages.golden"));
    QVERIFY2(kept.open(QIODevice::ReadOnly), "data/pages.golden is missing");
    const QByteArray expected = kept.readAll();
    if (got != expected) {
        // The whole output is written out, not only the page that differs, so that it can be set
        // against the kept file with an ordinary comparison tool.
        QFile out(QDir::temp().filePath(QStringLiteral("pages.got")));
        if (out.open(QIODevice::WriteOnly))
            out.write(got);
        // The first page that differs, by its label.
        const QList<QByteArray> gotPages = got.split('\n'), keptPages = expected.split('\n');
        QByteArray first;
        // Walks both texts line by line and remembers the last heading met. If a line under "==
        // feed of Bruno" differs, that heading is the one reported. The heading is noted before
        // the lines are compared, so a changed label is itself reported. When one text is merely
        // the beginning of the other, the last heading they share is given.
        for (qsizetype i = 0; i < qMin(gotPages.size(), keptPages.size()); ++i) {
            if (gotPages.at(i).startsWith("== "))
                first = gotPages.at(i);
            if (gotPages.at(i) != keptPages.at(i))
                break;
        }
        QFAIL(qPrintable(QStringLiteral("pages changed, first at \"%1\"; they are in %2")
                             .arg(QString::fromUtf8(first), out.fileName())));
    }
}

// The valid rows are well-formed UTF-8 that a decoder may still treat specially; the others are
// malformed and run on one engine only.
void TestServicePages::storedTextReadsAsTheDriverReadsIt_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<bool>("valid"); // PostgreSQL stores valid UTF-8 only
    QTest::newRow("ascii") << QByteArray("Fraise") << true;
    QTest::newRow("accents") << QByteArray("ar\xC3\xB4me n\xC5\x93ud") << true;
    QTest::newRow("outside the first plane") << QByteArray("\xF0\x9F\x8D\x93") << true;
    // The literal is split before the A because it is a hexadecimal digit and would be taken into
    // the \xBF escape; the B and b of other rows are split off for the same reason. Some decoders
    // drop this mark at the start of a text but keep it elsewhere, hence a row for each place.
    QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF" "A") << true;
    QTest::newRow("byte order mark inside") << QByteArray("A\xEF\xBB\xBF" "B") << true;
    // U+FFFE and U+FFFF are noncharacters: their encoding is well formed, although XML 1.0 does
    // not allow them in a document.
    QTest::newRow("U+FFFE") << QByteArray("A\xEF\xBF\xBE" "B") << true;
    QTest::newRow("U+FFFF") << QByteArray("\xEF\xBF\xBF") << true;
    // The character many decoders put in place of bad bytes, here really stored in the text.
    QTest::newRow("U+FFFD") << QByteArray("\xEF\xBF\xBD") << true;
    // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 forbids.
    QTest::newRow("a surrogate") << QByteArray("a\xED\xA0\x80" "b") << false;
    QTest::newRow("a lone continuation byte") << QByteArray("\x80z") << false;
    // Two bytes for U+0000, which has to be written as a single byte.
    QTest::newRow("an overlong form") << QByteArray("\xC0\x80") << false;
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    // E2 announces a sequence of three bytes, but the text ends after the second.
    QTest::newRow("cut short") << QByteArray("x\xE2\x82") << false;
}

// Whatever bytes a row holds (written by another program, or before a check), the page shows
// the text that the engine's driver reads from them, escaped.
void TestServicePages::storedTextReadsAsTheDriverReadsIt()
{
    QFETCH(QByteArray, utf8);
    QFETCH(bool, valid);
    // convert_from() below would raise an error on malformed bytes, so nothing could be stored to
    // compare.
    if (!valid && Service::onPostgres())
        QSKIP("PostgreSQL refuses such bytes");
    // The function runs once for each data row; the post is created by the first row that gets
    // here, and the following ones overwrite its content.
    static qint64 id = -1;
    if (id == -1)
        id = post(m[6], "RECEIPTS", QStringLiteral("Octets"), 1);
    QVERIFY(id > 0);
    // The bytes travel as hexadecimal digits inside the SQL text, so no text conversion touches
    // them on the way in: an A, the byte order mark and a B become "41efbbbf42". With digits
    // alone, the value cannot break the quotes around it.
    const QString hex = QString::fromLatin1(utf8.toHex());
    QVERIFY(m_service.sql(Service::onPostgres()
                              ? QStringLiteral("UPDATE nodes SET content = convert_from(decode('%1', 'hex'), 'UTF8') WHERE id = ?").arg(hex)
                              : QStringLiteral("UPDATE nodes SET content = CAST(X'%1' AS TEXT) WHERE id = ?").arg(hex),
                          {id}));
    // Read back through the driver instead of decoding utf8 here, since what the driver makes of
    // the bytes is the reference, even for malformed ones.
    const QList<QVariantList> rows = m_service.query(QStringLiteral("SELECT content FROM nodes WHERE id = ?"), {id});
    QCOMPARE(rows.size(), 1);
    QByteArray expected("<content>");
    // Uses the same escaping as the service, so that a difference comes from how the bytes were
    // decoded. The escaping itself is covered by the kept pages.
    service::XmlAnswer::appendEscaped(expected, rows.first().first().toString());
    expected += "</content>";

    // The page starts just below the id it is given, so id + 1 with a single row gives this very
    // post: for post 40, the request says 41.
    const Answer page = m_service.post(QStringLiteral("nodes"), {{"id", QString::number(id + 1)}, {"row", "1"}}, m[6].session);
    QCOMPARE(page.status(), 0);
    const qsizetype at = page.body.indexOf("<content>");
    QVERIFY(at > 0);
    // The 10 is the length of "</content>", so the piece compared runs from the opening tag to the
    // end of the closing one.
    QCOMPARE(page.body.mid(at, page.body.indexOf("</content>", at) + 10 - at), expected);
}

// The pages are fetched without any window, so a main without the GUI is enough and the test can
// run where there is no display.
QTEST_GUILESS_MAIN(TestServicePages)
#include "tst_service_pages.moc"
