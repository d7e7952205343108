#include "storage/Database.h"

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

    // 3: the one-time token that the register answer carries for the registration avatar, kept
    // as its SHA-256 like a session's; NULL once used (or for accounts older than this).
    R"SQL(
ALTER TABLE members ADD COLUMN register_token_hash BLOB;
)SQL",
};

constexpr int kMigrationCount = int(sizeof(kMigrations) / sizeof(kMigrations[0]));

// Splits a migration script into statements: each ends with a semicolon at the end of a line,
// except inside a trigger's body, which ends with "END;".
QStringList statementsOf(const char *script)
{
    QStringList out;
    QString current;
    bool inTrigger = false;
    for (const QString &line : QString::fromUtf8(script).split(u'\n')) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() && current.isEmpty())
            continue;
        if (trimmed.startsWith(QLatin1String("CREATE TRIGGER")))
            inTrigger = true;
        current += line + u'\n';
        const bool ends = inTrigger ? trimmed == QLatin1String("END;") : trimmed.endsWith(u';');
        if (ends) {
            current = current.trimmed();
            if (!inTrigger)
                current.chop(1);
            out << current;
            current.clear();
            inTrigger = false;
        }
    }
    if (!current.trimmed().isEmpty())
        out << current.trimmed();
    return out;
}

} // namespace

Database::Database()
{
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    m_write.name = QStringLiteral("kelvaro-w-") + id;
    m_read.name = QStringLiteral("kelvaro-r-") + id;
}

Database::~Database()
{
    close();
}

int Database::currentSchemaVersion()
{
    return kMigrationCount;
}

bool Database::openConnection(Connection &c, const QString &path, QString *error)
{
    c.db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), c.name);
    c.db.setDatabaseName(path);
    // Writes that run outside the write queue (start-up, administration) may wait a while for
    // another process; the queue itself tries without waiting (tryBeginWrite).
    c.db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!c.db.open()) {
        *error = c.db.lastError().text();
        return false;
    }
    // FULL: in WAL mode a commit is on disk before it is acknowledged, power cut included.
    QSqlQuery pragma(c.db);
    for (const char *p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                          "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-32768"}) {
        if (!pragma.exec(QString::fromLatin1(p))) {
            *error = pragma.lastError().text();
            return false;
        }
    }
    pragma.exec(QStringLiteral("PRAGMA journal_mode"));
    if (!pragma.next() || pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("le journal WAL n'a pas pu être activé");
        return false;
    }
    pragma.finish();
    return true;
}

bool Database::open(const QString &path, QString *error)
{
    m_current = &m_write;
    if (!openConnection(m_write, path, error) || !migrate(error))
        return false;
    if (!openConnection(m_read, path, error))
        return false;
    // The reader never writes; a foreign writer never blocks it in WAL mode, so its rare
    // waits (the journal's recovery after a crash) stay short.
    QSqlQuery pragma(m_read.db);
    if (!pragma.exec(QStringLiteral("PRAGMA query_only=ON"))
        || !pragma.exec(QStringLiteral("PRAGMA busy_timeout=1000"))) {
        *error = pragma.lastError().text();
        return false;
    }
    return true;
}

void Database::closeConnection(Connection &c, bool optimize)
{
    qDeleteAll(c.statements);
    c.statements.clear();
    c.depth = 0;
    if (c.db.isValid()) {
        if (optimize && c.db.isOpen()) {
            QSqlQuery q(c.db);
            q.exec(QStringLiteral("PRAGMA optimize"));
            q.finish();
        }
        c.db.close();
        c.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c.name);
    }
}

void Database::close()
{
    closeConnection(m_read, false);
    closeConnection(m_write, true);
    m_current = &m_write;
}

int Database::schemaVersion()
{
    QSqlQuery q(m_current->db);
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Database::migrate(QString *error)
{
    QSqlDatabase &db = m_write.db;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
        *error = q.lastError().text();
        return false;
    }
    int version = schemaVersion();
    if (version > kMigrationCount) {
        *error = QStringLiteral("la base est au schéma %1, plus récent que ce programme (%2)")
                     .arg(version)
                     .arg(kMigrationCount);
        return false;
    }
    while (version < kMigrationCount) {
        if (!db.transaction()) {
            *error = db.lastError().text();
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
            ok = q.exec(QStringLiteral("DELETE FROM schema_version"));
            q.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
            q.addBindValue(version + 1);
            ok = ok && q.exec();
            if (!ok)
                *error = q.lastError().text();
        }
        if (!ok || !db.commit()) {
            db.rollback();
            if (error->isEmpty())
                *error = db.lastError().text();
            return false;
        }
        ++version;
    }
    return true;
}

QSqlQuery &Database::prepare(const QString &sql)
{
    auto it = m_current->statements.constFind(sql);
    if (it != m_current->statements.constEnd())
        return **it;
    auto query = std::make_unique<QSqlQuery>(m_current->db);
    query->setForwardOnly(true);
    if (!query->prepare(sql))
        throw StorageError(query->lastError().text().toStdString());
    QSqlQuery *raw = query.release();
    m_current->statements.insert(sql, raw);
    return *raw;
}

QSqlQuery &Database::exec(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = prepare(sql);
    q.finish();
    for (qsizetype i = 0; i < values.size(); ++i) {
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

QVariant Database::scalar(const QString &sql, const QVariantList &values, const QVariant &fallback)
{
    QSqlQuery &q = exec(sql, values);
    QVariant out = q.next() ? q.value(0) : fallback;
    q.finish();
    return out;
}

qint64 Database::lastInsertId(QSqlQuery &query)
{
    return query.lastInsertId().toLongLong();
}

void Database::run(const QString &statement)
{
    QSqlQuery &q = prepare(statement);
    if (!q.exec())
        throw StorageError(q.lastError().text().toStdString());
    q.finish();
}

void Database::begin()
{
    Connection &c = *m_current;
    if (c.depth == 0)
        run(&c == &m_write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    else
        run(QStringLiteral("SAVEPOINT s%1").arg(c.depth));
    ++c.depth;
}

bool Database::tryBeginWrite()
{
    Q_ASSERT(m_current == &m_write && m_write.depth == 0);
    // SQLite applies this pragma when it compiles it: never a kept statement.
    auto busyTimeout = [this](int ms) {
        QSqlQuery pragma(m_write.db);
        pragma.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
    };
    QSqlQuery &q = prepare(QStringLiteral("BEGIN IMMEDIATE"));
    busyTimeout(0);
    const bool begun = q.exec();
    const QSqlError error = q.lastError();
    q.finish();
    busyTimeout(5000);
    if (begun) {
        m_write.depth = 1;
        return true;
    }
    // SQLITE_BUSY (5) or SQLITE_LOCKED (6), possibly as extended codes.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    if (code == 5 || code == 6 || error.databaseText().contains(QLatin1String("locked")))
        return false;
    throw StorageError(error.text().toStdString());
}

void Database::commit()
{
    Connection &c = *m_current;
    Q_ASSERT(c.depth > 0);
    const int level = c.depth - 1;
    run(level == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE s%1").arg(level));
    c.depth = level;
}

void Database::rollback()
{
    Connection &c = *m_current;
    if (c.depth == 0)
        return;
    const int level = --c.depth;
    try {
        if (level == 0) {
            run(QStringLiteral("ROLLBACK"));
        } else {
            run(QStringLiteral("ROLLBACK TO s%1").arg(level));
            run(QStringLiteral("RELEASE s%1").arg(level));
        }
    } catch (const StorageError &) {
        // Nothing more can be done from a destructor; the connection stays usable.
    }
}

ReadScope::ReadScope(Database &db) : m_db(db), m_previous(db.m_current)
{
    // Only before the reading connection is open (start-up) do reads stay on the writer.
    if (m_db.m_read.db.isOpen())
        m_db.m_current = &m_db.m_read;
    m_db.begin();
}

ReadScope::~ReadScope()
{
    if (!m_done)
        m_db.rollback();
    // A statement left unfinished would keep its snapshot open past the transaction.
    for (QSqlQuery *q : std::as_const(m_db.m_current->statements)) {
        if (q->isActive())
            q->finish();
    }
    m_db.m_current = m_previous;
}

void ReadScope::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace service
