#pragma once
// The embedded SQLite database: one file in the data folder, WAL journal, a versioned schema
// migrated at start, prepared statements kept for the life of the connection. Two connections:
// one writes, the other only reads, so that reads never queue behind a write that waits for a
// lock another process holds (WAL lets readers go on beside a writer).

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
    // The engine behind the connection: the operations' SQL is portable; what is not (the
    // schema, full-text matching, change detection) is chosen here by engine.
    enum class Engine { Sqlite, Postgres };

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

    // Transactions nest: the outermost is BEGIN ... COMMIT (BEGIN IMMEDIATE on the writing
    // connection, so that a write never has to upgrade a read lock), inner ones are savepoints.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_current->depth > 0; }

    // Opens the outermost write transaction without waiting: false when another connection
    // holds the write lock (nothing is open then). Throws StorageError on any other failure.
    bool tryBeginWrite();

    QSqlDatabase &handle() { return m_current->db; }
    Engine engine() const { return m_engine; }

private:
    friend class ReadScope;
    struct Connection
    {
        QString name;
        QSqlDatabase db;
        int depth = 0;
        QHash<QString, QSqlQuery *> statements;
    };

    bool openConnection(Connection &c, const QString &path, QString *error);
    void closeConnection(Connection &c, bool optimize);
    bool migrate(QString *error);

    void run(const QString &statement);

    Connection m_write;
    Connection m_read;
    Connection *m_current = &m_write;
    Engine m_engine = Engine::Sqlite;
};

// While it lives, the database's statements run on the reading connection, in one read
// transaction (one snapshot); they never wait for a writer.
class ReadScope
{
public:
    explicit ReadScope(Database &db);
    ~ReadScope();
    ReadScope(const ReadScope &) = delete;
    ReadScope &operator=(const ReadScope &) = delete;
    void commit();

private:
    Database &m_db;
    Database::Connection *m_previous;
    bool m_done = false;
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
