#pragma once
// The benchmark's database, on either engine, written directly in one transaction, in batches of
// rows: members (all with the password "bench"), posts in every scope, comments, messages, likes
// and friendships, the same on both engines.

#include <QString>

namespace service {

class Database;

class BenchSeeder
{
public:
    explicit BenchSeeder(Database &db) : m_db(db) {}
    bool seed(int members, int nodes, QString *error);

private:
    Database &m_db;
};

} // namespace service
