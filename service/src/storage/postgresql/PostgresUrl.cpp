/*
 * Recognises a PostgreSQL address by its prefix and splits it into user, host, port and database
 * name. Parsing stops at the first failed check, which writes its French message to *error and
 * returns false. *target is filled only after the last check, so a refused address leaves it
 * untouched.
 */
#include "storage/postgresql/PostgresUrl.h"

#include <QRegularExpression>
#include <QUrl>

namespace service::postgres {

namespace {

const QLatin1String kScheme("postgresql://");

bool isPlainName(const QString &text)
{
    // One leading character plus up to 62 more makes 63, the longest identifier PostgreSQL keeps
    // by default.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,62}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

bool isUrl(const QString &text)
{
    return text.startsWith(kScheme, Qt::CaseInsensitive);
}

bool parseUrl(const QString &text, Target *target, QString *error)
{
    const QUrl url(text, QUrl::StrictMode);
    // An unparsable address is replaced whole, since no password could be reliably cut out of it.
    const QString shown = url.isValid() ? url.toDisplayString(QUrl::RemovePassword) : QStringLiteral("(illisible)");
    auto refuse = [&](const QString &why) {
        *error = QStringLiteral(
                     "adresse de base PostgreSQL invalide : %1 (%2 ; attendu postgresql://UTILISATEUR@HÔTE:PORT/BASE)")
                     .arg(shown, why);
        return false;
    };
    if (!isUrl(text) || !url.isValid() || url.scheme() != QLatin1String("postgresql"))
        return refuse(QStringLiteral("illisible"));
    const qsizetype at = text.indexOf(u'@');
    const bool passwordGiven = !url.password().isEmpty() ||
        (at > 0 && text.left(at).mid(kScheme.size()).contains(u':'));
    if (passwordGiven) {
        *error = QStringLiteral("le mot de passe de la base ne se met pas dans l'adresse %1 : "
                                "donnez-le par la variable d'environnement KELVARO_DB_PASSWORD")
                     .arg(shown);
        return false;
    }
    if (!isPlainName(url.userName()))
        return refuse(QStringLiteral("utilisateur manquant ou invalide"));
    if (url.host().isEmpty())
        return refuse(QStringLiteral("hôte manquant"));
    if (url.hasQuery() || url.hasFragment())
        return refuse(QStringLiteral("paramètres non pris en charge"));
    // "/app" gives "app"; "/a/b" gives "a/b", refused for its slash.
    const QString name = url.path().mid(1);
    if (!url.path().startsWith(u'/') || !isPlainName(name))
        return refuse(QStringLiteral("nom de base manquant ou invalide"));
    // An absent port becomes 5432, while an explicit 0 is refused below.
    const int port = url.port(5432);
    if (port < 1 || port > 65535)
        return refuse(QStringLiteral("port invalide"));
    target->user = url.userName();
    target->host = url.host();
    target->port = port;
    target->name = name;
    return true;
}

} // namespace service::postgres
