#pragma once
// The embedded SQLite database: one file in the data folder, WAL journal, a versioned schema
// migrated at start, prepared statements kept for the life of the connection.

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

namespace service {

// A statement failed: the request answers "storage error" and its transaction rolls back.
struct StorageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating if needed) the file and brings its schema to the current version.
    bool open(const QString &path, QString *error);
    void close();
    int schemaVersion();
    static int currentSchemaVersion();

    // The prepared statement for this SQL text, prepared on first use. Values are always bound:
    // the SQL text never holds request data. A statement must not be reused while its rows are
    // still being read.
    QSqlQuery &prepare(const QString &sql);
    // Prepares, binds the values in order and runs; throws StorageError on failure.
    QSqlQuery &exec(const QString &sql, const QVariantList &values = {});
    // Runs a statement expected to give one row and one column; `fallback` when no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {}, const QVariant &fallback = {});
    qint64 lastInsertId(QSqlQuery &query);

    // Transactions nest: the outermost is BEGIN ... COMMIT, inner ones are savepoints.
    void begin();
    void commit();
    void rollback();

    QSqlDatabase &handle() { return m_db; }

private:
    bool migrate(QString *error);

    void run(const QString &statement);

    QString m_connectionName;
    QSqlDatabase m_db;
    int m_depth = 0;
    QHash<QString, QSqlQuery *> m_statements;
};

// Everything between construction and commit() is written whole or not at all.
class Transaction
{
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};

} // namespace service
