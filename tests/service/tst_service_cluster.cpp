// The service deployed as on several machines, here on loopback: deploy/run-cluster.sh starts a
// throwaway PostgreSQL cluster, three instances sharing it and HAProxy terminating TLS in front.
// A member's requests go to one instance or another directly, or through the balancer, and
// every instance must answer as the one service: accounts, posts, pictures, likes, ended
// sessions and the sign-in throttle are the same wherever a request lands.

#include "ServiceFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace fixture;

namespace {

const int kInstances = 3;

// The script of the deployment, beside the tests in the repository.
QString clusterScript()
{
    return QDir::cleanPath(QFileInfo(QStringLiteral(__FILE__)).absolutePath() +
                           QStringLiteral("/../../deploy/run-cluster.sh"));
}

} // namespace

class TestServiceCluster : public QObject
{
    Q_OBJECT

public:
    ~TestServiceCluster() override;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void balancerSpeaksTlsOnly();
    void memberIsOneAcrossInstances();
    void sessionEndedOnOneIsRefusedByAll();
    void wrongPasswordsAreCountedAcrossInstances();
    void wrongPasswordsAreCountedPerForwardedAddress();
    void balancerLeavesOutAStoppedInstance();

private:
    // One request to an instance (0, 1, 2) or, with -1, to the balancer; `forwardedFor` is sent
    // as the X-Forwarded-For a client (or a proxy in front) would add.
    Answer post(int where, const QString &operation, const Vars &vars = {}, const QString &session = {},
                const QByteArray &forwardedFor = {});
    Answer exchange(int where, const QByteArray &method, const QString &path, const QByteArray &body = {},
                    const QByteArray &forwardedFor = {});
    QUrl base(int where) const { return where < 0 ? m_balancer : m_instances.value(where); }
    Service::Member signUp(int where, const QString &name);
    QString signIn(int where, const QString &login, const QString &password, const QByteArray &forwardedFor = {});
    qint64 context(const QString &alias);
    // Reads the script's output until a line matches; false when the script ended or the delay ran out.
    bool waitForOutput(const QRegularExpression &pattern, int ms, QRegularExpressionMatch *match = nullptr);

    QProcess m_script;
    QByteArray m_output;
    QList<QUrl> m_instances;
    QList<qint64> m_pids;
    QUrl m_balancer;
    QString m_runDir;
    QNetworkAccessManager m_network;
    QSslConfiguration m_tls;
    QHash<QString, qint64> m_contexts;
    int m_counter = 0;
};

// Whatever happened before, the script gets its SIGTERM, which stops what it started; a QProcess
// left to its destructor would be killed outright and leave them behind.
TestServiceCluster::~TestServiceCluster()
{
    if (m_script.state() != QProcess::NotRunning) {
        ::kill(pid_t(m_script.processId()), SIGTERM);
        m_script.waitForFinished(60000);
    }
}

bool TestServiceCluster::waitForOutput(const QRegularExpression &pattern, int ms, QRegularExpressionMatch *match)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(m_output));
        if (m.hasMatch()) {
            if (match)
                *match = m;
            return true;
        }
        if (m_script.state() == QProcess::NotRunning)
            return false;
        m_script.waitForReadyRead(200);
        m_output += m_script.readAllStandardOutput();
    }
    return false;
}

void TestServiceCluster::initTestCase()
{
    m_script.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Two threads each keep the run light beside the other tests; --with-parent ends it even if
    // this program is killed before it can stop it.
    m_script.start(QStringLiteral("bash"),
                   {clusterScript(), QStringLiteral("--instances"), QString::number(kInstances),
                    QStringLiteral("--threads"), QStringLiteral("2"), QStringLiteral("--with-parent"),
                    QStringLiteral("--service"), QStringLiteral(KELVARO_SERVICE_BIN)});
    QVERIFY2(m_script.waitForStarted(10000), qPrintable(m_script.errorString()));
    QVERIFY2(waitForOutput(QRegularExpression(QStringLiteral("run-cluster: ready")), 180000), m_output.constData());

    const QString out = QString::fromUtf8(m_output);
    static const QRegularExpression instance(
        QStringLiteral("instance (\\d+) \\(pid (\\d+)\\): (http://127\\.0\\.0\\.1:\\d+/)"));
    for (auto it = instance.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        m_pids << m.captured(2).toLongLong();
        m_instances << QUrl(m.captured(3));
    }
    QCOMPARE(m_instances.size(), kInstances);
    const auto balancer = QRegularExpression(QStringLiteral("balancer \\(pid \\d+\\): (https://127\\.0\\.0\\.1:\\d+/)"))
                              .match(out);
    QVERIFY(balancer.hasMatch());
    m_balancer = QUrl(balancer.captured(1));
    const auto logs = QRegularExpression(QStringLiteral("logs: (\\S+)")).match(out);
    QVERIFY(logs.hasMatch());
    m_runDir = logs.captured(1);
    QVERIFY(QFileInfo(m_runDir).isDir());
    // PostgreSQL, not a local file: the instances share nothing but the database and media.
    QVERIFY2(out.contains(QLatin1String("database: postgresql://")), m_output.constData());

    // The balancer's certificate is the run's own: trusted here and nowhere else.
    const QList<QSslCertificate> certificate = QSslCertificate::fromPath(m_runDir + QStringLiteral("/balancer.crt"));
    QCOMPARE(certificate.size(), 1);
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setCaCertificates(certificate);
    QCOMPARE(post(-1, QStringLiteral("init")).status(), 0);
}

void TestServiceCluster::cleanupTestCase()
{
    if (m_script.state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_script.processId()), SIGTERM);
    QVERIFY(m_script.waitForFinished(60000));
    // Everything is gone: the balancer's port, the instances' ports and the run folder.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_balancer.port()));
    QVERIFY(!socket.waitForConnected(2000));
    for (const QUrl &url : std::as_const(m_instances)) {
        QTcpSocket s;
        s.connectToHost(QStringLiteral("127.0.0.1"), quint16(url.port()));
        QVERIFY2(!s.waitForConnected(2000), qPrintable(url.toString()));
    }
    QVERIFY(!m_runDir.isEmpty());
    QVERIFY2(!QFileInfo::exists(m_runDir), qPrintable(m_runDir));
}

Answer TestServiceCluster::post(int where, const QString &operation, const Vars &vars, const QString &session,
                                const QByteArray &forwardedFor)
{
    QString path = QStringLiteral("services/") + operation + QStringLiteral(".xml?ac=%1").arg(++m_counter);
    if (!session.isEmpty())
        path += QStringLiteral("&session=") + session;
    return exchange(where, "POST", path, formBody(vars), forwardedFor);
}

Answer TestServiceCluster::exchange(int where, const QByteArray &method, const QString &path, const QByteArray &body,
                                    const QByteArray &forwardedFor)
{
    const QUrl url(base(where).toString() + path);
    QNetworkRequest request(url);
    request.setTransferTimeout(30000);
    request.setSslConfiguration(m_tls);
    if (!forwardedFor.isEmpty())
        request.setRawHeader("X-Forwarded-For", forwardedFor);
    QNetworkReply *reply = nullptr;
    if (method == "POST") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = m_network.post(request, body);
    } else {
        reply = m_network.get(request);
    }
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a;
    a.http = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.map = parseXml(a.body, &a.xmlOk).toMap();
    if (reply->error() != QNetworkReply::NoError && a.http == 0)
        qWarning("%s: %s", qPrintable(url.toString()), qPrintable(reply->errorString()));
    reply->deleteLater();
    return a;
}

Service::Member TestServiceCluster::signUp(int where, const QString &name)
{
    Service::Member m;
    m.email = name.toLower() + QStringLiteral("@grappe.kelvaro.fr");
    m.password = QStringLiteral("mdp-") + name;
    const Answer r = post(where, QStringLiteral("register"),
                          {{"email", m.email}, {"password", m.password}, {"username", name}});
    if (r.status() == 0)
        m.id = r.map.value(QStringLiteral("id")).toLongLong();
    return m;
}

QString TestServiceCluster::signIn(int where, const QString &login, const QString &password,
                                   const QByteArray &forwardedFor)
{
    const Answer r = post(where, QStringLiteral("login"), {{"username", login}, {"password", password}}, {},
                          forwardedFor);
    return r.status() == 0 ? r.map.value(QStringLiteral("session")).toString() : QString();
}

qint64 TestServiceCluster::context(const QString &alias)
{
    if (m_contexts.isEmpty()) {
        const Answer r = post(-1, QStringLiteral("init"));
        for (const QVariant &c : listOf(r.map, QStringLiteral("Contexts")))
            m_contexts.insert(at(c, QStringLiteral("alias")).toString(), at(c, QStringLiteral("id")).toLongLong());
    }
    return m_contexts.value(alias, -1);
}

void TestServiceCluster::balancerSpeaksTlsOnly()
{
    // Plain HTTP to the balancer's port is no way around TLS.
    const QByteArray plain = rawExchange(
        quint16(m_balancer.port()), "POST /services/init.xml HTTP/1.1\r\nHost: localhost\r\nContent-Length: 0\r\n\r\n");
    QVERIFY2(!plain.contains("<status>0</status>"), plain.constData());
    // A client that does not trust the run's certificate is refused (a manager of its own, so
    // that no connection already trusted is reused).
    QNetworkAccessManager stranger;
    QNetworkRequest request{QUrl(m_balancer.toString() + QStringLiteral("services/init.xml"))};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setTransferTimeout(10000);
    QNetworkReply *reply = stranger.post(request, QByteArray());
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    reply->deleteLater();
}

void TestServiceCluster::memberIsOneAcrossInstances()
{
    // Registered through the first instance, signed in and posting through the second.
    Service::Member author = signUp(0, QStringLiteral("Autrice"));
    QVERIFY(author.id > 0);
    author.session = signIn(1, author.email, author.password);
    QVERIFY(!author.session.isEmpty());
    const QString title = QStringLiteral("Fraise des bois en grappe");
    const QByteArray photo = imageBase64("PNG");
    const Answer added = post(1, QStringLiteral("addnode"),
                              {{"context_id", QString::number(context(QStringLiteral("RECEIPTS")))},
                               {"title", title},
                               {"content", "Trois arômes, une base 50/50"},
                               {"scope", "1"},
                               {"publish", "true"},
                               {"thumb", "png"},
                               {"base64", QString::fromLatin1(photo)},
                               {"parent_id", "-1"},
                               {"id", "-1"},
                               {"receiver_id", "-1"}},
                              author.session);
    QCOMPARE(added.status(), 0);
    const qint64 nodeId = at(added.map, QStringLiteral("Node/id")).toLongLong();
    QVERIFY(nodeId > 0);
    // Its photo, written by the second instance into the shared media folder, is served by
    // every instance and through the balancer.
    const QString thumb = at(added.map, QStringLiteral("Node/thumb")).toString();
    QVERIFY(!thumb.isEmpty());
    for (int where : {0, 2, -1}) {
        const Answer file = exchange(where, "GET", QStringLiteral("img/dms/") + thumb);
        QCOMPARE(file.http, 200);
        QCOMPARE(file.body.toBase64(), photo);
    }

    // Read and liked through the third by a member who came in through the balancer.
    Service::Member reader = signUp(-1, QStringLiteral("Lecteur"));
    QVERIFY(reader.id > 0);
    reader.session = signIn(-1, reader.email, reader.password);
    QVERIFY(!reader.session.isEmpty());
    const Vars page{{"id", QString::number(nodeId + 1)},
                    {"row", "1"},
                    {"scope", "[1]"},
                    {"context_id", QStringLiteral("[%1]").arg(context(QStringLiteral("RECEIPTS")))}};
    Answer r = post(2, QStringLiteral("nodes"), page, reader.session);
    QCOMPARE(r.status(), 0);
    QVariantList nodes = listOf(r.map, QStringLiteral("Nodes"));
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(at(nodes.first(), QStringLiteral("id")).toLongLong(), nodeId);
    QCOMPARE(at(nodes.first(), QStringLiteral("title")).toString(), title);
    r = post(2, QStringLiteral("like"), {{"node_id", QString::number(nodeId)}}, reader.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(listOf(r.map, QStringLiteral("Likes")).size(), 1);

    // Whichever instance the balancer picks, the post carries that like, and the author's
    // timeline tells of it (round-robin: as many reads as instances reach every one).
    for (int i = 0; i < 2 * kInstances; ++i) {
        r = post(-1, QStringLiteral("nodes"), page, author.session);
        QCOMPARE(r.status(), 0);
        nodes = listOf(r.map, QStringLiteral("Nodes"));
        QCOMPARE(nodes.size(), 1);
        const QVariantList likes = listOf(nodes.first().toMap(), QStringLiteral("likes"));
        QCOMPARE(likes.size(), 1);
        QCOMPARE(at(likes.first(), QStringLiteral("user_id")).toLongLong(), reader.id);
    }
    for (int i = 0; i < kInstances; ++i) {
        r = post(i, QStringLiteral("gettimelines"), {{"row", "20"}}, author.session);
        QCOMPARE(r.status(), 0);
        bool told = false;
        for (const QVariant &e : listOf(r.map, QStringLiteral("Timelines")))
            told |= at(e, QStringLiteral("action")).toString() == QLatin1String("_LIKES") &&
                at(e, QStringLiteral("node_id")).toLongLong() == nodeId;
        QVERIFY2(told, r.body.constData());
    }
}

void TestServiceCluster::sessionEndedOnOneIsRefusedByAll()
{
    Service::Member m = signUp(-1, QStringLiteral("Partante"));
    QVERIFY(m.id > 0);
    m.session = signIn(-1, m.email, m.password);
    QVERIFY(!m.session.isEmpty());
    // Every instance has met the session before it ends, so that none can answer from what it
    // remembers.
    for (int i = 0; i < kInstances; ++i)
        QCOMPARE(post(i, QStringLiteral("gettimelines"), {{"row", "1"}}, m.session).status(), 0);
    // The sign-out request has no operation name, only the session.
    QCOMPARE(post(0, QString(), {}, m.session).status(), 0);
    for (int i = 0; i < kInstances; ++i)
        QCOMPARE(post(i, QStringLiteral("gettimelines"), {{"row", "1"}}, m.session).status(), 100);
    for (int i = 0; i < kInstances; ++i)
        QCOMPARE(post(-1, QStringLiteral("gettimelines"), {{"row", "1"}}, m.session).status(), 100);
    // The member signs in again anywhere.
    QVERIFY(!signIn(2, m.email, m.password).isEmpty());
}

void TestServiceCluster::wrongPasswordsAreCountedAcrossInstances()
{
    const Service::Member m = signUp(-1, QStringLiteral("Devinee"));
    QVERIFY(m.id > 0);
    // Five wrong passwords, spread so that no instance sees more than two of them: each one
    // alone stays under the account's limit, the service as a whole does not.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(post(i % kInstances, QStringLiteral("login"), {{"username", m.email}, {"password", "faux"}}).status(),
                 2);
    // From that address the account now waits, even with the right password: told as a wait
    // (15), never as a wrong password.
    for (int i = 0; i < kInstances; ++i) {
        QCOMPARE(post(i, QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}).status(), 15);
    }
}

void TestServiceCluster::wrongPasswordsAreCountedPerForwardedAddress()
{
    // One client address behind the balancer guessing at several accounts: 20 wrong passwords in
    // all, at most 5 per account, spread by the balancer over every instance.
    const QByteArray guesser = "203.0.113.7";
    QList<Service::Member> accounts;
    for (int a = 0; a < 5; ++a) {
        accounts << signUp(-1, QStringLiteral("Cible%1").arg(a));
        QVERIFY(accounts.last().id > 0);
    }
    for (int a = 0; a < 4; ++a) {
        for (int i = 0; i < 5; ++i) {
            const Answer r = post(-1, QStringLiteral("login"),
                                  {{"username", accounts.at(a).email}, {"password", "faux"}}, {}, guesser);
            QCOMPARE(r.status(), 2);
        }
    }
    // That address now waits, even with the right password of an account it never tried;
    // another address behind the same balancer does not.
    const Service::Member &fifth = accounts.at(4);
    for (int i = 0; i < kInstances; ++i)
        QVERIFY(signIn(-1, fifth.email, fifth.password, guesser).isEmpty());
    QVERIFY(!signIn(-1, fifth.email, fifth.password, "198.51.100.23").isEmpty());
}

void TestServiceCluster::balancerLeavesOutAStoppedInstance()
{
    Service::Member m = signUp(-1, QStringLiteral("Fidele"));
    QVERIFY(m.id > 0);
    m.session = signIn(-1, m.email, m.password);
    QVERIFY(!m.session.isEmpty());
    QVERIFY(!m_pids.isEmpty());
    QCOMPARE(::kill(pid_t(m_pids.last()), SIGTERM), 0);
    QVERIFY2(waitForOutput(QRegularExpression(QStringLiteral("instance %1 stopped").arg(kInstances)), 30000),
             m_output.constData());
    // No request is lost to the stopped instance, whether the balancer's checks have seen it yet
    // or not: a connection it refuses is tried again on another.
    for (int i = 0; i < 4 * kInstances; ++i) {
        const Answer r = post(-1, QStringLiteral("gettimelines"), {{"row", "1"}}, m.session);
        QCOMPARE(r.http, 200);
        QCOMPARE(r.status(), 0);
    }
    QVERIFY(m_script.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestServiceCluster)
#include "tst_service_cluster.moc"
