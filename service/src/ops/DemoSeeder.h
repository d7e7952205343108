#pragma once
// The demo community: on an empty database, a dozen members with avatars, recipes and news
// with photos drawn here, comments, likes, friendships in every state and messages.

#include <QString>

namespace service {

class Database;
class MediaStore;

class DemoSeeder
{
public:
    DemoSeeder(Database &db, MediaStore &media, const QString &password);
    // Does nothing on a database that already has members.
    bool seedIfEmpty(QString *error);

    static const char *demoEmail() { return "demo@kelvaro.fr"; }

private:
    Database &m_db;
    MediaStore &m_media;
    QString m_password;
};

} // namespace service
