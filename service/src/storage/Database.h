#pragma once
// The service's database, on one of two engines: the embedded SQLite file in the data folder
// (the default) or a PostgreSQL server shared by several instances. The operations see one
// interface and write portable SQL; what each engine does its own way (connections, schema,
// locking, change detection) lives in sqlite/ and postgresql/ behind `Backend`.
//
// Two connections: one writes, the other only reads, so that reads never queue behind a
// write that waits for a lock another process holds. The schema is versioned and migrated
// at start; prepared statements are kept for the life of the connection.

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <memory>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace service {

class Backend;
class Database;

// The rows of one statement, read a value at a time as the column's own type: on SQLite
// straight from the engine (a kept statement of the connection; no QVariant for each value,
// as a page reads some 500), on PostgreSQL through the driver's query. Ends the statement
// when it goes; the statement must not run again while its rows are read.
class Rows
{
public:
    Rows(Rows &&other) noexcept;
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    Rows &operator=(Rows &&) = delete;
    ~Rows();

    // The next row; throws StorageError when the engine fails.
    bool next();
    qint64 integer(int column) const;
    // NULL reads as a null text.
    QString text(int column) const;
    bool isNull(int column) const;

private:
    friend class Database;
    Rows(Database &db, sqlite3_stmt *statement) : m_db(&db), m_statement(statement) { }
    Rows(Database &db, QSqlQuery &query) : m_db(&db), m_query(&query) { }

    Database *m_db;
    sqlite3_stmt *m_statement = nullptr;
    QSqlQuery *m_query = nullptr;
};

// A statement failed: the request answers "storage error" and its transaction rolls back.
// `transient`: the engine gave up on this transaction only (a deadlock, a serialization
// failure, a lock wait that ran out) and the same work may well succeed if run again.
struct StorageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
    StorageError(const std::string &what, bool transient) : std::runtime_error(what), transient(transient) { }
    bool transient = false;
};

// One row of the change log: what a committed write changed, as the triggers of the schema
// write it (see Database::changesSince).
struct Change
{
    enum Kind {
        Node = 1,         // item: the node (or -1: the comments under a post, by parent and root)
        Member = 2,       // item: a member whose name, rights, state or avatar changed
        Friendship = 3,   // item: one of the two members of a friendship that changed
        SessionEnded = 4, // item: the member of a session that was removed or went back in time
    };
    int kind = 0;
    qint64 item = -1;
    int context = 0; // a node's context, parent and root
    qint64 parent = -1;
    qint64 root = -1;
};

// Where a reader of the change log stands. Each reader (a lane) keeps its own.
struct ChangeCursor
{
    QString mark;          // the engine's own: the last id read, or the snapshot it read under
    qint64 version = -1;   // the data version at the last look: the log is read once it moved
    qint64 lookedAt = 0;   // ms since the epoch; 0: never looked
    const void *connection = nullptr;
};

class Database
{
public:
    // The engine behind the connection: the operations' SQL is portable; what is not (the
    // schema, full-text matching, change detection) is chosen here by engine.
    enum class Engine { Sqlite, Postgres };

    struct Options
    {
        // How long a write waits for a lock another connection holds before it fails.
        int lockWaitMs = 20000;
        // Brings the schema to the current version (false: a helper that only reads).
        bool migrate = true;
    };

    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // `location`: a SQLite file (created if needed) or postgresql://USER@HOST:PORT/NAME, whose
    // password, when the server asks for one, comes from KELVARO_DB_PASSWORD. Brings the schema
    // to the current version (once, when several instances start together).
    bool open(const QString &location, QString *error, const Options &options);
    bool open(const QString &location, QString *error) { return open(location, error, Options()); }
    void close();
    int schemaVersion();
    static int currentSchemaVersion();

    // Whether `location` names a PostgreSQL database, and whether it is a well-formed one
    // (false and a French message in *error otherwise; a password in it is refused).
    static bool isPostgresLocation(const QString &location);
    static bool checkPostgresLocation(const QString &location, QString *error);

    // The prepared statement for this SQL text, prepared on first use. Values are always bound:
    // the SQL text never holds request data. A statement must not be reused while its rows are
    // still being read.
    QSqlQuery &prepare(const QString &sql);
    // Prepares, binds the values in order and runs; throws StorageError on failure.
    QSqlQuery &exec(const QString &sql, const QVariantList &values = {});
    // Prepares (once per connection), binds and runs a query, whose rows are then read (see
    // Rows). Values are bound as exec binds them.
    Rows select(const QString &sql, const QVariantList &values = {});
    // Runs a statement expected to give one row and one column; `fallback` when no row.
    QVariant scalar(const QString &sql, const QVariantList &values = {}, const QVariant &fallback = {});
    // Runs an INSERT into a table with an `id` key and gives the new row's id (through a
    // RETURNING clause, the portable way).
    qint64 insert(const QString &sql, const QVariantList &values = {});

    // The reading connection of PostgreSQL plans each statement once, for whatever values it is
    // given: planning the feed's statement anew for each page took longer than running it. A
    // statement whose best plan depends on its values (a text search, a filter on a context
    // that may be rare) is preceded by this call: the statements after it, to the end of the
    // read, are planned for their own values. Gives whether it changed anything (false on
    // SQLite, which plans a statement once anyway, and outside a read).
    bool planForValues();

    // In a read (ReadScope) that has run no statement yet: the statements that follow need not
    // see one snapshot, each being whole on its own (a page read with its records in one
    // statement, and the members it names, which are kept between requests anyway). They run
    // without the read's transaction: on PostgreSQL, two round trips fewer.
    void withoutSnapshot();

    // Changes whenever another connection (of this process or another one) may have committed
    // a write since the last call.
    qint64 dataVersion();

    // After rows were written with explicit ids (the seeders): the engine's id counters move
    // past them and its planner statistics are brought up to date.
    void afterBulkLoad();

    // What was committed since the cursor's last look by any connection (this one's own writes
    // included), appended to *out. False when the cursor cannot tell: its first look, one so
    // long after the last that the log may have been pruned past it, or kChangesPerLook rows
    // or more; anything may have changed then, and the cursor starts again from now. Read on the reading connection, outside the
    // write transaction that may be open on the writing one.
    bool changesSince(ChangeCursor &cursor, QList<Change> *out);
    // More rows than that at one look (a bulk change) tell the cursor nothing more precise
    // than that anything may have changed.
    static constexpr int kChangesPerLook = 1000;
    // Inside the caller's write transaction: removes up to kPrunedAtOnce rows of the change log
    // older than kChangesKeptMs.
    void pruneChanges(qint64 nowMs);
    static constexpr qint64 kChangesKeptMs = 10 * 60 * 1000;
    static constexpr int kPrunedAtOnce = 5000;

    // Transactions nest: the outermost is BEGIN ... COMMIT (on SQLite's writing connection
    // BEGIN IMMEDIATE, so that a write never has to upgrade a read lock), inner ones are
    // savepoints.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return m_current->depth > 0; }

    // Opens the outermost write transaction without waiting: false when another connection
    // holds the write lock (nothing is open then). On PostgreSQL it always opens: row locks do
    // the waiting, up to the lock wait. Throws StorageError on any other failure.
    bool tryBeginWrite();

    QSqlDatabase &handle() { return m_current->db; }
    Engine engine() const { return m_engine; }
    // What a SELECT ends with to keep the rows it read locked until the transaction ends: on
    // PostgreSQL, FOR UPDATE; nothing on SQLite, whose write transaction holds the whole file.
    QString lockingClause() const
    {
        return m_engine == Engine::Postgres ? QStringLiteral(" FOR UPDATE") : QString();
    }

private:
    friend class ReadScope;
    friend class Rows;
    struct Connection
    {
        QString name;
        QSqlDatabase db;
        int depth = 0;
        QHash<QString, QSqlQuery *> statements;
        // SQLite: the engine's own handle and the statements select keeps on it.
        sqlite3 *handle = nullptr;
        QHash<QString, sqlite3_stmt *> direct;
        std::unique_ptr<QSqlQuery> plain; // control statements the engine does not prepare
        bool reader = false;
        bool plansForValues = false; // planForValues ran in the current read
        // A read's BEGIN waits for its first statement (ReadScope), or is never sent
        // (withoutSnapshot).
        bool beginPending = false;
        bool withoutTransaction = false;
        bool broken = false; // the server went away: opened again before the next transaction
    };

    bool openConnection(Connection &c, bool reader, QString *error);
    void closeConnection(Connection &c, bool optimize);
    bool migrate(QString *error);
    // Marks the connection to be opened again when the error says its server went away.
    void noteIfLost(Connection &c, const QSqlError &error);
    [[noreturn]] void fail(const QSqlError &error);
    // A failure of the SQLite library itself, by its code.
    [[noreturn]] void failSqlite(sqlite3 *handle, int code);
    // Opens the current connection again when its server went away (a restart, a fail-over):
    // only where a request starts (no statement of it is in use then); a StorageError when it
    // cannot be opened yet.
    void recoverIfBroken();

    void run(const QString &statement);
    QSqlQuery &plainQuery();
    // Sends the read's BEGIN that waited for a statement.
    void beginIfPending(Connection &c);
    // Opens the outermost read, its BEGIN sent with its first statement.
    void beginRead();

    std::unique_ptr<Backend> m_backend;
    Connection m_write;
    Connection m_read;
    Connection *m_current = &m_write;
    Engine m_engine = Engine::Sqlite;
};

// While it lives, the database's statements run on the reading connection, in one read
// transaction (one snapshot, begun with the first statement) unless they need none
// (Database::withoutSnapshot); they never wait for a writer.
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
