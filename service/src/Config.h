#pragma once
// The service's settings, all from its command line; only the database's password is read from
// the environment (KELVARO_DB_PASSWORD), so that it never shows in the process list.

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace service {

struct Config
{
    QHostAddress address = QHostAddress::LocalHost;
    quint16 port = 8420;
    QString dataDir;
    // The database: empty for the SQLite file in the data folder, else a PostgreSQL address
    // postgresql://USER@HOST:PORT/NAME (its password only from KELVARO_DB_PASSWORD).
    QString database;
    // Pictures, shared by every instance of the service (a shared mount across machines).
    QString mediaDir;
    // Request threads ("lanes"), each with its own database connections.
    int threads = 1;
    bool demo = false;
    QString demoPassword = QStringLiteral("kelvaro-demo");
    QString versionAnnounced;
    QString urlIos;
    QString urlAndroid;
    // Which of the three were given: those are written to the database at start, the others
    // keep what it holds, so that every instance announces the same.
    bool versionAnnouncedGiven = false;
    bool urlIosGiven = false;
    bool urlAndroidGiven = false;
    QUrl facebookVerifier;
    // Balancers whose X-Forwarded-For names the client (addresses or subnets); from any other
    // peer that header is ignored.
    QList<QPair<QHostAddress, int>> trustedProxies;
    // What one client may hold: a whole request has this long from its first byte; connections
    // are capped in total and per peer address; the bytes of bodies still arriving, in total.
    int requestDeadlineSeconds = 30;
    // A new connection's first request head must be whole this soon.
    int firstHeadSeconds = 5;
    // A kept-alive connection with no request is closed after this long, and one that reads
    // nothing of its answers for this long is aborted.
    int idleSeconds = 75;
    int maxConnections = 512;
    int maxConnectionsPerAddress = 64;
    int maxPendingBodyMegabytes = 128;
    // Registrations from one client address before the next ones wait (see Throttle): each
    // costs a password hash; a household behind one address never registers this many in a row.
    int registrationsPerAddress = 20;
    // How long a write waits for another process's lock before it fails (status 1).
    int lockWaitSeconds = 20;
    // Media files that nothing references are swept at start and then this often.
    int mediaSweepSeconds = 3600;
    // One-shot administration: grant the editor's right, disable or enable an account, then exit.
    QString makeEditor;
    QString disableMember;
    QString enableMember;
    // Benchmark database: this many members and nodes, written at once, then exit.
    int benchMembers = 0;
    int benchNodes = 0;
    bool showHelp = false;
    bool showVersion = false;

    // Fills the settings from the arguments (without the program name); false and a French
    // message in *error on a bad command line.
    bool parse(const QStringList &arguments, QString *error);
    static QString usage();
    // One lane per core of the machine.
    static int defaultThreads();
    static constexpr int kMaxThreads = 256;

private:
    // A whole-number option and its bounds.
    struct Limit
    {
        int Config::*field;
        int min;
        int max;
    };
    static std::optional<Limit> limitOption(const QString &name);
};

// "X.Y.Z" with decimal components.
bool isVersionText(const QString &text);

} // namespace service
