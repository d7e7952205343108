#include "storage/Database.h"

#include "storage/Backend.h"
#include "storage/postgresql/PostgresUrl.h"
#include "storage/sqlite/SqliteSchema.h"

#include <QSqlError>
#include <QUuid>

namespace service {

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
    return true;
}

bool Database::open(const QString &location, QString *error, const Options &options)
{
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
    return openConnection(m_read, true, error);
}

void Database::closeConnection(Connection &c, bool optimize)
{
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
    throw StorageError(error.text().toStdString(), m_backend && m_backend->isTransient(error));
}

void Database::recoverIfBroken()
{
    Connection &c = *m_current;
    if (!c.broken || c.depth > 0)
        return;
    closeConnection(c, false);
    QString error;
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
    return scalar(m_backend->dataVersionQuery()).toLongLong();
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
        noteIfLost(m_write, q.lastError());
        throw;
    }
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
    m_db.m_current = m_previous;
}

void ReadScope::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace service
