/*
 * Keeps one SQLite connection, brings its schema up to date and runs SQL on it through cached
 * prepared statements and nested transactions. open sets the connection up and then calls migrate,
 * which applies the scripts of kMigrations that the file hasn't had yet. After that, exec, scalar
 * and run all get their query from prepare, which keeps one per SQL text until close. begin,
 * commit and rollback share the depth counter m_depth, which decides between a real transaction
 * and a savepoint. open and migrate report failure by false and *error, while the statement
 * methods throw StorageError.
 */
#include "Database.h"

#include <QSqlError>
#include <QUuid>

namespace service {

namespace {

// Each entry brings the schema from version i to i + 1. Never edit a released entry: add one.
const char *const kMigrations[] = {
    // 1: members, sessions, contexts, nodes, metas, likes, friendships, timelines, statistics.
    R"SQL(
CREATE TABLE members (
    id INTEGER PRIMARY KEY,
    email TEXT,
    email_norm TEXT UNIQUE,
    username TEXT NOT NULL DEFAULT '',
    username_norm TEXT,
    nicename TEXT NOT NULL DEFAULT '',
    nicename_fold TEXT NOT NULL DEFAULT '',
    password_hash TEXT,
    reset_hash TEXT,
    reset_expires INTEGER,
    facebook_id TEXT UNIQUE,
    editor INTEGER NOT NULL DEFAULT 0,
    disabled INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE UNIQUE INDEX members_username ON members(username_norm) WHERE username_norm IS NOT NULL;

CREATE TABLE sessions (
    token_hash BLOB PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    created INTEGER NOT NULL,
    last_used INTEGER NOT NULL
) WITHOUT ROWID;
CREATE INDEX sessions_member ON sessions(member_id);

CREATE TABLE member_metas (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT '',
    file_size INTEGER NOT NULL DEFAULT 0,
    UNIQUE (member_id, name)
);

CREATE TABLE contexts (
    id INTEGER PRIMARY KEY,
    alias TEXT NOT NULL UNIQUE,
    title TEXT NOT NULL
);
INSERT INTO contexts (id, alias, title) VALUES
    (1, 'NEWS', 'Actualités'),
    (2, 'RECEIPTS', 'Recettes'),
    (3, '_COMMENTS', 'Commentaires'),
    (4, '_MESSAGES', 'Messages'),
    (5, '_REPORTING', 'Signalements');

CREATE TABLE nodes (
    id INTEGER PRIMARY KEY,
    context_id INTEGER NOT NULL REFERENCES contexts(id),
    user_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    parent_id INTEGER NOT NULL DEFAULT -1,
    receiver_id INTEGER NOT NULL DEFAULT -1,
    root_id INTEGER NOT NULL DEFAULT -1,
    title TEXT NOT NULL DEFAULT '',
    title_fold TEXT NOT NULL DEFAULT '',
    content TEXT NOT NULL DEFAULT '',
    category TEXT NOT NULL DEFAULT '',
    thumb TEXT NOT NULL DEFAULT '',
    scope INTEGER NOT NULL DEFAULT 1,
    vis_scope INTEGER NOT NULL DEFAULT 1,
    vis_owner INTEGER NOT NULL,
    published INTEGER NOT NULL DEFAULT 1,
    receiver_hidden INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL,
    updated INTEGER NOT NULL
);
CREATE INDEX nodes_context ON nodes(context_id, id);
CREATE INDEX nodes_user ON nodes(user_id, id);
CREATE INDEX nodes_parent ON nodes(parent_id, id) WHERE parent_id <> -1;
CREATE INDEX nodes_receiver ON nodes(receiver_id, id) WHERE receiver_id <> -1;
CREATE INDEX nodes_root ON nodes(root_id) WHERE root_id <> -1;

CREATE TABLE node_metas (
    id INTEGER PRIMARY KEY,
    node_id INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    value TEXT NOT NULL DEFAULT '',
    file TEXT NOT NULL DEFAULT ''
);
CREATE INDEX node_metas_node ON node_metas(node_id, name);

CREATE TABLE likes (
    node_id INTEGER NOT NULL REFERENCES nodes(id) ON DELETE CASCADE,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    created INTEGER NOT NULL,
    PRIMARY KEY (node_id, member_id)
) WITHOUT ROWID;

CREATE TABLE friendships (
    id INTEGER PRIMARY KEY,
    user1_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    user2_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    lo INTEGER NOT NULL,
    hi INTEGER NOT NULL,
    status INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL,
    UNIQUE (lo, hi)
);
CREATE INDEX friendships_user1 ON friendships(user1_id);
CREATE INDEX friendships_user2 ON friendships(user2_id);

CREATE TABLE timelines (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    action TEXT NOT NULL,
    actor_id INTEGER NOT NULL,
    node_id INTEGER NOT NULL DEFAULT -1,
    friend_id INTEGER NOT NULL DEFAULT -1,
    seen INTEGER NOT NULL DEFAULT 0,
    created INTEGER NOT NULL
);
CREATE INDEX timelines_member ON timelines(member_id, id);
CREATE INDEX timelines_unseen ON timelines(member_id) WHERE seen = 0;
CREATE INDEX timelines_node ON timelines(node_id) WHERE node_id <> -1;

CREATE TABLE stats (
    id INTEGER PRIMARY KEY,
    member_id INTEGER NOT NULL REFERENCES members(id) ON DELETE CASCADE,
    context_id INTEGER NOT NULL REFERENCES contexts(id),
    count INTEGER NOT NULL DEFAULT 0,
    date INTEGER NOT NULL,
    UNIQUE (member_id, context_id)
);
)SQL",

    // 2: counters kept on each node by triggers, so that a page asks for likes, comments and
    // metas only of the nodes that have some; comments found by parent and context at once.
    R"SQL(
ALTER TABLE nodes ADD COLUMN count_likes INTEGER NOT NULL DEFAULT 0;
ALTER TABLE nodes ADD COLUMN count_comments INTEGER NOT NULL DEFAULT 0;
ALTER TABLE nodes ADD COLUMN count_metas INTEGER NOT NULL DEFAULT 0;
UPDATE nodes SET
    count_likes = (SELECT count(*) FROM likes l WHERE l.node_id = nodes.id),
    count_comments = (SELECT count(*) FROM nodes c WHERE c.parent_id = nodes.id AND c.parent_id <> -1 AND c.context_id = 3),
    count_metas = (SELECT count(*) FROM node_metas m WHERE m.node_id = nodes.id);
DROP INDEX nodes_parent;
CREATE INDEX nodes_parent ON nodes(parent_id, context_id, id) WHERE parent_id <> -1;
CREATE TRIGGER likes_added AFTER INSERT ON likes BEGIN
    UPDATE nodes SET count_likes = count_likes + 1 WHERE id = NEW.node_id;
END;
CREATE TRIGGER likes_removed AFTER DELETE ON likes BEGIN
    UPDATE nodes SET count_likes = count_likes - 1 WHERE id = OLD.node_id;
END;
CREATE TRIGGER metas_added AFTER INSERT ON node_metas BEGIN
    UPDATE nodes SET count_metas = count_metas + 1 WHERE id = NEW.node_id;
END;
CREATE TRIGGER metas_removed AFTER DELETE ON node_metas BEGIN
    UPDATE nodes SET count_metas = count_metas - 1 WHERE id = OLD.node_id;
END;
CREATE TRIGGER comments_added AFTER INSERT ON nodes WHEN NEW.context_id = 3 AND NEW.parent_id <> -1 BEGIN
    UPDATE nodes SET count_comments = count_comments + 1 WHERE id = NEW.parent_id;
END;
CREATE TRIGGER comments_removed AFTER DELETE ON nodes WHEN OLD.context_id = 3 AND OLD.parent_id <> -1 BEGIN
    UPDATE nodes SET count_comments = count_comments - 1 WHERE id = OLD.parent_id;
END;
)SQL",
};

// Also the schema version this program expects, since entry i leads to version i + 1. Adding an
// entry raises it by itself.
constexpr int kMigrationCount = int(sizeof(kMigrations) / sizeof(kMigrations[0]));

// Splits a migration script into statements: each ends with a semicolon at the end of a line,
// except inside a trigger's body, which ends with "END;".
QStringList statementsOf(const char *script)
{
    QStringList out;
    QString current;
    bool inTrigger = false;
    // The script is cut up because Qt's SQLite driver refuses several statements in one exec. The
    // cut goes by whole lines, so a new script must start each statement on a line of its own.
    for (const QString &line : QString::fromUtf8(script).split(u'\n')) {
        const QString trimmed = line.trimmed();
        // Blank lines are dropped between statements but kept inside one.
        if (trimmed.isEmpty() && current.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1String("CREATE TRIGGER")))
            inTrigger = true;
        current += line + u'\n';
        // Inside a trigger, a line such as "UPDATE ... ;" ends with a semicolon without ending the
        // statement, so there only a line that is exactly "END;" counts.
        const bool ends = inTrigger ? trimmed == QLatin1String("END;") : trimmed.endsWith(u';');
        if (ends) {
            // Trimmed first so that the last character is the semicolon and not the newline; chop
            // then removes it. A trigger keeps its own, which belongs to the text after END.
            current = current.trimmed();
            if (!inTrigger)
                current.chop(1);
            out << current;
            current.clear();
            inTrigger = false;
        }
    }
    // A last statement without a closing semicolon is still returned.
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace

// Qt registers connections under a name for the whole program, and adding a name again replaces
// the earlier connection. The UUID gives each Database its own. Nothing is opened yet.
Database::Database()
    : m_connectionName(QStringLiteral("kelvaro-") + QUuid::createUuid().toString(QUuid::Id128))
{
}

Database::~Database()
{
    // Does no harm after an explicit close(): the cache is then empty and m_db no longer valid.
    close();
}

int Database::currentSchemaVersion()
{
    return kMigrationCount;
}

// On failure the connection stays registered under its name until close() or the destructor
// removes it.
bool Database::open(const QString &path, QString *error)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(path);
    // Has to be set before open(), which applies it. A statement that meets another connection's
    // lock then retries for up to 5000 ms before it fails.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    QSqlQuery pragma(m_db);
    // foreign_keys is a setting of the connection, not of the file, and without it the ON DELETE
    // CASCADE clauses may do nothing. SQLite ignores a change to it inside a transaction, so it
    // comes before migrate. A negative cache_size counts KiB: -32768 is 32 MiB.
    for (const char *p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL",
                          "PRAGMA foreign_keys=ON", "PRAGMA temp_store=MEMORY",
                          "PRAGMA cache_size=-32768"}) {
        if (!pragma.exec(QString::fromLatin1(p))) {
            *error = pragma.lastError().text();
            return false;
        }
    }
    // SQLite doesn't report an error when it can't switch to WAL; it answers with the mode still
    // in force, such as "memory" for an in-memory database. So the mode is read back.
    pragma.exec(QStringLiteral("PRAGMA journal_mode"));
    if (!pragma.next() || pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("le journal WAL n'a pas pu être activé");
        return false;
    }
    // Ends the read before the migrations start their transactions on the same connection.
    pragma.finish();
    return migrate(error);
}

void Database::close()
{
    // The order matters: the cached queries go first, then the connection is closed, then the m_db
    // handle is dropped, and only then is the name removed. Qt warns when a connection is removed
    // while queries or handles still use it.
    qDeleteAll(m_statements);
    m_statements.clear();
    if (m_db.isValid()) {
        // Skipped when opening failed. The block also destroys the query before m_db is closed.
        if (m_db.isOpen()) {
            QSqlQuery optimize(m_db);
            optimize.exec(QStringLiteral("PRAGMA optimize"));
            optimize.finish();
        }
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

int Database::schemaVersion()
{
    QSqlQuery q(m_db);
    // A new database has the table but no row yet, so it counts as version 0 and gets every
    // migration.
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Each step runs in a transaction of its own together with its version number, so a failure leaves
// the database at the last completed version and the next open resumes there. From version 1, with
// two entries, only kMigrations[1] runs and 2 is stored.
bool Database::migrate(QString *error)
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
        *error = q.lastError().text();
        return false;
    }
    int version = schemaVersion();
    // An older program can't know what a later schema changed, so it refuses the file before
    // touching its tables.
    if (version > kMigrationCount) {
        *error = QStringLiteral("la base est au schéma %1, plus récent que ce programme (%2)")
                     .arg(version)
                     .arg(kMigrationCount);
        return false;
    }
    while (version < kMigrationCount) {
        // Uses Qt's own transaction and not begin(), so m_depth isn't involved; migrate must not
        // run inside a begin().
        if (!m_db.transaction()) {
            *error = m_db.lastError().text();
            return false;
        }
        bool ok = true;
        for (const QString &statement : statementsOf(kMigrations[version])) {
            if (!q.exec(statement)) {
                *error = QStringLiteral("migration %1 : %2").arg(version + 1).arg(q.lastError().text());
                ok = false;
                break;
            }
        }
        if (ok) {
            // Delete then insert keeps a single row, which is the one schemaVersion reads.
            ok = q.exec(QStringLiteral("DELETE FROM schema_version"));
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(version + 1);
            ok = ok && q.exec();
            if (!ok)
                *error = q.lastError().text();
        }
        // The short circuit keeps a failed step from being committed.
        if (!ok || !m_db.commit()) {
            m_db.rollback();
            // Keeps the message of the statement that failed; it is empty here when the commit was
            // what failed.
            if (error->isEmpty())
                *error = m_db.lastError().text();
            return false;
        }
        ++version;
    }
    return true;
}

// The cache key is the exact SQL text, so values belong in placeholders: text built with values in
// it would add an entry for each value. The returned reference stays good until close(). Callers
// with the same text share one query, and running it again discards the rows the first was still
// reading.
QSqlQuery &Database::prepare(const QString &sql)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd())
        return **it;
    auto query = std::make_unique<QSqlQuery>(m_db);
    // Rows can then be read only forwards, which spares Qt from keeping those already read. It has
    // to be set before the query runs.
    query->setForwardOnly(true);
    // A statement that doesn't prepare is freed by the unique_ptr and never enters the cache.
    if (!query->prepare(sql))
        throw StorageError(query->lastError().text().toStdString());
    // From here m_statements owns the query, and close() deletes it.
    QSqlQuery *raw = query.release();
    m_statements.insert(sql, raw);
    return *raw;
}

// Values are bound by position, the first to the first "?". The query comes back before its first
// row, so the caller must call next() before reading.
QSqlQuery &Database::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = prepare(sql);
    // The cached query may still be active from a caller that didn't read all its rows.
    q.finish();
    for (qsizetype i = 0; i < values.size(); ++i) {
        // Many text columns are NOT NULL, and the driver would bind a null QString as NULL, which
        // they refuse.
        const QVariant &v = values.at(i);
        // A null QString is an empty text here; NULL is bound only as an invalid QVariant.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(int(i), QStringLiteral(""));
        else
            q.bindValue(int(i), v);
    }
    if (!q.exec())
        throw StorageError(q.lastError().text().toStdString());
    return q;
}

// The fallback stands for a missing row, not for NULL: "SELECT max(id)" on an empty table gives
// one row, so the result is a null QVariant.
QVariant Database::scalar(const QString &sql, const QVariantList &values, const QVariant &fallback)
{
    QSqlQuery &q = exec(sql, values);
    QVariant out = q.next() ? q.value(0) : fallback;
    // The value is copied out first; finishing then ends the read, which could otherwise hold back
    // WAL checkpoints.
    q.finish();
    return out;
}

qint64 Database::lastInsertId(QSqlQuery &query)
{
    // Gives 0 when the driver has no id to report, since an invalid QVariant converts to 0.
    return query.lastInsertId().toLongLong();
}

// For statements without values or rows to read, here those that control transactions.
void Database::run(const QString &statement)
{
    QSqlQuery &q = prepare(statement);
    if (!q.exec())
        throw StorageError(q.lastError().text().toStdString());
    q.finish();
}

void Database::begin()
{
    // Three nested calls run BEGIN, SAVEPOINT s1 and SAVEPOINT s2. The depth rises only
    // afterwards, so a begin that throws leaves it unchanged.
    run(m_depth == 0 ? QStringLiteral("BEGIN") : QStringLiteral("SAVEPOINT s%1").arg(m_depth));
    ++m_depth;
}

void Database::commit()
{
    Q_ASSERT(m_depth > 0);
    const int level = m_depth - 1;
    // RELEASE only merges the work into the level around it; nothing is permanent before the outer
    // COMMIT. m_depth drops after the statement succeeds, so when a COMMIT fails rollback() still
    // has a level to undo.
    run(level == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE s%1").arg(level));
    m_depth = level;
}

void Database::rollback()
{
    // With no level open there is nothing to undo, so the call does nothing.
    if (m_depth == 0)
        return;
    // Lowered first, unlike in commit, so the level counts as closed even if the SQL fails.
    const int level = --m_depth;
    try {
        if (level == 0) {
            run(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE has to
            // remove it. At depth 2 this undoes and drops s1, and the outer transaction goes on.
            run(QStringLiteral("ROLLBACK TO s%1").arg(level));
            run(QStringLiteral("RELEASE s%1").arg(level));
        }
    } catch (const StorageError &) {
        // Nothing more can be done from a destructor; the connection stays usable.
    }
}

} // namespace service
