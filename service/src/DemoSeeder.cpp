/*
 * Stores the references and password it is given; seedIfEmpty() uses none of them and returns
 * true.
 */
#include "DemoSeeder.h"

#include "Database.h"
#include "MediaStore.h"

namespace service {

DemoSeeder::DemoSeeder(Database &db, MediaStore &media, const QString &password)
    : m_db(db), m_media(media), m_password(password)
{
}

bool DemoSeeder::seedIfEmpty(QString *)
{
    return true;
}

} // namespace service
