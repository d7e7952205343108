#pragma once
// The SQLite schema, version by version: entry i brings a database from version i to i + 1.
// The PostgreSQL schema has the same versions (postgresql/PostgresSchema.h).

#include <QList>
#include <QStringList>

namespace service::sqlite {

// Each version's statements, in order.
QList<QStringList> migrations();

} // namespace service::sqlite
