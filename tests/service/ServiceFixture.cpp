/*
 * Runs the real service program as a child process and gives tests the means to talk to it over
 * HTTP, to run its admin commands and to look into its database. start() launches it on a port the
 * system picks and reads that port from its output; the requests need this address, so start()
 * comes first. Most of them pass through exchange(), which waits for the answer and turns its XML
 * into plain records, while Pending does not wait and rawPost() writes to a bare socket. Storage
 * is an SQLite file in the data folder or, when the environment asks for it, a PostgreSQL database
 * remembered for each folder, so that a restart finds its data.
 */
#include "ServiceFixture.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QXmlStreamReader>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/prctl.h>
#include <unistd.h>

namespace fixture {

// Must be called before the process is started, since the modifier runs as part of the start.
// Linux ties the signal to the thread that forked the child, so that thread has to live as long as
// the child is needed.
void endWithThisProgram(QProcess &process)
{
    // Read before the fork, so that the child can compare it with its own parent: a different
    // number means this program has already gone.
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: async-signal-safe calls only.
    process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The program may have ended before the signal was asked for: nobody would send it then.
        if (::getppid() != parent)
            ::_exit(127);
    });
}

namespace {

// An invalid value and an empty text count as absent; everything else is present, even the text
// "0" or an empty map.
bool present(const QVariant &v)
{
    return v.isValid() && !(v.typeId() == QMetaType::QString && v.toString().isEmpty());
}

// One element to its plain record: its text when it holds only text, else the map of its
// children and attributes; an empty element is the empty text.
QVariant readElement(QXmlStreamReader &xml)
{
    QVariantMap map;
    QString text;
    bool hasChildren = false;
    // Taken now because the reader moves on with readNext(), after which the attributes of this
    // element can no longer be asked for.
    const QXmlStreamAttributes attributes = xml.attributes();
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            hasChildren = true;
            const QString name = xml.name().toString();
            // The inner call reads up to and including the child's end tag, so an end tag seen in
            // this loop is always the element's own.
            QVariant value = readElement(xml);
            auto it = map.find(name);
            // Repeated names gather in a list: one item x stays "x", a second y makes [x, y], a
            // third is appended. An earlier value that is empty does not count and is replaced, so
            // an empty item followed by x gives just "x".
            if (it != map.end() && present(*it)) {
                if (it->typeId() == QMetaType::QVariantList) {
                    QVariantList list = it->toList();
                    list << value;
                    *it = list;
                } else {
                    *it = QVariantList{*it, value};
                }
            } else {
                map.insert(name, value);
            }
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            text += xml.text();
        } else if (xml.isCharacters()) {
            text += xml.text();
        } else if (xml.isEndElement()) {
            break;
        }
    }
    // Attributes go in after the children, so an attribute replaces a child of the same name.
    for (const QXmlStreamAttribute &a : attributes)
        map.insert(a.name().toString(), a.value().toString());
    // <a>x</a> becomes the text "x", while <a id="3">x</a> becomes a map with id "3" and _content
    // "x". Text that stands beside child elements is left out.
    if (!hasChildren) {
        if (attributes.isEmpty())
            return text;
        map.insert(QStringLiteral("_content"), text);
    }
    return map;
}

} // namespace

// Tries ports from 15000 to 31999, since bounded(17000) gives at most 16999. The probe lets go of
// the port on return, so the answer only says that it was free a moment ago; 0 means that 100
// tries found none.
quint16 quietPort()
{
    for (int pick = 0; pick < 100; ++pick) {
        const auto candidate = quint16(15000 + QRandomGenerator::global()->bounded(17000));
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, candidate))
            return candidate;
    }
    return 0;
}

namespace {

// The PostgreSQL cluster of the test program: started on first use, in a folder of its own, on
// a free loopback port; stopped when the program ends.
class TestCluster
{
public:
    // Built on the first call, so a program that never asks for a PostgreSQL database starts no
    // cluster. Being static, it is destroyed after main() has returned.
    static TestCluster &instance()
    {
        static TestCluster cluster;
        return cluster;
    }

    ~TestCluster()
    {
        // At exit, after the application object: no QProcess then.
        if (m_started) {
            // The members outlive the destructor's body, so the folder is still there for the stop
            // command and is removed only afterwards.
            const QByteArray command = "'" KELVARO_PG_CLUSTER "' stop '" + m_dir.path().toLocal8Bit() + "' >/dev/null";
            if (std::system(command.constData()) != 0)
                std::fprintf(stderr, "the PostgreSQL test cluster in %s did not stop\n",
                             m_dir.path().toLocal8Bit().constData());
        }
    }

    // The address of a new empty database, or empty.
    QString newDatabase()
    {
        if (!ensureStarted())
            return {};
        // Counting up gives t_1, t_2 and so on, unique within this program's own cluster. The name
        // is written into the statement because CREATE DATABASE takes no bound values.
        const QString name = QStringLiteral("t_%1").arg(++m_databases);
        DatabaseConnection cluster({}, QStringLiteral("postgresql://kelvaro@127.0.0.1:%1/kelvaro").arg(m_port));
        const bool ok = cluster.isOpen() && cluster.run(QStringLiteral("CREATE DATABASE %1").arg(name));
        return ok ? QStringLiteral("postgresql://kelvaro@127.0.0.1:%1/%2").arg(m_port).arg(name) : QString();
    }

private:
    bool ensureStarted()
    {
        // The first attempt decides for the whole run: after a failure, later calls return false
        // at once and do not go through the slow tries again.
        if (m_started || m_failed)
            return m_started;
        m_failed = true;
        // Should the program die before its destructors run (a crash, a timeout's kill), a
        // watcher stops the cluster and removes its folder so that no server is left behind.
        // It is there before the cluster starts, so that a kill during the start is covered too.
        QProcess watcher;
        watcher.setProgram(QStringLiteral("/bin/sh"));
        // The shell takes the two arguments after the script as $0 and $1, here the cluster tool
        // and the folder. The loop ends when the process id is gone, after a normal end too, when
        // there is usually nothing left to do.
        watcher.setArguments(
            {QStringLiteral("-c"),
             QStringLiteral("while kill -0 %1 2>/dev/null; do sleep 1; done; \"$0\" stop \"$1\"; rm -rf \"$1\"")
                 .arg(QCoreApplication::applicationPid()),
             QStringLiteral(KELVARO_PG_CLUSTER), m_dir.path()});
        // The watcher outlives this program. With the inherited output it would hold a pipe open,
        // and whoever reads the test's output would wait for its end.
        watcher.setStandardInputFile(QProcess::nullDevice());
        watcher.setStandardOutputFile(QProcess::nullDevice());
        watcher.setStandardErrorFile(QProcess::nullDevice());
        if (!watcher.startDetached()) {
            qWarning("the PostgreSQL test cluster's watcher did not start");
            return false;
        }
        // A port nothing listens on now, below the range the system hands out for port 0, so
        // that the services that the tests beside this one start cannot take it before the
        // cluster does; another program may still, so a failed start is tried again elsewhere.
        QByteArray why;
        for (int attempt = 0; attempt < 5; ++attempt) {
            const quint16 port = quietPort();
            if (port == 0)
                return false;
            // A failed try may leave a half-made data folder, which the next one must not find.
            QDir(m_dir.path() + QStringLiteral("/data")).removeRecursively();
            QProcess script;
            script.setProcessChannelMode(QProcess::MergedChannels);
            // The signal covers the script alone: processes that it forks do not inherit the
            // setting, so the server can outlive the script. Stopping the server is left to the
            // destructor and the watcher.
            endWithThisProgram(script);
            script.start(QStringLiteral(KELVARO_PG_CLUSTER), {QStringLiteral("start"), m_dir.path(), QString::number(port)});
            // A script still running after two minutes counts as failed; it is killed when its
            // QProcess goes out of scope at the end of this turn.
            if (script.waitForFinished(120000) && script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0) {
                m_port = port;
                m_started = true;
                m_failed = false;
                return true;
            }
            why = script.readAll();
        }
        qWarning("the PostgreSQL test cluster did not start: %s", why.constData());
        return false;
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
    bool m_started = false;
    // Set before the first try and cleared only on success, so every early return counts as a
    // failure.
    bool m_failed = false;
    int m_databases = 0;
};

// The database of each data folder, so that a service started again on a folder finds its data.
QHash<QString, QString> &databasesByFolder()
{
    static QHash<QString, QString> map;
    return map;
}

} // namespace

bool Service::onPostgres()
{
    return qEnvironmentVariable("KELVARO_TEST_DATABASE") == QLatin1String("postgresql");
}

QString Service::newPostgresDatabase()
{
    return TestCluster::instance().newDatabase();
}

QStringList Service::databaseArgs(const QString &dataDir)
{
    if (!onPostgres())
        return {};
    // The absolute path is the key, so that a relative and a full spelling of one folder lead to
    // the same database; databaseUrl() builds its key in the same way.
    const QString folder = QDir(dataDir).absolutePath();
    // operator[] adds an empty entry for a new folder, and the reference lets the next lines fill
    // it. Creating the database must not touch this map, since an insertion could move the entry.
    QString &url = databasesByFolder()[folder];
    if (url.isEmpty())
        url = newPostgresDatabase();
    return {QStringLiteral("--database"), url};
}

// Empty stands for SQLite, which is how DatabaseConnection takes it. The lookup adds no entry,
// unlike the one in databaseArgs().
QString Service::databaseUrl() const
{
    return onPostgres() ? databasesByFolder().value(QDir(m_dataDir).absolutePath()) : QString();
}

// Gives the content of the root element without its name, so the root's children are the first
// keys. After an error the value may hold the part read so far; only ok tells.
QVariant parseXml(const QByteArray &bytes, bool *ok)
{
    QXmlStreamReader xml(bytes);
    while (!xml.atEnd() && !xml.isStartElement())
        xml.readNext();
    QVariant out = xml.isStartElement() ? readElement(xml) : QVariant();
    // Reads on past the root, so that an error behind it is noticed as well.
    while (!xml.atEnd())
        xml.readNext();
    if (ok)
        *ok = !xml.hasError() && out.isValid();
    return out;
}

// Evens out what readElement gives for none, one or many items of a name: an empty list, a list of
// one, or the list itself. Callers can loop without telling the cases apart.
QVariantList listOf(const QVariant &value)
{
    if (!present(value))
        return {};
    if (value.typeId() == QMetaType::QVariantList)
        return value.toList();
    return {value};
}

QVariantList listOf(const QVariantMap &map, const QString &name)
{
    return listOf(map.value(name));
}

// Follows names through nested maps: "Node/id" takes Node and then its id. A missing name, a text
// or a list on the way gives an invalid value.
QVariant at(const QVariant &record, const QString &path)
{
    QVariant v = record;
    for (const QString &part : path.split(u'/')) {
        if (v.typeId() != QMetaType::QVariantMap)
            return {};
        v = v.toMap().value(part);
    }
    return v;
}

Service::Service() = default;

Service::~Service()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        // Waits for the process to be gone, so that it no longer writes to the folder when m_temp
        // removes it.
        m_process.waitForFinished(5000);
    }
}

// Works on a fresh folder, and replacing m_temp deletes the one before. To start again on the same
// data, use the overload that takes the folder.
bool Service::start(const QStringList &extra)
{
    m_temp = std::make_unique<QTemporaryDir>();
    return start(m_temp->path(), extra);
}

bool Service::start(const QString &dataDir, const QStringList &extra)
{
    m_dataDir = dataDir;
    m_output.clear();
    // Context ids belong to one database, so those cached from an earlier start are dropped.
    m_contexts.clear();
    // Port 0 lets the system choose a free one, so services of tests running side by side do not
    // collide.
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataDir};
    if (!extra.contains(QLatin1String("--database")))
        args += databaseArgs(dataDir);
    // The tests sign up their members from one address, far more of them than a household
    // does; those about that limit give their own.
    if (!extra.contains(QLatin1String("--registrations-per-address")))
        args += {QStringLiteral("--registrations-per-address"), QStringLiteral("1000000")};
    args += extra;
    // Its warnings (storage errors among them) show in the test's output.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProgram(m_process);
    m_process.start(QStringLiteral(KELVARO_SERVICE_BIN), args);
    if (!m_process.waitForStarted(10000))
        return false;
    static const QRegularExpression listening(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
    QElapsedTimer timer;
    timer.start();
    // Waits in short slices so that an early end of the process is noticed within about 200 ms and
    // not after the full minute. Output is collected over the turns because a line may arrive in
    // pieces. The pattern ends with a slash, so a port cut off halfway, such as 41 of 41873, does
    // not match yet.
    while (timer.elapsed() < 60000) {
        m_process.waitForReadyRead(200);
        m_output += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(m_output));
        if (match.hasMatch()) {
            m_port = quint16(match.captured(1).toUInt());
            m_base = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
            return true;
        }
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    // Its standard error went to the test's own already.
    qWarning("service did not start: %s", m_output.constData());
    return false;
}

// Asks the service to end by SIGTERM and gives its exit code. -1 means that it was still running
// after 15 seconds or was ended by a signal. If it had stopped before, the code of that end is
// returned.
int Service::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return m_process.exitCode();
    ::kill(pid_t(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(15000))
        return -1;
    m_output += m_process.readAllStandardOutput();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

// Ends the service with SIGKILL, so none of its own shutdown code runs. The data folder stays, and
// start() with that folder shows what survived.
bool Service::crash()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.kill();
    return m_process.waitForFinished(15000);
}

// Runs the same program a second time on the service's data folder and database, and waits for its
// end. -1 means it took longer than a minute, and output is then left untouched.
int Service::runAdmin(const QStringList &args, QByteArray *output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList database = args.contains(QLatin1String("--database")) ? QStringList() : databaseArgs(m_dataDir);
    p.start(QStringLiteral(KELVARO_SERVICE_BIN), QStringList{QStringLiteral("--data"), m_dataDir} + database + args);
    if (!p.waitForFinished(60000))
        return -1;
    if (output)
        *output = p.readAll();
    return p.exitCode();
}

Answer Service::exchange(const QUrl &url, const QByteArray &method, const QByteArray &body, const QByteArray &contentType)
{
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Aborts when nothing moves for 30 seconds, so finished comes even from a service that hangs
    // and the loop below ends. Without any answer the HTTP status stays 0.
    request.setTransferTimeout(30000);
    QNetworkReply *reply = method == "GET" ? m_network.get(request) : m_network.post(request, body);
    QEventLoop loop;
    // Connecting after the request was sent is early enough: finished is delivered by the event
    // loop, which only runs from exec() on.
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QVariant parsed = parseXml(a.body, &a.xmlOk);
    a.map = parsed.toMap();
    reply->deleteLater();
    return a;
}

Answer Service::post(const QString &operation, const Vars &vars, const QString &session)
{
    const QByteArray body = formBody(vars);
    // The growing ac number makes each address differ from the one before.
    QString url = m_base.toString() + QStringLiteral("services/") + operation + QStringLiteral(".xml?ac=%1").arg(++m_counter);
    if (!session.isEmpty())
        url += QStringLiteral("&session=") + session;
    return exchange(QUrl(url), "POST", body, "application/x-www-form-urlencoded");
}

// The base address ends with a slash, so the path is given without a leading one; the same goes
// for get().
Answer Service::postRaw(const QString &path, const QByteArray &body, const QByteArray &contentType)
{
    return exchange(QUrl(m_base.toString() + path), "POST", body, contentType);
}

Answer Service::get(const QString &path)
{
    return exchange(QUrl(m_base.toString() + path), "GET", {}, {});
}

Service::Member Service::signUp(const QString &name)
{
    Member m;
    m.email = name.toLower() + QStringLiteral("@exemple.fr");
    m.password = QStringLiteral("mdp-") + name;
    const Answer r = post(QStringLiteral("register"),
                          {{QStringLiteral("email"), m.email}, {QStringLiteral("password"), m.password}, {QStringLiteral("username"), name}});
    if (r.status() != 0)
        return m;
    m.id = r.map.value(QStringLiteral("id")).toLongLong();
    m.session = signIn(m.email, m.password);
    return m;
}

QString Service::signIn(const QString &login, const QString &password)
{
    const Answer r = post(QStringLiteral("login"), {{QStringLiteral("username"), login}, {QStringLiteral("password"), password}});
    return r.status() == 0 ? r.map.value(QStringLiteral("session")).toString() : QString();
}

qint64 Service::addNode(const Member &m, const Vars &vars, int *status)
{
    const Answer r = post(QStringLiteral("addnode"), vars, m.session);
    if (status)
        *status = r.status();
    if (r.status() != 0)
        return -1;
    // Values from the XML are text, so the id is converted here.
    return at(r.map, QStringLiteral("Node/id")).toLongLong();
}

qint64 Service::context(const QString &alias)
{
    // Asks the service once and then answers from the cache. The cache stays empty if init gave no
    // contexts, so the next call asks again. An unknown alias gives -1.
    if (m_contexts.isEmpty()) {
        const Answer r = post(QStringLiteral("init"));
        for (const QVariant &c : listOf(r.map, QStringLiteral("Contexts"))) {
            const QVariantMap m = c.toMap();
            m_contexts.insert(m.value(QStringLiteral("alias")).toString(), m.value(QStringLiteral("id")).toLongLong());
        }
    }
    return m_contexts.value(alias, -1);
}

namespace {

// Runs one statement on the service's database with a connection of its own.
bool onServiceDatabase(const QString &dataDir, const QString &url, const QString &statement, const QVariantList &values,
                       QList<QVariantList> *rows)
{
    DatabaseConnection connection(dataDir + QStringLiteral("/kelvaro.sqlite"), url);
    if (!connection.isOpen())
        return false;
    // Declared after the connection and so destroyed before it, as Qt requires: a connection can
    // only be removed once no query uses it.
    QSqlQuery q(connection.db());
    // PostgreSQL prepares only queries and data changes: the rest runs as plain text.
    bool ok = false;
    if (values.isEmpty()) {
        ok = q.exec(statement);
    } else {
        q.prepare(statement);
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = q.exec();
    }
    if (!ok)
        qWarning("%s", qPrintable(q.lastError().text()));
    while (ok && rows && q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row << q.value(i);
        *rows << row;
    }
    return ok;
}

} // namespace

bool Service::sql(const QString &statement, const QVariantList &values)
{
    return onServiceDatabase(m_dataDir, databaseUrl(), statement, values, nullptr);
}

// An empty list can mean no rows or a failed statement; the failure shows only as a warning in the
// output.
QList<QVariantList> Service::query(const QString &statement, const QVariantList &values)
{
    QList<QVariantList> rows;
    onServiceDatabase(m_dataDir, databaseUrl(), statement, values, &rows);
    return rows;
}

QByteArray imageBase64(const char *format, int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(200, 80, 60));
    QPainter p(&image);
    // With integer division a 40 x 30 image gets its inner rectangle at (10, 7), 20 wide and 15
    // high.
    p.fillRect(QRect(width / 4, height / 4, width / 2, height / 2), QColor(40, 120, 200));
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes.toBase64();
}

QByteArray rawExchange(quint16 port, const QByteArray &data, int waitMs, bool closeAfterSend)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return "<no connection>";
    socket.write(data);
    socket.waitForBytesWritten(5000);
    // Leaves without reading, as a client that hangs up does; the empty result then says nothing
    // about the service.
    if (closeAfterSend) {
        socket.close();
        return {};
    }
    QByteArray out;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < waitMs) {
        // The remaining time is kept at 1 ms or more, because waitForReadyRead takes -1 as waiting
        // without limit.
        if (socket.bytesAvailable() || socket.waitForReadyRead(int(qMax<qint64>(1, waitMs - timer.elapsed()))))
            out += socket.readAll();
        // Once the other side has closed, the bytes still buffered are taken and the loop ends
        // early. A connection that is kept open costs the whole waitMs.
        if (socket.state() != QAbstractSocket::ConnectedState) {
            out += socket.readAll();
            break;
        }
    }
    return out;
}

QByteArray formBody(const Vars &vars)
{
    QByteArray body;
    for (const auto &[name, value] : vars) {
        if (!body.isEmpty())
            body += '&';
        // Brackets in names go out as they are, while values are encoded in full: x with "a b&c"
        // becomes x=a%20b%26c.
        body += QUrl::toPercentEncoding(name, "[]") + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Returns without waiting. The request moves on only while an event loop runs, so the test must
// keep one turning before it looks at bodySent or finished().
Pending::Pending(const Service &service, const QString &operation, const Vars &vars, const QString &session,
                 const QByteArray &forwardedFor)
{
    QString url = service.base().toString() + QStringLiteral("services/") + operation + QStringLiteral(".xml?ac=1");
    if (!session.isEmpty())
        url += QStringLiteral("&session=") + session;
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!forwardedFor.isEmpty())
        request.setRawHeader("X-Forwarded-For", forwardedFor);
    request.setTransferTimeout(60000);
    reply = network->post(request, formBody(vars));
    // The handler keeps a pointer to this object, which must therefore stay in place while the
    // reply lives. Asking for a total above 0 keeps reports without a known size from counting as
    // sent.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [this](qint64 sent, qint64 total) {
        if (total > 0 && sent == total)
            bodySent = true;
    });
}

bool Pending::finished() const
{
    return reply->isFinished();
}

// Waits up to a minute: -2 means no answer in that time, -1 an answer without a status. The body
// is taken out of the reply, so a second call finds nothing and gives -1.
int Pending::status()
{
    if (!reply->isFinished() && !QTest::qWaitFor([this] { return reply->isFinished(); }, 60000))
        return -2;
    return parseXml(reply->readAll()).toMap().value(QStringLiteral("status"), -1).toInt();
}

// Qt keeps connections in a table by name, so a random name lets several be open at once. A failed
// open only warns here; callers ask isOpen().
DatabaseConnection::DatabaseConnection(const QString &sqlitePath, const QString &url)
    : m_name(QUuid::createUuid().toString()), m_postgres(!url.isEmpty())
{
    if (!m_postgres) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(sqlitePath);
        // The service may hold the file's lock at that moment, so a statement waits up to 5
        // seconds before it fails as busy.
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    } else {
        const QUrl u(url);
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        m_db.setHostName(u.host());
        m_db.setPort(u.port());
        m_db.setUserName(u.userName());
        // The path of the address starts with a slash: "/t_1" gives t_1.
        m_db.setDatabaseName(u.path().mid(1));
    }
    if (!m_db.open())
        qWarning("%s", qPrintable(m_db.lastError().text()));
}

DatabaseConnection::~DatabaseConnection()
{
    m_db.close();
    // Lets go of the handle first, because removeDatabase() warns of a connection still in use
    // while a copy exists.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

bool DatabaseConnection::run(const QString &sql)
{
    QSqlQuery q(m_db);
    const bool ok = q.exec(sql);
    if (!ok)
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return ok;
}

// Gives the first column of the first row. A statement that fails and one without rows both warn
// and give an invalid value.
QVariant DatabaseConnection::scalar(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.exec(sql) || !q.next()) {
        qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return {};
    }
    return q.value(0);
}

QVariantMap rawPost(quint16 port, const QString &operation, const Vars &vars, const QString &session)
{
    const QByteArray body = formBody(vars);
    QByteArray request = "POST /services/" + operation.toLatin1() + ".xml?ac=1";
    if (!session.isEmpty())
        request += "&session=" + session.toLatin1();
    // Connection: close makes the service end the connection after its answer, so rawExchange
    // returns then and does not use up its 10 seconds.
    request += " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const QByteArray answer = rawExchange(port, request, 10000);
    const qsizetype start = answer.indexOf("\r\n\r\n");
    // Any status but 200, or headers without their closing blank line, gives an empty map. The
    // body starts 4 bytes after the place found, behind the two line ends.
    if (!answer.startsWith("HTTP/1.1 200") || start < 0)
        return {};
    return parseXml(answer.mid(start + 4)).toMap();
}

} // namespace fixture
