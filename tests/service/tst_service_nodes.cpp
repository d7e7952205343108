// Content operations against the real service: adding and editing nodes of every context,
// the editor's scope, paging and filters, who may see what, deletion, node metas, likes and
// timelines.
#include "ServiceFixture.h"

#include "storage/SearchIndex.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

using namespace fixture;

// Drives a running service by posting its operations as forms and checking the status, the parsed
// answer and sometimes the raw body. Qt Test runs the private slots in the order they are
// declared: initTestCase signs up the members and posts the records that most tests share, and a
// slot ending in _data fills the table its namesake then runs through once per row. Tests that
// count or search sign up a member of their own, because the shared service keeps what earlier
// tests wrote. The title searches and the report tests use two further services, started on first
// need and stopped in cleanupTestCase, and the byte comparison starts one inside its own test.
class TestServiceNodes : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void addNodeStatuses_data();
    void addNodeStatuses();
    void storedNodeCarriesItsRecords();
    void editorialScopeIsAnEditorsRight();
    void pagingIsNewestFirstAndOlderThanId();
    void rowsAreCapped();
    void idsAndRowsOutOfRangeAnswerCleanly_data();
    void idsAndRowsOutOfRangeAnswerCleanly();
    void filters_data();
    void filters();
    void titleSearchIsLiteral_data();
    void titleSearchIsLiteral();
    void titleSearchFindsWhatAScanFinds_data();
    void titleSearchFindsWhatAScanFinds();
    void titleSearchIgnoresCaseAndAccents_data();
    void titleSearchIgnoresCaseAndAccents();
    void titleSearchFollowsEditsAndDeletions();
    void titleSearchPagesThroughManyMatches();
    void shortTitleSearchReadsTheNewestNodes();
    void visibility_data();
    void visibility();
    void endingAFriendshipHidesFriendsPosts();
    void unpublishedPostsStayPrivate_data();
    void unpublishedPostsStayPrivate();
    void onlyTheAuthorEdits();
    void editWithoutScopeKeepsIt_data();
    void editWithoutScopeKeepsIt();
    void repeatedReportsDoNotPileUp_data();
    void repeatedReportsDoNotPileUp();
    void reportsShowOnlyWhatTheReporterMaySee_data();
    void reportsShowOnlyWhatTheReporterMaySee();
    void deletionTakesCommentsLikesMetasFilesAndTimelines();
    void receiverRemovesAMessageFromTheirViewOnly();
    void nodeMetasAreAllOrNothing();
    void likeToggles();
    void timelinesAndNewTimeline();
    void timelineDeletionRights();
    void messagesGoToFriendsOnly();
    void commentsComeNewestFirst();
    void manyCommentsArePaged();
    void feedPageBytesStayTheSame();

private:
    QVariantList list(const Service::Member &m, const Vars &vars);
    QList<qint64> ids(const QVariantList &nodes);
    qint64 post(const Service::Member &m, const QString &context, const QString &title, int scope = 1, bool publish = true);
    qint64 comment(const Service::Member &m, qint64 parent, const QString &content);
    qint64 message(const Service::Member &from, const Service::Member &to, const QString &title);
    void befriend(const Service::Member &a, const Service::Member &b);
    bool sees(const Service::Member &viewer, qint64 node, const QString &context);
    // Gives the id of a context as form text, since the operations take context ids and not
    // aliases. A filter on contexts wants a JSON array, so those callers put the brackets around
    // it themselves, as in "[" + ctx("NEWS") + "]".
    QString ctx(const QString &alias) { return QString::number(m_service.context(alias)); }

    // Shared by nearly every test and written to by most, so a count taken on it must be narrowed
    // to a member, a parent or a title that no other test uses.
    Service m_service;
    // A service where only the search tests write, so that they know every title it holds.
    std::unique_ptr<Service> m_quiet;
    // Starts the second service on the first call, so a run that selects none of the search tests
    // does not pay for it.
    Service &quiet();
    // One posted title with what a scan needs to judge it: the id the service gave, the context
    // alias it was posted under and the title exactly as sent, before any folding.
    struct Made
    {
        qint64 id;
        QString context, title;
    };
    // The titles the search tests post on it once, newest first, by their author.
    QList<Made> m_titles;
    // Filled by quietTitles() together with m_titles, so it holds no usable session until that has
    // run; the search tests check that the titles are there before they post with it.
    Service::Member m_titler;
    const QList<Made> &quietTitles();
    // The ids of the titles that reading every one of them finds for the query, newest first.
    QList<qint64> scanTitles(const QString &query, const QString &context);
    // A service of its own for the report tests, whose first nodes have the ids of members.
    struct ReportScene
    {
        Service service;
        Service::Member alice, bruno, carla, dora, remi, eve; // Rémi reports, Eve is an editor
        QHash<QString, qint64> nodes; // by the names the report tests give them
    };
    // Null until reportScene() is first called and then kept for all rows of the report test.
    // cleanupTestCase stops its service only if the scene was made.
    std::unique_ptr<ReportScene> m_reports;
    ReportScene *reportScene();
    // The five members of the shared fixture. The author is a friend of m_friend and of
    // m_receiver, m_receiver is also a friend of m_stranger, and m_editor has the editor's right
    // and no friends among them. The expected results in the tables rest on these ties.
    Service::Member m_author, m_friend, m_stranger, m_receiver, m_editor;
    // The ids of the shared records, -1 until initTestCase has posted them. Most tests read them
    // without changing them: an edit or deletion here would alter what the later slots and the
    // visibility table expect.
    qint64 m_public = -1, m_friendsOnly = -1, m_editorial = -1, m_draft = -1, m_friendsComment = -1, m_message = -1,
           m_report = -1;
};

// Asks for nodes as the given member and returns the entries of the answer. A refusal leaves a
// warning in the log and gives an empty list, so tests that care about the status post "nodes"
// themselves and read it from the answer.
QVariantList TestServiceNodes::list(const Service::Member &m, const Vars &vars)
{
    const Answer r = m_service.post(QStringLiteral("nodes"), vars, m.session);
    if (r.status() != 0) {
        qWarning("nodes answered %d", r.status());
        return {};
    }
    return listOf(r.map, QStringLiteral("Nodes"));
}

// Keeps the order of the answer, so comparing the result with a list of ids checks the sorting as
// well as the contents.
QList<qint64> TestServiceNodes::ids(const QVariantList &nodes)
{
    QList<qint64> out;
    for (const QVariant &n : nodes)
        out << at(n, QStringLiteral("id")).toLongLong();
    return out;
}

// Posts with the full set of fields, the unused ones holding "" or -1, which the service reads as
// not given. The id of -1 makes it a new node rather than an edit. Without further arguments the
// node is public and published. The content is derived from the title: "Publique" is stored with
// "Texte de Publique".
qint64 TestServiceNodes::post(const Service::Member &m, const QString &context, const QString &title, int scope, bool publish)
{
    return m_service.addNode(m, {{"context_id", ctx(context)}, {"title", title}, {"content", "Texte de " + title}, {"scope", QString::number(scope)},
                                 {"publish", publish ? "true" : "false"}, {"thumb", ""}, {"base64", ""}, {"parent_id", "-1"},
                                 {"id", "-1"}, {"receiver_id", "-1"}});
}

// Sends just the context, the text and the parent, with no title or scope: who may see a comment
// is decided by the post above it. The parent may itself be a comment, which gives an answer one
// level further down.
qint64 TestServiceNodes::comment(const Service::Member &m, qint64 parent, const QString &content)
{
    return m_service.addNode(m, {{"context_id", ctx("_COMMENTS")}, {"content", content}, {"parent_id", QString::number(parent)}});
}

// Works between accepted friends only, so the two members must have been through befriend() or an
// accepted request first. Otherwise the service refuses and the id returned is not a positive one.
qint64 TestServiceNodes::message(const Service::Member &from, const Service::Member &to, const QString &title)
{
    return m_service.addNode(from, {{"context_id", ctx("_MESSAGES")}, {"title", title}, {"content", "Bonjour"},
                                    {"receiver_id", QString::number(to.id)}});
}

// An accepted friendship, as messages need; the two requests' timeline entries are taken out
// again so that the timelines hold only what each test does.
void TestServiceNodes::befriend(const Service::Member &a, const Service::Member &b)
{
    // The answer lists the friendships of the asking member, which may be several: when
    // initTestCase comes here for m_author and m_receiver, the author is already a friend of
    // m_friend. The new request is therefore picked out by both of its members and not by its
    // position.
    const Answer ask = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    QString id;
    for (const QVariant &f : listOf(ask.map, QStringLiteral("Friends"))) {
        if (at(f, "user1_id").toLongLong() == a.id && at(f, "user2_id").toLongLong() == b.id)
            id = at(f, "id").toString();
    }
    // Inside a helper a failing check marks the running test as failed but returns from the helper
    // alone, so the caller goes on with its next line.
    QVERIFY2(!id.isEmpty(), "no friendship request");
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", id}}, b.session).status(), 0);
    for (const Service::Member &m : {a, b}) {
        // Read with look set to false, so that fetching the entries does not mark them as seen.
        // Both members are gone through, because the request and its acceptance may leave a notice
        // on either side.
        const Answer t = m_service.post(QStringLiteral("gettimelines"), {{"row", "100"}, {"look", "false"}}, m.session);
        for (const QVariant &e : listOf(t.map, QStringLiteral("Timelines"))) {
            if (at(e, "action").toString().startsWith(QLatin1String("_FRIEND")))
                QCOMPARE(m_service.post(QStringLiteral("deltimeline"), {{"id", at(e, "id").toString()}}, m.session).status(), 0);
        }
    }
}

// Asks for the one newest node of the context older than node + 1, which is the node itself if the
// viewer may see it. For node 42 the request says id 43 and row 1: a viewer with the right gets
// 42, while another gets an older node such as 37, or nothing. Comparing with exactly the one id
// tells the two apart, however many nodes were posted since.
bool TestServiceNodes::sees(const Service::Member &viewer, qint64 node, const QString &context)
{
    const QVariantList found = list(viewer, {{"id", QString::number(node + 1)}, {"row", "1"}, {"context_id", "[" + ctx(context) + "]"}});
    return ids(found) == QList<qint64>{node};
}

Service &TestServiceNodes::quiet()
{
    // A service that fails to start is kept all the same and is not started again. The warning
    // then explains why the tests that use it fail afterwards.
    if (!m_quiet) {
        m_quiet = std::make_unique<Service>();
        if (!m_quiet->start())
            qWarning("the second service did not start");
    }
    return *m_quiet;
}

void TestServiceNodes::initTestCase()
{
    // Without a running service nothing below can work. A failure in initTestCase makes Qt Test
    // skip the test functions altogether, so they need not check again.
    QVERIFY(m_service.start());
    m_author = m_service.signUp(QStringLiteral("Auteur"));
    m_friend = m_service.signUp(QStringLiteral("Ami"));
    m_stranger = m_service.signUp(QStringLiteral("Inconnu"));
    m_receiver = m_service.signUp(QStringLiteral("Destinataire"));
    m_editor = m_service.signUp(QStringLiteral("Editeur"));
    // The right has to be given before the "Édito" is posted further down: from an ordinary member
    // a scope of 0 is stored as 1, as editorialScopeIsAnEditorsRight shows.
    QCOMPARE(m_service.runAdmin({QStringLiteral("--make-editor"), m_editor.email}), 0);
    // The author has no other friendship yet, so the id can be read straight from "Friends/id".
    // This pair does not go through befriend(), so no entries are cleared from their timelines.
    const Answer ask = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(m_friend.id)}}, m_author.session);
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", at(ask.map, "Friends/id").toString()}}, m_friend.session).status(), 0);
    // The fixture's messages go between friends.
    befriend(m_author, m_receiver);
    // The table of addNodeStatuses has m_receiver write to m_stranger and expects it to succeed,
    // and timelineDeletionRights sends a message the other way. Both need this friendship.
    befriend(m_receiver, m_stranger);

    // The order matters from here on: the friends-only post has to exist, and the friendship with
    // m_friend be accepted, before m_friend can comment under it. The same goes for the message
    // and its friendship, and for the report and the public post it names.
    m_public = post(m_author, "RECEIPTS", "Publique");
    m_friendsOnly = post(m_author, "RECEIPTS", "Entre amis", 2);
    m_editorial = post(m_editor, "NEWS", "Édito", 0);
    m_draft = post(m_author, "NEWS", "Brouillon", 1, false);
    m_friendsComment = comment(m_friend, m_friendsOnly, "Entre nous");
    m_message = message(m_author, m_receiver, "Coucou");
    m_report = m_service.addNode(m_stranger, {{"context_id", ctx("_REPORTING")}, {"title", "NODE"}, {"content", "Texte de Publique"},
                                              {"parent_id", QString::number(m_public)}});
    // A refused record has no positive id. All seven are printed in the order of their
    // declaration, so one failure shows at once which of them could not be made.
    for (qint64 id : {m_public, m_friendsOnly, m_editorial, m_draft, m_friendsComment, m_message, m_report})
        QVERIFY2(id > 0, qPrintable(QStringLiteral("%1 %2 %3 %4 %5 %6 %7").arg(m_public).arg(m_friendsOnly).arg(m_editorial).arg(m_draft).arg(m_friendsComment).arg(m_message).arg(m_report)));
}

// Runs after the last test. The two extra services exist only if a test asked for them, which need
// not be so when single tests are chosen on the command line. Each stop must give 0.
void TestServiceNodes::cleanupTestCase()
{
    if (m_quiet)
        QCOMPARE(m_quiet->stop(), 0);
    if (m_reports)
        QCOMPARE(m_reports->service.stop(), 0);
    QCOMPARE(m_service.stop(), 0);
}

void TestServiceNodes::addNodeStatuses_data()
{
    // A flat list holds forms of differing length in one column. A row names only the fields it
    // needs, so many of them also show what the service does when a field is left out.
    QTest::addColumn<QStringList>("vars"); // name, value, name, value...
    QTest::addColumn<int>("status");
    const QString receipts = QStringLiteral("RECEIPTS"), comments = QStringLiteral("_COMMENTS"), messages = QStringLiteral("_MESSAGES"),
                  reporting = QStringLiteral("_REPORTING");
    // Context aliases stand in for their ids; "$public", "$stranger" and "$me" for records of the fixture.
    QTest::newRow("recipe") << QStringList{"context_id", receipts, "title", "Menthe", "scope", "1"} << 0;
    QTest::newRow("news for friends") << QStringList{"context_id", "NEWS", "content", "Salut", "scope", "2"} << 0;
    QTest::newRow("with a photo") << QStringList{"context_id", receipts, "title", "Photo", "thumb", "jpg", "base64", "$photo"} << 0;
    QTest::newRow("comment") << QStringList{"context_id", comments, "content", "Bravo", "parent_id", "$public"} << 0;
    // Goes through because the sender, m_receiver, has been a friend of m_stranger since
    // initTestCase.
    QTest::newRow("message") << QStringList{"context_id", messages, "content", "Hello", "receiver_id", "$stranger"} << 0;
    QTest::newRow("report of a node") << QStringList{"context_id", reporting, "title", "NODE", "parent_id", "$public"} << 0;
    QTest::newRow("report of a member") << QStringList{"context_id", reporting, "title", "USER", "parent_id", "$stranger"} << 0;
    QTest::newRow("no context") << QStringList{"title", "Sans contexte"} << 10;
    // No alias is called "99", so the text reaches the service unchanged and is refused as an id
    // that belongs to no context.
    QTest::newRow("unknown context") << QStringList{"context_id", "99", "title", "X"} << 10;
    QTest::newRow("scope not a number") << QStringList{"context_id", receipts, "scope", "public"} << 10;
    QTest::newRow("scope out of range") << QStringList{"context_id", receipts, "scope", "5"} << 10;
    QTest::newRow("publish not a boolean") << QStringList{"context_id", receipts, "publish", "peut-etre"} << 10;
    QTest::newRow("id as SQL") << QStringList{"context_id", receipts, "id", "1 OR 1=1"} << 10;
    QTest::newRow("comment without parent") << QStringList{"context_id", comments, "content", "?"} << 10;
    // 987654 is far above any id these tests reach, even with the 10,000 rows one of them inserts.
    // The form is well made and only its target is missing, hence 11 where a malformed or absent
    // parent gives 10.
    QTest::newRow("comment of nothing") << QStringList{"context_id", comments, "content", "?", "parent_id", "987654"} << 11;
    // The member who posts is the receiver of this very message and may read it, so the refusal is
    // not about sight: a message does not take comments.
    QTest::newRow("comment of a message") << QStringList{"context_id", comments, "content", "?", "parent_id", "$message"} << 11;
    QTest::newRow("message without receiver") << QStringList{"context_id", messages, "content", "?"} << 10;
    // "$me" is the member who posts the form. Writing to oneself has a status of its own, apart
    // from the missing receiver (10), the unknown one (11) and the one who is no friend (12, in
    // messagesGoToFriendsOnly).
    QTest::newRow("message to oneself") << QStringList{"context_id", messages, "content", "?", "receiver_id", "$me"} << 14;
    QTest::newRow("message to nobody") << QStringList{"context_id", messages, "content", "?", "receiver_id", "987654"} << 11;
    QTest::newRow("report of another kind") << QStringList{"context_id", reporting, "title", "AUTRE", "parent_id", "$public"} << 10;
    QTest::newRow("report of nothing") << QStringList{"context_id", reporting, "title", "NODE", "parent_id", "987654"} << 11;
    // Percent signs are outside the base64 alphabet, so the picture cannot be decoded. The node
    // must not be kept without it either, which the count in addNodeStatuses checks.
    QTest::newRow("broken photo") << QStringList{"context_id", receipts, "title", "X", "base64", "%%%"} << 13;
    QTest::newRow("change of nothing") << QStringList{"context_id", receipts, "id", "987654", "title", "X"} << 11;
    QTest::newRow("title too long") << QStringList{"context_id", receipts, "title", QString(1001, u't')} << 10;
}

void TestServiceNodes::addNodeStatuses()
{
    QFETCH(QStringList, vars);
    QFETCH(int, status);
    Vars form;
    // Walks the list in pairs. The bound of i + 1 keeps a row with a name but no value from
    // reading past the end.
    for (qsizetype i = 0; i + 1 < vars.size(); i += 2) {
        QString value = vars.at(i + 1);
        if (vars.at(i) == QLatin1String("context_id") && m_service.context(value) != -1)
            value = ctx(value);
        else if (value == QLatin1String("$public"))
            value = QString::number(m_public);
        else if (value == QLatin1String("$message"))
            value = QString::number(m_message);
        else if (value == QLatin1String("$stranger"))
            value = QString::number(m_stranger.id);
        else if (value == QLatin1String("$me"))
            value = QString::number(m_receiver.id);
        else if (value == QLatin1String("$photo"))
            value = QString::fromLatin1(imageBase64());
        form.append({vars.at(i), value});
    }
    const int nodesBefore = list(m_editor, {{"row", "100"}}).size();
    // Starts at -1, which is no expected status, so a call that did not set it could not pass for
    // a success.
    int got = -1;
    const qint64 id = m_service.addNode(m_receiver, form, &got);
    QCOMPARE(got, status);
    // The two ways of telling success must agree: a positive id comes with status 0 and with no
    // other.
    QCOMPARE(id > 0, status == 0);
    if (status != 0)
        QCOMPARE(list(m_editor, {{"row", "100"}}).size(), nodesBefore); // nothing half-written
}

void TestServiceNodes::storedNodeCarriesItsRecords()
{
    // A PNG is sent while the form says "jpg", so that the check on the file name below can tell
    // which of the two the service believed.
    const QString photo = QString::fromLatin1(imageBase64("PNG"));
    const Answer r = m_service.post(QStringLiteral("addnode"),
                                    {{"context_id", ctx("RECEIPTS")}, {"title", "Fraise & <vanille>"}, {"content", "Ligne 1\nLigne 2 « é »"},
                                     {"scope", "1"}, {"thumb", "jpg"}, {"base64", photo}},
                                    m_author.session);
    QCOMPARE(r.status(), 0);
    const QVariant node = r.map.value(QStringLiteral("Node"));
    // Markup characters and the line break come back exactly as they were sent: whatever escaping
    // the answer needs on the way is undone when it is parsed into the map.
    QCOMPARE(at(node, "title").toString(), QStringLiteral("Fraise & <vanille>"));
    QCOMPARE(at(node, "content").toString(), QStringLiteral("Ligne 1\nLigne 2 « é »"));
    QCOMPARE(at(node, "context/alias").toString(), QStringLiteral("RECEIPTS"));
    QCOMPARE(at(node, "context_id").toString(), ctx("RECEIPTS"));
    QCOMPARE(at(node, "user_id").toLongLong(), m_author.id);
    QCOMPARE(at(node, "user/id").toLongLong(), m_author.id);
    QCOMPARE(at(node, "user/nicename").toString(), QStringLiteral("Auteur"));
    // Neither a parent nor a receiver was sent, and both come back as -1. It is the same value
    // that post() sends for an unused field.
    QCOMPARE(at(node, "parent_id").toInt(), -1);
    QCOMPARE(at(node, "receiver_id").toInt(), -1);
    QVERIFY(!at(node, "created").toString().isEmpty());
    // The service names the file itself, from what the bytes are (a PNG here, whatever "jpg" said).
    QVERIFY(at(node, "thumb").toString().endsWith(QLatin1String(".png")));
    // Fetches the stored picture and compares its bytes, as base64, with the ones posted. The
    // service must keep the image as it came and not encode it anew.
    QCOMPARE(m_service.get("img/dms/" + at(node, "thumb").toString()).body.toBase64(), photo.toLatin1());

    // The author's avatar travels with the node, under usermetas.
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64())}}, m_author.session).status(), 0);
    // Read by another member, so this also shows that the avatar reaches those who look at the
    // post and not just its owner. The id + 1 with one row picks exactly this node, as in sees().
    const QVariantList page = list(m_friend, {{"id", QString::number(at(node, "id").toLongLong() + 1)}, {"row", "1"}});
    QCOMPARE(page.size(), 1);
    QCOMPARE(at(page.first(), "user/usermetas/meta_name").toString(), QStringLiteral("AVATAR"));
    QVERIFY(!at(page.first(), "user/usermetas/meta_file").toString().isEmpty());
}

void TestServiceNodes::editorialScopeIsAnEditorsRight()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Apprenti"));
    Answer r = m_service.post(QStringLiteral("addnode"), {{"context_id", ctx("NEWS")}, {"content", "Édito ?"}, {"scope", "0"}}, m.session);
    // A member without the right is not refused: the post is stored, with the scope lowered from
    // editorial to public.
    QCOMPARE(at(r.map, "Node/scope").toInt(), 1);
    QCOMPARE(m_service.runAdmin({QStringLiteral("--make-editor"), m.email}), 0);
    // The same session as before is used, so the right takes effect on the next request without
    // signing in again.
    r = m_service.post(QStringLiteral("addnode"), {{"context_id", ctx("NEWS")}, {"content", "Édito !"}, {"scope", "0"}}, m.session);
    QCOMPARE(at(r.map, "Node/scope").toInt(), 0);
}

void TestServiceNodes::pagingIsNewestFirstAndOlderThanId()
{
    // A new member, so that the filter on the author leaves exactly the 25 posts made here.
    const Service::Member m = m_service.signUp(QStringLiteral("Prolifique"));
    QList<qint64> made;
    // Contexts alternate, thirteen recipes and twelve news, so the pages have to merge both kinds
    // into one order. Prepending keeps the list newest first, as the answers come.
    for (int i = 0; i < 25; ++i)
        made.prepend(post(m, i % 2 ? "NEWS" : "RECEIPTS", QStringLiteral("Page %1").arg(i)));
    // The empty title and the -1 values switch those filters off, while the scope and the contexts
    // are JSON arrays. Only the id changes from page to page, and it is appended in the loop.
    const Vars feed{{"row", "10"}, {"user_id", QString::number(m.id)}, {"title", ""}, {"parent_id", "-1"}, {"receiver_id", "-1"},
                    {"scope", "[0,1]"}, {"context_id", "[" + ctx("NEWS") + "," + ctx("RECEIPTS") + "]"}};
    QList<qint64> seen;
    qint64 last = -1;
    // The 25 posts come as 10, 10, 5 and then none. The fourth request is made on purpose: a page
    // asked for below the oldest post must be empty and not start again from the top.
    for (int page = 0; page < 4; ++page) {
        Vars vars = feed;
        vars.append({"id", QString::number(last)});
        const QList<qint64> got = ids(list(m, vars));
        QCOMPARE(got.size(), page < 2 ? 10 : page == 2 ? 5 : 0);
        if (got.isEmpty())
            break;
        seen += got;
        // The bound excludes the id itself. Were it included, the last node of a page would open
        // the next one and the comparison with what was made would find it twice.
        last = got.last();
    }
    QCOMPARE(seen, made);
}

void TestServiceNodes::rowsAreCapped()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Bavard"));
    // 105 is more than the default page of 50 and more than the cap of 100, so both limits show up
    // in the sizes below instead of the number of comments.
    for (int i = 0; i < 105; ++i)
        QVERIFY(comment(m, m_public, QStringLiteral("Commentaire %1").arg(i)) > 0);
    const Vars base{{"user_id", QString::number(m.id)}, {"context_id", "[" + ctx("_COMMENTS") + "]"}};
    // A row count above the cap is lowered to it and not refused, and -1 stands for the default.
    QCOMPARE(list(m, base + Vars{{"row", "500"}}).size(), 100);
    QCOMPARE(list(m, base + Vars{{"row", "-1"}}).size(), 50);
    QCOMPARE(list(m, base + Vars{{"row", "7"}}).size(), 7);
    // A count that is no number is refused rather than replaced by the default.
    QCOMPARE(m_service.post(QStringLiteral("nodes"), base + Vars{{"row", "vingt"}}, m.session).status(), 10);
    const Vars mine{{"user_id", QString::number(m.id)}};
    // Three filters the service cannot use: broken JSON, an object in place of an array, and an
    // array holding text where numbers belong. Each is refused, since ignoring a filter would show
    // more than was asked for.
    QCOMPARE(m_service.post(QStringLiteral("nodes"), mine + Vars{{"scope", "[0,"}}, m.session).status(), 10);
    QCOMPARE(m_service.post(QStringLiteral("nodes"), mine + Vars{{"context_id", "{\"a\":1}"}}, m.session).status(), 10);
    QCOMPARE(m_service.post(QStringLiteral("nodes"), mine + Vars{{"context_id", "[\"3\"]"}}, m.session).status(), 10);
    // An empty array matches nothing: what the client sends when no alias was announced.
    QCOMPARE(list(m, mine + Vars{{"context_id", "[]"}}).size(), 0);
    // With no row and no context at all the default page of 50 applies. Next to the empty array
    // above, this shows that an absent filter means everything and an empty one means nothing.
    QCOMPARE(list(m, mine).size(), 50);
}

// Ids and row counts at the ends of 64 bits, as an attacker sends them: a clean answer (the
// lowest id with a short title once had the scan window counted back past the lowest integer),
// and the service goes on answering.
void TestServiceNodes::idsAndRowsOutOfRangeAnswerCleanly_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("vars");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("count"); // of Nodes, or -1 when not counted
    // The ends of the signed 64-bit range, kept as text because they travel in the form. One step
    // beyond either end no longer fits, and the two rows "id past 64 bits" and "id below 64 bits"
    // expect 10 for it.
    const QString lowest = QStringLiteral("-9223372036854775808");
    const QString highest = QStringLiteral("9223372036854775807");
    QTest::newRow("lowest id, short title") << "nodes" << QStringList{"id", lowest, "title", "pu"} << 0 << 0;
    // The same search with a context filter. The placeholder is replaced inside the brackets when
    // the row runs, since the id is known only from the running service.
    QTest::newRow("lowest id, short title, one context")
        << "nodes" << QStringList{"id", lowest, "title", "pu", "context_id", "[$RECEIPTS]"} << 0 << 0;
    QTest::newRow("lowest id, long title") << "nodes" << QStringList{"id", lowest, "title", "publique"} << 0 << 0;
    QTest::newRow("lowest id") << "nodes" << QStringList{"id", lowest} << 0 << 0;
    // Nothing is older than id 0, nor than id 1, so both pages are empty.
    QTest::newRow("id 0, short title") << "nodes" << QStringList{"id", "0", "title", "p"} << 0 << 0;
    QTest::newRow("id 1, short title") << "nodes" << QStringList{"id", "1", "title", "pu"} << 0 << 0;
    // Only -1 asks for the newest page. Any other negative id is a plain bound with no node below
    // it, so -2 gives an empty page.
    QTest::newRow("id -2, short title") << "nodes" << QStringList{"id", "-2", "title", "pu"} << 0 << 0;
    // Every node is older than the highest id, so the page is whatever the shared service holds by
    // then. The size is left unchecked with -1.
    QTest::newRow("highest id, short title") << "nodes" << QStringList{"id", highest, "title", "pu"} << 0 << -1;
    QTest::newRow("highest id") << "nodes" << QStringList{"id", highest} << 0 << -1;
    QTest::newRow("id past 64 bits") << "nodes" << QStringList{"id", "9223372036854775808", "title", "pu"} << 10 << -1;
    QTest::newRow("id below 64 bits") << "nodes" << QStringList{"id", "-9223372036854775809"} << 10 << -1;
    QTest::newRow("lowest row count") << "nodes" << QStringList{"row", lowest, "title", "pu"} << 0 << -1;
    QTest::newRow("highest row count") << "nodes" << QStringList{"row", highest, "title", "publique"} << 0 << -1;
    QTest::newRow("lowest author, short title") << "nodes" << QStringList{"user_id", lowest, "title", "pu"} << 0 << 0;
    QTest::newRow("timelines, lowest id, highest row count")
        << "gettimelines" << QStringList{"id", lowest, "row", highest, "look", "false"} << 0 << -1;
    QTest::newRow("timelines, lowest row count") << "gettimelines" << QStringList{"row", lowest, "look", "false"} << 0 << -1;
    // The id is a valid number, so the answer is that no such node exists (11) and not that the
    // form is wrong. The counts of the two rows after it are refused as values, with 10.
    QTest::newRow("like, lowest id") << "like" << QStringList{"node_id", lowest} << 11 << -1;
    QTest::newRow("metas, lowest count") << "addnodemeta" << QStringList{"count", lowest} << 10 << -1;
    QTest::newRow("metas, highest count") << "addnodemeta" << QStringList{"count", highest} << 10 << -1;
}

void TestServiceNodes::idsAndRowsOutOfRangeAnswerCleanly()
{
    QFETCH(QString, operation);
    QFETCH(QStringList, vars);
    QFETCH(int, status);
    QFETCH(int, count);
    Vars form;
    for (qsizetype i = 0; i + 1 < vars.size(); i += 2)
        form.append({vars.at(i), QString(vars.at(i + 1)).replace(QStringLiteral("$RECEIPTS"), ctx("RECEIPTS"))});
    const Answer r = m_service.post(operation, form, m_author.session);
    // The transport succeeds even for the rows the service refuses: the refusal is in the status
    // of the body, not in the HTTP code.
    QCOMPARE(r.http, 200);
    QCOMPARE(r.status(), status);
    if (count >= 0)
        QCOMPARE(listOf(r.map, QStringLiteral("Nodes")).size(), count);
    // A fresh request after each row. It would fail here, next to the form that caused it, if that
    // form had brought the service down.
    QCOMPARE(m_service.post(QStringLiteral("init")).status(), 0);
}

void TestServiceNodes::filters_data()
{
    // The counts are those of the records filters() makes on its first row: three posts and one
    // message by the member, and two comments by others under the first post.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("title, other case and accents") << "title" << "CRÈME BRÛ" << 1;
    QTest::newRow("title, middle of a word") << "title" << "rûl" << 1;
    QTest::newRow("title with SQL in it") << "title" << "' OR '1'='1" << 0;
    // The three posts and the message are the member's own. The two comments under "Crème brûlée"
    // were written by others and do not count.
    QTest::newRow("author (posts and a message)") << "user_id" << "$filterer" << 4;
    QTest::newRow("parent") << "parent_id" << "$creme" << 2;
    QTest::newRow("receiver") << "receiver_id" << "$receiver" << 1;
    // "Autre recette" was posted with scope 2, and the private message is stored with that scope
    // too although message() sends none, which makes two. The public pair is "Crème brûlée" and
    // "Nouvelle".
    QTest::newRow("scope friends only (and the private message)") << "scope" << "[2]" << 2;
    QTest::newRow("scope public") << "scope" << "[1]" << 2;
}

void TestServiceNodes::filters()
{
    QFETCH(QString, filter);
    QFETCH(QString, value);
    QFETCH(int, expected);
    // The test function runs once per row, and the statics let the rows share one set of records.
    // Making them again each time would leave the counts right for the new member but slow every
    // row down.
    static Service::Member m;
    static qint64 creme = -1;
    if (creme == -1) {
        m = m_service.signUp(QStringLiteral("Filtreur"));
        creme = post(m, "RECEIPTS", QStringLiteral("Crème brûlée"));
        post(m, "RECEIPTS", QStringLiteral("Autre recette"), 2);
        post(m, "NEWS", QStringLiteral("Nouvelle"));
        comment(m_friend, creme, QStringLiteral("Un"));
        comment(m_stranger, creme, QStringLiteral("Deux"));
        // The friendship must come first, because a message to someone who is not a friend is
        // refused and the counts for the author, the receiver and scope 2 would each be one short.
        befriend(m, m_receiver);
        message(m, m_receiver, QStringLiteral("Privé"));
    }
    if (value == QLatin1String("$filterer"))
        value = QString::number(m.id);
    else if (value == QLatin1String("$creme"))
        value = QString::number(creme);
    else if (value == QLatin1String("$receiver"))
        value = QString::number(m_receiver.id);
    Vars vars{{filter, value}};
    // Keeps the title and scope rows to this member's nodes, as others post to the same service.
    // The parent row has to go without it: the two comments were written by others, and the author
    // filter would bring them down to none.
    if (filter != QLatin1String("user_id") && filter != QLatin1String("parent_id") && filter != QLatin1String("receiver_id"))
        vars.append({"user_id", QString::number(m.id)});
    // The receiver has messages from other members as well, the fixture's "Coucou" among them.
    // With the author added, just "Privé" is left and the count is 1.
    if (filter == QLatin1String("receiver_id"))
        vars.append({"user_id", QString::number(m.id)});
    // Seen by the author: everything of theirs is visible to them.
    QCOMPARE(list(m, vars).size(), expected);
}

// Wildcards and quotes in a title search are the characters themselves, never a pattern: only
// the titles that hold the text as typed are found, and a title over the limit is refused.
void TestServiceNodes::titleSearchIsLiteral_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("status");
    // A bare percent sign as a pattern would match all six titles. Taken literally it is in "100%
    // menthe" alone.
    QTest::newRow("percent sign") << "%" << QStringList{"100% menthe"} << 0;
    QTest::newRow("underscore") << "_" << QStringList{"Menthe_glaciale"} << 0;
    // "100% menthe" has a space between the sign and the word, so the text as typed occurs
    // nowhere. As a wildcard it would have found three titles.
    QTest::newRow("percent as a wildcard") << "%menthe" << QStringList{} << 0;
    QTest::newRow("underscore as a wildcard") << "m_nthe" << QStringList{} << 0;
    // Newest first, and so the reverse of the order in which titleSearchIsLiteral() posts them.
    QTest::newRow("a plain word") << "menthe" << QStringList{"Menthe fraîche", "Menthe_glaciale", "100% menthe"} << 0;
    QTest::newRow("quote") << "'" << QStringList{"L'été"} << 0;
    QTest::newRow("markup") << "<b>" << QStringList{"<b>Gras</b>"} << 0;
    QTest::newRow("emoji") << QStringLiteral("🍓") << QStringList{QStringLiteral("Fraise 🍓")} << 0;
    // 200 characters are accepted and find nothing, while 201 are refused. The row with 200 sharp
    // s checks that the limit counts what was typed: each of them folds to two letters, which
    // makes 400, and the search is still answered.
    QTest::newRow("at the limit") << QString(200, u'x') << QStringList{} << 0;
    QTest::newRow("over the limit") << QString(201, u'x') << QStringList{} << 10;
    QTest::newRow("at the limit, longer once folded") << QString(200, QChar(0x00DF)) << QStringList{} << 0;
    // A NUL is refused wherever it stands, as it could cut the text short for whatever reads it as
    // a C string.
    QTest::newRow("a NUL inside") << QStringLiteral("men") + QChar(0) + QStringLiteral("the") << QStringList{} << 10;
    QTest::newRow("a NUL alone") << QString(QChar(0)) << QStringList{} << 10;
    QTest::newRow("ten thousand characters") << QString(10000, u'%') << QStringList{} << 10;
}

void TestServiceNodes::titleSearchIsLiteral()
{
    QFETCH(QString, title);
    QFETCH(QStringList, expected);
    QFETCH(int, status);
    // Signs up the member and posts the titles on the first row. The later rows find a positive id
    // and go straight to the search.
    static Service::Member m;
    if (m.id <= 0) {
        m = m_service.signUp(QStringLiteral("Litteral"));
        for (const QString &t : {QStringLiteral("100% menthe"), QStringLiteral("Menthe_glaciale"), QStringLiteral("L'été"),
                                 QStringLiteral("<b>Gras</b>"), QStringLiteral("Fraise 🍓"), QStringLiteral("Menthe fraîche")})
            QVERIFY(post(m, "RECEIPTS", t) > 0);
    }
    // Posts directly instead of using list(), because several rows expect a refusal and need its
    // status. A refused search has no nodes, so the list compared below stays empty, as those rows
    // expect.
    const Answer r = m_service.post(QStringLiteral("nodes"), {{"title", title}, {"user_id", QString::number(m.id)}}, m.session);
    QCOMPARE(r.status(), status);
    QStringList found;
    for (const QVariant &node : listOf(r.map, QStringLiteral("Nodes")))
        found << at(node, "title").toString();
    QCOMPARE(found, expected);
}

// Every query, indexed (three characters or more) or not, finds exactly the titles that hold it
// once folded, newest first, as reading every title would: at the start, middle and end of a
// title, across a space, whatever the case and the accents, and with the characters of a
// pattern or of the index's query syntax taken as themselves.
void TestServiceNodes::titleSearchFindsWhatAScanFinds_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("context"); // "" for every context
    // Only the query is given: what it should find is worked out by scanTitles(), so a title added
    // to the list needs no change here. To take one row, "e_v" is in "Menthe_verte", while "brûlée
    // vanille" has a space at that place and would match only if the underscore were a wildcard.
    const struct
    {
        const char *name;
        const char *query;
    } rows[] = {
        {"word at the start", "fraise"},
        {"word at the end", "vanille"},
        {"middle of a word", "rûl"},
        {"three letters", "ois"},
        {"other case", "FRAISE"},
        {"accent kept", "crème"},
        {"accent missing", "creme"},
        {"across a space", "s d"},
        {"padded", "  fraise  "},
        {"percent", "100%"},
        {"percent as wildcard", "%menthe"},
        {"underscore", "e_v"},
        {"underscore as wildcard", "m_nthe"},
        {"quote", "l'été"},
        {"double quotes", "\"givré\""},
        {"lone double quote", "\""},
        {"AND", "and poire"},
        {"AND alone", "AND"},
        {"NEAR(", "NEAR("},
        {"NEAR(...)", "near(kiwi)"},
        {"star", "ngue*"},
        {"star alone", "*"},
        {"OR", " or "},
        {"minus", "-pêche"},
        {"caret", "^miel"},
        {"column filter", "col:"},
        {"braces", "{x}"},
        {"emoji and text", "🍓 des"},
        {"emoji alone", "🍓"},
        {"two letters", "ab"},
        {"one letter", "a"},
        {"one accented letter", "é"},
        {"nothing holds it", "myrtille"},
        {"longer than every title", "fraise des bois et tarte à la fraise"},
        {"backslash", "c:\\f"},
        {"backslash alone", "\\"},
        {"backslash before a percent", "\\%"},
    };
    // Each of these rows is limited to recipes, so the news in the list that hold the same words
    // must stay out. The two rows added afterwards search without a context.
    for (const auto &row : rows)
        QTest::addRow("%s, recipes", row.name) << QString::fromUtf8(row.query) << "RECEIPTS";
    QTest::newRow("word, every context") << "fraise"
                                         << "";
    QTest::newRow("two letters, every context") << "ra"
                                                << "";
}

const QList<TestServiceNodes::Made> &TestServiceNodes::quietTitles()
{
    // Posted once and reused by both table-driven search tests for each of their rows.
    if (!m_titles.isEmpty())
        return m_titles;
    Service &q = quiet();
    m_titler = q.signUp(QStringLiteral("Balayeur"));
    // The order is part of the fixture: titleSearchIgnoresCaseAndAccents_data() names the titles
    // it expects newest first, so a title moved within this list changes what it must expect. New
    // ones can be added freely only if no query named there finds them.
    const QList<QPair<QString, QString>> titles{
        {"RECEIPTS", "Fraise des bois"},
        {"RECEIPTS", "Crème brûlée vanille"},
        {"NEWS", "Fraise de saison"},
        {"RECEIPTS", "Tarte à la FRAISE"},
        {"RECEIPTS", "100% menthe"},
        {"RECEIPTS", "Menthe_verte"},
        {"RECEIPTS", "L'été indien"},
        {"RECEIPTS", "Citron \"givré\""},
        {"RECEIPTS", "Pomme AND poire"},
        {"RECEIPTS", "Banane NEAR(kiwi)"},
        {"RECEIPTS", "Mangue* passion"},
        {"RECEIPTS", "Cerise or cassis"},
        {"RECEIPTS", "Abricot -pêche"},
        {"RECEIPTS", "Figue ^miel"},
        {"RECEIPTS", "col:valeur {x}"},
        {"RECEIPTS", "Fraise 🍓 des bois"},
        {"RECEIPTS", "ÉCLAIR café"},
        {"RECEIPTS", "ab"},
        {"RECEIPTS", "a"},
        {"NEWS", "Grande braderie"},
        {"RECEIPTS", "Tabac blond"},
        {"RECEIPTS", "Dossier C:\\fraises"},
        // What accents, capitals, ligatures and typography a French title holds.
        {"RECEIPTS", "Crème brûlée"},
        {"RECEIPTS", "CRÈME PÂTISSIÈRE"},
        {"RECEIPTS", "Œuf à la neige"},
        {"NEWS", "Des œufs frais"},
        {"RECEIPTS", "Bœuf et cæsium"},
        {"RECEIPTS", "Straße café"},
        {"RECEIPTS", "Fraîcheur des Îles Éoliennes"},
        {"RECEIPTS", QStringLiteral("L’île flottante")},
        {"RECEIPTS", QStringLiteral("Menthe\u00a0: glaciale")},
        {"RECEIPTS", QStringLiteral("Cre\u0300me de marrons")}, // the accent as a combining mark
        {"RECEIPTS", QStringLiteral("Thé ﬁn")},
    };
    for (const auto &[c, t] : titles) {
        const qint64 id = q.addNode(
            m_titler, {{"context_id", QString::number(q.context(c))}, {"title", t}, {"content", "Texte"}, {"scope", "1"}});
        if (id <= 0) {
            // An incomplete list would make the scan and the service disagree for the wrong
            // reason. It is emptied instead, and the callers stop at their check that it is not
            // empty.
            qWarning("addnode refused %s", qPrintable(t));
            m_titles.clear();
            return m_titles;
        }
        // Prepended so that the list runs newest first. scanTitles() keeps that order, and its
        // result can then be compared directly with the order of an answer.
        m_titles.prepend({id, c, t});
    }
    return m_titles;
}

QList<qint64> TestServiceNodes::scanTitles(const QString &query, const QString &context)
{
    // Trims before folding, so "  fraise  " is looked for as "fraise" and " or " as "or": the
    // service is expected to do the same. The folding is the service's own, so this scan checks
    // the lookup and not the folding rules. Those are checked by the titles written out in
    // titleSearchIgnoresCaseAndAccents_data().
    const QString folded = service::SearchIndex::fold(query.trimmed());
    QList<qint64> out;
    // Goes over the titles this class posted and not over the database, so it knows nothing of
    // nodes that other tests add to the same service.
    for (const Made &n : quietTitles()) {
        if ((context.isEmpty() || n.context == context) && service::SearchIndex::fold(n.title).contains(folded))
            out << n.id;
    }
    return out;
}

void TestServiceNodes::titleSearchFindsWhatAScanFinds()
{
    QFETCH(QString, query);
    QFETCH(QString, context);
    Service &q = quiet();
    // Also makes sure the member and the titles exist before the session and the ids are used
    // below.
    QVERIFY(!quietTitles().isEmpty());
    // What reading every title there is, newest first, finds.
    const QList<qint64> expected = scanTitles(query, context);
    // A row of -1 gives the default page of 50. The 33 titles fit in it, so one answer holds every
    // match; with more than 50 matches the service would cut the page and the scan would not.
    Vars vars{{"title", query}, {"row", "-1"}, {"id", "-1"}};
    if (!context.isEmpty())
        vars.append({"context_id", "[" + QString::number(q.context(context)) + "]"});
    const Answer r = q.post(QStringLiteral("nodes"), vars, m_titler.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(ids(listOf(r.map, QStringLiteral("Nodes"))), expected);
    // Within one member's nodes the same is found.
    const Answer mine = q.post(QStringLiteral("nodes"), vars + Vars{{"user_id", QString::number(m_titler.id)}}, m_titler.session);
    QCOMPARE(mine.status(), 0);
    QCOMPARE(ids(listOf(mine.map, QStringLiteral("Nodes"))), expected);
}

// As people type on a phone: without accents or with other ones, in capitals, "oe" for "œ",
// a plain apostrophe or space for a typographic one. The titles named are found, newest first,
// in the index's path and within one member's nodes, and they are what a scan of the folded
// titles finds.
void TestServiceNodes::titleSearchIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("context"); // "" for every context
    QTest::addColumn<QStringList>("titles");
    const QString receipts = QStringLiteral("RECEIPTS");
    // Four spellings of one word, newest first: an accent stored as a combining mark, capitals,
    // and two precomposed ones. The first three queries below differ in how they are typed and
    // must each find all four.
    const QStringList cremes{QStringLiteral("Cre\u0300me de marrons"), QStringLiteral("CRÈME PÂTISSIÈRE"),
                             QStringLiteral("Crème brûlée"), QStringLiteral("Crème brûlée vanille")};
    QTest::newRow("no accent") << "creme" << receipts << cremes;
    QTest::newRow("capitals with the accent") << "CRÈME" << receipts << cremes;
    QTest::newRow("another accent") << "crême" << receipts << cremes;
    QTest::newRow("two words with accents") << "crème brûlée" << receipts
                                            << QStringList{"Crème brûlée", "Crème brûlée vanille"};
    // "brulee" without its accents, and without the word before it, still finds both titles that
    // hold "brûlée".
    QTest::newRow("the second word bare") << "brulee" << receipts << QStringList{"Crème brûlée", "Crème brûlée vanille"};
    QTest::newRow("several accents, none typed") << "patissiere" << receipts << QStringList{"CRÈME PÂTISSIÈRE"};
    QTest::newRow("several accents, none typed, every context")
        << "fraicheur des iles eoliennes" << "" << QStringList{"Fraîcheur des Îles Éoliennes"};
    // The ligature folds to two letters, so this query and "oeuf" on the next row are the same
    // search. "Bœuf" is found as well because a match may start in the middle of a word.
    QTest::newRow("oe ligature") << "œuf" << "" << QStringList{"Bœuf et cæsium", "Des œufs frais", "Œuf à la neige"};
    QTest::newRow("oe typed") << "oeuf" << "" << QStringList{"Bœuf et cæsium", "Des œufs frais", "Œuf à la neige"};
    QTest::newRow("OE in capitals") << "ŒUF À" << receipts << QStringList{"Œuf à la neige"};
    QTest::newRow("ae typed") << "caesium" << receipts << QStringList{"Bœuf et cæsium"};
    QTest::newRow("sharp s typed") << "strasse" << receipts << QStringList{"Straße café"};
    QTest::newRow("plain apostrophe") << "l'ile" << receipts << QStringList{QStringLiteral("L’île flottante")};
    QTest::newRow("typographic apostrophe") << QStringLiteral("l’été") << receipts << QStringList{"L'été indien"};
    // The stored title has a no-break space before the colon, as French typography wants, and the
    // query an ordinary one. Both fold to the same text.
    QTest::newRow("plain space for a no-break one") << "menthe : g" << receipts
                                                    << QStringList{QStringLiteral("Menthe\u00a0: glaciale")};
    QTest::newRow("fi typed for the ligature") << "the fin" << receipts << QStringList{QStringLiteral("Thé ﬁn")};
    // Two letters are too few for the index, so this goes the other way of searching and must fold
    // just the same. "brûlée" becomes "brulee", which holds "ee".
    QTest::newRow("two letters, no accent") << "ee" << receipts << QStringList{"Crème brûlée", "Crème brûlée vanille"};
    // Folds to "il", which is in "L’île", in "Îles" and also in the middle of "vanille".
    QTest::newRow("two letters, one in capitals with an accent")
        << "ÎL" << receipts
        << QStringList{QStringLiteral("L’île flottante"), "Fraîcheur des Îles Éoliennes", "Crème brûlée vanille"};
    QTest::newRow("nothing holds it") << "crème anglaise" << "" << QStringList{};
}

void TestServiceNodes::titleSearchIgnoresCaseAndAccents()
{
    QFETCH(QString, query);
    QFETCH(QString, context);
    QFETCH(QStringList, titles);
    Service &q = quiet();
    QVERIFY(!quietTitles().isEmpty());
    Vars vars{{"title", query}, {"row", "-1"}, {"id", "-1"}};
    if (!context.isEmpty())
        vars.append({"context_id", "[" + QString::number(q.context(context)) + "]"});
    // Runs the search twice, once as it is and once kept to the author's nodes. The author wrote
    // all the titles, so both must give the same result.
    for (const Vars &extra : {Vars{}, Vars{{"user_id", QString::number(m_titler.id)}}}) {
        const Answer r = q.post(QStringLiteral("nodes"), vars + extra, m_titler.session);
        QCOMPARE(r.status(), 0);
        QStringList found;
        for (const QVariant &node : listOf(r.map, QStringLiteral("Nodes")))
            found << at(node, "title").toString();
        // Joined into one string each, so that a mismatch prints both full lists and not merely
        // the first title that differs.
        QCOMPARE(found.join(QStringLiteral(" | ")), titles.join(QStringLiteral(" | ")));
        // The titles named in the table and the scan must agree too. A change in the folding that
        // misled service and scan alike would still be caught by the named titles above.
        QCOMPARE(ids(listOf(r.map, QStringLiteral("Nodes"))), scanTitles(query, context));
    }
}

// The index follows the titles: an edit finds the new title and no longer the old one, an
// emptied title is found by nothing, a deleted node is gone from the results.
void TestServiceNodes::titleSearchFollowsEditsAndDeletions()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Retoucheur"));
    const qint64 id = post(m, "RECEIPTS", QStringLiteral("Ancienne framboise"));
    QVERIFY(id > 0);
    // Searches the recipes of every author on the shared service, so "framboise" and "cassis" must
    // not be in a recipe title of any other test that uses it.
    auto found = [&](const QString &title) {
        return ids(list(m, {{"title", title}, {"context_id", "[" + ctx("RECEIPTS") + "]"}}));
    };
    // Sends the id, the title and the content and nothing else. Context and scope stay as they
    // were, and success gives back the same id instead of a new one.
    auto edit = [&](const QString &title) {
        return m_service.addNode(m, {{"id", QString::number(id)}, {"title", title}, {"content", "Modifiée"}});
    };
    const QList<qint64> none, it{id};
    QCOMPARE(found("framboise"), it);
    QCOMPARE(edit(QStringLiteral("Nouveau cassis")), id);
    QCOMPARE(found("framboise"), none);
    QCOMPARE(found("cassis"), it);
    // A null string is sent as an empty title. The node remains and can be edited again, but its
    // former word must no longer lead to it.
    QCOMPARE(edit(QString()), id);
    QCOMPARE(found("cassis"), none);
    QCOMPARE(edit(QStringLiteral("Cassis revenu")), id);
    QCOMPARE(found("CASSIS"), it);
    // The same title again changes nothing.
    QCOMPARE(edit(QStringLiteral("Cassis revenu")), id);
    QCOMPARE(found("cassis"), it);
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(id)}}, m.session).status(), 0);
    QCOMPARE(found("cassis"), none);
    // One result and not two: the entry of the deleted node does not come back when a new title
    // brings the same word.
    QVERIFY(post(m, "RECEIPTS", QStringLiteral("Autre cassis")) > 0);
    QCOMPARE(found("cassis").size(), 1);
}

// Many titles hold the text but most are of another context or private to friends: the pages
// still come full, newest first, and the next page starts where the last one ended.
void TestServiceNodes::titleSearchPagesThroughManyMatches()
{
    // The titles written here stay in the second service. "Lot 0 de pêches" folds to a text with
    // an "e" in it, so it would turn up in searches that scanTitles() answers from its own list
    // alone. The slots are declared so that the tests using that list run before this one.
    Service &q = quiet();
    const Service::Member writer = q.signUp(QStringLiteral("Abondant"));
    const Service::Member reader = q.signUp(QStringLiteral("Lectrice"));
    QList<qint64> visible;
    for (int i = 0; i < 240; ++i) {
        // One public recipe in four; the others news or friends-only recipes.
        const bool news = i % 4 == 1 || i % 4 == 2;
        // Of each four posts, the first is a public recipe, the second and third are news, and the
        // fourth is a recipe for friends. The reader is no friend of the writer and sees a quarter
        // of the matches, in the one context searched.
        const int scope = i % 4 == 3 ? 2 : 1;
        const qint64 id = q.addNode(writer,
                                    {{"context_id", QString::number(q.context(news ? "NEWS" : "RECEIPTS"))},
                                     {"title", QStringLiteral("Lot %1 de pêches").arg(i)},
                                     {"content", "Texte"},
                                     {"scope", QString::number(scope)}});
        QVERIFY(id > 0);
        if (!news && scope == 1)
            visible.prepend(id);
    }
    // 240 posts give 60 public recipes and another 60 for friends only. A slip in the pattern
    // above is caught here, before the pages are compared.
    QCOMPARE(visible.size(), 60);
    const Vars search{{"title", "pêches"}, {"context_id", "[" + QString::number(q.context("RECEIPTS")) + "]"}};
    const Vars vars = search + Vars{{"row", "25"}};
    // The helper list() asks the shared service, so this one does the same on the second service.
    auto found = [&q](const Service::Member &m, const Vars &v) {
        return listOf(q.post(QStringLiteral("nodes"), v, m.session).map, QStringLiteral("Nodes"));
    };
    QList<qint64> all;
    qint64 last = -1;
    for (int page = 0; page < 4; ++page) {
        const QList<qint64> got = ids(found(reader, vars + Vars{{"id", QString::number(last)}}));
        // The pages are 25, 25 and 10 long, and the fourth is empty, as is mid(75, 25) of a list
        // of 60. A search that took 25 matches first and then dropped the hidden ones would come
        // back with short pages here.
        QCOMPARE(got, visible.mid(page * 25, 25));
        if (got.isEmpty())
            break;
        all += got;
        last = got.last();
    }
    QCOMPARE(all, visible);
    // The author sees the friends-only ones too.
    QCOMPARE(found(writer, search + Vars{{"row", "100"}}).size(), 100);
}

// A title query of one or two characters has no trigram to look up: it reads the newest
// 10,000 ids from where the page starts. A longer query still finds the old node.
void TestServiceNodes::shortTitleSearchReadsTheNewestNodes()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Patient"));
    // The title holds "zq", two letters that appear in no other recipe title on this service, and
    // "ux zq", long enough for the index.
    const qint64 old = post(m, "RECEIPTS", QStringLiteral("Vieux zq"));
    QVERIFY(old > 0);
    const Vars vars{{"context_id", "[" + ctx("RECEIPTS") + "]"}};
    // Found while the nodes posted after it are still few. This shows that the query itself works
    // before the stretch is filled up.
    QCOMPARE(ids(list(m, vars + Vars{{"title", "zq"}})), QList<qint64>{old});
    // 10,000 untitled drafts after it (out of everyone else's pages).
    QVERIFY(m_service.sql(
        QStringLiteral("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 10000)"
                       " INSERT INTO nodes (context_id, user_id, title, title_fold, content, vis_owner, published,"
                       " created, updated) SELECT ?, ?, '', '', '', ?, 0, 0, 0 FROM k"),
        {m_service.context(QStringLiteral("NEWS")), m.id, m.id}));
    // The newest 10,000 ids are now this post and 9,999 of the drafts. The old post lies just
    // beyond them, so the short query finds one title where the longer one on the next lines finds
    // both.
    const qint64 recent = post(m, "RECEIPTS", QStringLiteral("Deux zq"));
    QCOMPARE(ids(list(m, vars + Vars{{"title", "zq"}})), QList<qint64>{recent});
    QCOMPARE(ids(list(m, vars + Vars{{"title", "ux zq"}})), (QList<qint64>{recent, old}));
    // Paging further back moves the stretch read with it.
    QCOMPARE(ids(list(m, vars + Vars{{"title", "zq"}, {"id", QString::number(old + 1)}})), QList<qint64>{old});
}

void TestServiceNodes::visibility_data()
{
    QTest::addColumn<QString>("node");
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<bool>("visible");
    // The names stand for records and members that visibility() looks up, because the ids are not
    // known when the table is built.
    QTest::newRow("public post, stranger") << "public" << "stranger" << true;
    QTest::newRow("editorial post, stranger") << "editorial" << "stranger" << true;
    QTest::newRow("friends post, author") << "friendsOnly" << "author" << true;
    QTest::newRow("friends post, friend") << "friendsOnly" << "friend" << true;
    QTest::newRow("friends post, stranger") << "friendsOnly" << "stranger" << false;
    // The editor's right does not open posts meant for friends. Of the private records in this
    // table, it opens the report alone.
    QTest::newRow("friends post, editor") << "friendsOnly" << "editor" << false;
    // A comment has no scope of its own to go by: it is seen by those who may see the post it
    // stands under.
    QTest::newRow("comment of friends post, friend") << "friendsComment" << "friend" << true;
    QTest::newRow("comment of friends post, stranger") << "friendsComment" << "stranger" << false;
    QTest::newRow("draft, author") << "draft" << "author" << true;
    QTest::newRow("draft, friend") << "draft" << "friend" << false;
    QTest::newRow("message, sender") << "message" << "author" << true;
    QTest::newRow("message, receiver") << "message" << "receiver" << true;
    QTest::newRow("message, friend of sender") << "message" << "friend" << false;
    QTest::newRow("report, editor") << "report" << "editor" << true;
    // Once sent, a report is not listed even to the member who wrote it. What that member gets
    // back when sending or editing one is checked in reportsShowOnlyWhatTheReporterMaySee().
    QTest::newRow("report, its own author") << "report" << "stranger" << false;
    QTest::newRow("report, reported member") << "report" << "author" << false;
}

void TestServiceNodes::visibility()
{
    QFETCH(QString, node);
    QFETCH(QString, viewer);
    QFETCH(bool, visible);
    // Pairs each record with its context, which sees() needs for its filter. The map is built
    // inside the test since the ids are filled in by initTestCase.
    const QHash<QString, std::pair<qint64, QString>> nodes{
        {"public", {m_public, "RECEIPTS"}},         {"editorial", {m_editorial, "NEWS"}},
        {"friendsOnly", {m_friendsOnly, "RECEIPTS"}}, {"friendsComment", {m_friendsComment, "_COMMENTS"}},
        {"draft", {m_draft, "NEWS"}},               {"message", {m_message, "_MESSAGES"}},
        {"report", {m_report, "_REPORTING"}}};
    const QHash<QString, Service::Member> viewers{{"author", m_author}, {"friend", m_friend}, {"stranger", m_stranger},
                                                  {"receiver", m_receiver}, {"editor", m_editor}};
    const auto [id, context] = nodes.value(node);
    const Service::Member who = viewers.value(viewer);
    QCOMPARE(sees(who, id, context), visible);
    // Every read checks it: listing without a context, likes, metas, comments and reports.
    QCOMPARE(ids(list(who, {{"id", QString::number(id + 1)}, {"row", "1"}})) == QList<qint64>{id}, visible);
    // No node here has a meta called "X". Someone who may see the node is told that the meta is
    // missing (1000), and someone who may not gets the same 11 as for a node that does not exist,
    // so the answer does not give the node away.
    QCOMPARE(m_service.post(QStringLiteral("getnodemeta"), {{"Node_id", QString::number(id)}, {"meta_name", "X"}}, who.session).status(),
             visible ? 1000 : 11);
    // Tried for hidden nodes alone. On a visible one the like or comment could go through and
    // would change records that later rows and tests rely on.
    if (!visible) {
        QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", QString::number(id)}}, who.session).status(), 11);
        int status = -1;
        m_service.addNode(who, {{"context_id", ctx("_COMMENTS")}, {"content", "?"}, {"parent_id", QString::number(id)}}, &status);
        QCOMPARE(status, 11);
    }
}

void TestServiceNodes::unpublishedPostsStayPrivate_data()
{
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QStringList>("vars"); // name, value...; "$post", "$comment", "$author", "$friend", "$stranger"
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");
    // The texts of the post, of the comment under it and of the answer to that comment. The rows
    // look for them in the raw body, so they must match what unpublishedPostsStayPrivate() posts,
    // letter for letter.
    const QString post = QStringLiteral("Retirée ensuite"), friendText = QStringLiteral("Mot de Ami"),
                  strangerText = QStringLiteral("Réponse inconnue");
    const QString nodes = QStringLiteral("nodes");
    QTest::newRow("feed, stranger") << "stranger" << nodes << QStringList{"context_id", "[$NEWS]", "row", "100"} << 0 << QStringList{}
                                    << QStringList{post};
    QTest::newRow("author's listing, friend") << "friend" << nodes << QStringList{"user_id", "$author", "row", "100"} << 0
                                              << QStringList{} << QStringList{post};
    QTest::newRow("comments under it, stranger") << "stranger" << nodes << QStringList{"parent_id", "$post"} << 0 << QStringList{}
                                                 << QStringList{friendText, strangerText};
    // An editor gets no exception either: comments under a post that was taken back are hidden
    // from them like from any other member.
    QTest::newRow("comments under it, editor") << "editor" << nodes << QStringList{"parent_id", "$post"} << 0 << QStringList{}
                                               << QStringList{friendText};
    // The member's own comment stays in their listing, but the post that would come with it as its
    // parent is left out.
    QTest::newRow("own comment, its parent left out") << "friend" << nodes << QStringList{"user_id", "$friend", "context_id", "[$_COMMENTS]"}
                                                      << 0 << QStringList{friendText} << QStringList{post};
    QTest::newRow("own answer, the comment it answers left out")
        << "stranger" << nodes << QStringList{"user_id", "$stranger", "context_id", "[$_COMMENTS]"} << 0 << QStringList{strangerText}
        << QStringList{post, friendText};
    // The stranger's like of the friend's comment is still announced, and the entry shows the
    // friend their own words. The stranger's answer is not shown, although it was written to the
    // friend, because it hangs under the withdrawn post.
    QTest::newRow("timeline of a liked comment") << "friend" << QStringLiteral("gettimelines") << QStringList{"row", "100", "look", "false"}
                                                 << 0 << QStringList{friendText} << QStringList{post, strangerText};
    QTest::newRow("answering its comment") << "stranger" << QStringLiteral("addnode")
                                           << QStringList{"context_id", "$_COMMENTS", "content", "Encore", "parent_id", "$comment"} << 11
                                           << QStringList{} << QStringList{};
    QTest::newRow("liking its comment") << "editor" << QStringLiteral("like") << QStringList{"node_id", "$comment"} << 11
                                        << QStringList{} << QStringList{};
    // The author still has it all.
    QTest::newRow("author's own listing") << "author" << nodes << QStringList{"user_id", "$author", "row", "100"} << 0
                                          << QStringList{post} << QStringList{};
    QTest::newRow("comments under it, author") << "author" << nodes << QStringList{"parent_id", "$post"} << 0
                                               << QStringList{friendText} << QStringList{};
}

// A post that is not published is its author's alone: not listed, not shown as the parent of a
// comment, not reachable through the comments under it, not in timelines.
void TestServiceNodes::unpublishedPostsStayPrivate()
{
    QFETCH(QString, viewer);
    QFETCH(QString, operation);
    QFETCH(QStringList, vars);
    QFETCH(int, status);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    // Set up on the first row and shared by the others. No row changes these records: the two that
    // try to write are refused.
    static qint64 postId = -1, commentId = -1;
    if (postId == -1) {
        // The order is the point of the set-up. The comment, the like and the answer are possible
        // only while the post is published, so it is taken back last.
        postId = post(m_author, "NEWS", "Retirée ensuite");
        commentId = comment(m_friend, postId, "Mot de Ami");
        QVERIFY(postId > 0 && commentId > 0);
        QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", QString::number(commentId)}}, m_stranger.session).status(), 0);
        QVERIFY(comment(m_stranger, commentId, "Réponse inconnue") > 0);
        // Published while the others commented; taken back by its author afterwards.
        QVERIFY(m_service.addNode(m_author, {{"id", QString::number(postId)}, {"title", "Retirée ensuite"}, {"content", "Texte"},
                                             {"publish", "false"}}) == postId);
    }
    const QHash<QString, Service::Member> members{
        {"author", m_author}, {"friend", m_friend}, {"stranger", m_stranger}, {"editor", m_editor}};
    Vars form;
    for (qsizetype i = 0; i + 1 < vars.size(); i += 2) {
        QString value = vars.at(i + 1);
        // Fills in the ids, also inside brackets such as "[$NEWS]". The names are told apart by
        // case and underscore, so "$comment" does not touch "$_COMMENTS".
        value.replace(QLatin1String("$post"), QString::number(postId)).replace(QLatin1String("$comment"), QString::number(commentId));
        for (const QString &name : {"author", "friend", "stranger"})
            value.replace(u'$' + name, QString::number(members.value(name).id));
        for (const QString &alias : {"_COMMENTS", "NEWS"})
            value.replace(u'$' + alias, ctx(alias));
        form.append({vars.at(i), value});
    }
    const Answer r = m_service.post(operation, form, members.value(viewer).session);
    QCOMPARE(r.status(), status);
    // The whole body is searched and not chosen fields, so a text that slipped out anywhere, in a
    // nested parent or a timeline entry, would be found. The texts hold no markup characters and
    // appear in the body unescaped.
    const QString body = QString::fromUtf8(r.body);
    for (const QString &text : shown)
        QVERIFY2(body.contains(text), qPrintable(text));
    for (const QString &text : hidden)
        QVERIFY2(!body.contains(text), qPrintable(text));
}

void TestServiceNodes::endingAFriendshipHidesFriendsPosts()
{
    const Service::Member a = m_service.signUp(QStringLiteral("Rupture"));
    const Service::Member b = m_service.signUp(QStringLiteral("Ex"));
    const Answer ask = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    const QString id = at(ask.map, "Friends/id").toString();
    // Posted while the request is still waiting. The same post becomes visible on acceptance and
    // hidden again at the end, so the right is judged when someone reads and not when the post was
    // made.
    const qint64 secret = post(a, "NEWS", QStringLiteral("Pour mes amis"), 2);
    QVERIFY(!sees(b, secret, "NEWS")); // a request is not a friendship
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", id}}, b.session).status(), 0);
    QVERIFY(sees(b, secret, "NEWS"));
    QCOMPARE(m_service.post(QStringLiteral("delfriend"), {{"id", id}}, a.session).status(), 0);
    QVERIFY(!sees(b, secret, "NEWS"));
}

void TestServiceNodes::onlyTheAuthorEdits()
{
    const qint64 id = post(m_author, "RECEIPTS", QStringLiteral("À modifier"));
    const qint64 under = comment(m_stranger, id, QStringLiteral("Vu"));
    int status = -1;
    m_service.addNode(m_stranger, {{"context_id", ctx("RECEIPTS")}, {"id", QString::number(id)}, {"title", "Piraté"}}, &status);
    // The stranger can see this post, so the refusal is 12, not allowed, and not the 11 given for
    // nodes out of sight.
    QCOMPARE(status, 12);
    // An edit gives back the id it was sent. A different one would mean that a second node had
    // been made.
    QCOMPARE(m_service.addNode(m_author, {{"context_id", ctx("RECEIPTS")}, {"id", QString::number(id)}, {"title", "Modifiée"},
                                          {"content", "Nouveau texte"}, {"scope", "2"}}),
             id);
    QCOMPARE(at(list(m_author, {{"id", QString::number(id + 1)}, {"row", "1"}}).value(0), "title").toString(), QStringLiteral("Modifiée"));
    // Now for friends only: the stranger loses the post and the comments under it.
    QVERIFY(!sees(m_stranger, id, "RECEIPTS"));
    // The stranger wrote this comment and still loses it from the listing, because it follows the
    // post above it. For the author's friend it stays, as the next line shows.
    QVERIFY(!sees(m_stranger, under, "_COMMENTS"));
    QVERIFY(sees(m_friend, under, "_COMMENTS"));
}

void TestServiceNodes::editWithoutScopeKeepsIt_data()
{
    QTest::addColumn<int>("scope");      // the post's scope when published
    QTest::addColumn<QString>("edit");   // the scope the edit sends; "" sends none at all
    QTest::addColumn<int>("expected");   // who may see it afterwards
    // A scope of -1 and no scope at all must both leave a friends-only post as it is. Were either
    // taken for the default of a new post, an edit of the text would make the post public without
    // a word.
    QTest::newRow("friends only, -1") << 2 << "-1" << 2;
    QTest::newRow("friends only, no scope") << 2 << "" << 2;
    QTest::newRow("public, -1") << 1 << "-1" << 1;
    QTest::newRow("friends only, made public") << 2 << "1" << 1;
    QTest::newRow("public, made friends only") << 1 << "2" << 2;
    // A member's 0 still means public, on an edit as on a new post.
    QTest::newRow("friends only, 0") << 2 << "0" << 1;
}

void TestServiceNodes::editWithoutScopeKeepsIt()
{
    QFETCH(int, scope);
    QFETCH(QString, edit);
    QFETCH(int, expected);
    const qint64 id = post(m_author, "RECEIPTS", QStringLiteral("Portée"), scope);
    QVERIFY(id > 0);
    // Written by a friend, who may see the post under either scope, so the comment shows whether
    // the things under a post follow its edit.
    const qint64 under = comment(m_friend, id, QStringLiteral("Sous la recette"));
    QVERIFY(under > 0);
    // The form an edit sends with everything filled in except the scope, which is appended only
    // when the row has one.
    Vars vars{{"context_id", ctx("RECEIPTS")}, {"id", QString::number(id)}, {"title", "Portée modifiée"},
              {"content", "Texte modifié"}, {"thumb", ""}, {"base64", ""}, {"parent_id", "-1"}, {"receiver_id", "-1"}};
    if (!edit.isEmpty())
        vars.append(qMakePair(QStringLiteral("scope"), edit));
    QCOMPARE(m_service.addNode(m_author, vars), id);

    // The change itself went through, whatever the scope did.
    const QVariantList mine = list(m_author, {{"id", QString::number(id + 1)}, {"row", "1"}});
    QCOMPARE(at(mine.value(0), "title").toString(), QStringLiteral("Portée modifiée"));
    QCOMPARE(at(mine.value(0), "content").toString(), QStringLiteral("Texte modifié"));
    // Read back by scope as the author, and by who can see the post and its comment.
    const QVariantList inScope = list(m_author, {{"id", QString::number(id + 1)}, {"row", "1"},
                                                 {"scope", "[" + QString::number(expected) + "]"}});
    QCOMPARE(ids(inScope), QList<qint64>{id});
    // The stranger is the measure here: not a friend of the author, they see the post and its
    // comment exactly when the scope that remains is not 2. The friend sees the comment in either
    // case.
    QCOMPARE(sees(m_stranger, id, "RECEIPTS"), expected != 2);
    QCOMPARE(sees(m_stranger, under, "_COMMENTS"), expected != 2);
    QVERIFY(sees(m_friend, under, "_COMMENTS"));
}

void TestServiceNodes::repeatedReportsDoNotPileUp_data()
{
    QTest::addColumn<QString>("kind");     // "NODE" or "USER"
    QTest::addColumn<bool>("sameMember");  // the second report comes from the first reporter
    QTest::addColumn<int>("records");      // reports the editor then finds on the target
    QTest::newRow("a post, twice by one member") << "NODE" << true << 1;
    QTest::newRow("a member, twice by one member") << "USER" << true << 1;
    QTest::newRow("a post, by two members") << "NODE" << false << 2;
    QTest::newRow("a member, by two members") << "USER" << false << 2;
}

void TestServiceNodes::repeatedReportsDoNotPileUp()
{
    QFETCH(QString, kind);
    QFETCH(bool, sameMember);
    QFETCH(int, records);
    // Numbers the members of each row. The third and fourth rows report anew with members who have
    // no earlier report, so nothing is taken for a repeat of a previous row.
    static int round = 0;
    ++round;
    const Service::Member first = m_service.signUp(QStringLiteral("Vigilant%1").arg(round));
    const Service::Member second = sameMember ? first : m_service.signUp(QStringLiteral("Vigilante%1").arg(round));
    // A report of a member names the member's id as its parent, in the same field that holds a
    // node's id for the other kind.
    const qint64 target = kind == QLatin1String("NODE") ? post(m_author, "RECEIPTS", QStringLiteral("Signalée")) : m_author.id;
    const auto report = [&](const Service::Member &who, const QString &content) {
        return m_service.addNode(who, {{"context_id", ctx("_REPORTING")}, {"title", kind}, {"content", content},
                                       {"parent_id", QString::number(target)}});
    };
    const qint64 one = report(first, QStringLiteral("premier"));
    const qint64 two = report(second, QStringLiteral("second"));
    QVERIFY(one > 0 && two > 0);
    // A repeat answers with the report already kept, as it was first written.
    QCOMPARE(two == one, sameMember);
    // Another repeat by the second reporter, with new words, still answers with their first
    // report. In the rows with one member, that is the report made at the very start.
    QCOMPARE(report(second, QStringLiteral("troisième")), two);

    int found = 0;
    for (const QVariant &n : list(m_editor, {{"context_id", "[" + ctx("_REPORTING") + "]"}, {"row", "100"},
                                             {"parent_id", QString::number(target)}})) {
        const qint64 by = at(n, "user_id").toLongLong();
        // The parent filter matches the bare number, and a node and a member can share one. The
        // title tells the kinds apart, and the authors leave out the reports that other rows and
        // initTestCase made.
        if (at(n, "title").toString() != kind || (by != first.id && by != second.id))
            continue;
        ++found;
        // The words of the first report must survive the later ones.
        if (at(n, "id").toLongLong() == one)
            QCOMPARE(at(n, "content").toString(), QStringLiteral("premier"));
    }
    QCOMPARE(found, records);
}

TestServiceNodes::ReportScene *TestServiceNodes::reportScene()
{
    // Built on the first call and reused for the other rows. A set-up that stopped before any node
    // was made gives null again on later calls, without a second try.
    if (m_reports)
        return m_reports->nodes.isEmpty() ? nullptr : m_reports.get();
    m_reports = std::make_unique<ReportScene>();
    ReportScene &r = *m_reports;
    Service &s = r.service;
    if (!s.start())
        return nullptr;
    r.alice = s.signUp(QStringLiteral("Alice"));
    r.bruno = s.signUp(QStringLiteral("Bruno"));
    r.carla = s.signUp(QStringLiteral("Carla"));
    r.dora = s.signUp(QStringLiteral("Dora"));
    r.remi = s.signUp(QStringLiteral("Rémi"));
    r.eve = s.signUp(QStringLiteral("Eve"));
    if (s.runAdmin({QStringLiteral("--make-editor"), r.eve.email}) != 0)
        return nullptr;
    // Two separate pairs: the first makes the private message possible, the second lets Dora see
    // and comment on the post that Carla keeps for friends. Rémi is in neither, so none of these
    // nodes is his to read.
    for (const auto &[a, b] : {std::pair{r.alice, r.bruno}, std::pair{r.carla, r.dora}}) {
        const Answer ask = s.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
        if (s.post(QStringLiteral("validefriend"), {{"id", at(ask.map, "Friends/id").toString()}}, b.session).status() != 0)
            return nullptr;
    }
    // This service has its own database, so the context ids are asked from it and not taken from
    // ctx(), which asks the shared one.
    const QString receipts = QString::number(s.context(QStringLiteral("RECEIPTS")));
    const QString comments = QString::number(s.context(QStringLiteral("_COMMENTS")));
    // The first nodes of the database: their ids are those of members too.
    r.nodes["message"] = s.addNode(r.alice, {{"context_id", QString::number(s.context(QStringLiteral("_MESSAGES")))},
                                             {"content", "Secret d'Alice pour Bruno"}, {"receiver_id", QString::number(r.bruno.id)}});
    // Every text in the scene holds the word "Secret", in a title or in a content, so that one
    // search of an answer covers all five nodes.
    r.nodes["friends post"] = s.addNode(r.carla, {{"context_id", receipts}, {"title", "Secret de Carla pour ses amis"}, {"scope", "2"}});
    r.nodes["unpublished post"] =
        s.addNode(r.carla, {{"context_id", receipts}, {"title", "Secret du brouillon de Carla"}, {"publish", "false"}});
    r.nodes["comment under the friends post"] = s.addNode(
        r.dora, {{"context_id", comments}, {"content", "Secret de Dora"}, {"parent_id", QString::number(r.nodes["friends post"])}});
    r.nodes["comment under the unpublished post"] = s.addNode(
        r.carla, {{"context_id", comments}, {"content", "Secret sous le brouillon"}, {"parent_id", QString::number(r.nodes["unpublished post"])}});
    // Members enough for every one of those ids (ids are given in order from 1 on both engines).
    qint64 top = 0;
    // A node that was refused would leave its row with nothing to test, so the scene is given up.
    // Otherwise this finds the highest id that needs a member of the same number.
    for (qint64 id : std::as_const(r.nodes)) {
        if (id <= 0)
            return nullptr;
        top = qMax(top, id);
    }
    // Signs up further members until their ids reach that number. With six members and five nodes
    // both counted from 1, the highest node id is 5 and nobody has to be added. The limit of 40
    // ends the loop should the ids not grow as expected.
    for (int i = 0; i < 40 && s.query(QStringLiteral("SELECT max(id) FROM members")).value(0).value(0).toLongLong() < top; ++i)
        s.signUp(QStringLiteral("Figurant%1").arg(i));
    // Checks the premise itself: each node id must belong to exactly one member, or a report "as a
    // member" would be refused for want of one and prove nothing.
    for (qint64 id : std::as_const(r.nodes)) {
        if (s.query(QStringLiteral("SELECT count(*) FROM members WHERE id = ?"), {id}).value(0).value(0).toInt() != 1)
            return nullptr;
    }
    return &r;
}

void TestServiceNodes::reportsShowOnlyWhatTheReporterMaySee_data()
{
    QTest::addColumn<QString>("parent");
    // "member": reported as the member whose id it shares, the report then edited as a node's;
    // "node": reported while Rémi could see it, then hidden from him by its author.
    QTest::addColumn<QString>("named");
    QTest::addColumn<bool>("editorSees"); // the editor finds the node in the report
    const QStringList parents{"message", "friends post", "unpublished post", "comment under the friends post",
                              "comment under the unpublished post"};
    // The editor is not shown the node in these rows, since the report names a member who merely
    // has the same number.
    for (const QString &parent : parents)
        QTest::addRow("%s, reported as a member", qPrintable(parent)) << parent << "member" << false;
    // The editor sees the node whatever its scope, but not once its author took it back.
    for (const QString &parent : parents.mid(1)) {
        QTest::addRow("%s, reported while it was public", qPrintable(parent))
            << parent << "node" << !parent.contains(QLatin1String("unpublished"));
    }
}

// A report shows its reporter the node it names only while they may see it: its title (node
// or member) and its parent stay as it was made, and the parent follows the node's own rule.
void TestServiceNodes::reportsShowOnlyWhatTheReporterMaySee()
{
    QFETCH(QString, parent);
    QFETCH(QString, named);
    QFETCH(bool, editorSees);
    ReportScene *scene = reportScene();
    QVERIFY2(scene, "the report scene could not be set up");
    Service &s = scene->service;
    const QString reporting = QString::number(s.context(QStringLiteral("_REPORTING")));
    // The title of a report says what its parent number means: USER for a member, NODE for a node.
    const QString kind = named == QLatin1String("member") ? QStringLiteral("USER") : QStringLiteral("NODE");

    qint64 target = -1, report = -1;
    QString secret;
    // Takes the target by reference, so it reports whatever was put there last and can be used
    // again after the node has been hidden.
    const auto makeReport = [&]() {
        return s.post(QStringLiteral("addnode"), {{"context_id", reporting}, {"title", kind}, {"content", "Signalé"},
                                                  {"parent_id", QString::number(target)}},
                      scene->remi.session);
    };
    QList<Answer> answers; // what Rémi gets back once the node is not his to see
    // The id belongs to a node Rémi may not see and to a member he may report. The report has to
    // be accepted for the member without anything of the node showing.
    if (named == QLatin1String("member")) {
        target = scene->nodes.value(parent);
        secret = QStringLiteral("Secret");
        answers << makeReport();
        QCOMPARE(answers.last().status(), 0);
        report = at(answers.last().map, "Node/id").toLongLong();
    } else {
        static int round = 0;
        // A new text for each row, "Confidence 1", "Confidence 2" and so on, so that a find can
        // come only from the node of this row.
        secret = QStringLiteral("Confidence %1").arg(++round);
        // For the two comment rows the secret is in the comment, and the post above it has a
        // harmless title. Hiding that post must then hide the comment with it.
        const bool underIt = parent.startsWith(QLatin1String("comment"));
        const QString title = underIt ? QStringLiteral("Publique") : secret;
        const qint64 post = s.addNode(scene->carla, {{"context_id", QString::number(s.context(QStringLiteral("RECEIPTS")))},
                                                     {"title", title}, {"scope", "1"}});
        QVERIFY(post > 0);
        target = underIt ? s.addNode(scene->dora, {{"context_id", QString::number(s.context(QStringLiteral("_COMMENTS")))},
                                                   {"content", secret}, {"parent_id", QString::number(post)}})
                         : post;
        QVERIFY(target > 0);
        // While Rémi may see it, his report shows it to him.
        const Answer first = makeReport();
        QCOMPARE(first.status(), 0);
        QCOMPARE(at(first.map, "Node/parent/id").toLongLong(), target);
        report = at(first.map, "Node/id").toLongLong();
        Vars hide{{"id", QString::number(post)}, {"title", title}};
        // The edit that takes the node out of Rémi's sight: unpublished for the rows that say so,
        // for friends only in the others. In the comment rows it is still the post that changes,
        // not the comment.
        hide << (parent.contains(QLatin1String("unpublished")) ? qMakePair(QStringLiteral("publish"), QStringLiteral("false"))
                                                               : qMakePair(QStringLiteral("scope"), QStringLiteral("2")));
        QCOMPARE(s.addNode(scene->carla, hide), post);
        // A new tap now finds nothing he may report.
        QCOMPARE(makeReport().status(), 11);
    }
    // Edited, as the same kind and as the other one: the edit keeps what the report names.
    for (const QString &title : {kind, kind == QLatin1String("USER") ? QStringLiteral("NODE") : QStringLiteral("USER")}) {
        // Sends the report's id and a title, first the one it has and then the other kind. Turning
        // a USER report into a NODE report would point the same number at the node, so the title
        // must be kept while the new content is accepted.
        answers << s.post(QStringLiteral("addnode"), {{"id", QString::number(report)}, {"title", title}, {"content", "Signalé encore"}},
                          scene->remi.session);
        QCOMPARE(answers.last().status(), 0);
        QCOMPARE(at(answers.last().map, "Node/content").toString(), QStringLiteral("Signalé encore"));
    }
    // What holds for each answer Rémi received after the node was out of his sight: no parent, no
    // secret and none of the members' names, yet the kind and the bare number just as he sent
    // them.
    for (const Answer &answer : std::as_const(answers)) {
        const QString body = QString::fromUtf8(answer.body);
        QVERIFY2(!at(answer.map, "Node/parent").isValid(), answer.body.constData());
        QVERIFY2(!body.contains(secret), answer.body.constData());
        for (const QString &name : {"Alice", "Bruno", "Carla", "Dora"})
            QVERIFY2(!body.contains(name), qPrintable(name));
        QCOMPARE(at(answer.map, "Node/title").toString(), kind);
        QCOMPARE(at(answer.map, "Node/parent_id").toLongLong(), target);
    }

    // The editor finds the report as it was made, and the node it names whatever its scope.
    bool found = false;
    // Narrowed to Rémi's reports on this number and asked as the editor, since a report is listed
    // to nobody else.
    const Answer listed = s.post(QStringLiteral("nodes"), {{"context_id", "[" + reporting + "]"}, {"parent_id", QString::number(target)},
                                                           {"user_id", QString::number(scene->remi.id)}},
                                 scene->eve.session);
    QCOMPARE(listed.status(), 0);
    for (const QVariant &n : listOf(listed.map, QStringLiteral("Nodes"))) {
        // Other rows may leave reports by the same member in this service, so the one made here is
        // picked by its id.
        if (at(n, "id").toLongLong() != report)
            continue;
        found = true;
        QCOMPARE(at(n, "title").toString(), kind);
        // The editor gets the node when it is merely limited to friends, but not when it is
        // unpublished or when the report was made on a member.
        QCOMPARE(at(n, "parent/id").isValid(), editorSees);
        if (editorSees)
            QCOMPARE(at(n, "parent/id").toLongLong(), target);
    }
    QVERIFY(found);
}

void TestServiceNodes::deletionTakesCommentsLikesMetasFilesAndTimelines()
{
    const Answer made = m_service.post(QStringLiteral("addnode"),
                                       {{"context_id", ctx("RECEIPTS")}, {"title", "Éphémère"}, {"scope", "1"},
                                        {"base64", QString::fromLatin1(imageBase64())}},
                                       m_author.session);
    const qint64 id = at(made.map, "Node/id").toLongLong();
    const QString thumb = at(made.map, "Node/thumb").toString();
    // Two levels below the post: a comment and an answer to it. The deletion has to go down to the
    // second, whose parent is the comment and not the post.
    const qint64 c = comment(m_friend, id, QStringLiteral("Sous le post"));
    const qint64 reply = comment(m_stranger, c, QStringLiteral("Sous le commentaire"));
    QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", QString::number(id)}}, m_friend.session).status(), 0);
    const Answer meta = m_service.post(QStringLiteral("addnodemeta"),
                                       {{"count", "1"}, {"Nodemeta0[Node_id]", QString::number(id)}, {"Nodemeta0[meta_name]", "PHOTO2"},
                                        {"Nodemeta0[meta_value]", ""}, {"Nodemeta0[meta_file]", "b.jpg"},
                                        {"Nodemeta0[base64]", QString::fromLatin1(imageBase64("PNG"))}},
                                       m_author.session);
    QCOMPARE(meta.status(), 0);
    const QString metaFile = at(meta.map, "Nodemeta/meta_file").toString();
    // The file is served before the deletion, so the 404 further down comes from its removal and
    // not from a wrong address.
    QCOMPARE(m_service.get("img/dms/" + metaFile).http, 200);

    // The order tells the three cases apart: a friend who sees the post may not delete it (12),
    // its author may (0), and a second time there is nothing left (11).
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(id)}}, m_friend.session).status(), 12);
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(id)}}, m_author.session).status(), 0);
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(id)}}, m_author.session).status(), 11);
    QVERIFY(!sees(m_author, id, "RECEIPTS"));
    QVERIFY(!sees(m_friend, c, "_COMMENTS"));
    QVERIFY(!sees(m_stranger, reply, "_COMMENTS"));
    QCOMPARE(m_service.get("img/dms/" + thumb).http, 404);
    QCOMPARE(m_service.get("img/dms/" + metaFile).http, 404);
    const Answer timeline = m_service.post(QStringLiteral("gettimelines"), {{"row", "100"}}, m_author.session);
    // The comment and the like by others had put entries in the author's timeline, and those must
    // be gone with the nodes. An entry left behind would point at a node that no longer exists.
    for (const QVariant &e : listOf(timeline.map, QStringLiteral("Timelines"))) {
        const qint64 node = at(e, "node_id").toLongLong();
        QVERIFY(node != id && node != c && node != reply);
    }
}

void TestServiceNodes::receiverRemovesAMessageFromTheirViewOnly()
{
    const qint64 m = message(m_author, m_receiver, QStringLiteral("À effacer"));
    // Neither sender nor receiver, the stranger gets 12 here, and the message is untouched.
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(m)}}, m_stranger.session).status(), 12);
    // The same operation that removes a post for everybody, when the receiver of a message uses
    // it, hides the message from that one side. The two checks below look from both sides.
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(m)}}, m_receiver.session).status(), 0);
    QVERIFY(!sees(m_receiver, m, "_MESSAGES"));
    QVERIFY(sees(m_author, m, "_MESSAGES"));
    const Answer t = m_service.post(QStringLiteral("gettimelines"), {{"row", "100"}}, m_receiver.session);
    for (const QVariant &e : listOf(t.map, QStringLiteral("Timelines")))
        QVERIFY(at(e, "node_id").toLongLong() != m);
}

void TestServiceNodes::nodeMetasAreAllOrNothing()
{
    // The stranger owns this node, and m_public belongs to the author, so one request can name a
    // node of one's own and one of somebody else.
    const qint64 mine = post(m_stranger, "RECEIPTS", QStringLiteral("Avec metas"));
    const QString n = QString::number(mine);
    // The second meta names someone else's node: the whole request is refused.
    Answer r = m_service.post(QStringLiteral("addnodemeta"),
                              {{"count", "2"}, {"Nodemeta0[Node_id]", n}, {"Nodemeta0[meta_name]", "DUREE"}, {"Nodemeta0[meta_value]", "7 jours"},
                               {"Nodemeta1[Node_id]", QString::number(m_public)}, {"Nodemeta1[meta_name]", "DUREE"},
                               {"Nodemeta1[meta_value]", "x"}},
                              m_stranger.session);
    QCOMPARE(r.status(), 12);
    // The first meta was allowed on its own, but nothing of it was stored: the node can be read
    // and the meta is missing, hence 1000.
    QCOMPARE(m_service.post(QStringLiteral("getnodemeta"), {{"Node_id", n}, {"meta_name", "DUREE"}}, m_stranger.session).status(), 1000);
    // The count promises two metas and the form brings one. This is refused as a malformed
    // request, and again without keeping the first.
    QCOMPARE(m_service.post(QStringLiteral("addnodemeta"), {{"count", "2"}, {"Nodemeta0[Node_id]", n}, {"Nodemeta0[meta_name]", "A"}}, m_stranger.session).status(),
             10);
    QCOMPARE(m_service.post(QStringLiteral("addnodemeta"), {{"count", "deux"}}, m_stranger.session).status(), 10);

    r = m_service.post(QStringLiteral("addnodemeta"),
                       {{"count", "2"}, {"Nodemeta0[Node_id]", n}, {"Nodemeta0[meta_name]", "DUREE"}, {"Nodemeta0[meta_value]", "7 jours"},
                        {"Nodemeta0[meta_file]", ""}, {"Nodemeta0[base64]", ""}, {"Nodemeta1[Node_id]", n},
                        {"Nodemeta1[meta_name]", "BASE"}, {"Nodemeta1[meta_value]", "50/50"}, {"Nodemeta1[meta_file]", ""},
                        {"Nodemeta1[base64]", ""}},
                       m_stranger.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(listOf(r.map, QStringLiteral("Nodemeta")).size(), 2);
    // Read by another member, as the metas of a public node are open to those who can see it.
    // Changing them is not: further down, the same member gets 12 and the owner 0.
    r = m_service.post(QStringLiteral("getnodemeta"), {{"Node_id", n}, {"meta_name", "BASE"}}, m_friend.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(at(r.map, "Nodemeta/Nodemeta/meta_value").toString(), QStringLiteral("50/50"));
    QCOMPARE(m_service.post(QStringLiteral("setnodemeta"), {{"Node_id", n}, {"meta_name", "BASE"}, {"meta_value", "70/30"}}, m_friend.session).status(), 12);
    // Setting a meta that exists replaces its value. The node still has two metas at the end,
    // "DUREE" and "BASE", and not three.
    QCOMPARE(m_service.post(QStringLiteral("setnodemeta"), {{"Node_id", n}, {"meta_name", "BASE"}, {"meta_value", "70/30"}}, m_stranger.session).status(), 0);
    r = m_service.post(QStringLiteral("getnodemeta"), {{"Node_id", n}, {"meta_name", "BASE"}}, m_friend.session);
    QCOMPARE(at(r.map, "Nodemeta/Nodemeta/meta_value").toString(), QStringLiteral("70/30"));
    // The metas travel with the node, as postmeta.
    const QVariantList page = list(m_friend, {{"id", QString::number(mine + 1)}, {"row", "1"}});
    QCOMPARE(listOf(page.value(0).toMap(), QStringLiteral("postmeta")).size(), 2);
}

void TestServiceNodes::likeToggles()
{
    const qint64 id = post(m_author, "NEWS", QStringLiteral("À aimer"));
    const QString n = QString::number(id);
    // The answer to a like is the full list of likes the node then has, not just the one added.
    Answer r = m_service.post(QStringLiteral("like"), {{"node_id", n}}, m_friend.session);
    QCOMPARE(r.status(), 0);
    QVariantList likes = listOf(r.map, QStringLiteral("Likes"));
    QCOMPARE(likes.size(), 1);
    QCOMPARE(at(likes.first(), "user_id").toLongLong(), m_friend.id);
    QCOMPARE(at(likes.first(), "node_id").toLongLong(), id);
    r = m_service.post(QStringLiteral("like"), {{"node_id", n}}, m_stranger.session);
    QCOMPARE(listOf(r.map, QStringLiteral("Likes")).size(), 2);
    const QVariantList page = list(m_author, {{"id", QString::number(id + 1)}, {"row", "1"}});
    QCOMPARE(listOf(page.value(0).toMap(), QStringLiteral("likes")).size(), 2);

    // Counts the notices of likes on this post in the author's timeline. Each comparison adds 1 or
    // 0, and the id keeps out likes on other posts of the shared author.
    auto likesInTimeline = [&]() {
        int count = 0;
        const Answer t = m_service.post(QStringLiteral("gettimelines"), {{"row", "100"}}, m_author.session);
        for (const QVariant &e : listOf(t.map, QStringLiteral("Timelines")))
            count += at(e, "action").toString() == QLatin1String("_LIKES") && at(e, "node_id").toLongLong() == id;
        return count;
    };
    QCOMPARE(likesInTimeline(), 2);
    // A second like takes the first back, and its notice with it.
    r = m_service.post(QStringLiteral("like"), {{"node_id", n}}, m_friend.session);
    likes = listOf(r.map, QStringLiteral("Likes"));
    QCOMPARE(likes.size(), 1);
    // The remaining like is the stranger's, so taking one back removes that member's own and
    // leaves the others alone.
    QCOMPARE(at(likes.first(), "user_id").toLongLong(), m_stranger.id);
    QCOMPARE(likesInTimeline(), 1);
    QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", "abc"}}, m_friend.session).status(), 10);
}

void TestServiceNodes::timelinesAndNewTimeline()
{
    const Service::Member a = m_service.signUp(QStringLiteral("Chronique"));
    const Service::Member b = m_service.signUp(QStringLiteral("Visiteur"));
    // Needed for the messages below. It also clears the friendship's own entries, and without that
    // the counter would not start at 0.
    befriend(a, b);
    Answer r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, a.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(r.map.value(QStringLiteral("newTimeline")).toInt(), 0);

    const qint64 postId = post(a, "RECEIPTS", QStringLiteral("Chronique"));
    const qint64 commentId = comment(b, postId, QStringLiteral("Joli"));
    m_service.post(QStringLiteral("like"), {{"node_id", QString::number(postId)}}, b.session);
    // With the comment and the like before it, this is the third entry for the first member. The
    // message they send themselves is the fourth, since a message appears in the timeline of both
    // sides.
    const qint64 m1 = message(b, a, QStringLiteral("Question"));
    const qint64 m2 = message(a, b, QStringLiteral("Réponse"));
    comment(a, postId, QStringLiteral("Merci")); // one's own comment tells nobody

    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, a.session);
    QCOMPARE(r.map.value(QStringLiteral("newTimeline")).toInt(), 4);
    QVariantList entries = listOf(r.map, QStringLiteral("Timelines"));
    QStringList actions;
    for (const QVariant &e : entries)
        actions << at(e, "action").toString();
    // Newest first, the reverse of the order in which the events were made. The index of each
    // entry checked below depends on it.
    QCOMPARE(actions, (QStringList{"_MESSAGES", "_MESSAGES", "_LIKES", "_COMMENTS"}));
    QCOMPARE(at(entries.at(0), "node/id").toLongLong(), m2);
    QCOMPARE(at(entries.at(0), "node/user/id").toLongLong(), a.id);
    QCOMPARE(at(entries.at(1), "node/id").toLongLong(), m1);
    QCOMPARE(at(entries.at(1), "node/title").toString(), QStringLiteral("Question"));
    QCOMPARE(at(entries.at(1), "node/user/nicename").toString(), QStringLiteral("Visiteur"));
    // For a like the node of the entry is the post that was liked, and the member who liked it is
    // in the entry's own user. For a comment the node is the comment, and the post comes as its
    // parent.
    QCOMPARE(at(entries.at(2), "node/id").toLongLong(), postId);
    QCOMPARE(at(entries.at(2), "user/id").toLongLong(), b.id);
    QCOMPARE(at(entries.at(3), "node/id").toLongLong(), commentId);
    QCOMPARE(at(entries.at(3), "node/parent/id").toLongLong(), postId);
    QCOMPARE(at(entries.at(3), "node/parent/title").toString(), QStringLiteral("Chronique"));

    // Paging by the last entry's id.
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "2"}, {"id", at(entries.at(1), "id").toString()}, {"look", "false"}}, a.session);
    QCOMPARE(listOf(r.map, QStringLiteral("Timelines")).size(), 2);
    QCOMPARE(at(listOf(r.map, QStringLiteral("Timelines")).first(), "action").toString(), QStringLiteral("_LIKES"));

    // Looking marks everything seen; new events count again.
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "true"}}, a.session);
    QCOMPARE(r.map.value(QStringLiteral("newTimeline")).toInt(), 0);
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, a.session);
    QCOMPARE(r.map.value(QStringLiteral("newTimeline")).toInt(), 0);
    message(b, a, QStringLiteral("Encore"));
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, a.session);
    QCOMPARE(r.map.value(QStringLiteral("newTimeline")).toInt(), 1);
    QCOMPARE(m_service.post(QStringLiteral("gettimelines"), {{"look", "oui"}}, a.session).status(), 10);
}

void TestServiceNodes::timelineDeletionRights()
{
    const qint64 m = message(m_stranger, m_receiver, QStringLiteral("Pour la timeline"));
    // One row gives the newest entry, which is the notice of the message just sent. The check on
    // its node id makes sure of that before the entry is deleted.
    Answer r = m_service.post(QStringLiteral("gettimelines"), {{"row", "1"}}, m_receiver.session);
    const QVariant entry = listOf(r.map, QStringLiteral("Timelines")).value(0);
    QCOMPARE(at(entry, "node_id").toLongLong(), m);
    const QString id = at(entry, "id").toString();
    // Even the sender of the message may not remove the entry, because it belongs to the
    // receiver's timeline. The owner can do so once, and a second time there is nothing to delete.
    QCOMPARE(m_service.post(QStringLiteral("deltimeline"), {{"id", id}}, m_stranger.session).status(), 12);
    QCOMPARE(m_service.post(QStringLiteral("deltimeline"), {{"id", id}}, m_receiver.session).status(), 0);
    QCOMPARE(m_service.post(QStringLiteral("deltimeline"), {{"id", id}}, m_receiver.session).status(), 11);
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "1"}}, m_receiver.session);
    QVERIFY(at(listOf(r.map, QStringLiteral("Timelines")).value(0), "id").toString() != id);
    // The message itself stays: only the entry went.
    QVERIFY(sees(m_receiver, m, "_MESSAGES"));
}

// A private message goes to an accepted friend only: not to a stranger, not while the request
// waits, and no longer once either member has ended the friendship.
void TestServiceNodes::messagesGoToFriendsOnly()
{
    const Service::Member a = m_service.signUp(QStringLiteral("Correspondante"));
    const Service::Member b = m_service.signUp(QStringLiteral("Correspondant"));
    int got = -1;
    // Clears the status before each try, so that a value left over from the previous one cannot
    // satisfy the next check.
    const auto write = [&](const Service::Member &from, const Service::Member &to) {
        got = -1;
        return m_service.addNode(from, {{"context_id", ctx("_MESSAGES")}, {"title", "Objet"}, {"content", "Texte"},
                                        {"receiver_id", QString::number(to.id)}},
                                 &got);
    };
    // Reads without marking anything as seen. It is used to show that a refused message leaves no
    // trace with the other member.
    const auto timelineSize = [&](const Service::Member &m) {
        return listOf(m_service.post(QStringLiteral("gettimelines"), {{"row", "100"}, {"look", "false"}}, m.session).map,
                      QStringLiteral("Timelines"))
            .size();
    };
    QVERIFY(write(a, b) <= 0);
    QCOMPARE(got, 12);

    const Answer ask = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    const QString id = at(ask.map, "Friends/id").toString();
    QVERIFY(write(a, b) <= 0);
    QCOMPARE(got, 12); // a request is not a friendship yet
    // The one who received the request may not write either. Waiting counts as no friendship in
    // both directions.
    QVERIFY(write(b, a) <= 0);
    QCOMPARE(got, 12);

    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", id}}, b.session).status(), 0);
    QVERIFY(write(a, b) > 0);
    QCOMPARE(got, 0);
    QVERIFY(write(b, a) > 0);
    QCOMPARE(got, 0);

    // Ended by the one who had accepted, where endingAFriendshipHidesFriendsPosts() has the one
    // who asked do it.
    QCOMPARE(m_service.post(QStringLiteral("delfriend"), {{"id", id}}, b.session).status(), 0);
    // Taken after the friendship was ended, so whatever that step does to the timeline is already
    // in the count and only the refused message could change it.
    const int before = timelineSize(b);
    QVERIFY(write(a, b) <= 0);
    QCOMPARE(got, 12);
    QCOMPARE(timelineSize(b), before); // nothing reached the other side
}

void TestServiceNodes::commentsComeNewestFirst()
{
    const qint64 id = post(m_author, "RECEIPTS", QStringLiteral("Discutée"));
    // The elements of a braced list are evaluated from left to right, so the comments are made in
    // this order and the last has the highest id.
    const QList<qint64> made{comment(m_friend, id, "Premier"), comment(m_stranger, id, "Deuxième"), comment(m_author, id, "Troisième")};
    // As the node screen asks: context _COMMENTS, the parent, nothing else set.
    const QVariantList got = list(m_stranger, {{"row", "-1"}, {"id", "-1"}, {"user_id", "-1"}, {"title", ""}, {"parent_id", QString::number(id)},
                                               {"receiver_id", "-1"}, {"scope", ""}, {"context_id", "[" + ctx("_COMMENTS") + "]"}});
    QCOMPARE(ids(got), (QList<qint64>{made[2], made[1], made[0]}));
    // Each comment in the listing carries the post it belongs to and its author. The first entry
    // is the newest one, by the author of the post.
    QCOMPARE(at(got.first(), "parent/id").toLongLong(), id);
    QCOMPARE(at(got.first(), "user/nicename").toString(), QStringLiteral("Auteur"));
    // The post in the feed carries them too, newest first, with their count.
    const QVariantList page = list(m_stranger, {{"id", QString::number(id + 1)}, {"row", "1"}});
    const QVariantMap node = page.value(0).toMap();
    QCOMPARE(ids(listOf(node, QStringLiteral("comments"))), (QList<qint64>{made[2], made[1], made[0]}));
    QCOMPARE(node.value(QStringLiteral("countComments")).toInt(), 3);

    // The counts follow deletions and likes taken back.
    QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", QString::number(made[0])}}, m_author.session).status(), 0);
    // The middle comment is deleted by the member who wrote it. The first one then moves to the
    // end of the list, which is why last() reads its likes below.
    QCOMPARE(m_service.post(QStringLiteral("delNode"), {{"id", QString::number(made[1])}}, m_stranger.session).status(), 0);
    QVariantMap after = list(m_stranger, {{"id", QString::number(id + 1)}, {"row", "1"}}).value(0).toMap();
    QCOMPARE(after.value(QStringLiteral("countComments")).toInt(), 2);
    const QVariantList remaining = listOf(after, QStringLiteral("comments"));
    QCOMPARE(ids(remaining), (QList<qint64>{made[2], made[0]}));
    QCOMPARE(at(remaining.last(), "countLikes").toInt(), 1);
    // The second like by the same member takes the first one back. The count and the list of likes
    // inside the comment must both return to nothing.
    QCOMPARE(m_service.post(QStringLiteral("like"), {{"node_id", QString::number(made[0])}}, m_author.session).status(), 0);
    after = list(m_stranger, {{"id", QString::number(id + 1)}, {"row", "1"}}).value(0).toMap();
    QCOMPARE(at(listOf(after, QStringLiteral("comments")).last(), "countLikes").toInt(), 0);
    QCOMPARE(listOf(after.value(QStringLiteral("comments")).toList().value(1).toMap(), QStringLiteral("likes")).size(), 0);
}

void TestServiceNodes::manyCommentsArePaged()
{
    // A post with more comments than the feed shows: the newest 20, and the full count.
    const qint64 id = post(m_author, "NEWS", QStringLiteral("Populaire"));
    QList<qint64> made;
    // Three more than the feed shows. The list keeps the newest 20 and the three oldest, "Avis 0"
    // to "Avis 2", drop out, while countComments still says 23.
    for (int i = 0; i < 23; ++i)
        made.prepend(comment(m_friend, id, QStringLiteral("Avis %1").arg(i)));
    const QVariantMap node = list(m_stranger, {{"id", QString::number(id + 1)}, {"row", "1"}}).value(0).toMap();
    QCOMPARE(node.value(QStringLiteral("countComments")).toInt(), 23);
    QCOMPARE(ids(listOf(node, QStringLiteral("comments"))), made.mid(0, 20));
}

// A feed page is the same bytes from one version of the service to the next: fixed members,
// posts, comments, likes, metas and clocks, in a service of its own (in UTC), and its page
// compared byte for byte with the one kept in data/feed_page.xml. Text with markup, entities,
// quotes, a carriage return, a tab, a control character and an emoji goes through the escaping.
void TestServiceNodes::feedPageBytesStayTheSame()
{
    // A null result means the variable was not set, which is not the same as an empty one. That is
    // why it is removed again in the one case and restored in the other.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "UTC");
    Service s;
    const bool started = s.start();
    // Put back before the check on the start, because a failing check leaves the function at once
    // and the changed zone would stay for the rest of the process.
    if (zone.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", zone);
    QVERIFY(started);
    // The names, the order of the sign-ups and the order of all posts below are part of the
    // expected page, since ids are given in sequence and appear in it. Anything inserted here
    // shifts them.
    const Service::Member a = s.signUp(QStringLiteral("Anaïs"));
    const Service::Member b = s.signUp(QStringLiteral("Bruno"));
    QCOMPARE(s.post(QStringLiteral("setnicename"), {{"nicename", "Bruno <le Grand> & fils"}}, b.session).status(), 0);
    const Answer ask = s.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    QCOMPARE(s.post(QStringLiteral("validefriend"), {{"id", at(ask.map, "Friends/id").toString()}}, b.session).status(),
             0);
    // Warns about a refused node where it happens. Otherwise it would show up only as a difference
    // somewhere in the page.
    auto add = [&s](const Service::Member &m, const Vars &vars) {
        const qint64 id = s.addNode(m, vars);
        if (id <= 0)
            qWarning("addnode failed");
        return id;
    };
    const QString news = QString::number(s.context("NEWS")), receipts = QString::number(s.context("RECEIPTS")),
                  comments = QString::number(s.context("_COMMENTS"));
    const qint64 recipe = add(a,
                              {{"context_id", receipts},
                               {"title", "Fraise & vanille <3"},
                               {"scope", "1"},
                               {"content", QStringLiteral("Ligne 1\r\nLigne 2\t\"citée\" 'simple' 🍓 \x01fin")}});
    // Included in the page because the reader is an accepted friend, so the kept file covers a
    // post of scope 2 along with the public ones.
    const qint64 friends = add(
        a, {{"context_id", receipts}, {"title", "Entre amis"}, {"content", "Privé"}, {"scope", "2"}});
    const qint64 edito = add(
        b, {{"context_id", news}, {"title", "Édito du jour"}, {"content", "<p>Bonjour</p>"}, {"scope", "1"}});
    QVERIFY(recipe > 0 && friends > 0 && edito > 0);
    QVERIFY(
        add(b, {{"context_id", comments}, {"parent_id", QString::number(recipe)}, {"content", "Très bon & simple"}}) >
        0);
    QVERIFY(add(a, {{"context_id", comments}, {"parent_id", QString::number(recipe)}, {"content", "Merci !"}}) > 0);
    QCOMPARE(s.post(QStringLiteral("like"), {{"node_id", QString::number(recipe)}}, b.session).status(), 0);
    QCOMPARE(s.post(QStringLiteral("like"), {{"node_id", QString::number(recipe)}}, a.session).status(), 0);
    QCOMPARE(s.post(QStringLiteral("like"), {{"node_id", QString::number(edito)}}, a.session).status(), 0);
    QCOMPARE(s.post(QStringLiteral("setnodemeta"),
                    {{"Node_id", QString::number(recipe)}, {"meta_name", "ARÔME"}, {"meta_value", "10 % <fraise>"}},
                    a.session)
                 .status(),
             0);
    // The clocks of every row the page shows, fixed.
    QVERIFY(s.sql(
        QStringLiteral("UPDATE nodes SET created = 1700000000000 + id * 61000, updated = 1700000000000 + id * 61000")));
    // Each value is derived from ids, so it is the same on each run and differs between rows. A
    // like by member 2 on node 1 gets 1700000001002, and node 1 itself gets 1700000061000 from the
    // statement above.
    QVERIFY(s.sql(QStringLiteral("UPDATE likes SET created = 1700000000000 + node_id * 1000 + member_id")));
    QVERIFY(s.sql(QStringLiteral("UPDATE members SET created = 1700000000000 + id")));
    QVERIFY(s.sql(QStringLiteral("UPDATE friendships SET created = 1700000000000")));

    // Asked as the member with markup in the name, over all three scopes and both contexts that
    // hold the posts. Those posts bring their comments, likes and metas along.
    const Answer page = s.post(
        QStringLiteral("nodes"),
        {{"row", "20"}, {"id", "-1"}, {"scope", "[0,1,2]"}, {"context_id", "[" + news + "," + receipts + "]"}},
        b.session);
    QCOMPARE(page.status(), 0);
    QFile kept(QFINDTESTDATA("data/feed_page.xml"));
    QVERIFY2(kept.open(QIODevice::ReadOnly), "data/feed_page.xml is missing");
    const QByteArray expected = kept.readAll();
    // Writes the page that came to the temporary directory before failing, so that it can be
    // compared with the kept file or take its place when the change is intended.
    if (page.body != expected) {
        QFile got(QDir::temp().filePath(QStringLiteral("feed_page.got.xml")));
        if (got.open(QIODevice::WriteOnly))
            got.write(page.body);
        QFAIL(qPrintable(QStringLiteral("the feed page changed; it is in %1").arg(got.fileName())));
    }
    QCOMPARE(s.stop(), 0);
}

// Runs the tests with a plain core application and no window system. The include after it brings
// in the generated meta-object code, which a class with Q_OBJECT in a .cpp file needs.
QTEST_GUILESS_MAIN(TestServiceNodes)
#include "tst_service_nodes.moc"
