#include "storage/Database.h"

#include "storage/Backend.h"
#include "storage/SearchIndex.h"
#include "storage/postgresql/PostgresUrl.h"
#include "storage/sqlite/SqliteSchema.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>

#include <sqlite3.h>

#include <cstring>

namespace service {

namespace {

// What SQL alone cannot do in a step of the schema: run after the statements of its version,
// in the same transaction, on both engines.
struct CodeStep
{
    int version;
    bool (*run)(QSqlDatabase &db, Database::Engine engine, QString *error);
};
const CodeStep kCodeSteps[] = {
    // 6: the search's fold drops accents as well as case; what was stored is folded again.
    {6, &SearchIndex::refoldStored},
};

} // namespace

Database::Database()
{
    // Qt registers connections by name for the whole process, so each Database needs names of its
    // own.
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
    // Both engines have the same versions; a test holds them in step.
    static const int count = int(sqlite::migrations().size());
    return count;
}

bool Database::isPostgresLocation(const QString &location)
{
    return postgres::isUrl(location);
}

bool Database::checkPostgresLocation(const QString &location, QString *error)
{
    postgres::Target target;
    return postgres::parseUrl(location, &target, error);
}

bool Database::openConnection(Connection &c, bool reader, QString *error)
{
    c.reader = reader;
    if (!m_backend->connect(c.db, c.name, reader, error)) {
        c.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c.name);
        return false;
    }
    // Qt's driver and this program use the same SQLite library (the process links it).
    c.handle = nullptr;
    if (m_engine == Engine::Sqlite) {
        const QVariant handle = c.db.driver()->handle();
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
            c.handle = *static_cast<sqlite3 *const *>(handle.constData());
    }
    return true;
}

bool Database::open(const QString &location, QString *error, const Options &options)
{
    // Must run before m_backend is replaced: closing the old connections calls the backend that
    // opened them.
    close();
    if (isPostgresLocation(location)) {
        m_backend = makePostgresBackend(location, options.lockWaitMs, error);
        if (!m_backend)
            return false;
    } else {
        m_backend = makeSqliteBackend(location);
    }
    m_engine = m_backend->engine();
    m_current = &m_write;
    if (!openConnection(m_write, false, error))
        return false;
    if (options.migrate && !migrate(error))
        return false;
    // Opened last, so the reader starts on the migrated schema.
    return openConnection(m_read, true, error);
}

void Database::closeConnection(Connection &c, bool optimize)
{
    // Before the driver closes the handle, which it cannot while statements are left on it.
    for (sqlite3_stmt *statement : std::as_const(c.direct))
        sqlite3_finalize(statement);
    c.direct.clear();
    c.handle = nullptr;
    qDeleteAll(c.statements);
    c.statements.clear();
    c.plain.reset();
    c.depth = 0;
    c.plansForValues = false;
    c.beginPending = false;
    c.withoutTransaction = false;
    if (c.db.isValid()) {
        if (c.db.isOpen() && m_backend)
            m_backend->closing(c.db, optimize);
        c.db.close();
        c.db = QSqlDatabase();
        QSqlDatabase::removeDatabase(c.name);
    }
}

void Database::close()
{
    // The reader goes first, so that it is no longer open when the backend does the writer's
    // closing work.
    closeConnection(m_read, false);
    closeConnection(m_write, true);
    m_current = &m_write;
}

int Database::schemaVersion()
{
    QSqlQuery q(m_current->db);
    // A missing table or an empty one counts as version 0, from which migrate() runs every step.
    if (!q.exec(QStringLiteral("SELECT version FROM schema_version")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

bool Database::migrate(QString *error)
{
    const QList<QStringList> steps = m_backend->migrations();
    if (steps.size() != currentSchemaVersion()) {
        *error = QStringLiteral("le schéma de ce moteur a %1 versions au lieu de %2")
                     .arg(steps.size())
                     .arg(currentSchemaVersion());
        return false;
    }
    QSqlDatabase &db = m_write.db;
    if (!m_backend->lockSchema(db, error))
        return false;
    struct Unlock
    {
        Backend *backend;
        QSqlDatabase &db;
        ~Unlock() { backend->unlockSchema(db); }
    } unlock{m_backend.get(), db};

    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
        *error = q.lastError().text();
        return false;
    }
    int version = schemaVersion();
    if (version > steps.size()) {
        *error = QStringLiteral("la base est au schéma %1, plus récent que ce programme (%2)")
                     .arg(version)
                     .arg(steps.size());
        return false;
    }
    while (version < steps.size()) {
        // Each step in a write transaction that reads the version again: another process that
        // started at the same moment may have taken this step meanwhile (on SQLite the
        // transaction takes the write lock at once; on PostgreSQL the advisory lock is held).
        if (!q.exec(m_backend->beginWrite())) {
            *error = q.lastError().text();
            return false;
        }
        version = schemaVersion();
        if (version >= steps.size()) {
            q.exec(QStringLiteral("COMMIT"));
            break;
        }
        bool ok = true;
        for (const QString &statement : steps.at(version)) {
            if (!q.exec(statement)) {
                *error = QStringLiteral("migration %1 : %2").arg(version + 1).arg(q.lastError().text());
                ok = false;
                break;
            }
        }
        q.finish();
        for (const CodeStep &step : kCodeSteps) {
            if (ok && step.version == version + 1) {
                QString failure;
                ok = step.run(db, m_engine, &failure);
                if (!ok)
                    *error = QStringLiteral("migration %1 : %2").arg(version + 1).arg(failure);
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
        q.finish();
        if (!ok || !q.exec(QStringLiteral("COMMIT"))) {
            if (error->isEmpty())
                *error = q.lastError().text();
            q.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
        ++version;
    }
    return true;
}

void Database::noteIfLost(Connection &c, const QSqlError &error)
{
    if (m_backend && !c.broken && m_backend->isBroken(c.db, error)) {
        qWarning("kelvaro-service: the database connection was lost; it is opened again for the next request");
        c.broken = true;
    }
}

void Database::fail(const QSqlError &error)
{
    noteIfLost(*m_current, error);
    // The flag tells the caller whether running the whole work again may succeed.
    throw StorageError(error.text().toStdString(), m_backend && m_backend->isTransient(error));
}

void Database::recoverIfBroken()
{
    Connection &c = *m_current;
    // Inside a transaction the connection is not replaced: the work already done there would be
    // lost unnoticed, so the caller must first unwind to depth 0.
    if (!c.broken || c.depth > 0)
        return;
    closeConnection(c, false);
    QString error;
    // If this fails, c.db is left invalid but broken stays true, which keeps ReadScope on the
    // reading connection rather than falling back to the writer.
    if (!openConnection(c, c.reader, &error)) {
        // Tried again at the next request.
        c.broken = true;
        throw StorageError(error.toStdString(), true);
    }
    c.broken = false;
}

QSqlQuery &Database::prepare(const QString &sql)
{
    auto it = m_current->statements.constFind(sql);
    if (it != m_current->statements.constEnd())
        return **it;
    auto query = std::make_unique<QSqlQuery>(m_current->db);
    // PostgreSQL's forward-only results stream row by row and would have to be read to the end
    // before the next statement on the connection: its results are fetched whole instead.
    query->setForwardOnly(m_engine == Engine::Sqlite);
    if (!query->prepare(sql))
        fail(query->lastError());
    // Stored as a pointer, so the reference returned stays valid when the hash grows.
    QSqlQuery *raw = query.release();
    m_current->statements.insert(sql, raw);
    return *raw;
}

QSqlQuery &Database::exec(const QString &sql, const QVariantList &values)
{
    beginIfPending(*m_current);
    QSqlQuery &q = prepare(sql);
    q.finish();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // A null QString is an empty text here; NULL is bound only as an invalid QVariant.
        // Flags are stored as 0 and 1 on both engines.
        if (v.typeId() == QMetaType::QString && v.toString().isNull())
            q.bindValue(int(i), QStringLiteral(""));
        else if (v.typeId() == QMetaType::Bool)
            q.bindValue(int(i), v.toBool() ? 1 : 0);
        else
            q.bindValue(int(i), v);
    }
    if (!q.exec())
        fail(q.lastError());
    return q;
}

Rows Database::select(const QString &sql, const QVariantList &values)
{
    Connection &c = *m_current;
    if (!c.handle)
        return Rows(*this, exec(sql, values));
    beginIfPending(c);
    sqlite3_stmt *statement = c.direct.value(sql);
    if (!statement) {
        const QByteArray text = sql.toUtf8();
        const int rc = sqlite3_prepare_v3(c.handle, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                                          &statement, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(statement);
            failSqlite(c.handle, rc);
        }
        c.direct.insert(sql, statement);
    }
    sqlite3_reset(statement);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const int at = int(i) + 1;
        int rc = SQLITE_OK;
        // As exec binds them: a null text as an empty one, flags as 0 and 1, NULL only as an
        // invalid value.
        switch (v.typeId()) {
        case QMetaType::QString: {
            const QString text = v.toString();
            rc = sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * 2),
                                     SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::Bool:
            rc = sqlite3_bind_int(statement, at, v.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::UShort:
            rc = sqlite3_bind_int64(statement, at, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(statement, at, v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob(statement, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(statement, at);
            break;
        default:
            if (v.isNull()) {
                rc = sqlite3_bind_null(statement, at);
            } else {
                const QString text = v.toString();
                rc = sqlite3_bind_text16(statement, at, text.utf16(), int(text.size() * 2), SQLITE_TRANSIENT);
            }
            break;
        }
        if (rc != SQLITE_OK)
            failSqlite(c.handle, rc);
    }
    return Rows(*this, statement);
}

void Database::failSqlite(sqlite3 *handle, int code)
{
    fail(QSqlError(QStringLiteral("SQLite"), QString::fromUtf8(sqlite3_errmsg(handle)), QSqlError::StatementError,
                   QString::number(code)));
}

Rows::Rows(Rows &&other) noexcept : m_db(other.m_db), m_statement(other.m_statement), m_query(other.m_query)
{
    other.m_statement = nullptr;
    other.m_query = nullptr;
}

Rows::~Rows()
{
    if (m_statement)
        sqlite3_reset(m_statement);
    if (m_query)
        m_query->finish();
}

bool Rows::next()
{
    if (m_query)
        return m_query->next();
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    m_db->failSqlite(sqlite3_db_handle(m_statement), sqlite3_extended_errcode(sqlite3_db_handle(m_statement)));
}

qint64 Rows::integer(int column) const
{
    if (m_query)
        return m_query->value(column).toLongLong();
    return sqlite3_column_int64(m_statement, column);
}

namespace {

// Whether Qt reads these UTF-8 bytes into the same text as SQLite's own conversion to UTF-16
// does (which took a tenth of a page's time): valid UTF-8, no byte order mark in front (Qt
// drops it) and neither U+FFFE nor U+FFFF (SQLite reads them as U+FFFD).
bool decodesAlike(QByteArrayView utf8)
{
    if (utf8.startsWith("\xEF\xBB\xBF"))
        return false;
    const char *p = utf8.data();
    const char *end = p + utf8.size();
    while ((p = static_cast<const char *>(std::memchr(p, '\xEF', size_t(end - p))))) {
        if (end - p >= 3 && p[1] == '\xBF' && (p[2] == '\xBE' || p[2] == '\xBF'))
            return false;
        ++p;
    }
    return utf8.isValidUtf8();
}

} // namespace

QString Rows::text(int column) const
{
    if (m_query)
        return m_query->value(column).toString();
    const char *utf8 = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    if (!utf8)
        return QString();
    const QByteArrayView bytes(utf8, sqlite3_column_bytes(m_statement, column));
    if (decodesAlike(bytes))
        return QString::fromUtf8(bytes);
    const void *text = sqlite3_column_text16(m_statement, column);
    return QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(m_statement, column) / 2);
}

bool Rows::isNull(int column) const
{
    if (m_query)
        return m_query->value(column).isNull();
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QVariant Database::scalar(const QString &sql, const QVariantList &values, const QVariant &fallback)
{
    QSqlQuery &q = exec(sql, values);
    QVariant out = q.next() ? q.value(0) : fallback;
    q.finish();
    return out;
}

qint64 Database::insert(const QString &sql, const QVariantList &values)
{
    QSqlQuery &q = exec(sql + QStringLiteral(" RETURNING id"), values);
    if (!q.next()) {
        q.finish();
        throw StorageError("an INSERT gave no id");
    }
    const qint64 id = q.value(0).toLongLong();
    q.finish();
    return id;
}

qint64 Database::dataVersion()
{
    recoverIfBroken();
    // Asked before every request: through the engine itself where it can.
    Rows rows = select(m_backend->dataVersionQuery());
    return rows.next() ? rows.integer(0) : 0;
}

bool Database::planForValues()
{
    Connection &c = *m_current;
    const QString statement = m_backend->planForValues();
    if (!c.reader || c.depth == 0 || statement.isEmpty())
        return false;
    if (c.withoutTransaction)
        return false;
    if (!c.plansForValues) {
        beginIfPending(c);
        run(statement);
        c.plansForValues = true;
    }
    return true;
}

void Database::afterBulkLoad()
{
    for (const QString &statement : m_backend->afterBulkLoad())
        run(statement);
    // Nothing read the database while it was loaded (the seeders fill an empty one): what its
    // triggers logged would only be pruned later, a chunk at a time.
    exec(QStringLiteral("DELETE FROM changes"));
}

bool Database::changesSince(ChangeCursor &cursor, QList<Change> *out)
{
    // The reading connection, between its read transactions (the writing one until it opens).
    Connection *reader = m_read.db.isOpen() || m_read.broken ? &m_read : &m_write;
    Q_ASSERT(reader->depth == 0 || reader == &m_write);
    Connection *previous = m_current;
    m_current = reader;
    struct Restore
    {
        Database *db;
        Connection *previous;
        ~Restore() { db->m_current = previous; }
    } restore{this, previous};
    recoverIfBroken();

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 version = scalar(m_backend->dataVersionQuery()).toLongLong();
    // Rows older than kChangesKeptMs go; half of it leaves room for clocks that differ.
    if (cursor.lookedAt == 0 || cursor.connection != reader || now - cursor.lookedAt > kChangesKeptMs / 2 ||
        now < cursor.lookedAt - kChangesKeptMs / 2) {
        cursor.mark = scalar(m_backend->changeMarkQuery()).toString();
        cursor.version = version;
        cursor.lookedAt = now;
        cursor.connection = reader;
        return false;
    }
    cursor.lookedAt = now;
    if (version == cursor.version)
        return true;
    QVariantList values;
    for (int i = 0; i < m_backend->changesAfterBindings(); ++i)
        values << cursor.mark;
    QSqlQuery &q = exec(m_backend->changesAfterQuery(), values);
    const qsizetype before = out->size();
    QString mark = cursor.mark;
    while (q.next()) {
        if (!q.value(0).isNull())
            mark = q.value(0).toString();
        if (q.value(1).isNull())
            continue;
        Change c;
        c.kind = q.value(1).toInt();
        c.item = q.value(2).toLongLong();
        c.context = q.value(3).toInt();
        c.parent = q.value(4).toLongLong();
        c.root = q.value(5).toLongLong();
        out->append(c);
    }
    q.finish();
    if (out->size() - before >= kChangesPerLook) {
        // From now on (the data version was read before: what comes between is in the mark).
        out->resize(before);
        cursor.mark = scalar(m_backend->changeMarkQuery()).toString();
        cursor.version = version;
        return false;
    }
    cursor.mark = mark;
    cursor.version = version;
    return true;
}

void Database::pruneChanges(qint64 nowMs)
{
    // Ids grow with time closely enough to prune by them (on PostgreSQL a row may wait in a
    // long transaction and go a little early); the newest rows stay, and the oldest go a
    // chunk at a time so that the write lock is never held for long.
    exec(QStringLiteral("DELETE FROM changes WHERE id < coalesce((SELECT id FROM changes WHERE created >= ? ORDER BY id LIMIT 1),"
                        " (SELECT max(id) + 1 FROM changes)) AND id < (SELECT min(id) FROM changes) + ?"),
         {nowMs - kChangesKeptMs, kPrunedAtOnce});
}

QSqlQuery &Database::plainQuery()
{
    Connection &c = *m_current;
    if (!c.plain)
        c.plain = std::make_unique<QSqlQuery>(c.db);
    return *c.plain;
}

void Database::run(const QString &statement)
{
    // Control statements are either prepared and cached like others or sent as text through one
    // reused query, as the engine requires.
    if (m_backend->preparesControl()) {
        QSqlQuery &q = prepare(statement);
        if (!q.exec())
            fail(q.lastError());
        q.finish();
        return;
    }
    QSqlQuery &q = plainQuery();
    if (!q.exec(statement))
        fail(q.lastError());
    q.finish();
}

void Database::begin()
{
    Connection &c = *m_current;
    if (c.depth == 0) {
        run(&c == &m_write ? m_backend->beginWrite() : m_backend->beginRead());
    } else {
        if (c.withoutTransaction)
            throw StorageError("a transaction inside statements that run without one");
        beginIfPending(c);
        run(QStringLiteral("SAVEPOINT s%1").arg(c.depth));
    }
    ++c.depth;
}

void Database::beginRead()
{
    Connection &c = *m_current;
    if (c.depth > 0 || &c != &m_read) {
        begin();
        return;
    }
    c.beginPending = true;
    c.depth = 1;
}

void Database::beginIfPending(Connection &c)
{
    if (!c.beginPending)
        return;
    c.beginPending = false;
    try {
        run(m_backend->beginRead());
    } catch (...) {
        // The read is over: its scope ends it without sending anything more.
        c.withoutTransaction = true;
        throw;
    }
}

void Database::withoutSnapshot()
{
    Connection &c = *m_current;
    if (c.beginPending) {
        c.beginPending = false;
        c.withoutTransaction = true;
    }
}

bool Database::tryBeginWrite()
{
    Q_ASSERT(m_current == &m_write && m_write.depth == 0);
    recoverIfBroken();
    QSqlQuery &q = m_backend->preparesControl() ? prepare(m_backend->beginWrite()) : plainQuery();
    try {
        if (!m_backend->tryBeginWrite(m_write.db, q))
            return false;
    } catch (const StorageError &) {
        // The backend throws by itself here, without passing through fail(), so a lost connection
        // has to be noted separately.
        noteIfLost(m_write, q.lastError());
        throw;
    }
    // Set by hand because begin() was bypassed; commit() and rollback() then treat this as the
    // outermost level.
    m_write.depth = 1;
    return true;
}

void Database::commit()
{
    Connection &c = *m_current;
    Q_ASSERT(c.depth > 0);
    const int level = c.depth - 1;
    if (level == 0 && (c.beginPending || c.withoutTransaction)) {
        // Nothing was begun on the server.
        c.beginPending = c.withoutTransaction = false;
        c.depth = 0;
        return;
    }
    run(level == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE s%1").arg(level));
    c.depth = level;
    if (level == 0)
        c.plansForValues = false;
}

void Database::rollback()
{
    Connection &c = *m_current;
    if (c.depth == 0)
        return;
    const int level = --c.depth;
    if (level == 0)
        c.plansForValues = false;
    if (level == 0 && (c.beginPending || c.withoutTransaction)) {
        c.beginPending = c.withoutTransaction = false;
        return;
    }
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
    if (m_db.m_read.db.isOpen() || m_db.m_read.broken)
        m_db.m_current = &m_db.m_read;
    try {
        m_db.recoverIfBroken();
        m_db.beginRead();
    } catch (...) {
        m_db.m_current = m_previous;
        throw;
    }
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
    for (sqlite3_stmt *statement : std::as_const(m_db.m_current->direct)) {
        if (sqlite3_stmt_busy(statement))
            sqlite3_reset(statement);
    }
    m_db.m_current = m_previous;
}

void ReadScope::commit()
{
    m_db.commit();
    // Reached only if the commit did not throw; otherwise the destructor still rolls back.
    m_done = true;
}

} // namespace service
