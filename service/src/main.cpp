// kelvaro-service: the remote service of the Kelvaro application.
#include "ops/Api.h"
#include "ops/BenchSeeder.h"
#include "ops/Bookkeeping.h"
#include "Config.h"
#include "storage/DataFolder.h"
#include "storage/Database.h"
#include "ops/DemoSeeder.h"
#include "http/HttpFront.h"
#include "http/Lanes.h"
#include "media/MediaStore.h"
#include "media/MediaSweep.h"
#include "media/Workers.h"
#include "security/Security.h"
#include "SignalWatcher.h"

#include "kelvaro_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>
#include <vector>

#include <sqlite3.h>

#include <unistd.h>

using namespace service;

namespace {

void say(const QString &text)
{
    std::fputs(qPrintable(text + u'\n'), stdout);
    std::fflush(stdout);
}

void complain(const QString &text)
{
    std::fputs(qPrintable(QStringLiteral("kelvaro-service: ") + text + u'\n'), stderr);
}

// --make-editor, --disable-member, --enable-member: one change to one account.
int administer(Database &db, const Config &config)
{
    struct Change
    {
        const QString &email;
        const char *sql;
        const char *done;
    };
    const Change changes[] = {
        {config.makeEditor, "UPDATE members SET editor = 1 WHERE email_norm = ?", "%1 est maintenant éditeur"},
        {config.disableMember, "UPDATE members SET disabled = 1 WHERE email_norm = ?", "le compte %1 est désactivé"},
        {config.enableMember, "UPDATE members SET disabled = 0 WHERE email_norm = ?", "le compte %1 est réactivé"},
    };
    for (const Change &c : changes) {
        if (c.email.isEmpty())
            continue;
        try {
            QSqlQuery &q = db.exec(QString::fromLatin1(c.sql), {c.email.trimmed().toLower()});
            if (q.numRowsAffected() != 1) {
                complain(QStringLiteral("aucun membre n'a l'adresse %1").arg(c.email));
                return 1;
            }
            if (QString::fromLatin1(c.sql).contains(QLatin1String("disabled = 1")))
                db.exec(QStringLiteral("DELETE FROM sessions WHERE member_id = (SELECT id FROM members WHERE email_norm = ?)"),
                        {c.email.trimmed().toLower()});
        } catch (const StorageError &e) {
            complain(QString::fromUtf8(e.what()));
            return 1;
        }
        say(QString::fromUtf8(c.done).arg(c.email));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    // SQLite counts every allocation under one process-wide mutex, which every lane's reads
    // then queue on; nothing here reads those counts. It only takes effect before the library
    // starts, that is before the first connection opens.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    datafolder::restrictNewFiles();
    // Qt's own event loop rather than GLib's: the lanes only wait on sockets and timers, and
    // GLib's loop costs each of them more per wake-up.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvaro-service"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(KelvaroSettings::version));
    // A worker for the slow steps of requests (see Workers): started by the service itself.
    if (argc == 3 && qstrcmp(argv[1], "--worker") == 0)
        return Workers::serve(QString::fromLocal8Bit(argv[2]));

    Config config;
    QString error;
    QStringList args = app.arguments();
    args.removeFirst();
    if (!config.parse(args, &error)) {
        complain(error);
        std::fputs(qPrintable(Config::usage()), stderr);
        return 2;
    }
    if (config.showHelp) {
        say(Config::usage());
        return 0;
    }
    if (config.showVersion) {
        say(QStringLiteral("kelvaro-service %1").arg(QString::fromLatin1(KelvaroSettings::version)));
        return 0;
    }
    if (!security::initialize()) {
        complain(QStringLiteral("libsodium n'a pas pu démarrer"));
        return 1;
    }
    if (!datafolder::makePrivateFolder(config.dataDir)
        || !datafolder::makePrivateFolder(config.dataDir + QStringLiteral("/outbox"))) {
        complain(QStringLiteral("le dossier %1 n'a pas pu être créé").arg(config.dataDir));
        return 1;
    }
    // Shared by every instance (on several machines, a shared mount): pictures stay files.
    if (!datafolder::makePrivateFolder(config.mediaDir)) {
        complain(QStringLiteral("le dossier des médias %1 n'a pas pu être créé").arg(config.mediaDir));
        return 1;
    }
    MediaStore media(config.mediaDir);
    if (!media.ensureFolder()) {
        complain(QStringLiteral("le dossier des médias n'a pas pu être créé"));
        return 1;
    }
    const QString databasePath = config.dataDir + QStringLiteral("/kelvaro.sqlite");
    // The PostgreSQL database that --database names, else the SQLite file in the data folder.
    const QString databaseLocation = config.database.isEmpty() ? databasePath : config.database;
    Database::Options dbOptions;
    dbOptions.lockWaitMs = config.lockWaitSeconds * 1000;
    // The schema is migrated here, once, before any lane opens its own connections.
    Database db;
    if (!db.open(databaseLocation, &error, dbOptions)) {
        complain(QStringLiteral("base de données : %1").arg(error));
        return 1;
    }
    // Files an older version made with the umask it was given.
    if (db.engine() == Database::Engine::Sqlite) {
        for (const char *suffix : {"", "-wal", "-shm"})
            datafolder::makePrivateFile(databasePath + QLatin1String(suffix));
    }

    if (!config.makeEditor.isEmpty() || !config.disableMember.isEmpty() || !config.enableMember.isEmpty())
        return administer(db, config);

    if (config.benchMembers > 0) {
        BenchSeeder seeder(db);
        if (!seeder.seed(config.benchMembers, config.benchNodes, &error)) {
            complain(error);
            return 1;
        }
        say(QStringLiteral("base de banc d'essai : %1 membres, %2 nœuds").arg(config.benchMembers).arg(config.benchNodes));
        return 0;
    }

    if (config.demo) {
        DemoSeeder seeder(db, media, config.demoPassword);
        if (!seeder.seedIfEmpty(&error)) {
            complain(QStringLiteral("démonstration : %1").arg(error));
            return 1;
        }
    }
    try {
        Api::storeAnnouncement(db, config);
    } catch (const StorageError &e) {
        complain(QStringLiteral("base de données : %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    // The lanes have connections of their own.
    db.close();

    // What earlier runs left behind, before any request can write anything new.
    if (MediaSweeper::sweepOnce(databaseLocation, media.folder(), MediaSweeper::kMinAgeMs, &error) < 0)
        complain(QStringLiteral("balayage des médias : %1").arg(error));
    MediaSweeper sweeper(databaseLocation, media.folder());
    sweeper.start(config.mediaSweepSeconds * 1000);

    // Before the lanes: a signal may come to any thread, and SIGPIPE must not end the process.
    SignalWatcher watcher;
    QObject::connect(&watcher, &SignalWatcher::stopRequested, &app, [](int) { QCoreApplication::quit(); });

    // The workers serve every lane, from this thread.
    Workers::setProgram(QCoreApplication::applicationFilePath());
    Workers workers(media);
    // What the lanes write for the process as a whole (the sessions' uses), once.
    Bookkeeping bookkeeping;
    FrontLimits limits;
    limits.requestDeadlineMs = config.requestDeadlineSeconds * 1000;
    limits.firstHeadMs = config.firstHeadSeconds * 1000;
    limits.idleMs = config.idleSeconds * 1000;
    limits.maxConnections = config.maxConnections;
    limits.maxConnectionsPerAddress = config.maxConnectionsPerAddress;
    limits.maxPendingBodyBytes = qint64(config.maxPendingBodyMegabytes) * 1024 * 1024;
    limits.uncappedPeers = config.trustedProxies;

    QList<qintptr> descriptors;
    quint16 port = 0;
    if (!openSharedListeners(config.address, config.port, config.threads, &descriptors, &port, &error)) {
        complain(QStringLiteral("impossible d'écouter sur %1:%2 : %3")
                     .arg(config.address.toString())
                     .arg(config.port)
                     .arg(error));
        return 1;
    }
    Lane::Shared shared;
    shared.config = &config;
    shared.media = &media;
    shared.workers = &workers;
    shared.bookkeeping = &bookkeeping;
    shared.book = newConnectionBook(limits);
    shared.openDatabase = [&databaseLocation, dbOptions](Database &laneDb, QString *laneError) {
        Database::Options options = dbOptions;
        options.migrate = false;
        return laneDb.open(databaseLocation, laneError, options);
    };
    std::vector<std::unique_ptr<Lane>> lanes;
    for (qsizetype i = 0; i < descriptors.size(); ++i) {
        lanes.push_back(std::make_unique<Lane>(shared, descriptors.at(i)));
        lanes.back()->start();
        if (!lanes.back()->waitReady(&error)) {
            for (qsizetype rest = i + 1; rest < descriptors.size(); ++rest)
                ::close(int(descriptors.at(rest)));
            lanes.clear();
            complain(error);
            return 1;
        }
    }

    const QString host = config.address.protocol() == QAbstractSocket::IPv6Protocol
        ? QStringLiteral("[%1]").arg(config.address.toString())
        : config.address.toString();
    say(QStringLiteral("kelvaro-service %1 : écoute sur http://%2:%3/")
            .arg(QString::fromLatin1(KelvaroSettings::version), host)
            .arg(port));
    const int code = app.exec();
    // Every lane stops and closes its database before the process ends.
    for (auto &lane : lanes)
        lane->quit();
    lanes.clear();
    say(QStringLiteral("kelvaro-service : arrêté"));
    return code;
}
