// The embedded engine: one SQLite file in the data folder, WAL journal (readers go on beside
// a writer), one writer at a time across processes, taken without waiting by the write queue.
#include "storage/Backend.h"

#include "storage/sqlite/SqliteSchema.h"

#include <QElapsedTimer>
#include <QThread>
#include <QSqlQuery>

namespace service {

namespace {

class SqliteBackend final : public Backend
{
public:
    explicit SqliteBackend(const QString &path) : m_path(path) { }

    Database::Engine engine() const override { return Database::Engine::Sqlite; }

    bool connect(QSqlDatabase &db, const QString &name, bool reader, QString *error) override
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_path);
        // Writes that run outside the write queue (start-up, administration) may wait a while
        // for another process; the queue itself tries without waiting (tryBeginWrite).
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        // FULL: in WAL mode a commit is on disk before it is acknowledged, power cut included.
        QSqlQuery pragma(db);
        for (const char *p : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON",
                              "PRAGMA temp_store=MEMORY", "PRAGMA cache_size=-32768"}) {
            // Two processes turning a new file to WAL at the same moment: one of them is told
            // "locked" at once, without waiting (SQLite's way out of a deadlock); it tries again.
            QElapsedTimer waited;
            waited.start();
            bool ok = pragma.exec(QString::fromLatin1(p));
            while (!ok && isBusy(pragma.lastError()) && waited.elapsed() < 5000) {
                QThread::msleep(20);
                ok = pragma.exec(QString::fromLatin1(p));
            }
            if (!ok) {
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
        if (reader) {
            // The reader never writes; a foreign writer never blocks it in WAL mode, so its rare
            // waits (the journal's recovery after a crash) stay short.
            if (!pragma.exec(QStringLiteral("PRAGMA query_only=ON")) ||
                !pragma.exec(QStringLiteral("PRAGMA busy_timeout=1000"))) {
                *error = pragma.lastError().text();
                return false;
            }
        }
        return true;
    }

    void closing(QSqlDatabase &db, bool writer) override
    {
        if (!writer)
            return;
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA optimize"));
        q.finish();
    }

    QList<QStringList> migrations() const override { return sqlite::migrations(); }
    // BEGIN IMMEDIATE of each migration step already keeps a second process out; it then
    // finds the version moved on and has nothing left to do.
    bool lockSchema(QSqlDatabase &, QString *) override { return true; }
    void unlockSchema(QSqlDatabase &) override { }

    QString beginRead() const override { return QStringLiteral("BEGIN"); }
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    bool preparesControl() const override { return true; }

    bool tryBeginWrite(QSqlDatabase &db, QSqlQuery &begin) override
    {
        // SQLite applies this pragma when it compiles it: never a kept statement.
        auto busyTimeout = [&db](int ms) {
            QSqlQuery pragma(db);
            pragma.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(ms));
        };
        busyTimeout(0);
        const bool begun = begin.exec();
        const QSqlError error = begin.lastError();
        begin.finish();
        busyTimeout(5000);
        if (begun)
            return true;
        if (isBusy(error))
            return false;
        throw StorageError(error.text().toStdString());
    }

    // A statement is planned when it is prepared, for any values.
    QString planForValues() const override { return {}; }

    QString dataVersionQuery() const override { return QStringLiteral("PRAGMA data_version"); }
    // One writer at a time holds the file: the log's ids come in the order of the commits.
    QString changeMarkQuery() const override
    {
        return QStringLiteral("SELECT CAST(coalesce(max(id), 0) AS TEXT) FROM changes");
    }
    QString changesAfterQuery() const override
    {
        return QStringLiteral("SELECT CAST(id AS TEXT), kind, item, context, parent, root FROM changes"
                              " WHERE id > CAST(? AS INTEGER) ORDER BY id LIMIT %1")
            .arg(Database::kChangesPerLook);
    }
    int changesAfterBindings() const override { return 1; }
    QStringList afterBulkLoad() const override
    {
        // The search indexes grew by many small segments: merged into one, a query reads one
        // doclist per trigram (newest first included) whatever the table's size.
        return {QStringLiteral("INSERT INTO node_titles (node_titles) VALUES ('optimize')"),
                QStringLiteral("INSERT INTO member_names (member_names) VALUES ('optimize')"),
                QStringLiteral("ANALYZE")};
    }

    bool isTransient(const QSqlError &error) const override { return isBusy(error); }
    // A file does not go away under an open connection.
    bool isBroken(QSqlDatabase &, const QSqlError &) const override { return false; }

private:
    static bool isBusy(const QSqlError &error)
    {
        // SQLITE_BUSY (5) or SQLITE_LOCKED (6), possibly as extended codes.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        return code == 5 || code == 6 || error.databaseText().contains(QLatin1String("locked"));
    }

    QString m_path;
};

} // namespace

std::unique_ptr<Backend> makeSqliteBackend(const QString &path)
{
    return std::make_unique<SqliteBackend>(path);
}

} // namespace service
