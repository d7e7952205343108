// Content operations: listing, adding, editing and deleting nodes, node metas, timelines, likes.
#include "ops/Api.h"
#include "storage/SearchIndex.h"

#include <limits>

namespace service {

namespace {

constexpr int kMaxTitleLength = 1000;
constexpr int kMaxContentLength = 100000;
constexpr int kMaxMetaNameLength = 64;
constexpr int kMaxMetaValueLength = 10000;
constexpr int kMaxMetasPerRequest = 50;

bool isPost(int context)
{
    return context == News || context == Receipts;
}

// Removes the files it holds unless released: uploads of a request that did not commit.
class UploadGuard
{
public:
    explicit UploadGuard(MediaStore &media) : m_media(media) {}
    ~UploadGuard()
    {
        for (const QString &name : std::as_const(m_names))
            m_media.remove(name);
    }
    void add(const QString &name)
    {
        if (!name.isEmpty())
            m_names << name;
    }
    void release() { m_names.clear(); }

private:
    MediaStore &m_media;
    QStringList m_names;
};

} // namespace

std::optional<NodeRow> Api::visibleNode(const Viewer &viewer, qint64 id)
{
    Records records(m_db, viewer, &m_members);
    const QList<NodeRow> found = records.visibleNodes({id});
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

void Api::addTimeline(qint64 memberId, const QString &action, qint64 actorId, qint64 nodeId, qint64 friendId)
{
    m_db.exec(QStringLiteral("INSERT INTO timelines (member_id, action, actor_id, node_id, friend_id, created)"
                             " VALUES (?, ?, ?, ?, ?, ?)"),
              {memberId, action, actorId, nodeId, friendId, nowMs()});
}

// nodes: newest first, older than `id` when it is given, at most `row` (default 50, never
// more than 100), filtered by contexts, scopes, author, parent, receiver and title, and only
// what the member may see.
QByteArray Api::opNodes(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    qint64 rows = requireInteger(f, QStringLiteral("row"), -1);
    const qint64 oldId = requireInteger(f, QStringLiteral("id"), -1);
    const qint64 userId = requireInteger(f, QStringLiteral("user_id"), -1);
    const qint64 parentId = requireInteger(f, QStringLiteral("parent_id"), -1);
    const qint64 receiverId = requireInteger(f, QStringLiteral("receiver_id"), -1);
    const QString typed = f.text(QStringLiteral("title")).trimmed();
    bool hasContexts = false, hasScopes = false;
    const auto contextIds = f.integerList(QStringLiteral("context_id"), &hasContexts);
    const auto scopes = f.integerList(QStringLiteral("scope"), &hasScopes);
    // A NUL is no character a member types, and neither engine can look one up.
    // The limit is on what was typed; its fold may be a little longer ("ß" is "ss").
    if ((hasContexts && !contextIds) || (hasScopes && !scopes) || typed.size() > 200 || typed.contains(QChar(0)))
        return XmlAnswer::statusOnly(status::BadInput);
    // Compared with the titles' folds, whatever the case and accents.
    const QString title = SearchIndex::fold(typed);
    if (rows <= 0)
        rows = kDefaultRows;
    rows = qMin<qint64>(rows, kMaxRows);
    if ((hasContexts && contextIds->isEmpty()) || (hasScopes && scopes->isEmpty()))
        return XmlAnswer::statusOnly(status::Ok); // an empty list matches nothing
    // Ids start at 1: nothing is older than 1 or less, and the scan window below counts back
    // from an id of 2 at the least, never past the lowest integer.
    if (oldId != -1 && oldId <= 1)
        return XmlAnswer::statusOnly(status::Ok);

    // The SQL text depends only on which filters are set; every value is bound.
    QString sql = QStringLiteral("SELECT %1 FROM nodes n WHERE ").arg(kNodeColumns);
    QVariantList values;
    if (oldId != -1) {
        sql += QStringLiteral("n.id < ? AND ");
        values << oldId;
    }
    const bool narrow = userId != -1 || parentId != -1 || receiverId != -1;
    // A short list is bound value by value (one statement per length up to 8); a long one as JSON.
    auto inList = [&sql, &values](const QList<qint64> &list) {
        if (list.size() <= 8) {
            sql += u'(';
            for (qsizetype i = 0; i < list.size(); ++i) {
                sql += i ? QStringLiteral(",?") : QStringLiteral("?");
                values << list.at(i);
            }
            sql += QStringLiteral(") AND ");
        } else {
            sql += QStringLiteral("(SELECT value FROM json_each(?)) AND ");
            values << jsonIds(list);
        }
    };
    if (hasContexts) {
        if (contextIds->size() == 1) {
            sql += QStringLiteral("n.context_id = ? AND ");
            values << contextIds->first();
        } else {
            // Several contexts: walk the newest ids down rather than merge one index per context.
            sql += narrow ? QStringLiteral("n.context_id IN ") : QStringLiteral("+n.context_id IN ");
            inList(*contextIds);
        }
    }
    if (userId != -1) {
        sql += QStringLiteral("n.user_id = ? AND ");
        values << userId;
    }
    if (parentId != -1) {
        sql += QStringLiteral("n.parent_id = ? AND n.parent_id <> -1 AND ");
        values << parentId;
    }
    if (receiverId != -1) {
        sql += QStringLiteral("n.receiver_id = ? AND n.receiver_id <> -1 AND ");
        values << receiverId;
    }
    // A title of three characters or more goes through the trigram index; a shorter one reads
    // the newest nodes only (kScanNodes ids back from where the page starts). Within one
    // member's, parent's or receiver's nodes, their own index already bounds the reading.
    SearchIndex search(m_db);
    qsizetype candidatesAt = -1;
    if (!title.isEmpty()) {
        if (narrow) {
            sql += search.containsSql(QStringLiteral("n.title_fold")) + QStringLiteral(" AND ");
            values << title;
        } else if (!SearchIndex::indexed(title)) {
            const qint64 top = oldId != -1
                ? oldId
                : m_db.scalar(QStringLiteral("SELECT max(id) FROM nodes"), {}, 0).toLongLong() + 1;
            sql += QStringLiteral("n.id >= ? AND ") + search.containsSql(QStringLiteral("n.title_fold")) +
                QStringLiteral(" AND ");
            values << top - SearchIndex::kScanNodes << title;
        } else if (search.candidatesFirst()) {
            sql += QStringLiteral("n.id IN (SELECT value FROM json_each(?)) AND ") +
                search.containsSql(QStringLiteral("n.title_fold")) + QStringLiteral(" AND ");
            candidatesAt = values.size();
            values << QString() << title;
        } else {
            sql += search.indexedContainsSql(QStringLiteral("n.title_fold")) + QStringLiteral(" AND ");
            values << search.indexedValue(title);
        }
    }
    if (hasScopes) {
        sql += QStringLiteral("n.scope IN ");
        inList(*scopes);
    }
    sql += kVisibleSql + QStringLiteral(" ORDER BY n.id DESC LIMIT ?");
    values += visibilityValues(viewer);
    values << rows;

    Records records(m_db, viewer, &m_members);
    // With a title, the best plan depends on it (how many titles hold it): planned for its
    // values, the page is read alone, and its records by its ids (their statement keeps the
    // plan made once). Else the page and its records are one statement; every filter has its
    // index, which the plan made once walks whatever the values.
    const bool alone = candidatesAt >= 0 || (!title.isEmpty() && m_db.planForValues());
    if (!alone) {
        // One statement is whole on its own; the members it names, asked after it, are kept
        // between requests anyway.
        if (Records::loadsInOneStatement(m_db))
            m_db.withoutSnapshot();
        const QList<NodeRow> page = records.load(sql, values, true, hasContexts ? &*contextIds : nullptr);
        if (clientGone())
            return XmlAnswer::statusOnly(status::Failed);
        records.loadPendingUsers();
        XmlAnswer x(status::Ok);
        for (const NodeRow &n : page)
            records.writeNode(x, "Nodes", n);
        return x.finish();
    }

    QList<NodeRow> page;
    auto readPage = [&]() {
        Rows q = m_db.select(sql, values);
        while (q.next())
            page.append(readNode(q));
    };
    if (candidatesAt < 0) {
        readPage();
    } else {
        // The index's matches, newest first, in growing batches, each checked against the
        // filters, until the page is full, the matches run out, or kTitleCandidates of them
        // have been looked at. The pages follow one another as a scan's would.
        qint64 below = oldId != -1 ? oldId : std::numeric_limits<qint64>::max();
        qint64 batch = qMax<qint64>(64, 2 * rows);
        int examined = 0;
        while (page.size() < rows && examined < SearchIndex::kTitleCandidates) {
            const int take = int(qMin<qint64>(batch, SearchIndex::kTitleCandidates - examined));
            const QList<qint64> ids = search.titleCandidates(title, below, take);
            if (ids.isEmpty())
                break;
            values[candidatesAt] = jsonIds(ids);
            values.last() = rows - page.size();
            readPage();
            examined += int(ids.size());
            if (ids.size() < take)
                break;
            below = ids.last();
            batch *= 4;
        }
    }
    if (clientGone())
        return XmlAnswer::statusOnly(status::Failed);

    records.loadNodes(page);
    records.loadPendingUsers();
    XmlAnswer x(status::Ok);
    for (const NodeRow &n : std::as_const(page))
        records.writeNode(x, "Nodes", n);
    return x.finish();
}

// addnode: a new node, or with `id` a change of one of the member's own nodes.
QByteArray Api::opAddNode(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    const qint64 id = requireInteger(f, QStringLiteral("id"), -1);
    const QString title = f.text(QStringLiteral("title"));
    const QString content = f.text(QStringLiteral("content"));
    const QByteArray base64 = f.text(QStringLiteral("base64")).toLatin1();
    const qint64 scopeAsked = requireInteger(f, QStringLiteral("scope"), -1);
    const auto published = f.boolean(QStringLiteral("publish"), true);
    if (!published || title.size() > kMaxTitleLength || content.size() > kMaxContentLength)
        return XmlAnswer::statusOnly(status::BadInput);
    if (scopeAsked < -1 || scopeAsked > 2)
        return XmlAnswer::statusOnly(status::BadInput);
    // Editorial scope 0 is an editor's right; anyone else's post goes out as public.
    const int postScope = scopeAsked == 0 ? (viewer.editor ? 0 : 1) : (scopeAsked == -1 ? 1 : int(scopeAsked));
    // An edit without a scope keeps the one the post has, and its comments keep theirs: a
    // friends-only post must not go public because the form that changed it left scope alone.
    const bool keepScope = id != -1 && scopeAsked == -1;
    const qint64 now = nowMs();

    UploadGuard uploads(m_media);
    qint64 nodeId = id;
    QStringList replacedFiles;

    if (id != -1) {
        QSqlQuery &q = m_db.exec(QStringLiteral("SELECT user_id, context_id, thumb FROM nodes WHERE id = ?"), {id});
        if (!q.next()) {
            q.finish();
            return XmlAnswer::statusOnly(status::NotFound);
        }
        const qint64 owner = q.value(0).toLongLong();
        const int context = q.value(1).toInt();
        const QString oldThumb = q.value(2).toString();
        q.finish();
        if (owner != viewer.id)
            return XmlAnswer::statusOnly(status::Forbidden);
        QString thumb = oldThumb;
        if (!base64.isEmpty()) {
            thumb = storeUpload(base64);
            uploads.add(thumb);
            replacedFiles << oldThumb;
        }
        Transaction t(m_db);
        if (isPost(context) && keepScope) {
            m_db.exec(QStringLiteral("UPDATE nodes SET title = ?, title_fold = ?, content = ?, thumb = ?, published = ?,"
                                     " updated = ? WHERE id = ?"),
                      {title, SearchIndex::fold(title), content, thumb, *published ? 1 : 0, now, id});
        } else if (isPost(context)) {
            m_db.exec(QStringLiteral("UPDATE nodes SET title = ?, title_fold = ?, content = ?, thumb = ?, scope = ?,"
                                     " vis_scope = ?, published = ?, updated = ? WHERE id = ?"),
                      {title, SearchIndex::fold(title), content, thumb, postScope, postScope, *published ? 1 : 0, now, id});
            // The comments under the post follow who may see it.
            m_db.exec(QStringLiteral("UPDATE nodes SET scope = ?, vis_scope = ? WHERE root_id = ? AND root_id <> -1"),
                      {postScope, postScope, id});
        } else if (context == Reporting) {
            // What a report names is fixed when it is made: its title says whether its parent
            // is a node or a member, and that parent was checked then.
            m_db.exec(QStringLiteral("UPDATE nodes SET content = ?, thumb = ?, updated = ? WHERE id = ?"),
                      {content, thumb, now, id});
        } else {
            m_db.exec(QStringLiteral("UPDATE nodes SET title = ?, title_fold = ?, content = ?, thumb = ?, updated = ? WHERE id = ?"),
                      {title, SearchIndex::fold(title), content, thumb, now, id});
        }
        t.commit();
    } else {
        const qint64 context = requireInteger(f, QStringLiteral("context_id"), -1);
        if (!contextById(context))
            return XmlAnswer::statusOnly(status::BadInput);
        const qint64 parentAsked = requireInteger(f, QStringLiteral("parent_id"), -1);
        const qint64 receiverAsked = requireInteger(f, QStringLiteral("receiver_id"), -1);

        qint64 parentId = -1, receiverId = -1, rootId = -1, visOwner = viewer.id;
        int scope = postScope, visScope = postScope;
        bool publish = *published;
        qint64 notify = -1; // whose timeline learns of it
        qint64 keptReport = -1;
        switch (context) {
        case News:
        case Receipts:
            break;
        case Comments: {
            if (parentAsked == -1)
                return XmlAnswer::statusOnly(status::BadInput);
            const auto parent = visibleNode(viewer, parentAsked);
            if (!parent || !(isPost(parent->contextId) || parent->contextId == Comments))
                return XmlAnswer::statusOnly(status::NotFound);
            parentId = parent->id;
            rootId = parent->contextId == Comments ? parent->rootId : parent->id;
            QSqlQuery &q = m_db.exec(QStringLiteral("SELECT vis_scope, vis_owner FROM nodes WHERE id = ?"), {parent->id});
            q.next();
            visScope = q.value(0).toInt();
            visOwner = q.value(1).toLongLong();
            q.finish();
            scope = visScope;
            publish = true;
            notify = parent->userId;
            break;
        }
        case Messages:
            if (receiverAsked == -1)
                return XmlAnswer::statusOnly(status::BadInput);
            if (receiverAsked == viewer.id)
                return XmlAnswer::statusOnly(status::Conflict);
            if (m_db.scalar(QStringLiteral("SELECT id FROM members WHERE id = ? AND disabled = 0"), {receiverAsked}).isNull())
                return XmlAnswer::statusOnly(status::NotFound);
            // Members write to their friends only: once a friendship has ended (or while it is
            // still a request) the other member can no longer be written to.
            if (m_db.scalar(QStringLiteral("SELECT id FROM friendships WHERE lo = ? AND hi = ? AND status = 1"),
                            {qMin(receiverAsked, viewer.id), qMax(receiverAsked, viewer.id)})
                    .isNull())
                return XmlAnswer::statusOnly(status::Forbidden);
            receiverId = receiverAsked;
            scope = visScope = 2;
            publish = true;
            notify = receiverId;
            break;
        case Reporting:
            if (parentAsked == -1 || (title != QLatin1String("NODE") && title != QLatin1String("USER")))
                return XmlAnswer::statusOnly(status::BadInput);
            if (title == QLatin1String("NODE") ? !visibleNode(viewer, parentAsked)
                                               : m_db.scalar(QStringLiteral("SELECT id FROM members WHERE id = ?"), {parentAsked}).isNull())
                return XmlAnswer::statusOnly(status::NotFound);
            parentId = parentAsked;
            scope = visScope = 2;
            publish = true;
            // One report per member and target: a repeated tap answers with the one already kept.
            if (const QVariant kept = m_db.scalar(QStringLiteral("SELECT id FROM nodes WHERE context_id = ? AND user_id = ?"
                                                                 " AND parent_id = ? AND parent_id <> -1 AND title = ?"
                                                                 " ORDER BY id LIMIT 1"),
                                                  {int(Reporting), viewer.id, parentAsked, title});
                !kept.isNull())
                keptReport = kept.toLongLong();
            break;
        }
        if (keptReport != -1) {
            nodeId = keptReport;
        } else {
            QString thumb;
            if (!base64.isEmpty()) {
                thumb = storeUpload(base64);
                uploads.add(thumb);
            }
            Transaction t(m_db);
            nodeId = m_db.insert(
                QStringLiteral("INSERT INTO nodes (context_id, user_id, parent_id, receiver_id, root_id, title, title_fold,"
                               " content, thumb, scope, vis_scope, vis_owner, published, created, updated)"
                               " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {context, viewer.id, parentId, receiverId, rootId, title, SearchIndex::fold(title), content, thumb, scope,
                 visScope, visOwner, publish ? 1 : 0, now, now});
            if (context == Messages) {
                addTimeline(receiverId, QStringLiteral("_MESSAGES"), viewer.id, nodeId, -1);
                addTimeline(viewer.id, QStringLiteral("_MESSAGES"), viewer.id, nodeId, -1);
            } else if (context == Comments && notify != viewer.id) {
                addTimeline(notify, QStringLiteral("_COMMENTS"), viewer.id, nodeId, -1);
            }
            t.commit();
        }
    }
    uploads.release();
    for (const QString &file : std::as_const(replacedFiles))
        m_media.remove(file);

    // The author gets back what they stored, a report included (which only editors list).
    Records records(m_db, viewer, &m_members);
    const QList<NodeRow> stored = records.load(QStringLiteral("SELECT %1 FROM nodes n WHERE n.id = ?").arg(kNodeColumns), {nodeId});
    records.loadPendingUsers();
    XmlAnswer x(status::Ok);
    for (const NodeRow &n : stored)
        records.writeNode(x, "Node", n);
    return x.finish();
}

// The node, the comments under it (at any depth), their likes, metas and timeline entries;
// gives the media files to remove once the deletion is committed.
QStringList Api::deleteNodeTree(qint64 id)
{
    QSqlQuery &q = m_db.exec(QStringLiteral(
                                 "WITH RECURSIVE tree(id) AS (SELECT CAST(? AS BIGINT) UNION SELECT n.id FROM nodes n JOIN tree"
                                 " ON n.parent_id = tree.id WHERE n.parent_id <> -1 AND n.context_id = 3)"
                                 " SELECT id FROM tree"),
                             {id});
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    q.finish();
    const QString json = jsonIds(ids);
    QStringList files;
    QSqlQuery &thumbs = m_db.exec(QStringLiteral("SELECT thumb FROM nodes WHERE id IN (SELECT value FROM json_each(?)) AND thumb <> ''"
                                                 " UNION ALL SELECT file FROM node_metas WHERE node_id IN"
                                                 " (SELECT value FROM json_each(?)) AND file <> ''"),
                                  {json, json});
    while (thumbs.next())
        files << thumbs.value(0).toString();
    thumbs.finish();
    m_db.exec(QStringLiteral("DELETE FROM timelines WHERE node_id IN (SELECT value FROM json_each(?)) AND node_id <> -1"), {json});
    m_db.exec(QStringLiteral("DELETE FROM nodes WHERE id IN (SELECT value FROM json_each(?))"), {json});
    return files;
}

// delNode: the author deletes; the receiver of a message removes it from their own view only.
QByteArray Api::opDelNode(const Request &request, const Viewer &viewer)
{
    const qint64 id = requireInteger(request.form, QStringLiteral("id"), -1);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT user_id, context_id, receiver_id FROM nodes WHERE id = ?"), {id});
    if (!q.next()) {
        q.finish();
        return XmlAnswer::statusOnly(status::NotFound);
    }
    const qint64 owner = q.value(0).toLongLong();
    const int context = q.value(1).toInt();
    const qint64 receiver = q.value(2).toLongLong();
    q.finish();
    if (owner == viewer.id) {
        Transaction t(m_db);
        const QStringList files = deleteNodeTree(id);
        t.commit();
        for (const QString &file : files)
            m_media.remove(file);
        return XmlAnswer::statusOnly(status::Ok);
    }
    if (context == Messages && receiver == viewer.id) {
        Transaction t(m_db);
        m_db.exec(QStringLiteral("UPDATE nodes SET receiver_hidden = 1 WHERE id = ?"), {id});
        m_db.exec(QStringLiteral("DELETE FROM timelines WHERE member_id = ? AND node_id = ?"), {viewer.id, id});
        t.commit();
        return XmlAnswer::statusOnly(status::Ok);
    }
    return XmlAnswer::statusOnly(status::Forbidden);
}

static void writeNodeMeta(XmlAnswer &x, const char *element, qint64 id, qint64 nodeId, const QString &name,
                          const QString &value, const QString &file)
{
    x.start(element);
    x.number("id", id);
    x.number("node_id", nodeId);
    x.text("meta_name", name);
    x.text("meta_value", value);
    x.text("meta_file", file);
    x.end();
}

// addnodemeta: all the metas of the request, on the member's own nodes, or none of them.
QByteArray Api::opAddNodeMeta(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    const qint64 count = requireInteger(f, QStringLiteral("count"), -1);
    if (count < 0 || count > kMaxMetasPerRequest)
        return XmlAnswer::statusOnly(status::BadInput);
    struct Meta
    {
        qint64 node;
        QString name, value;
        QByteArray base64;
        QString file;
    };
    QList<Meta> metas;
    for (qint64 i = 0; i < count; ++i) {
        const QString prefix = QStringLiteral("Nodemeta%1").arg(i);
        Meta m;
        m.node = requireInteger(f, prefix + QStringLiteral("[Node_id]"), -1);
        m.name = f.text(prefix + QStringLiteral("[meta_name]")).trimmed();
        m.value = f.text(prefix + QStringLiteral("[meta_value]"));
        m.base64 = f.text(prefix + QStringLiteral("[base64]")).toLatin1();
        if (m.node == -1 || m.name.isEmpty() || m.name.size() > kMaxMetaNameLength || m.value.size() > kMaxMetaValueLength)
            return XmlAnswer::statusOnly(status::BadInput);
        const QVariant owner = m_db.scalar(QStringLiteral("SELECT user_id FROM nodes WHERE id = ?"), {m.node});
        if (owner.isNull())
            return XmlAnswer::statusOnly(status::NotFound);
        if (owner.toLongLong() != viewer.id)
            return XmlAnswer::statusOnly(status::Forbidden);
        metas << m;
    }
    UploadGuard uploads(m_media);
    for (Meta &m : metas) {
        if (!m.base64.isEmpty()) {
            m.file = storeUpload(m.base64);
            uploads.add(m.file);
        }
    }
    QList<qint64> ids;
    Transaction t(m_db);
    for (const Meta &m : std::as_const(metas)) {
        ids << m_db.insert(QStringLiteral("INSERT INTO node_metas (node_id, name, value, file) VALUES (?, ?, ?, ?)"),
                           {m.node, m.name, m.value, m.file});
    }
    t.commit();
    uploads.release();
    XmlAnswer x(status::Ok);
    for (qsizetype i = 0; i < metas.size(); ++i)
        writeNodeMeta(x, "Nodemeta", ids.at(i), metas.at(i).node, metas.at(i).name, metas.at(i).value,
                      metas.at(i).file);
    return x.finish();
}

// setnodemeta: sets the value of the first meta of that name on the member's own node.
QByteArray Api::opSetNodeMeta(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    const qint64 node = requireInteger(f, QStringLiteral("Node_id"), -1);
    const QString name = f.text(QStringLiteral("meta_name")).trimmed();
    const QString value = f.text(QStringLiteral("meta_value"));
    if (node == -1 || name.isEmpty() || name.size() > kMaxMetaNameLength || value.size() > kMaxMetaValueLength)
        return XmlAnswer::statusOnly(status::BadInput);
    Transaction t(m_db);
    // The node's row stays locked until the end: requests setting the same meta at once take
    // turns, so that the second finds the meta the first made instead of making another.
    const QVariant owner =
        m_db.scalar(QStringLiteral("SELECT user_id FROM nodes WHERE id = ?") + m_db.lockingClause(), {node});
    if (owner.isNull())
        return XmlAnswer::statusOnly(status::NotFound);
    if (owner.toLongLong() != viewer.id)
        return XmlAnswer::statusOnly(status::Forbidden);
    QVariant id = m_db.scalar(QStringLiteral("SELECT id FROM node_metas WHERE node_id = ? AND name = ? ORDER BY id LIMIT 1"),
                              {node, name});
    if (id.isNull()) {
        id = m_db.insert(QStringLiteral("INSERT INTO node_metas (node_id, name, value) VALUES (?, ?, ?)"), {node, name, value});
    } else {
        m_db.exec(QStringLiteral("UPDATE node_metas SET value = ? WHERE id = ?"), {value, id});
    }
    const QString file = m_db.scalar(QStringLiteral("SELECT file FROM node_metas WHERE id = ?"), {id}).toString();
    t.commit();
    XmlAnswer x(status::Ok);
    writeNodeMeta(x, "Nodemeta", id.toLongLong(), node, name, value, file);
    return x.finish();
}

// getnodemeta: the answer nests the meta as Nodemeta/Nodemeta, where the client reads it.
QByteArray Api::opGetNodeMeta(const Request &request, const Viewer &viewer)
{
    const qint64 node = requireInteger(request.form, QStringLiteral("Node_id"), -1);
    const QString name = request.form.text(QStringLiteral("meta_name")).trimmed();
    if (node == -1 || name.isEmpty())
        return XmlAnswer::statusOnly(status::BadInput);
    if (!visibleNode(viewer, node))
        return XmlAnswer::statusOnly(status::NotFound);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, value, file FROM node_metas WHERE node_id = ? AND name = ? ORDER BY id LIMIT 1"),
                             {node, name});
    if (!q.next()) {
        q.finish();
        return XmlAnswer::statusOnly(status::MetaMissing);
    }
    const qint64 id = q.value(0).toLongLong();
    const QString value = q.value(1).toString();
    const QString file = q.value(2).toString();
    q.finish();
    XmlAnswer x(status::Ok);
    x.start("Nodemeta");
    writeNodeMeta(x, "Nodemeta", id, node, name, value, file);
    x.end();
    return x.finish();
}

// gettimelines: the member's entries, newest first; `look` marks them all seen, and
// newTimeline counts those still unseen.
QByteArray Api::opGetTimelines(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    qint64 rows = requireInteger(f, QStringLiteral("row"), -1);
    const qint64 oldId = requireInteger(f, QStringLiteral("id"), -1);
    const auto look = f.boolean(QStringLiteral("look"), false);
    if (!look)
        return XmlAnswer::statusOnly(status::BadInput);
    if (rows <= 0)
        rows = kDefaultRows;
    rows = qMin<qint64>(rows, kMaxRows);

    struct Entry
    {
        qint64 id, actor, node, friendId;
        QString action;
        bool seen;
        qint64 created;
    };
    QList<Entry> entries;
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, action, actor_id, node_id, friend_id, seen, created FROM timelines"
                                            " WHERE member_id = ? AND id < ? ORDER BY id DESC LIMIT ?"),
                             {viewer.id, oldId == -1 ? std::numeric_limits<qint64>::max() : oldId, rows});
    QSet<qint64> nodeIds, users;
    while (q.next()) {
        Entry e{q.value(0).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong(), q.value(4).toLongLong(),
                q.value(1).toString(), q.value(5).toInt() != 0, q.value(6).toLongLong()};
        if (e.node != -1)
            nodeIds.insert(e.node);
        users << e.actor << e.friendId;
        entries << e;
    }
    q.finish();

    Records records(m_db, viewer, &m_members);
    QHash<qint64, NodeRow> nodes;
    const QList<NodeRow> visible = records.loadVisible(nodeIds, false);
    for (const NodeRow &n : visible)
        nodes.insert(n.id, n);
    records.requireUsers(users);
    records.loadPendingUsers();

    if (*look) {
        m_db.exec(QStringLiteral("UPDATE timelines SET seen = 1 WHERE member_id = ? AND seen = 0"), {viewer.id});
    }
    const qint64 unseen = m_db.scalar(QStringLiteral("SELECT count(*) FROM timelines WHERE member_id = ? AND seen = 0"),
                                      {viewer.id}, 0)
                              .toLongLong();

    XmlAnswer x(status::Ok);
    x.number("newTimeline", unseen);
    for (const Entry &e : std::as_const(entries)) {
        // An entry about a node the member may no longer see is left out.
        auto node = nodes.constFind(e.node);
        if (e.node != -1 && node == nodes.constEnd())
            continue;
        x.start("Timelines");
        x.number("id", e.id);
        x.text("created", formatDate(e.created));
        x.text("action", e.action);
        x.number("user_id", e.actor);
        x.number("node_id", e.node);
        x.number("friend_id", e.friendId);
        x.boolean("seen", e.seen);
        records.writeUser(x, "user", e.actor);
        if (e.friendId != -1)
            records.writeUser(x, "friend", e.friendId);
        if (node != nodes.constEnd())
            records.writeNode(x, "node", *node);
        x.end();
    }
    return x.finish();
}

QByteArray Api::opDelTimeline(const Request &request, const Viewer &viewer)
{
    const qint64 id = requireInteger(request.form, QStringLiteral("id"), -1);
    const QVariant owner = m_db.scalar(QStringLiteral("SELECT member_id FROM timelines WHERE id = ?"), {id});
    if (owner.isNull())
        return XmlAnswer::statusOnly(status::NotFound);
    if (owner.toLongLong() != viewer.id)
        return XmlAnswer::statusOnly(status::Forbidden);
    m_db.exec(QStringLiteral("DELETE FROM timelines WHERE id = ?"), {id});
    return XmlAnswer::statusOnly(status::Ok);
}

// like: toggles the member's like and answers the node's likes after it, oldest first.
QByteArray Api::opLike(const Request &request, const Viewer &viewer)
{
    const qint64 nodeId = requireInteger(request.form, QStringLiteral("node_id"), -1);
    const auto node = visibleNode(viewer, nodeId);
    if (!node)
        return XmlAnswer::statusOnly(status::NotFound);
    Transaction t(m_db);
    // The toggle decides on what it changes, not on what it read before: of taps of one member
    // that meet (on other lanes, other instances), each one either takes a like away or adds
    // one, in turn. A statement that changes nothing lost a race to another tap: try the other.
    bool liked = false;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 8)
            throw StorageError("the like kept changing under the request", true);
        QSqlQuery &removed = m_db.exec(QStringLiteral("DELETE FROM likes WHERE node_id = ? AND member_id = ?"),
                                       {nodeId, viewer.id});
        liked = removed.numRowsAffected() > 0;
        removed.finish();
        if (liked)
            break;
        QSqlQuery &added = m_db.exec(QStringLiteral("INSERT INTO likes (node_id, member_id, created) VALUES (?, ?, ?)"
                                                    " ON CONFLICT (node_id, member_id) DO NOTHING"),
                                     {nodeId, viewer.id, nowMs()});
        const bool inserted = added.numRowsAffected() > 0;
        added.finish();
        if (inserted)
            break;
    }
    if (liked) {
        m_db.exec(QStringLiteral("DELETE FROM timelines WHERE member_id = ? AND action = '_LIKES' AND actor_id = ? AND node_id = ?"),
                  {node->userId, viewer.id, nodeId});
    } else {
        if (node->userId != viewer.id)
            addTimeline(node->userId, QStringLiteral("_LIKES"), viewer.id, nodeId, -1);
    }
    t.commit();
    XmlAnswer x(status::Ok);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT member_id FROM likes WHERE node_id = ? ORDER BY created, member_id"), {nodeId});
    while (q.next()) {
        x.start("Likes");
        x.number("user_id", q.value(0).toLongLong());
        x.number("node_id", nodeId);
        x.end();
    }
    q.finish();
    return x.finish();
}

} // namespace service
