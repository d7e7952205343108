#pragma once
// The benchmark's database, written directly in one transaction: members (all with the
// password "bench"), posts in every scope, comments, messages, likes and friendships.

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
