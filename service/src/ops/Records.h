#pragma once
// Rows of the database as the answers show them, loaded in batches (one query per kind of
// record for a whole page, never one per row) and written with the client's element names.

#include "storage/Database.h"
#include "http/XmlAnswer.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace service {

// The five contexts, created by the first migration with these ids.
enum ContextId : int { News = 1, Receipts = 2, Comments = 3, Messages = 4, Reporting = 5 };

struct ContextInfo
{
    int id;
    const char *alias;
    const char *title;
};
const QList<ContextInfo> &contexts();
const ContextInfo *contextById(qint64 id);

// Who asks: the signed-in member and their editor's right.
struct Viewer
{
    qint64 id = -1;
    bool editor = false;
};

struct NodeRow
{
    qint64 id = -1;
    int contextId = 0;
    qint64 userId = -1;
    qint64 parentId = -1;
    qint64 receiverId = -1;
    qint64 rootId = -1;
    QString title;
    QString content;
    QString category;
    QString thumb;
    int scope = 1;
    bool published = true;
    qint64 created = 0;
    // Kept by the database's triggers.
    qint64 countLikes = 0;
    qint64 countComments = 0;
    qint64 countMetas = 0;
};

// The columns that readNode expects, over the table alias n.
extern const QString kNodeColumns;
NodeRow readNode(const Rows &rows, int first = 0);

// What the viewer may read, as SQL over alias n; its values come from visibilityValues.
extern const QString kVisibleSql;
QVariantList visibilityValues(const Viewer &viewer);

struct UserMetaRow
{
    qint64 id = -1;
    qint64 memberId = -1;
    QString name;
    QString value;
    QString file;
    qint64 fileSize = 0;
};

struct UserRow
{
    qint64 id = -1;
    QString username;
    QString nicename;
    bool disabled = false;
    UserMetaRow avatar; // id -1 when the member has none
    // What writeUser writes inside the member's element, once it has written it.
    QByteArray xml;
};

// Dates as the client shows them, in the service's local time.
QString formatDate(qint64 msecsSinceEpoch);
QString jsonIds(const QSet<qint64> &ids);
QString jsonIds(const QList<qint64> &ids);
qint64 nowMs();

// Members as answers show them, kept between requests: every page names its authors. Whoever
// changes a member's name or metas removes the entry; a change made elsewhere (another lane or
// process, the administration options) removes it through the change log (see Api).
using MemberCache = QHash<qint64, UserRow>;

class Records
{
public:
    Records(Database &db, const Viewer &viewer, MemberCache *members = nullptr);

    // Reads the nodes that `nodesSql` selects (kNodeColumns over alias n, with its `values`),
    // newest first, and in the same statement what writeNode shows of them: comments (for
    // posts, unless withComments is false), likes, metas and parents; their authors and
    // receivers are then pending. Call once per answer, before writing.
    // `contexts`, when given: the only contexts the SELECT may give.
    QList<NodeRow> load(const QString &nodesSql, const QVariantList &values, bool withComments = true,
                        const QList<qint64> *contexts = nullptr);
    // The same for nodes already read (asked again by their ids, with their records).
    void loadNodes(const QList<NodeRow> &nodes, bool withComments = true);
    // Whether load reads a page and its records in one statement: on PostgreSQL, where each
    // statement is a round trip to the server and more work for it than the rows it reads. On
    // SQLite a few plain statements cost less than one that gathers them (a statement that
    // keeps the page to join it again builds temporary tables).
    static bool loadsInOneStatement(const Database &db);
    void requireUsers(const QSet<qint64> &ids);
    // Members named by id that loadNodes or requireUsers did not load yet are loaded here.
    void loadPendingUsers();

    void writeNode(XmlAnswer &x, const char *element, const NodeRow &node) const;
    void writeUser(XmlAnswer &x, const char *element, qint64 id) const;
    static void writeUserMeta(XmlAnswer &x, const char *element, const UserMetaRow &meta);
    static void writeContext(XmlAnswer &x, const char *element, const ContextInfo &context);

    const UserRow *user(qint64 id) const;

    // Nodes by id that the viewer may see, in no particular order.
    QList<NodeRow> visibleNodes(const QSet<qint64> &ids);
    // The same, newest first, with their records as load reads them.
    QList<NodeRow> loadVisible(const QSet<qint64> &ids, bool withComments = true);

    static constexpr int kCommentsPerNode = 20;
    // What a meta value may hold; a longer one (stored before the limit was checked) is
    // shown empty rather than carried in every answer that names its member or node.
    static constexpr int kMaxMetaValueLength = 10000;

private:
    struct LikeRow
    {
        qint64 node, member, created;
    };
    struct MetaRow
    {
        qint64 id, node;
        QStringList fields; // name, value, file
    };
    void keepLikes(QList<LikeRow> &likes);
    void keepMetas(QList<MetaRow> &metas);
    // A statement per kind of record, with the nodes' ids.
    void loadByIds(const QList<NodeRow> &nodes, bool withComments);
    QList<NodeRow> loadRecords(const QString &pageSql, const QVariantList &pageValues, bool withPage, bool withComments,
                               const QList<qint64> *contexts);
    // The page's own authors, receivers and comment counts.
    void noteNodes(const QList<NodeRow> &nodes, bool withComments);
    void writeNodeBody(XmlAnswer &x, const NodeRow &n, bool nested) const;

    Database &m_db;
    Viewer m_viewer;
    MemberCache m_ownUsers;
    MemberCache *m_users;
    QSet<qint64> m_pendingUsers;
    QHash<qint64, QList<NodeRow>> m_comments;   // by parent, newest first
    QHash<qint64, qint64> m_commentCounts;
    QHash<qint64, QList<qint64>> m_likes;       // node -> members, oldest first
    QHash<qint64, QList<std::pair<qint64, QStringList>>> m_metas; // node -> (id, name value file)
    QHash<qint64, NodeRow> m_parents;
};

} // namespace service
