/*
 * Turns the service's command line into settings and checks each value as it is read. The parser
 * walks the arguments once, lets an option consume the item after it, and stops at the first error
 * with a French message for the caller. Numeric limits share one table that ties an option name to
 * a member and its range, so a single branch checks and stores them. Rules that involve several
 * options wait until the walk is over, because options may come in any order. The help text is
 * written by hand beside this and has to be kept in step with the table and the parser.
 */
#include "Config.h"

#include "kelvaro_settings.h"
#include "storage/Database.h"

#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace service {

// Accepts one to four groups of one to four digits separated by dots: 2 and 1.10.0 pass, while
// 1..2, 12345 and 1.2.3.4.5 do not.
bool isVersionText(const QString &text)
{
    // Static, so the pattern is built once, on the first call.
    static const QRegularExpression pattern(QStringLiteral("^\\d{1,4}(\\.\\d{1,4}){0,3}$"));
    return pattern.match(text).hasMatch();
}

namespace {

// Reads HOST:PORT with a numeric address. Both outputs are left untouched on failure, so the
// caller's defaults survive a refused value.
bool parseListen(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon is the separator because IPv6 addresses contain colons themselves. The test
    // refuses text without a colon as well as an empty host such as :8420.
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    // [::1]:8420 arrives here as [::1] and becomes ::1, the form QHostAddress reads.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    // QHostAddress parses numeric addresses and looks up no names, so this one name is translated
    // by hand and other host names are refused below.
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    QHostAddress parsed;
    if (!parsed.setAddress(host))
        return false;
    bool ok = false;
    // An empty or negative port fails the conversion. The range is checked before narrowing to 16
    // bits, where 70000 would turn into 4464. Port 0 is accepted and means a free port, as the
    // help says.
    const uint value = text.mid(colon + 1).toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    *address = parsed;
    *port = quint16(value);
    return true;
}

} // namespace

// Looks a name up among the numeric options and returns the member to set with its inclusive
// range. No value means the name is not in the table, which lets the parser go on to its other
// options.
std::optional<Config::Limit> Config::limitOption(const QString &name)
{
    // A new row is enough for the parser to accept an option; its help line must be added by hand.
    // The sweep may be set up to 604800 seconds, seven days. The pending body is counted in
    // megabytes and may reach 65536, so its size in bytes needs more than 32 bits.
    static const struct
    {
        const char *name;
        Limit limit;
    } options[] = {
        {"--request-deadline", {&Config::requestDeadlineSeconds, 1, 3600}},
        {"--first-head-deadline", {&Config::firstHeadSeconds, 1, 3600}},
        {"--idle-timeout", {&Config::idleSeconds, 1, 3600}},
        {"--max-connections", {&Config::maxConnections, 1, 100000}},
        {"--max-connections-per-address", {&Config::maxConnectionsPerAddress, 1, 100000}},
        {"--max-pending-body", {&Config::maxPendingBodyMegabytes, 1, 65536}},
        {"--registrations-per-address", {&Config::registrationsPerAddress, 1, 1000000}},
        {"--lock-wait", {&Config::lockWaitSeconds, 1, 3600}},
        {"--media-sweep-every", {&Config::mediaSweepSeconds, 1, 7 * 24 * 3600}},
        {"--threads", {&Config::threads, 1, kMaxThreads}},
    };
    for (const auto &o : options) {
        if (name == QLatin1String(o.name))
            return o.limit;
    }
    return std::nullopt;
}

QString Config::usage()
{
    // arg() fills the lowest-numbered marker first, whatever its place in the text: the version
    // goes to %1 although %2 stands earlier. Percent signs followed by a space are not markers and
    // stay as they are. The other defaults and the thread range are plain text here, so a change
    // of them must be repeated in this string.
    return QStringLiteral(
        "Utilisation : kelvaro-service [options]\n"
        "  --listen ADRESSE:PORT        adresse d'écoute (défaut 127.0.0.1:8420 ; port 0 : libre)\n"
        "  --data DOSSIER               base, fichiers médias et boîte d'envoi (obligatoire)\n"
        "  --database postgresql://UTILISATEUR@HÔTE:PORT/BASE  base PostgreSQL partagée par les instances\n"
        "                               (défaut : fichier SQLite dans DOSSIER) ; mot de passe éventuel\n"
        "                               par la variable d'environnement KELVARO_DB_PASSWORD\n"
        "  --media DOSSIER              fichiers médias, partagés par toutes les instances\n"
        "                               (défaut : media dans le dossier de --data)\n"
        "  --threads N                  fils qui traitent les requêtes (défaut : un par cœur, %2 ici ; 1 à 256)\n"
        "  --demo                       sur une base vide, crée une communauté de démonstration\n"
        "  --demo-password MOT          mot de passe des comptes de démonstration (défaut kelvaro-demo)\n"
        "  --version-announced X.Y.Z    version annoncée à la poignée de main (défaut %1) ; avec les deux\n"
        "                               liens, écrite dans la base et annoncée par toutes les instances\n"
        "  --url-ios URL                lien de l'application sur l'App Store\n"
        "  --url-android URL            lien de l'application sur Google Play\n"
        "  --facebook-verifier URL      vérificateur des jetons Facebook (ex. https://graph.facebook.com/me)\n"
        "  --trusted-proxy ADRESSE[/BITS]  répartiteur dont l'en-tête X-Forwarded-For est cru (répétable)\n"
        "  --request-deadline SECONDES  délai d'une requête entière, en-têtes et corps (défaut 30)\n"
        "  --first-head-deadline SECONDES  délai des en-têtes de la première requête d'une connexion (défaut 5)\n"
        "  --idle-timeout SECONDES      connexion sans requête, ou qui ne lit pas ses réponses (défaut 75)\n"
        "  --max-connections N          connexions ouvertes en tout (défaut 512)\n"
        "  --max-connections-per-address N  connexions ouvertes par adresse (défaut 64)\n"
        "  --max-pending-body Mo        corps de requête en cours de réception, en tout (défaut 128)\n"
        "  --registrations-per-address N  inscriptions d'affilée depuis une adresse avant d'attendre\n"
        "                               (défaut 20 ; l'attente double ensuite, d'une minute à une heure)\n"
        "  --lock-wait SECONDES         attente d'un verrou d'écriture tenu ailleurs (défaut 20)\n"
        "  --media-sweep-every SECONDES balayage des médias orphelins (défaut 3600)\n"
        "  --make-editor EMAIL          donne le droit d'éditeur au membre, puis s'arrête\n"
        "  --disable-member EMAIL       désactive le compte, puis s'arrête\n"
        "  --enable-member EMAIL        réactive le compte, puis s'arrête\n"
        "  --bench-seed MEMBRES,NOEUDS  remplit une base vide (SQLite ou PostgreSQL) pour les bancs d'essai :\n"
        "                               membres (mot de passe bench), amitiés, et des nœuds dont 35 % d'actualités,\n"
        "                               35 % de recettes, 22 % de commentaires, 8 % de messages ; puis s'arrête\n"
        "  --version                    affiche la version du programme\n"
        "  --help                       affiche cette aide\n")
        .arg(QString::fromLatin1(KelvaroSettings::version))
        .arg(defaultThreads());
}

// Keeps the core count within the range that --threads accepts. Help text and parser both call it,
// so the number shown is the one applied.
int Config::defaultThreads()
{
    return qBound(1, QThread::idealThreadCount(), kMaxThreads);
}

// Expects the arguments without the program's name, which would be reported as an unknown option.
// When an option is repeated the last value wins, except for the proxies, which add up. On failure
// the values read so far stay set, so the settings should be used after a true result alone.
bool Config::parse(const QStringList &arguments, QString *error)
{
    // The two defaults worked out at run time are set before the loop, so that options can replace
    // them.
    versionAnnounced = QString::fromLatin1(KelvaroSettings::version);
    threads = defaultThreads();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        // Takes the item after the option and moves the loop's index past it: with --data at 0,
        // the folder is read at 1 and the loop resumes at 2. The next item is taken whatever it
        // looks like, even if it starts with dashes.
        auto value = [&](QString *out) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("l'option %1 attend une valeur").arg(arg);
                return false;
            }
            *out = arguments.at(++i);
            return true;
        };
        QString v;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            // Does not end the loop, so a wrong option further on is still reported as an error.
            showHelp = true;
        } else if (arg == QLatin1String("--version")) {
            showVersion = true;
        } else if (arg == QLatin1String("--demo")) {
            demo = true;
        } else if (arg == QLatin1String("--listen")) {
            if (!value(&v))
                return false;
            if (!parseListen(v, &address, &port)) {
                *error = QStringLiteral("adresse d'écoute invalide : %1").arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--data")) {
            if (!value(&v))
                return false;
            // Made absolute at once, so a later change of working directory does not move the
            // data.
            dataDir = QDir(v).absolutePath();
        } else if (arg == QLatin1String("--media")) {
            if (!value(&v))
                return false;
            // QDir takes an empty path for the working directory, so without this test an empty
            // value would silently put the media there.
            if (v.isEmpty()) {
                *error = QStringLiteral("l'option --media attend un dossier");
                return false;
            }
            mediaDir = QDir(v).absolutePath();
        } else if (arg == QLatin1String("--database")) {
            if (!value(&v))
                return false;
            // The error pointer is handed on, so wording the message is left to the check.
            if (!Database::checkPostgresLocation(v, error))
                return false;
            database = v;
        } else if (arg == QLatin1String("--demo-password")) {
            if (!value(&demoPassword))
                return false;
            if (demoPassword.isEmpty()) {
                *error = QStringLiteral("le mot de passe de démonstration ne peut pas être vide");
                return false;
            }
        } else if (arg == QLatin1String("--version-announced")) {
            if (!value(&v))
                return false;
            if (!isVersionText(v)) {
                *error = QStringLiteral("version invalide : %1 (attendu X.Y.Z)").arg(v);
                return false;
            }
            versionAnnounced = v;
            // The value alone cannot show that the option was given, since it starts as the
            // program's own version and may be set to that same text.
            versionAnnouncedGiven = true;
        } else if (arg == QLatin1String("--url-ios")) {
            if (!value(&urlIos))
                return false;
            // Tells a link given as empty from an option that was not given.
            urlIosGiven = true;
        } else if (arg == QLatin1String("--url-android")) {
            if (!value(&urlAndroid))
                return false;
            urlAndroidGiven = true;
        } else if (arg == QLatin1String("--facebook-verifier")) {
            if (!value(&v))
                return false;
            // Strict mode refuses malformed text where the default mode would try to repair it.
            facebookVerifier = QUrl(v, QUrl::StrictMode);
            const QString scheme = facebookVerifier.scheme();
            // A valid QUrl may still be relative: graph.facebook.com/me without a scheme parses as
            // a mere path, so host and scheme are tested as well.
            if (!facebookVerifier.isValid() || facebookVerifier.host().isEmpty()
                || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
                *error = QStringLiteral("adresse du vérificateur Facebook invalide : %1").arg(v);
                return false;
            }
        } else if (const auto limit = limitOption(arg)) {
            if (!value(&v))
                return false;
            bool ok = false;
            const int n = v.toInt(&ok);
            // Covers text that is no number, numbers too large for an int, and values outside the
            // option's own range, such as 0 for --idle-timeout.
            if (!ok || n < limit->min || n > limit->max) {
                *error = QStringLiteral("valeur invalide pour %1 : %2 (entre %3 et %4)")
                             .arg(arg, v)
                             .arg(limit->min)
                             .arg(limit->max);
                return false;
            }
            // Stores through the member pointer from the table: --threads 8 sets threads here,
            // over the default from the start of the function.
            this->*(limit->field) = n;
        } else if (arg == QLatin1String("--trusted-proxy")) {
            if (!value(&v))
                return false;
            QPair<QHostAddress, int> subnet = v.contains(u'/') ? QHostAddress::parseSubnet(v)
                                                                : QPair<QHostAddress, int>(QHostAddress(v), -1);
            // Catches both forms, as a failed subnet and a failed address each leave a null
            // address.
            if (subnet.first.isNull()) {
                *error = QStringLiteral("adresse de répartiteur invalide : %1").arg(v);
                return false;
            }
            // A lone address becomes a subnet of one: 32 bits for IPv4, 128 otherwise.
            if (subnet.second < 0)
                subnet.second = subnet.first.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
            trustedProxies << subnet;
        } else if (arg == QLatin1String("--make-editor")) {
            // Just records the address; no account is touched during parsing.
            if (!value(&makeEditor))
                return false;
        } else if (arg == QLatin1String("--disable-member")) {
            if (!value(&disableMember))
                return false;
        } else if (arg == QLatin1String("--enable-member")) {
            if (!value(&enableMember))
                return false;
        } else if (arg == QLatin1String("--bench-seed")) {
            // MEMBERS,NODES for the benchmark's database.
            if (!value(&v))
                return false;
            const QStringList parts = v.split(u',');
            // Both flags start false, so a wrong number of parts fails the same test as a part
            // that is no number. 200,5000 gives 200 members and 5000 nodes.
            bool ok1 = false, ok2 = false;
            if (parts.size() == 2) {
                benchMembers = parts.at(0).toInt(&ok1);
                benchNodes = parts.at(1).toInt(&ok2);
            }
            // At least two members are required, while zero nodes are allowed.
            if (!ok1 || !ok2 || benchMembers < 2 || benchNodes < 0) {
                *error = QStringLiteral("--bench-seed attend MEMBRES,NOEUDS");
                return false;
            }
        } else {
            *error = QStringLiteral("option inconnue : %1").arg(arg);
            return false;
        }
    }
    // Checked after the loop because --help or --version, which need no folder, may come anywhere
    // among the arguments.
    if (!showHelp && !showVersion && dataDir.isEmpty()) {
        *error = QStringLiteral("l'option --data DOSSIER est obligatoire");
        return false;
    }
    // Derived last, so --media wins whether it stands before or after --data. With /srv/kelvaro
    // the default is /srv/kelvaro/media. Without a data folder, as with --help, the path stays
    // empty instead of becoming /media at the root.
    if (mediaDir.isEmpty() && !dataDir.isEmpty())
        mediaDir = dataDir + QStringLiteral("/media");
    return true;
}

} // namespace service
