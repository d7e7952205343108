#pragma once
// What one database engine does its own way, behind Database: how a connection is set up,
// the schema's versions, how several processes agree on migrating it, how transactions
// begin, how a change by another connection is noticed. One implementation per engine, in
// sqlite/ and postgresql/.

#include "storage/Database.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <memory>

namespace service {

class Backend
{
public:
    virtual ~Backend() = default;
    virtual Database::Engine engine() const = 0;

    // Adds and opens one connection under that name; a reader never writes.
    virtual bool connect(QSqlDatabase &db, const QString &name, bool reader, QString *error) = 0;
    // What closing a connection does first (the writer's last chance to tidy up).
    virtual void closing(QSqlDatabase &db, bool writer) = 0;

    // The schema: each version's statements, in order.
    virtual QList<QStringList> migrations() const = 0;
    // Held around the migration so that processes starting together migrate once.
    virtual bool lockSchema(QSqlDatabase &db, QString *error) = 0;
    virtual void unlockSchema(QSqlDatabase &db) = 0;

    virtual QString beginRead() const = 0;
    virtual QString beginWrite() const = 0;
    // Whether BEGIN, COMMIT, SAVEPOINT and the like can be prepared and kept (else each runs
    // as plain text).
    virtual bool preparesControl() const = 0;
    // Opens the write transaction with `begin` (beginWrite prepared, or a plain query when the
    // engine prepares no control statement) without waiting for another writer: false when
    // one holds the lock; throws StorageError on any other failure.
    virtual bool tryBeginWrite(QSqlDatabase &db, QSqlQuery &begin) = 0;

    // What makes the statements after it, to the end of the transaction, planned for their own
    // values on a reader that plans them once (see Database::planForValues); empty when the
    // engine's readers plan no other way.
    virtual QString planForValues() const = 0;

    // One row, one integer column: changes when another connection may have committed.
    virtual QString dataVersionQuery() const = 0;
    // The change log (see Database::changesSince), read through a mark of the engine's own, as
    // text: one row and column, the mark of the log as it stands; and the rows committed after
    // a mark, bound `changesAfterBindings` times: (mark or NULL, kind, item, context, parent,
    // root), whose last non-NULL mark is the new one. Asked only once the data version moved
    // (it costs next to nothing, and does not move while nothing is committed).
    virtual QString changeMarkQuery() const = 0;
    virtual QString changesAfterQuery() const = 0;
    virtual int changesAfterBindings() const = 0;
    // Statements run after a bulk load with explicit ids.
    virtual QStringList afterBulkLoad() const = 0;

    // Whether an error gives up on this transaction only (worth running the work again).
    virtual bool isTransient(const QSqlError &error) const = 0;
    // After a failed statement: whether the connection itself is gone (the server restarted or
    // dropped it), so that it must be opened again.
    virtual bool isBroken(QSqlDatabase &db, const QSqlError &error) const = 0;
};

std::unique_ptr<Backend> makeSqliteBackend(const QString &path);
std::unique_ptr<Backend> makePostgresBackend(const QString &url, int lockWaitMs, QString *error);

} // namespace service
