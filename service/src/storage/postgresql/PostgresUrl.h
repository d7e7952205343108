#pragma once
// The one way the service names a PostgreSQL database: postgresql://USER@HOST:PORT/NAME. The
// password never goes in it (it would show in the process list and in logs): when the server
// asks for one, it comes from the environment variable KELVARO_DB_PASSWORD.

#include <QString>

namespace service::postgres {

struct Target
{
    QString user;
    QString host;
    int port = 5432;
    QString name;
};

bool isUrl(const QString &text);
// False and a French message in *error on a malformed address (which is never repeated
// with a password in it).
bool parseUrl(const QString &text, Target *target, QString *error);

} // namespace service::postgres
