#include "ops/Records.h"

#include <QDateTime>

#include <algorithm>

namespace service {

// The list is built on the first call and lives until the program ends, so contextById can hand
// out pointers into it.
const QList<ContextInfo> &contexts()
{
    static const QList<ContextInfo> list = {
        {News, "NEWS", "Actualités"},
        {Receipts, "RECEIPTS", "Recettes"},
        {Comments, "_COMMENTS", "Commentaires"},
        {Messages, "_MESSAGES", "Messages"},
        {Reporting, "_REPORTING", "Signalements"},
    };
    return list;
}

// Returns null for an id that isn't in the list; writeNodeBody then leaves out the context
// element.
const ContextInfo *contextById(qint64 id)
{
    for (const ContextInfo &c : contexts()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// readNode reads these columns by position, so a column added, removed or moved here must change
// there too. The table has to carry the alias n in the query.
const QString kNodeColumns = QStringLiteral(
    "n.id, n.context_id, n.user_id, n.parent_id, n.receiver_id, n.root_id, n.title, n.content, "
    "n.category, n.thumb, n.scope, n.published, n.created, n.count_likes, n.count_comments, n.count_metas");

NodeRow readNode(const Rows &q, int f)
{
    NodeRow n;
    n.id = q.integer(f + 0);
    n.contextId = int(q.integer(f + 1));
    n.userId = q.integer(f + 2);
    n.parentId = q.integer(f + 3);
    n.receiverId = q.integer(f + 4);
    n.rootId = q.integer(f + 5);
    n.title = q.text(f + 6);
    n.content = q.text(f + 7);
    n.category = q.text(f + 8);
    n.thumb = q.text(f + 9);
    n.scope = int(q.integer(f + 10));
    n.published = int(q.integer(f + 11)) != 0;
    n.created = q.integer(f + 12);
    n.countLikes = q.integer(f + 13);
    n.countComments = q.integer(f + 14);
    n.countMetas = q.integer(f + 15);
    return n;
}

namespace {
// Unpublished nodes only for their author, and the comments under an unpublished post only for
// the post's author and their own authors. Two values: the viewer's id twice.
const QString kPublishedSql = QStringLiteral(
    "((n.published = 1 AND (n.root_id = -1 OR n.vis_owner = ? OR EXISTS (SELECT 1 FROM nodes r"
    " WHERE r.id = n.root_id AND r.published = 1))) OR n.user_id = ?)");
} // namespace

// Published as above; then messages for sender and receiver; reports for editors; everything
// else by the scope of the post it belongs to: 0 and 1 for all members, 2 for the author and
// the author's accepted friends.
const QString kVisibleSql = QStringLiteral("(") + kPublishedSql +
    QStringLiteral(" AND CASE n.context_id"
                   " WHEN 4 THEN (n.user_id = ? OR (n.receiver_id = ? AND n.receiver_hidden = 0))"
                   " WHEN 5 THEN ? = 1"
                   " ELSE (n.vis_scope <> 2 OR n.vis_owner = ? OR EXISTS (SELECT 1 FROM friendships f"
                   " WHERE ((f.lo = ? AND f.hi = n.vis_owner) OR (f.hi = ? AND f.lo = n.vis_owner)) AND f.status = 1))"
                   " END)");

// One value for each placeholder of kVisibleSql, in the order of the text: two for the published
// rule, two for messages, the editor flag, then three for the scope rule. A change to that SQL
// must be matched here, or the values shift onto the wrong conditions.
QVariantList visibilityValues(const Viewer &v)
{
    return {v.id, v.id, v.id, v.id, v.editor ? 1 : 0, v.id, v.id, v.id};
}

namespace {

// The local time's offset from UTC at an instant, asked of the system once per hour of time:
// asking it for every date of an answer costs more than writing the whole answer. Each lane
// keeps its own: a shared table would be read by one lane while another fills or empties it.
int localOffsetSeconds(qint64 ms)
{
    thread_local QHash<qint64, int> offsets;
    const qint64 hour = ms >= 0 ? ms / 3600000 : (ms - 3599999) / 3600000;
    auto it = offsets.constFind(hour);
    if (it != offsets.constEnd())
        return *it;
    if (offsets.size() > 100000)
        offsets.clear();
    const int offset = QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
    offsets.insert(hour, offset);
    return offset;
}

// Writes exactly two digits and moves the caller's pointer past them. v must lie between 0 and 99.
void appendTwo(QChar *&out, int v)
{
    *out++ = QLatin1Char(char('0' + v / 10));
    *out++ = QLatin1Char(char('0' + v % 10));
}

} // namespace

// Gives local time as yyyy-MM-dd HH:mm:ss, computed with integers only; milliseconds are dropped.
QString formatDate(qint64 ms)
{
    // Both divisions round down, so times before 1970 fall on the right day. With a zero offset,
    // -1 ms gives second -1, day -1 and second of day 86399, which is 1969-12-31 23:59:59.
    qint64 seconds = (ms >= 0 ? ms / 1000 : (ms - 999) / 1000) + localOffsetSeconds(ms);
    qint64 days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const int secondOfDay = int(seconds - days * 86400);
    // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
    days += 719468;
    // The shift above moves day 0 to 1 March of year 0, and an era is 400 years or 146097 days.
    // Years that start in March have the leap day at their end, so it doesn't disturb the month
    // lengths. For 1970-01-01, day 719468 gives era 4 and day 135080 of that era.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 doe = days - era * 146097;
    // Takes the leap days out before dividing by 365. Going on with 135080: (135080 - 92 + 3 - 0)
    // / 365 = 369, and the day of that year is 135080 - 134774 = 306.
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are counted from March as 0, and five of them in a row make 153 days. Day 306 gives
    // month 10, which is January, and day 306 - 306 + 1 = 1.
    const qint64 mp = (5 * doy + 2) / 153;
    const int day = int(doy - (153 * mp + 2) / 5 + 1);
    const int month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year begun in March, so they belong to the next calendar year:
    // 369 + 1600 + 1 = 1970.
    const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // The buffer below has room for a four-digit year only; other years go through Qt's slower
    // formatting.
    if (year < 1000 || year > 9999)
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The 19 characters start uninitialized, so the writes below must fill every one of them and
    // go no further.
    QString text(19, Qt::Uninitialized);
    QChar *out = text.data();
    appendTwo(out, int(year / 100));
    appendTwo(out, int(year % 100));
    *out++ = u'-';
    appendTwo(out, month);
    *out++ = u'-';
    appendTwo(out, day);
    *out++ = u' ';
    appendTwo(out, secondOfDay / 3600);
    *out++ = u':';
    appendTwo(out, secondOfDay / 60 % 60);
    *out++ = u':';
    appendTwo(out, secondOfDay % 60);
    return text;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds a JSON array such as [3,7], which the queries unpack with json_each. Any number of ids
// thus fits in one bound value and the SQL text stays the same. No ids give [], which matches no
// row.
template<typename Container>
static QString jsonOf(const Container &ids)
{
    QString out;
    out.reserve(ids.size() * 8 + 2);
    out += u'[';
    bool first = true;
    for (qint64 id : ids) {
        if (!first)
            out += u',';
        out += QString::number(id);
        first = false;
    }
    out += u']';
    return out;
}

QString jsonIds(const QSet<qint64> &ids)
{
    return jsonOf(ids);
}

QString jsonIds(const QList<qint64> &ids)
{
    return jsonOf(ids);
}

namespace {

bool onPostgres(const Database &db)
{
    return db.engine() == Database::Engine::Postgres;
}

// A list of ids as the table j (one column, value) that a statement joins, bound as one value
// (idList): json_each over a JSON array on SQLite; an array unnested on PostgreSQL, where the
// schema's json_each is a function call of its own that the planner counts a thousand rows
// for (joined with the members, it read the whole table for the twenty a page names).
QString idTable(bool postgres)
{
    return postgres ? QStringLiteral("unnest(CAST(? AS BIGINT[])) AS j(value)") : QStringLiteral("json_each(?) j");
}

template<typename Container>
QString idList(const Database &db, const Container &ids)
{
    if (!onPostgres(db))
        return jsonOf(ids);
    QString out = jsonOf(ids);
    out.front() = u'{';
    out.back() = u'}';
    return out;
}

// SQL that depends on the engine, made once for each (make is given whether it is PostgreSQL).
template<typename Make>
const QString &perEngine(const Database &db, Make make)
{
    static const QString sqlite = make(false);
    static const QString postgres = make(true);
    return onPostgres(db) ? postgres : sqlite;
}

} // namespace

// Without a cache from the caller the object uses its own. A cache passed in is kept by pointer,
// so it must outlive this object, and members already in it aren't queried again.
Records::Records(Database &db, const Viewer &viewer, MemberCache *members)
    : m_db(db), m_viewer(viewer), m_users(members ? members : &m_ownUsers)
{
}

namespace {

QString nodeColumns(const char *alias)
{
    static const char *const names[] = {"id", "context_id", "user_id", "parent_id", "receiver_id", "root_id",
                                        "title", "content", "category", "thumb", "scope", "published",
                                        "created", "count_likes", "count_comments", "count_metas"};
    QString out;
    for (const char *name : names) {
        if (!out.isEmpty())
            out += QStringLiteral(", ");
        out += QLatin1String(alias) + u'.' + QLatin1String(name);
    }
    return out;
}

// What one row of the records statement is: its first column, then a node's columns (likes and
// metas put theirs in some of them).
enum RecordKind { PageRow = 0, CommentRow = 1, ParentRow = 2, LikeKind = 3, MetaKind = 4 };

// The records statement around the page's own SELECT: the page, the newest comments of its
// posts, the nodes its comments answer and its reports name, the likes of all these and the
// metas of the page, as one statement (one round trip, one snapshot, one plan). Rows come by
// kind in no set order; the reader orders them.
QString recordsSql(const QString &pageSql, bool withPage, bool withComments, bool withParents, bool editor)
{
    const QString n = kNodeColumns;
    QString sql = QStringLiteral("WITH page AS (") + pageSql + u')';
    if (withComments) {
        // Every comment of a post that has a page of them or fewer; else the newest page of
        // them, from the id of the oldest one shown (read backwards in the post's index).
        sql += QStringLiteral(", comments AS (SELECT %1 FROM page p JOIN nodes n ON n.parent_id = p.id"
                              " WHERE p.context_id IN (1, 2) AND p.count_comments > 0 AND n.parent_id <> -1"
                              " AND n.context_id = 3 AND n.id >= CASE WHEN p.count_comments > %2 THEN"
                              " coalesce((SELECT c.id FROM nodes c WHERE c.parent_id = p.id AND c.parent_id <> -1"
                              " AND c.context_id = 3 ORDER BY c.id DESC LIMIT 1 OFFSET %3), 0) ELSE 0 END)")
                   .arg(n)
                   .arg(Records::kCommentsPerNode)
                   .arg(Records::kCommentsPerNode - 1);
    }
    // A parent is shown only to who may see it, by the rule of any node; the node a report
    // names is also shown to the editors whatever its scope (they moderate it), but an
    // unpublished post to its author alone.
    if (withParents) {
        sql += QStringLiteral(", parents AS (SELECT %1 FROM nodes n WHERE n.id IN (SELECT p.parent_id FROM page p"
                              " WHERE p.parent_id <> -1 AND (p.context_id = 3%2)) AND %3")
                   .arg(n,
                        editor ? QString() : QStringLiteral(" OR (p.context_id = 5 AND p.title = 'NODE')"),
                        kVisibleSql);
        if (editor) {
            sql += QStringLiteral(" UNION ALL SELECT %1 FROM nodes n WHERE n.id IN (SELECT p.parent_id FROM page p"
                                  " WHERE p.parent_id <> -1 AND p.context_id = 5 AND p.title = 'NODE') AND %2")
                       .arg(n, kPublishedSql);
        }
        sql += QStringLiteral(")");
    }

    QStringList parts;
    if (withPage)
        parts << QStringLiteral("SELECT 0, %1 FROM page p").arg(nodeColumns("p"));
    if (withComments)
        parts << QStringLiteral("SELECT 1, %1 FROM comments c").arg(nodeColumns("c"));
    if (withParents)
        parts << QStringLiteral("SELECT 2, %1 FROM parents x").arg(nodeColumns("x"));
    // Likes: node_id, member_id and created in the columns of id, user_id and created.
    parts << QStringLiteral("SELECT 3, l.node_id, NULL, l.member_id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
                            " l.created, NULL, NULL, NULL FROM likes l WHERE l.node_id IN (SELECT id FROM page"
                            " WHERE count_likes > 0%1%2)")
                 .arg(withComments ? QStringLiteral(" UNION ALL SELECT id FROM comments WHERE count_likes > 0") : QString(),
                      withParents ? QStringLiteral(" UNION ALL SELECT id FROM parents WHERE count_likes > 0") : QString());
    // Metas: id, node_id, name, value and file in the columns of id, parent_id, title, content
    // and thumb.
    parts << QStringLiteral("SELECT 4, m.id, NULL, NULL, m.node_id, NULL, NULL, m.name, CASE WHEN length(m.value) <= %1"
                            " THEN m.value ELSE '' END, NULL, m.file, NULL, NULL, NULL, NULL, NULL, NULL"
                            " FROM node_metas m WHERE m.node_id IN (SELECT id FROM page WHERE count_metas > 0)")
                 .arg(Records::kMaxMetaValueLength);
    sql += u' ' + parts.join(QStringLiteral(" UNION ALL "));
    return sql;
}

} // namespace

bool Records::loadsInOneStatement(const Database &db)
{
    return db.engine() == Database::Engine::Postgres;
}

QList<NodeRow> Records::load(const QString &nodesSql, const QVariantList &values, bool withComments,
                             const QList<qint64> *contexts)
{
    if (loadsInOneStatement(m_db))
        return loadRecords(nodesSql, values, true, withComments, contexts);
    QList<NodeRow> page;
    {
        Rows q = m_db.select(nodesSql, values);
        while (q.next())
            page.append(readNode(q));
    }
    std::sort(page.begin(), page.end(), [](const NodeRow &a, const NodeRow &b) { return a.id > b.id; });
    loadNodes(page, withComments);
    return page;
}

void Records::loadNodes(const QList<NodeRow> &nodes, bool withComments)
{
    if (nodes.isEmpty())
        return;
    if (!loadsInOneStatement(m_db)) {
        loadByIds(nodes, withComments);
        return;
    }
    QList<qint64> ids;
    ids.reserve(nodes.size());
    bool wanted = false; // whether any of them has records to read
    for (const NodeRow &node : nodes) {
        ids << node.id;
        wanted = wanted || node.countLikes > 0 || node.countMetas > 0
            || (withComments && node.countComments > 0 && (node.contextId == News || node.contextId == Receipts))
            || (node.parentId != -1 && (node.contextId == Comments || node.contextId == Reporting));
    }
    noteNodes(nodes, withComments);
    if (!wanted)
        return;
    const QString &byIds = perEngine(m_db, [](bool postgres) {
        return QStringLiteral("SELECT %1 FROM %2 JOIN nodes n ON n.id = j.value").arg(kNodeColumns, idTable(postgres));
    });
    QList<qint64> kinds;
    for (const NodeRow &node : nodes) {
        if (!kinds.contains(node.contextId))
            kinds << node.contextId;
    }
    loadRecords(byIds, {idList(m_db, ids)}, false, withComments, &kinds);
}

void Records::loadByIds(const QList<NodeRow> &nodes, bool withComments)
{
    // Only nodes whose counters say they have likes, comments or metas are asked about them.
    QSet<qint64> liked;
    QSet<qint64> withMetas;
    QList<qint64> few, many; // posts with comments: at most a page of them, or more
    QSet<qint64> parentIds, reportedIds;
    for (const NodeRow &n : nodes) {
        if (n.countLikes > 0)
            liked.insert(n.id);
        if (n.countMetas > 0)
            withMetas.insert(n.id);
        if (withComments && (n.contextId == News || n.contextId == Receipts)) {
            if (n.countComments > kCommentsPerNode)
                many << n.id;
            else if (n.countComments > 0)
                few << n.id;
        }
        // A comment shows the node it answers; a report of a node shows that node.
        if (n.parentId != -1 && n.contextId == Comments)
            parentIds.insert(n.parentId);
        else if (n.parentId != -1 && n.contextId == Reporting && n.title == QLatin1String("NODE"))
            reportedIds.insert(n.parentId);
    }
    noteNodes(nodes, withComments);
    for (auto it = m_parents.keyBegin(); it != m_parents.keyEnd(); ++it) {
        parentIds.remove(*it);
        reportedIds.remove(*it);
    }

    // Each statement walks the ids it is given (json_each) and looks each one up: no
    // temporary table for an IN list. The ids are distinct.
    auto takeComments = [this, &liked](Rows q) {
        while (q.next()) {
            NodeRow c = readNode(q);
            m_pendingUsers.insert(c.userId);
            if (c.countLikes > 0)
                liked.insert(c.id);
            m_comments[c.parentId].append(std::move(c));
        }
    };
    if (!few.isEmpty()) {
        static const QString sql = QStringLiteral("SELECT %1 FROM json_each(?) j JOIN nodes n ON n.parent_id = j.value"
                                                  " WHERE n.parent_id <> -1 AND n.context_id = 3")
                                       .arg(kNodeColumns);
        takeComments(m_db.select(sql, {jsonIds(few)}));
    }
    for (qint64 parent : std::as_const(many)) {
        static const QString sql = QStringLiteral("SELECT %1 FROM nodes n WHERE n.parent_id = ? AND n.parent_id <> -1"
                                                  " AND n.context_id = 3 ORDER BY n.id DESC LIMIT ?")
                                       .arg(kNodeColumns);
        takeComments(m_db.select(sql, {parent, kCommentsPerNode}));
    }
    // Newest first under each post.
    for (auto it = m_comments.begin(); it != m_comments.end(); ++it)
        std::sort(it->begin(), it->end(), [](const NodeRow &a, const NodeRow &b) { return a.id > b.id; });

    // A parent is shown only to who may see it, by the rule of any node; the node a report
    // names is also shown to the editors whatever its scope (they moderate it), but an
    // unpublished post to its author alone.
    auto takeParents = [this, &liked](const QSet<qint64> &ids, const QString &sql, QVariantList values) {
        if (ids.isEmpty())
            return;
        values.prepend(jsonIds(ids));
        Rows q = m_db.select(sql, values);
        while (q.next()) {
            NodeRow p = readNode(q);
            m_pendingUsers.insert(p.userId);
            // Written with its receiver like any message.
            if (p.contextId == Messages && p.receiverId != -1)
                m_pendingUsers.insert(p.receiverId);
            if (p.countLikes > 0)
                liked.insert(p.id);
            m_parents.insert(p.id, std::move(p));
        }
    };
    static const QString parentsSql =
        QStringLiteral("SELECT %1 FROM json_each(?) j JOIN nodes n ON n.id = j.value WHERE %2").arg(kNodeColumns, kVisibleSql);
    if (m_viewer.editor) {
        static const QString reportedSql =
            QStringLiteral("SELECT %1 FROM json_each(?) j JOIN nodes n ON n.id = j.value WHERE %2").arg(kNodeColumns, kPublishedSql);
        takeParents(reportedIds, reportedSql, {m_viewer.id, m_viewer.id});
    } else {
        parentIds.unite(reportedIds);
    }
    takeParents(parentIds, parentsSql, visibilityValues(m_viewer));

    if (!liked.isEmpty()) {
        static const QString sql = QStringLiteral("SELECT l.node_id, l.member_id, l.created FROM json_each(?) j"
                                                  " JOIN likes l ON l.node_id = j.value");
        QList<LikeRow> likes;
        Rows q = m_db.select(sql, {jsonIds(liked)});
        while (q.next())
            likes.append({q.integer(0), q.integer(1), q.integer(2)});
        keepLikes(likes);
    }
    if (!withMetas.isEmpty()) {
        static const QString sql =
            QStringLiteral("SELECT m.id, m.node_id, m.name, CASE WHEN length(m.value) <= %1 THEN m.value ELSE '' END,"
                           " m.file FROM json_each(?) j JOIN node_metas m ON m.node_id = j.value")
                .arg(kMaxMetaValueLength);
        QList<MetaRow> metas;
        Rows q = m_db.select(sql, {jsonIds(withMetas)});
        while (q.next())
            metas.append({q.integer(0), q.integer(1), QStringList{q.text(2), q.text(3), q.text(4)}});
        keepMetas(metas);
    }
}

void Records::keepLikes(QList<LikeRow> &likes)
{
    // Oldest first, members in order for those of one instant.
    std::sort(likes.begin(), likes.end(), [](const LikeRow &a, const LikeRow &b) {
        if (a.node != b.node)
            return a.node < b.node;
        return a.created != b.created ? a.created < b.created : a.member < b.member;
    });
    for (const LikeRow &l : std::as_const(likes))
        m_likes[l.node] << l.member;
}

void Records::keepMetas(QList<MetaRow> &metas)
{
    std::sort(metas.begin(), metas.end(),
              [](const MetaRow &a, const MetaRow &b) { return a.node != b.node ? a.node < b.node : a.id < b.id; });
    for (MetaRow &m : metas)
        m_metas[m.node].append({m.id, std::move(m.fields)});
}


void Records::noteNodes(const QList<NodeRow> &nodes, bool withComments)
{
    for (const NodeRow &n : nodes) {
        m_pendingUsers.insert(n.userId);
        if (n.contextId == Messages && n.receiverId != -1)
            m_pendingUsers.insert(n.receiverId);
        if (withComments && (n.contextId == News || n.contextId == Receipts))
            m_commentCounts.insert(n.id, n.countComments);
    }
}

QList<NodeRow> Records::loadRecords(const QString &pageSql, const QVariantList &pageValues, bool withPage,
                                    bool withComments, const QList<qint64> *contexts)
{
    // Parts that nodes of these contexts cannot need are left out: each costs the server its
    // share of starting the statement, whether it finds rows or not.
    auto holds = [contexts](int a, int b) { return !contexts || contexts->contains(a) || contexts->contains(b); };
    withComments = withComments && holds(News, Receipts);
    const bool withParents = holds(Comments, Reporting);
    QVariantList values = pageValues;
    if (withParents) {
        values += visibilityValues(m_viewer);
        if (m_viewer.editor)
            values << m_viewer.id << m_viewer.id;
    }
    Rows q = m_db.select(recordsSql(pageSql, withPage, withComments, withParents, m_viewer.editor), values);
    QList<NodeRow> page;
    QList<LikeRow> likes;
    QList<MetaRow> metas;
    while (q.next()) {
        switch (int(q.integer(0))) {
        case PageRow:
            page.append(readNode(q, 1));
            break;
        case CommentRow: {
            NodeRow c = readNode(q, 1);
            m_pendingUsers.insert(c.userId);
            m_comments[c.parentId].append(std::move(c));
            break;
        }
        case ParentRow: {
            NodeRow p = readNode(q, 1);
            m_pendingUsers.insert(p.userId);
            // Written with its receiver like any message.
            if (p.contextId == Messages && p.receiverId != -1)
                m_pendingUsers.insert(p.receiverId);
            m_parents.insert(p.id, std::move(p));
            break;
        }
        case LikeKind:
            likes.append({q.integer(1), q.integer(3), q.integer(13)});
            break;
        case MetaKind:
            metas.append({q.integer(1), q.integer(4), QStringList{q.text(7), q.text(8), q.text(10)}});
            break;
        }
    }

    // The page newest first, as its SELECT ordered it; comments newest first under each post.
    std::sort(page.begin(), page.end(), [](const NodeRow &a, const NodeRow &b) { return a.id > b.id; });
    if (withPage)
        noteNodes(page, withComments);
    for (auto it = m_comments.begin(); it != m_comments.end(); ++it)
        std::sort(it->begin(), it->end(), [](const NodeRow &a, const NodeRow &b) { return a.id > b.id; });
    keepLikes(likes);
    keepMetas(metas);
    return page;
}

// Queues members that no loaded node mentions; they are read at the next loadPendingUsers.
void Records::requireUsers(const QSet<qint64> &ids)
{
    m_pendingUsers.unite(ids);
}

void Records::loadPendingUsers()
{
    m_pendingUsers.remove(-1);
    // A full cache is emptied before it is asked which members it already holds: emptied after,
    // those members would be in neither the cache nor the query, and written as gone.
    if (m_users->size() > 50000)
        m_users->clear();
    for (auto it = m_pendingUsers.begin(); it != m_pendingUsers.end();) {
        if (m_users->contains(*it))
            it = m_pendingUsers.erase(it);
        else
            ++it;
    }
    if (m_pendingUsers.isEmpty())
        return;
    const QString &sql = perEngine(m_db, [](bool postgres) {
        return QStringLiteral("SELECT m.id, m.username, m.nicename, m.disabled, a.id,"
                              " CASE WHEN length(a.value) <= %1 THEN a.value ELSE '' END, a.file, a.file_size"
                              " FROM %2 JOIN members m ON m.id = j.value"
                              " LEFT JOIN member_metas a ON a.member_id = m.id AND a.name = 'AVATAR'")
            .arg(QString::number(kMaxMetaValueLength), idTable(postgres));
    });
    Rows q = m_db.select(sql, {idList(m_db, m_pendingUsers)});
    while (q.next()) {
        UserRow u;
        u.id = q.integer(0);
        u.username = q.text(1);
        u.nicename = q.text(2);
        u.disabled = int(q.integer(3)) != 0;
        if (!q.isNull(4)) {
            u.avatar.id = q.integer(4);
            u.avatar.memberId = u.id;
            u.avatar.name = QStringLiteral("AVATAR");
            u.avatar.value = q.text(5);
            u.avatar.file = q.text(6);
            u.avatar.fileSize = q.integer(7);
        }
        m_users->insert(u.id, std::move(u));
    }
    m_pendingUsers.clear();
}

// Null when the member wasn't loaded or has no row. The pointer leads into the cache, so don't
// keep it across loadPendingUsers, which can add entries or clear them.
const UserRow *Records::user(qint64 id) const
{
    auto it = m_users->constFind(id);
    return it == m_users->constEnd() ? nullptr : &*it;
}

namespace {

const QString &visibleByIdSql(const Database &db)
{
    return perEngine(db, [](bool postgres) {
        return QStringLiteral("SELECT %1 FROM %2 JOIN nodes n ON n.id = j.value WHERE %3")
            .arg(kNodeColumns, idTable(postgres), kVisibleSql);
    });
}

} // namespace

QList<NodeRow> Records::visibleNodes(const QSet<qint64> &ids)
{
    QList<NodeRow> out;
    if (ids.isEmpty())
        return out;
    QVariantList values{idList(m_db, ids)};
    values += visibilityValues(m_viewer);
    Rows q = m_db.select(visibleByIdSql(m_db), values);
    while (q.next())
        out.append(readNode(q));
    return out;
}

QList<NodeRow> Records::loadVisible(const QSet<qint64> &ids, bool withComments)
{
    if (ids.isEmpty())
        return {};
    QVariantList values{idList(m_db, ids)};
    values += visibilityValues(m_viewer);
    return load(visibleByIdSql(m_db), values, withComments);
}

void Records::writeContext(XmlAnswer &x, const char *element, const ContextInfo &c)
{
    // Written once: every node of every page shows its context.
    static const QList<QByteArray> written = [] {
        QList<QByteArray> out;
        for (const ContextInfo &context : contexts()) {
            XmlAnswer f{XmlAnswer::Fragment()};
            f.number("id", context.id);
            f.text("alias", QString::fromLatin1(context.alias));
            f.text("title", QString::fromUtf8(context.title));
            out << f.finish();
        }
        return out;
    }();
    x.start(element);
    for (qsizetype i = 0; i < contexts().size(); ++i) {
        if (contexts().at(i).id == c.id) {
            x.raw(written.at(i));
            break;
        }
    }
    x.end();
}

void Records::writeUserMeta(XmlAnswer &x, const char *element, const UserMetaRow &m)
{
    x.start(element);
    x.number("id", m.id);
    x.number("user_id", m.memberId);
    x.text("meta_name", m.name);
    // An overlong value is written empty, also for a row that didn't pass through the length check
    // in loadPendingUsers.
    x.text("meta_value", m.value.size() <= kMaxMetaValueLength ? m.value : QString());
    x.text("meta_file", m.file);
    x.number("meta_file_size", m.fileSize);
    x.end();
}

void Records::writeUser(XmlAnswer &x, const char *element, qint64 id) const
{
    const auto u = m_users->find(id);
    x.start(element);
    if (u != m_users->end()) {
        // Written once while the member is kept: pages name the same members again and again.
        if (u->xml.isEmpty()) {
            XmlAnswer f{XmlAnswer::Fragment()};
            f.number("id", u->id);
            f.text("username", u->username);
            f.text("nicename", u->nicename);
            f.number("status", u->disabled ? 1 : 0);
            if (u->avatar.id != -1)
                writeUserMeta(f, "usermetas", u->avatar);
            u->xml = f.finish();
        }
        x.raw(u->xml);
    } else {
        // A member who left: the record keeps its id and shows no name.
        x.number("id", id);
        x.text("nicename", QString());
    }
    x.end();
}

void Records::writeNode(XmlAnswer &x, const char *element, const NodeRow &node) const
{
    x.start(element);
    writeNodeBody(x, node, false);
    x.end();
}

// With nested set, the parent, metas and comments are left out. This ends the recursion: a post
// writes its comments nested, and they don't write the post again as their parent.
void Records::writeNodeBody(XmlAnswer &x, const NodeRow &n, bool nested) const
{
    x.number("id", n.id);
    x.text("title", n.title);
    x.text("content", n.content);
    x.number("context_id", n.contextId);
    if (const ContextInfo *c = contextById(n.contextId))
        writeContext(x, "context", *c);
    x.text("category", n.category);
    x.text("thumb", n.thumb);
    x.number("user_id", n.userId);
    x.number("parent_id", n.parentId);
    x.number("receiver_id", n.receiverId);
    x.number("scope", n.scope);
    x.boolean("publish", n.published);
    x.text("created", formatDate(n.created));
    writeUser(x, "user", n.userId);
    if (n.contextId == Messages && n.receiverId != -1)
        writeUser(x, "receiver", n.receiverId);

    if (!nested && n.parentId != -1) {
        // A parent the viewer may not see was never loaded, so its element is missing while
        // parent_id still carries the id.
        auto p = m_parents.constFind(n.parentId);
        if (p != m_parents.constEnd()) {
            x.start("parent");
            writeNodeBody(x, *p, true);
            x.end();
        }
    }

    const QList<qint64> likes = m_likes.value(n.id);
    for (qint64 member : likes) {
        x.start("likes");
        x.number("user_id", member);
        x.number("node_id", n.id);
        x.end();
    }
    // Counts the likes actually loaded, not the node's stored counter, so it always agrees with
    // the elements above.
    x.number("countLikes", likes.size());

    if (!nested) {
        auto metas = m_metas.constFind(n.id);
        if (metas != m_metas.constEnd()) {
            for (const auto &[id, m] : *metas) {
                x.start("postmeta");
                x.number("id", id);
                x.number("node_id", n.id);
                x.text("meta_name", m.at(0));
                x.text("meta_value", m.at(1));
                x.text("meta_file", m.at(2));
                x.end();
            }
        }
        if (n.contextId == News || n.contextId == Receipts) {
            auto comments = m_comments.constFind(n.id);
            if (comments != m_comments.constEnd()) {
                for (const NodeRow &c : *comments) {
                    x.start("comments");
                    writeNodeBody(x, c, true);
                    x.end();
                }
            }
            // Can exceed the number of comments elements, which is limited per post. It is 0 if
            // loadNodes was not asked for comments.
            x.number("countComments", m_commentCounts.value(n.id, 0));
        }
    }
}

} // namespace service
