/*
 * Turns node rows into XML without a query per row. A caller hands its rows to loadNodes, which
 * fetches their comments, likes, metas and parents in a few set-based queries and notes the
 * members they mention; loadPendingUsers then reads those members in one go, and writeNode prints
 * from the filled maps. That order matters, because the writers run no SQL and omit or blank what
 * was not loaded. The viewer is consulted in visibleNodes, through an SQL condition whose bound
 * values visibilityValues lines up.
 */
#include "Records.h"

#include <QDateTime>

namespace service {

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

const ContextInfo *contextById(qint64 id)
{
    for (const ContextInfo &c : contexts()) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

// Thirteen columns in the order readNode reads them, so the two change together. The table must be
// aliased n, and columns a query adds after these start at index 13.
const QString kNodeColumns = QStringLiteral(
    "n.id, n.context_id, n.user_id, n.parent_id, n.receiver_id, n.root_id, n.title, n.content, "
    "n.category, n.thumb, n.scope, n.published, n.created");

NodeRow readNode(const QSqlQuery &q, int f)
{
    NodeRow n;
    n.id = q.value(f + 0).toLongLong();
    n.contextId = q.value(f + 1).toInt();
    n.userId = q.value(f + 2).toLongLong();
    n.parentId = q.value(f + 3).toLongLong();
    n.receiverId = q.value(f + 4).toLongLong();
    n.rootId = q.value(f + 5).toLongLong();
    n.title = q.value(f + 6).toString();
    n.content = q.value(f + 7).toString();
    n.category = q.value(f + 8).toString();
    n.thumb = q.value(f + 9).toString();
    n.scope = q.value(f + 10).toInt();
    n.published = q.value(f + 11).toInt() != 0;
    n.created = q.value(f + 12).toLongLong();
    return n;
}

// Unpublished nodes only for their author; messages for sender and receiver; reports for
// editors; everything else by the scope of the post it belongs to: 0 and 1 for all members,
// 2 for the author and the author's accepted friends.
const QString kVisibleSql = QStringLiteral(
    "((n.published = 1 OR n.user_id = ?) AND CASE n.context_id"
    " WHEN 4 THEN (n.user_id = ? OR (n.receiver_id = ? AND n.receiver_hidden = 0))"
    " WHEN 5 THEN ?"
    " ELSE (n.vis_scope <> 2 OR n.vis_owner = ? OR EXISTS (SELECT 1 FROM friendships f"
    " WHERE f.lo = min(?, n.vis_owner) AND f.hi = max(?, n.vis_owner) AND f.status = 1))"
    " END)");

// One value for each ? of kVisibleSql, in its order: author, message sender, message receiver,
// editor flag, post owner, then the viewer twice for the friendship pair. That pair is looked up
// with the lower id in lo: viewer 9 and owner 4 give lo = 4 and hi = 9.
QVariantList visibilityValues(const Viewer &v)
{
    return {v.id, v.id, v.id, v.editor ? 1 : 0, v.id, v.id, v.id};
}

QString formatDate(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Builds a list such as [3,17] that the queries expand with json_each(?). One bound value then
// serves any number of ids, so the SQL text stays the same and its prepared statement is reused.
// An empty container gives [], which matches no row.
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

Records::Records(Database &db, const Viewer &viewer) : m_db(db), m_viewer(viewer) {}

// Gathers the ids to fetch from the rows, then reads each kind of record for all of them at once.
// Members are only queued, so loadPendingUsers() has to follow before writing. Likes, metas and
// comments are appended to the maps, so a node belongs in one call per instance.
void Records::loadNodes(const QList<NodeRow> &nodes, bool withComments)
{
    if (nodes.isEmpty())
        return;
    QSet<qint64> ids;
    QSet<qint64> posts;
    QSet<qint64> parentIds;
    for (const NodeRow &n : nodes) {
        ids.insert(n.id);
        m_pendingUsers.insert(n.userId);
        if (n.contextId == Messages && n.receiverId != -1)
            m_pendingUsers.insert(n.receiverId);
        if (n.contextId == News || n.contextId == Receipts)
            posts.insert(n.id);
        // A comment shows the node it answers; a report of a node shows that node.
        if (n.parentId != -1
            && (n.contextId == Comments || (n.contextId == Reporting && n.title == QLatin1String("NODE"))))
            parentIds.insert(n.parentId);
    }

    // Parents from an earlier call are already in the map; fetching their likes again would append
    // them twice.
    parentIds.subtract(QSet<qint64>(m_parents.keyBegin(), m_parents.keyEnd()));
    QSet<qint64> likeIds = ids;
    likeIds.unite(parentIds);
    if (withComments && !posts.isEmpty()) {
        // The window functions run before the outer filter: rn numbers each post's comments from
        // the newest, and total counts all of them. With a limit of 3, a post with 10 comments
        // gives three rows, each with total 10. A post without comments gives no row.
        QSqlQuery &q = m_db.exec(QStringLiteral(
            "SELECT %1, c.rn, c.total FROM (SELECT id, row_number() OVER (PARTITION BY parent_id ORDER BY id DESC) AS rn,"
            " count(*) OVER (PARTITION BY parent_id) AS total FROM nodes"
            " WHERE parent_id IN (SELECT value FROM json_each(?)) AND context_id = 3) c"
            " JOIN nodes n ON n.id = c.id WHERE c.rn <= ? ORDER BY n.parent_id, n.id DESC")
                                     .arg(kNodeColumns),
                                 {jsonIds(posts), kCommentsPerNode});
        while (q.next()) {
            NodeRow c = readNode(q);
            // Indexes 0 to 12 are the node columns and 13 is rn, so total is 14, repeated on each
            // row of a post.
            m_commentCounts.insert(c.parentId, q.value(14).toLongLong());
            m_pendingUsers.insert(c.userId);
            // Listed comments show their likes too, which is why comments are read before the
            // likes query.
            likeIds.insert(c.id);
            m_comments[c.parentId].append(std::move(c));
        }
        q.finish();
    }

    {
        QSqlQuery &q = m_db.exec(QStringLiteral("SELECT node_id, member_id FROM likes"
                                                " WHERE node_id IN (SELECT value FROM json_each(?))"
                                                " ORDER BY node_id, created"),
                                 {jsonIds(likeIds)});
        while (q.next())
            m_likes[q.value(0).toLongLong()].append(q.value(1).toLongLong());
        q.finish();
    }
    {
        QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, node_id, name, value, file FROM node_metas"
                                                " WHERE node_id IN (SELECT value FROM json_each(?))"
                                                " ORDER BY node_id, id"),
                                 {jsonIds(ids)});
        while (q.next()) {
            m_metas[q.value(1).toLongLong()].append(
                {q.value(0).toLongLong(),
                 QStringList{q.value(2).toString(), q.value(3).toString(), q.value(4).toString()}});
        }
        q.finish();
    }
    if (!parentIds.isEmpty()) {
        // Parents are loaded one level deep, since a nested node prints no parent of its own.
        QSqlQuery &q = m_db.exec(QStringLiteral("SELECT %1 FROM nodes n WHERE n.id IN (SELECT value FROM json_each(?))")
                                     .arg(kNodeColumns),
                                 {jsonIds(parentIds)});
        while (q.next()) {
            NodeRow p = readNode(q);
            m_pendingUsers.insert(p.userId);
            m_parents.insert(p.id, std::move(p));
        }
        q.finish();
    }
}

void Records::requireUsers(const QSet<qint64> &ids)
{
    m_pendingUsers.unite(ids);
}

// Reads the queued members not yet known in a single query, then empties the queue. Ids with no
// member row leave the queue as well; user() gives null for them.
void Records::loadPendingUsers()
{
    m_pendingUsers.remove(-1);
    // Members already loaded are not read again, so one instance shows them the same way
    // throughout.
    for (auto it = m_pendingUsers.begin(); it != m_pendingUsers.end();) {
        if (m_users.contains(*it))
            it = m_pendingUsers.erase(it);
        else
            ++it;
    }
    if (m_pendingUsers.isEmpty())
        return;
    // The LEFT JOIN keeps members without an avatar, with NULL in columns 4 to 7. Were there two
    // avatar metas, the member would come twice and the last row read would stay.
    QSqlQuery &q = m_db.exec(QStringLiteral(
                                 "SELECT m.id, m.username, m.nicename, m.disabled, a.id, a.value, a.file, a.file_size"
                                 " FROM members m LEFT JOIN member_metas a ON a.member_id = m.id AND a.name = 'AVATAR'"
                                 " WHERE m.id IN (SELECT value FROM json_each(?))"),
                             {jsonIds(m_pendingUsers)});
    while (q.next()) {
        UserRow u;
        u.id = q.value(0).toLongLong();
        u.username = q.value(1).toString();
        u.nicename = q.value(2).toString();
        u.disabled = q.value(3).toInt() != 0;
        if (!q.value(4).isNull()) {
            u.avatar.id = q.value(4).toLongLong();
            u.avatar.memberId = u.id;
            u.avatar.name = QStringLiteral("AVATAR");
            u.avatar.value = q.value(5).toString();
            u.avatar.file = q.value(6).toString();
            u.avatar.fileSize = q.value(7).toLongLong();
        }
        m_users.insert(u.id, std::move(u));
    }
    q.finish();
    m_pendingUsers.clear();
}

// The pointer leads into the member map, so it must not be held across loadPendingUsers(), which
// may move the entries.
const UserRow *Records::user(qint64 id) const
{
    auto it = m_users.constFind(id);
    return it == m_users.constEnd() ? nullptr : &*it;
}

// Ids that do not exist or that the viewer may not see are left out without notice, and the result
// has no defined order.
QList<NodeRow> Records::visibleNodes(const QSet<qint64> &ids)
{
    QList<NodeRow> out;
    if (ids.isEmpty())
        return out;
    QVariantList values{jsonIds(ids)};
    values += visibilityValues(m_viewer);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT %1 FROM nodes n WHERE n.id IN (SELECT value FROM json_each(?)) AND %2")
                                 .arg(kNodeColumns, kVisibleSql),
                             values);
    while (q.next())
        out.append(readNode(q));
    q.finish();
    return out;
}

void Records::writeContext(XmlAnswer &x, const QString &element, const ContextInfo &c)
{
    x.start(element);
    x.number(QStringLiteral("id"), c.id);
    x.text(QStringLiteral("alias"), QString::fromLatin1(c.alias));
    x.text(QStringLiteral("title"), QString::fromUtf8(c.title));
    x.end();
}

void Records::writeUserMeta(XmlAnswer &x, const QString &element, const UserMetaRow &m)
{
    x.start(element);
    x.number(QStringLiteral("id"), m.id);
    x.number(QStringLiteral("user_id"), m.memberId);
    x.text(QStringLiteral("meta_name"), m.name);
    x.text(QStringLiteral("meta_value"), m.value);
    x.text(QStringLiteral("meta_file"), m.file);
    x.number(QStringLiteral("meta_file_size"), m.fileSize);
    x.end();
}

// An id that was never loaded comes out exactly like a departed member, so a forgotten
// requireUsers() shows as a blank name rather than an error.
void Records::writeUser(XmlAnswer &x, const QString &element, qint64 id) const
{
    const UserRow *u = user(id);
    x.start(element);
    if (u) {
        x.number(QStringLiteral("id"), u->id);
        x.text(QStringLiteral("username"), u->username);
        x.text(QStringLiteral("nicename"), u->nicename);
        x.number(QStringLiteral("status"), u->disabled ? 1 : 0);
        if (u->avatar.id != -1)
            writeUserMeta(x, QStringLiteral("usermetas"), u->avatar);
    } else {
        // A member who left: the record keeps its id and shows no name.
        x.number(QStringLiteral("id"), id);
        x.text(QStringLiteral("nicename"), QString());
    }
    x.end();
}

void Records::writeNode(XmlAnswer &x, const QString &element, const NodeRow &node) const
{
    x.start(element);
    writeNodeBody(x, node, false);
    x.end();
}

// Calls itself for the parent and for each comment with nested true, and stops there: a nested
// node prints no parent, metas or comments. The output stays finite even if two nodes were each
// other's parent.
void Records::writeNodeBody(XmlAnswer &x, const NodeRow &n, bool nested) const
{
    x.number(QStringLiteral("id"), n.id);
    x.text(QStringLiteral("title"), n.title);
    x.text(QStringLiteral("content"), n.content);
    x.number(QStringLiteral("context_id"), n.contextId);
    if (const ContextInfo *c = contextById(n.contextId))
        writeContext(x, QStringLiteral("context"), *c);
    x.text(QStringLiteral("category"), n.category);
    x.text(QStringLiteral("thumb"), n.thumb);
    x.number(QStringLiteral("user_id"), n.userId);
    x.number(QStringLiteral("parent_id"), n.parentId);
    x.number(QStringLiteral("receiver_id"), n.receiverId);
    x.number(QStringLiteral("scope"), n.scope);
    x.boolean(QStringLiteral("publish"), n.published);
    x.text(QStringLiteral("created"), formatDate(n.created));
    writeUser(x, QStringLiteral("user"), n.userId);
    if (n.contextId == Messages && n.receiverId != -1)
        writeUser(x, QStringLiteral("receiver"), n.receiverId);

    if (!nested && n.parentId != -1) {
        auto p = m_parents.constFind(n.parentId);
        if (p != m_parents.constEnd()) {
            x.start(QStringLiteral("parent"));
            writeNodeBody(x, *p, true);
            x.end();
        }
    }

    const QList<qint64> likes = m_likes.value(n.id);
    for (qint64 member : likes) {
        x.start(QStringLiteral("likes"));
        x.number(QStringLiteral("user_id"), member);
        x.number(QStringLiteral("node_id"), n.id);
        x.end();
    }
    x.number(QStringLiteral("countLikes"), likes.size());

    if (!nested) {
        auto metas = m_metas.constFind(n.id);
        if (metas != m_metas.constEnd()) {
            for (const auto &[id, m] : *metas) {
                x.start(QStringLiteral("postmeta"));
                x.number(QStringLiteral("id"), id);
                x.number(QStringLiteral("node_id"), n.id);
                x.text(QStringLiteral("meta_name"), m.at(0));
                x.text(QStringLiteral("meta_value"), m.at(1));
                x.text(QStringLiteral("meta_file"), m.at(2));
                x.end();
            }
        }
        if (n.contextId == News || n.contextId == Receipts) {
            auto comments = m_comments.constFind(n.id);
            if (comments != m_comments.constEnd()) {
                for (const NodeRow &c : *comments) {
                    x.start(QStringLiteral("comments"));
                    writeNodeBody(x, c, true);
                    x.end();
                }
            }
            // The total from the database, which can exceed the comments listed above: 10 against
            // 3 when the limit is 3. It is 0 when the nodes were loaded without comments.
            x.number(QStringLiteral("countComments"), m_commentCounts.value(n.id, 0));
        }
    }
}

} // namespace service
