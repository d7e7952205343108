// The fixtures' own promise: a test program killed outright (ctest's SIGKILL on a timeout, a
// crash) leaves no service behind, nor, on PostgreSQL, the test cluster it started. Each case
// runs this program again as a child that starts a service through a fixture, kills the child
// with SIGKILL and looks for what it started.
#include "ServiceFixture.h"
#include "../journeys/ServiceProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <cstdio>

using namespace fixture;

namespace {

const char *const kChildRole = "KELVARO_FIXTURE_CHILD";

// The child says where the service it started is, then waits to be killed.
int announce(qint64 pid, int port, int databasePort, const QString &dataDir)
{
    std::printf("started %lld %d %d %s\n", pid, port, databasePort, qPrintable(dataDir));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

// The child: starts a service with the fixture its role names.
int runChild(const QString &role)
{
    if (role == QLatin1String("service")) {
        Service service;
        if (!service.start())
            return 1;
        return announce(service.processId(), service.port(),
                        Service::onPostgres() ? QUrl(service.databaseUrl()).port() : 0, service.dataDir());
    }
    if (role == QLatin1String("journeys")) {
        ServiceProcess service;
        if (!service.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(service.log()));
            return 1;
        }
        return announce(service.processId(), QUrl(service.baseUrl()).port(), 0, service.dataPath());
    }
    return 2;
}

// Whether the process still runs: a zombie has ended, it only waits for its new parent to reap it.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

bool answers(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    return socket.waitForConnected(2000);
}

} // namespace

class TestServiceFixture : public QObject
{
    Q_OBJECT

private slots:
    void killedTestLeavesNoService_data();
    void killedTestLeavesNoService();
};

void TestServiceFixture::killedTestLeavesNoService_data()
{
    QTest::addColumn<QString>("role");
    QTest::newRow("service tests' fixture") << "service";
    QTest::newRow("journeys' fixture") << "journeys";
}

void TestServiceFixture::killedTestLeavesNoService()
{
    QFETCH(QString, role);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildRole), role);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithThisProgram(child);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY2(child.waitForStarted(10000), qPrintable(child.errorString()));

    static const QRegularExpression started(QStringLiteral("started (\\d+) (\\d+) (\\d+) (\\S+)\n"));
    QByteArray output;
    QRegularExpressionMatch match;
    QVERIFY(QTest::qWaitFor(
        [&] {
            output += child.readAllStandardOutput();
            match = started.match(QString::fromUtf8(output));
            return match.hasMatch() || child.state() == QProcess::NotRunning;
        },
        120000));
    QVERIFY2(match.hasMatch(), output.constData());
    const qint64 pid = match.captured(1).toLongLong();
    const int port = match.captured(2).toInt();
    const int databasePort = match.captured(3).toInt();
    // The killed child cannot remove its service's data folder: this program does, at the end.
    const QString dataDir = match.captured(4);
    const auto removeData = qScopeGuard([dataDir] { QDir(dataDir).removeRecursively(); });
    QVERIFY(QFileInfo(dataDir).isDir());
    QVERIFY(pid > 0 && pid != child.processId());
    QVERIFY(running(pid));
    QVERIFY(answers(port));
    QCOMPARE(databasePort > 0, role == QLatin1String("service") && Service::onPostgres());
    if (databasePort > 0)
        QVERIFY(answers(databasePort));

    // As ctest ends a test past its time: no signal that the program could catch.
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    // Its port closes when its last thread has ended, a moment after the first.
    QVERIFY2(QTest::qWaitFor([pid, port] { return !running(pid) && !answers(port); }, 10000),
             "the service outlived its test");
    // The cluster's watcher looks once a second, then stops it.
    if (databasePort > 0)
        QVERIFY2(QTest::qWaitFor([databasePort] { return !answers(databasePort); }, 60000),
                 "the PostgreSQL test cluster outlived its test");
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString role = qEnvironmentVariable(kChildRole);
    if (!role.isEmpty())
        return runChild(role);
    TestServiceFixture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_service_fixture.moc"
