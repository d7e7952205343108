#pragma once
// What the service's integration tests share: the real program started on a free loopback
// port with a fresh data folder, an HTTP client that posts form variables the way the
// application does, and a reader that maps XML answers as the client does (root name
// dropped, a repeated child becomes a list, every leaf is text).

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QProcess>
#include <QSqlDatabase>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <memory>

class QNetworkReply;

namespace fixture {

using Vars = QList<QPair<QString, QString>>;

// Makes what `process` starts from now on get SIGKILL when this test program ends, however it
// ends (a crash, or ctest's SIGKILL on a timeout), so that no service outlives its test. The
// signal follows the thread that calls start(): start such a process on a thread that lives as
// long as the program (the main thread).
void endWithThisProgram(QProcess &process);

// The plain record of an XML document's root element.
QVariant parseXml(const QByteArray &xml, bool *ok = nullptr);
// Zero, one or many children of that name, always as a list.
QVariantList listOf(const QVariant &value);
QVariantList listOf(const QVariantMap &map, const QString &name);
// A member of nested maps by a path such as "Node/user/nicename".
QVariant at(const QVariant &record, const QString &path);

struct Answer
{
    int http = 0;
    QByteArray body;
    QByteArray contentType;
    QVariantMap map;
    bool xmlOk = false;
    int status() const { return map.value(QStringLiteral("status"), -1).toInt(); }
};

class Service
{
public:
    Service();
    ~Service();

    // Starts kelvaro-service on the data folder (a fresh one unless given), with extra options;
    // registrations are not held back unless they give --registrations-per-address.
    bool start(const QStringList &extra = {});
    bool start(const QString &dataDir, const QStringList &extra);
    // SIGTERM; the exit code, or -1 when it did not stop within the delay.
    int stop();
    // SIGKILL, as a crash or the out-of-memory killer stops the program: nothing of it runs
    // after (what it gave the system to write is still written); true once it has gone.
    bool crash();
    // Runs the program once with these arguments on the same data folder (administration).
    int runAdmin(const QStringList &args, QByteArray *output = nullptr);

    QString dataDir() const { return m_dataDir; }
    QUrl base() const { return m_base; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QByteArray standardOutput() const { return m_output; }

    Answer post(const QString &operation, const Vars &vars = {}, const QString &session = {});
    Answer postRaw(const QString &path, const QByteArray &body,
                   const QByteArray &contentType = "application/x-www-form-urlencoded");
    Answer get(const QString &path);

    // Registers (status 0 expected) and signs in; gives the member's id and session.
    struct Member
    {
        qint64 id = -1;
        QString session;
        QString email;
        QString password;
    };
    Member signUp(const QString &name);
    QString signIn(const QString &login, const QString &password);
    // addnode for a member; gives the stored node's id, or -1 and the status in *status.
    qint64 addNode(const Member &m, const Vars &vars, int *status = nullptr);
    // Context ids announced by init, by alias.
    qint64 context(const QString &alias);
    // Direct change to the service's database while it runs (SQLite's WAL allows it; on
    // PostgreSQL a connection of its own): to move clocks back in time for expiries.
    bool sql(const QString &statement, const QVariantList &values = {});
    // The rows of a query on the service's database, each a list of column values; an empty
    // list and a warning when it fails.
    QList<QVariantList> query(const QString &statement, const QVariantList &values = {});

    // The run's engine: PostgreSQL when KELVARO_TEST_DATABASE is "postgresql" (then each new
    // data folder gets a fresh database on a cluster that the test program starts and stops),
    // else SQLite in the data folder.
    static bool onPostgres();
    // --database and its address for this data folder (empty on SQLite).
    static QStringList databaseArgs(const QString &dataDir);
    QString databaseUrl() const;
    // A fresh, empty PostgreSQL database on the test cluster: its address, or empty (and a
    // warning) when the cluster could not start.
    static QString newPostgresDatabase();

private:
    Answer exchange(const QUrl &url, const QByteArray &method, const QByteArray &body, const QByteArray &contentType);

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_dataDir;
    QProcess m_process;
    QByteArray m_output;
    QUrl m_base;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;
    QHash<QString, qint64> m_contexts;
    int m_counter = 0;
};

// A loopback port nothing listens on now, below the range the system hands out for port 0 (so
// that no service started beside it takes it first), for a server that needs its port named.
quint16 quietPort();

// A small JPEG or PNG drawn here, as Base64.
QByteArray imageBase64(const char *format = "JPEG", int width = 64, int height = 48);

// Raw TCP exchange: sends the bytes and returns what came back until the server closed or
// the delay ran out.
QByteArray rawExchange(quint16 port, const QByteArray &data, int waitMs = 3000, bool closeAfterSend = false);

// Form variables as the application sends them (brackets in names travel as they are).
QByteArray formBody(const Vars &vars);
// One request on its own connection (a manager of its own: one manager would queue them past
// six), answered later; `forwardedFor` goes as X-Forwarded-For when given.
struct Pending
{
    std::unique_ptr<QNetworkAccessManager> network = std::make_unique<QNetworkAccessManager>();
    QNetworkReply *reply = nullptr;
    bool bodySent = false;

    Pending(const Service &service, const QString &operation, const Vars &vars, const QString &session = {},
            const QByteArray &forwardedFor = {});
    bool finished() const;
    // The answer's status; -2 when none came.
    int status();
};

// A connection of the test's own to a service's database, as another program would hold it:
// the SQLite file at `sqlitePath`, or the PostgreSQL database that `url` names when it is given.
// Used on the thread that made it.
class DatabaseConnection
{
public:
    DatabaseConnection(const QString &sqlitePath, const QString &url);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection &) = delete;
    DatabaseConnection &operator=(const DatabaseConnection &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    bool onPostgres() const { return m_postgres; }
    QSqlDatabase &db() { return m_db; }
    // One statement as plain text; false and a warning when it fails.
    bool run(const QString &sql);
    // The first column of the first row, or an invalid value and a warning.
    QVariant scalar(const QString &sql);

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_postgres = false;
};
// One request on a fresh connection, closed after the answer: the kernel gives each new
// connection to any lane. The answer's record, or an empty map when it was no HTTP 200 XML answer.
QVariantMap rawPost(quint16 port, const QString &operation, const Vars &vars, const QString &session = {});

} // namespace fixture
