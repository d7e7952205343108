// The shared engine: a PostgreSQL server that several service instances use at once, through
// Qt's QPSQL driver. Writes run in READ COMMITTED transactions and wait on row locks (up to
// the lock wait); reads run in one REPEATABLE READ snapshot each. Instances that start
// together migrate the schema once, under an advisory lock.
#include "storage/Backend.h"

#include "storage/postgresql/PostgresSchema.h"
#include "storage/postgresql/PostgresUrl.h"

#include <QSqlQuery>

namespace service {

namespace {

// The advisory lock that the schema's migration holds: any number, the same in every instance.
constexpr qint64 kSchemaLock = 0x4b656c7661726f; // "Kelvaro"

class PostgresBackend final : public Backend
{
public:
    PostgresBackend(const postgres::Target &target, int lockWaitMs) : m_target(target), m_lockWaitMs(lockWaitMs) { }

    Database::Engine engine() const override { return Database::Engine::Postgres; }

    bool connect(QSqlDatabase &db, const QString &name, bool reader, QString *error) override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        if (!db.isValid()) {
            *error = QStringLiteral("le pilote PostgreSQL de Qt (QPSQL, paquet libqt6sql6-psql) est introuvable");
            return false;
        }
        db.setHostName(m_target.host);
        db.setPort(m_target.port);
        db.setUserName(m_target.user);
        db.setDatabaseName(m_target.name);
        const QString password = qEnvironmentVariable("KELVARO_DB_PASSWORD");
        if (!password.isEmpty())
            db.setPassword(password);
        db.setConnectOptions(QStringLiteral("connect_timeout=10;application_name=kelvaro-service"));
        if (!db.open()) {
            *error = QStringLiteral("connexion à %1@%2:%3/%4 : %5")
                         .arg(m_target.user, m_target.host)
                         .arg(m_target.port)
                         .arg(m_target.name, db.lastError().text());
            if (password.isEmpty() && db.lastError().text().contains(QLatin1String("no password supplied")))
                *error += QStringLiteral(
                    " (le serveur demande un mot de passe : donnez-le par la variable d'environnement"
                    " KELVARO_DB_PASSWORD)");
            return false;
        }
        // No JIT: the feed's plan is estimated high (a filter with subplans over every node) while
        // it reads 20 rows by index, and compiling it took 9 ms of each 0.1 ms read.
        QStringList settings{QStringLiteral("SET client_min_messages = warning"),
                             QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs),
                             QStringLiteral("SET jit = off")};
        // The reader's statements are planned once, when first run, for any values: the feed's
        // is planned anew for every value otherwise (its LIMIT makes a plan for any values look
        // dearer than one for the values given), and planning it took four times as long as
        // running it. Those whose plan depends on their values ask for that (planForValues).
        if (reader)
            settings << QStringLiteral("SET default_transaction_read_only = on")
                     << QStringLiteral("SET plan_cache_mode = force_generic_plan");
        QSqlQuery q(db);
        for (const QString &s : std::as_const(settings)) {
            if (!q.exec(s)) {
                *error = q.lastError().text();
                return false;
            }
        }
        return true;
    }

    void closing(QSqlDatabase &, bool) override { }

    QList<QStringList> migrations() const override { return postgres::migrations(); }

    bool lockSchema(QSqlDatabase &db, QString *error) override
    {
        QSqlQuery q(db);
        // A migration may take longer than a row lock is worth waiting for.
        if (!q.exec(QStringLiteral("SET lock_timeout = 0")) ||
            !q.exec(QStringLiteral("SELECT pg_advisory_lock(%1)").arg(kSchemaLock))) {
            *error = QStringLiteral("verrou du schéma : %1").arg(q.lastError().text());
            return false;
        }
        return true;
    }

    void unlockSchema(QSqlDatabase &db) override
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(kSchemaLock));
        q.exec(QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs));
    }

    QString beginRead() const override { return QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); }
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    // PREPARE takes only queries and data changes.
    bool preparesControl() const override { return false; }

    // Never refused: another writer's row locks are waited for by the statements themselves.
    bool tryBeginWrite(QSqlDatabase &, QSqlQuery &begin) override
    {
        if (!begin.exec(beginWrite()))
            throw StorageError(begin.lastError().text().toStdString(), isTransient(begin.lastError()));
        begin.finish();
        return true;
    }

    QString planForValues() const override { return QStringLiteral("SET LOCAL plan_cache_mode = auto"); }

    // Every transaction that writes takes an id, and is in the snapshot's list while it runs:
    // the snapshot changes whenever a write has begun or ended anywhere on the server since the
    // last look, which is never missed and costs no more than a round trip.
    QString dataVersionQuery() const override
    {
        return QStringLiteral("SELECT hashtextextended(CAST(pg_current_snapshot() AS TEXT), 0)");
    }

    // The mark is a snapshot: the rows after it are those of the transactions it did not see
    // as committed (begun after it, or under way then: its list) and the statement's own
    // snapshot does, read in that one statement. A write under way at one look is read once
    // it has committed. Never a range from the snapshot's oldest transaction: a long one (a
    // backup) would make every look read the whole log.
    QString changeMarkQuery() const override { return QStringLiteral("SELECT CAST(pg_current_snapshot() AS TEXT)"); }
    // Each part bounded (see Database::kChangesPerLook), which also lets the server keep one
    // plan for the statement rather than plan it anew at every look.
    QString changesAfterQuery() const override
    {
        return QStringLiteral("SELECT CAST(pg_current_snapshot() AS TEXT), NULL, NULL, NULL, NULL, NULL"
                              " UNION ALL (SELECT NULL, kind, item, context, parent, root FROM changes"
                              " WHERE xid >= pg_snapshot_xmax(CAST(? AS pg_snapshot)) ORDER BY xid LIMIT %1)"
                              " UNION ALL (SELECT NULL, kind, item, context, parent, root FROM changes"
                              " WHERE xid = ANY(CAST(ARRAY(SELECT pg_snapshot_xip(CAST(? AS pg_snapshot))) AS xid8[])) LIMIT %1)")
            .arg(Database::kChangesPerLook);
    }
    // The data version (the snapshot's hash) gates it: the log's statement, planned at each
    // look for the values it is given, costs the server four times as much. Snapshots only
    // move on: one that hashes as the last did has not moved, and nothing was committed since.
    int changesAfterBindings() const override { return 2; }

    QStringList afterBulkLoad() const override
    {
        // Rows written with explicit ids leave the identity counters behind them; the planner
        // needs to know the tables' new sizes.
        return {QStringLiteral(R"SQL(DO $$
DECLARE t record;
BEGIN
    FOR t IN SELECT table_name FROM information_schema.columns
             WHERE table_schema = current_schema() AND column_name = 'id' AND is_identity = 'YES' LOOP
        EXECUTE format('SELECT setval(pg_get_serial_sequence(%L, ''id''), coalesce((SELECT max(id) FROM %I), 0) + 1, false)',
                       t.table_name, t.table_name);
    END LOOP;
    -- The service's own tables: the catalogs are the server's business.
    FOR t IN SELECT tablename FROM pg_tables WHERE schemaname = current_schema() LOOP
        EXECUTE format('ANALYZE %I', t.tablename);
    END LOOP;
END
$$)SQL")};
    }

    bool isTransient(const QSqlError &error) const override
    {
        // serialization_failure, deadlock_detected, lock_not_available.
        const QString state = error.nativeErrorCode();
        return state == QLatin1String("40001") || state == QLatin1String("40P01") || state == QLatin1String("55P03");
    }

    bool isBroken(QSqlDatabase &db, const QSqlError &error) const override
    {
        // Connection exceptions, the server shutting down or ending the session, or none at all
        // (libpq gives no state when the socket closed): a probe tells the last kind apart.
        const QString state = error.nativeErrorCode();
        if (state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("57P")))
            return true;
        if (!state.isEmpty())
            return false;
        QSqlQuery probe(db);
        if (probe.exec(QStringLiteral("SELECT 1")))
            return false;
        // Inside a transaction that an error has aborted, the probe is refused for that alone.
        return probe.lastError().nativeErrorCode() != QLatin1String("25P02");
    }

private:
    postgres::Target m_target;
    int m_lockWaitMs;
};

} // namespace

std::unique_ptr<Backend> makePostgresBackend(const QString &url, int lockWaitMs, QString *error)
{
    postgres::Target target;
    if (!postgres::parseUrl(url, &target, error))
        return nullptr;
    return std::make_unique<PostgresBackend>(target, lockWaitMs);
}

} // namespace service
