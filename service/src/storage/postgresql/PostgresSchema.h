#pragma once
// The PostgreSQL schema, version by version, with the same versions as the SQLite schema
// (sqlite/SqliteSchema.h): entry i brings a database from version i to i + 1. Ids are BIGINT
// identities, blobs BYTEA, flags 0/1 integers as on SQLite; triggers call PL/pgSQL functions.

#include <QList>
#include <QStringList>

namespace service::postgres {

// Each version's statements, in order.
QList<QStringList> migrations();

} // namespace service::postgres
