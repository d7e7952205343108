// The storage layer on the engine of the run (SQLite, or PostgreSQL as tst_service_storage_pg):
// the schema migrated once when instances start together, the --database option, the change
// detector behind the caches, and the benchmark data on either engine.
#include "ServiceFixture.h"

#include "storage/Database.h"
#include "storage/postgresql/PostgresSchema.h"
#include "storage/sqlite/SqliteSchema.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace fixture;

class TestServiceStorage : public QObject
{
    Q_OBJECT
private slots:
    void bothEnginesHaveTheSameSchemaVersions();
    void instancesStartingTogetherMigrateOnce();
    void databaseOption_data();
    void databaseOption();
    void unreachableDatabaseIsReported();
    void passwordComesFromTheEnvironment();
    void aLostConnectionIsOpenedAgain();
    void dataVersionSeesOtherWriters();
    void benchSeedFillsTheEngine();
    void demoSeedsTheEngine();
};

void TestServiceStorage::bothEnginesHaveTheSameSchemaVersions()
{
    QCOMPARE(service::postgres::migrations().size(), service::sqlite::migrations().size());
    QCOMPARE(service::Database::currentSchemaVersion(), int(service::sqlite::migrations().size()));
    for (const QStringList &step : service::postgres::migrations())
        QVERIFY(!step.isEmpty());
}

void TestServiceStorage::instancesStartingTogetherMigrateOnce()
{
    QTemporaryDir dir;
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dir.path()};
    args += Service::databaseArgs(dir.path());
    // Both on the same empty database, at the same moment.
    QProcess first, second;
    fixture::endWithThisProgram(first);
    fixture::endWithThisProgram(second);
    first.start(QStringLiteral(KELVARO_SERVICE_BIN), args);
    second.start(QStringLiteral(KELVARO_SERVICE_BIN), args);
    static const QRegularExpression listening(QStringLiteral("http://127\\.0\\.0\\.1:(\\d+)/"));
    QList<quint16> ports;
    for (QProcess *p : {&first, &second}) {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000 && !listening.match(QString::fromUtf8(out)).hasMatch() &&
               p->state() != QProcess::NotRunning) {
            p->waitForReadyRead(100);
            out += p->readAllStandardOutput();
        }
        const auto match = listening.match(QString::fromUtf8(out));
        QVERIFY2(match.hasMatch(), QByteArray(out + p->readAllStandardError()).constData());
        ports << quint16(match.captured(1).toUInt());
    }
    QVERIFY(ports.at(0) != ports.at(1));

    Service reader;
    QVERIFY(reader.start(dir.path(), {}));
    const QList<QVariantList> versions = reader.query(QStringLiteral("SELECT version FROM schema_version"));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().value(0).toInt(), service::Database::currentSchemaVersion());
    // The five contexts were written once, not once per instance.
    QCOMPARE(reader.query(QStringLiteral("SELECT count(*) FROM contexts")).value(0).value(0).toInt(), 5);
    QCOMPARE(reader.post(QStringLiteral("init")).status(), 0);
    QCOMPARE(reader.stop(), 0);
    for (QProcess *p : {&first, &second}) {
        p->terminate();
        QVERIFY(p->waitForFinished(15000));
        QCOMPARE(p->exitCode(), 0);
    }
}

void TestServiceStorage::databaseOption_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("message");
    QTest::newRow("another scheme") << "mysql://kelvaro@127.0.0.1:5432/kelvaro"
                                    << "invalide";
    QTest::newRow("no user") << "postgresql://127.0.0.1:5432/kelvaro"
                             << "utilisateur";
    QTest::newRow("no database name") << "postgresql://kelvaro@127.0.0.1:5432/"
                                      << "nom de base";
    QTest::newRow("a path, not a name") << "postgresql://kelvaro@127.0.0.1:5432/a/b"
                                        << "nom de base";
    QTest::newRow("bad port") << "postgresql://kelvaro@127.0.0.1:99999/kelvaro"
                              << "invalide";
    QTest::newRow("parameters") << "postgresql://kelvaro@127.0.0.1:5432/kelvaro?sslmode=disable"
                                << "paramètres";
    QTest::newRow("quote in the user") << "postgresql://kel'varo@127.0.0.1:5432/kelvaro"
                                       << "utilisateur";
    QTest::newRow("password in the address") << "postgresql://kelvaro:s3cretPW@127.0.0.1:5432/kelvaro"
                                             << "KELVARO_DB_PASSWORD";
}

void TestServiceStorage::databaseOption()
{
    QFETCH(QString, url);
    QFETCH(QString, message);
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(KELVARO_SERVICE_BIN),
            {QStringLiteral("--data"), dir.path(), QStringLiteral("--database"), url});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 2);
    const QString output = QString::fromUtf8(p.readAll());
    QVERIFY2(output.contains(message), qPrintable(output));
    // A password given where it does not belong is still never repeated.
    QVERIFY2(!output.contains(QLatin1String("s3cretPW")), qPrintable(output));
}

void TestServiceStorage::unreachableDatabaseIsReported()
{
    QTemporaryDir dir;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // Nothing listens on port 1.
    p.start(QStringLiteral(KELVARO_SERVICE_BIN),
            {QStringLiteral("--data"), dir.path(), QStringLiteral("--database"),
             QStringLiteral("postgresql://kelvaro@127.0.0.1:1/kelvaro")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    const QByteArray output = p.readAll();
    QVERIFY2(output.contains("base de données"), output.constData());
}

// A server that asks for a password: the service gives the one in KELVARO_DB_PASSWORD, and
// neither it nor a wrong one ever shows in what the service prints.
void TestServiceStorage::passwordComesFromTheEnvironment()
{
    QTemporaryDir cluster;
    const quint16 port = fixture::quietPort();
    QVERIFY(port != 0);
    const QString password = QStringLiteral("Mot-de-passe-7f3a");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KELVARO_DB_PASSWORD"), password);
    QProcess script;
    script.setProcessEnvironment(env);
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start(QStringLiteral(KELVARO_PG_CLUSTER),
                 {QStringLiteral("start"), cluster.path(), QString::number(port), QStringLiteral("--password")});
    QVERIFY(script.waitForFinished(120000));
    const QByteArray started = script.readAll();
    QVERIFY2(script.exitCode() == 0, started.constData());
    const QString url = QString::fromUtf8(started).trimmed().split(u'\n').last();
    QCOMPARE(url, QStringLiteral("postgresql://kelvaro@127.0.0.1:%1/kelvaro").arg(port));

    auto run = [&](const QString &given, QByteArray *output) {
        QTemporaryDir data;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("KELVARO_DB_PASSWORD"));
        if (!given.isNull())
            e.insert(QStringLiteral("KELVARO_DB_PASSWORD"), given);
        QProcess p;
        p.setProcessEnvironment(e);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KELVARO_SERVICE_BIN), {QStringLiteral("--data"), data.path(), QStringLiteral("--database"), url,
                                                       QStringLiteral("--make-editor"), QStringLiteral("personne@exemple.fr")});
        p.waitForFinished(60000);
        *output = p.readAll();
        return p.exitCode();
    };
    QByteArray output;
    // The right password: the schema is made and the command runs (no such member: 1, said so).
    QCOMPARE(run(password, &output), 1);
    QVERIFY2(output.contains("aucun membre"), output.constData());
    QVERIFY(!output.contains(password.toUtf8()));
    for (const QString &wrong : {QStringLiteral("Pas-le-bon-91c2"), QString()}) {
        QCOMPARE(run(wrong, &output), 1);
        QVERIFY2(output.contains("base de données"), output.constData());
        QVERIFY(!output.contains("aucun membre"));
        if (!wrong.isEmpty())
            QVERIFY(!output.contains(wrong.toUtf8()));
    }
    QCOMPARE(QProcess::execute(QStringLiteral(KELVARO_PG_CLUSTER), {QStringLiteral("stop"), cluster.path()}), 0);
}

// The server ends the service's sessions (a restart, a fail-over): the requests under way then
// fail, and the next ones find the connections opened again.
void TestServiceStorage::aLostConnectionIsOpenedAgain()
{
    const QString url = Service::newPostgresDatabase();
    QVERIFY(!url.isEmpty());
    Service service;
    QVERIFY(service.start({QStringLiteral("--database"), url, QStringLiteral("--threads"), QStringLiteral("2")}));
    const Service::Member m = service.signUp(QStringLiteral("Tenace"));
    QVERIFY(m.id > 0);
    const Vars feed{{"context_id", QStringLiteral("[%1]").arg(service.context("NEWS"))}, {"scope", "[0,1]"}, {"row", "20"}};
    const Vars news{{"context_id", QString::number(service.context("NEWS"))}, {"content", "Avant"}, {"scope", "1"}};
    QVERIFY(service.addNode(m, news) > 0);
    QCOMPARE(service.post(QStringLiteral("nodes"), feed, m.session).status(), 0);

    DatabaseConnection admin({}, url);
    const QString ours = QStringLiteral("FROM pg_stat_activity WHERE application_name = 'kelvaro-service' AND datname = current_database()");
    QVERIFY(admin.scalar(QStringLiteral("SELECT count(*) ") + ours).toInt() > 0);
    QVERIFY(admin.run(QStringLiteral("SELECT pg_terminate_backend(pid) ") + ours));
    QTRY_COMPARE(admin.scalar(QStringLiteral("SELECT count(*) ") + ours).toInt(), 0);

    // Each lane's connections fail once at most, then are opened again.
    int failures = 0;
    for (int i = 0; i < 12; ++i) {
        if (service.addNode(m, news) < 0)
            ++failures;
        if (service.post(QStringLiteral("nodes"), feed, m.session).status() != 0)
            ++failures;
    }
    QVERIFY2(failures <= 8, qPrintable(QString::number(failures)));
    for (int i = 0; i < 6; ++i) {
        QVERIFY(service.addNode(m, news) > 0);
        const Answer r = service.post(QStringLiteral("nodes"), feed, m.session);
        QCOMPARE(r.status(), 0);
    }
    QVERIFY(admin.scalar(QStringLiteral("SELECT count(*) ") + ours).toInt() > 0);
    QCOMPARE(service.stop(), 0);
}

void TestServiceStorage::dataVersionSeesOtherWriters()
{
    QTemporaryDir dir;
    const QString sqlite = dir.path() + QStringLiteral("/kelvaro.sqlite");
    // The database the service would use for that folder on the run's engine (empty on SQLite).
    const QString url = Service::databaseArgs(dir.path()).value(1);
    service::Database db;
    QString error;
    QVERIFY2(db.open(url.isEmpty() ? sqlite : url, &error), qPrintable(error));
    DatabaseConnection other(sqlite, url);
    QVERIFY(other.run(QStringLiteral("CREATE TABLE probe (v INTEGER)")));

    const qint64 first = db.dataVersion();
    QCOMPARE(db.dataVersion(), first);
    QVERIFY(other.run(QStringLiteral("INSERT INTO probe VALUES (1)")));
    const qint64 second = db.dataVersion();
    QVERIFY(second != first);
    QCOMPARE(db.dataVersion(), second);

    // A write under way at one look and committed before the next is not missed either.
    QVERIFY(other.run(db.engine() == service::Database::Engine::Sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                                       : QStringLiteral("BEGIN")));
    QVERIFY(other.run(QStringLiteral("INSERT INTO probe VALUES (2)")));
    const qint64 during = db.dataVersion();
    QVERIFY(other.run(QStringLiteral("COMMIT")));
    QVERIFY(db.dataVersion() != during);
}

void TestServiceStorage::benchSeedFillsTheEngine()
{
    constexpr int kMembers = 60, kNodes = 3000;
    QTemporaryDir dir;
    auto seed = [&dir](QByteArray *output) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(KELVARO_SERVICE_BIN),
                QStringList{QStringLiteral("--data"), dir.path()} + Service::databaseArgs(dir.path()) +
                    QStringList{QStringLiteral("--bench-seed"), QStringLiteral("%1,%2").arg(kMembers).arg(kNodes)});
        if (!p.waitForFinished(120000))
            return -1;
        *output = p.readAll();
        return p.exitCode();
    };
    QByteArray output;
    QCOMPARE(seed(&output), 0);

    Service service;
    QVERIFY(service.start(dir.path(), {}));
    auto count = [&service](const char *sql, const QVariantList &values = {}) {
        return service.query(QString::fromLatin1(sql), values).value(0).value(0).toLongLong();
    };
    QCOMPARE(count("SELECT count(*) FROM members"), kMembers);
    QCOMPARE(count("SELECT count(*) FROM nodes"), kNodes);
    // The same shares on either engine: 35 % news, 35 % recipes, 22 % comments, 8 % messages.
    const QList<QPair<int, double>> shares{{1, 0.35}, {2, 0.35}, {3, 0.22}, {4, 0.08}};
    for (const auto &[context, share] : shares) {
        const double got = double(count("SELECT count(*) FROM nodes WHERE context_id = ?", {context})) / kNodes;
        QVERIFY2(qAbs(got - share) < 0.04, qPrintable(QStringLiteral("context %1: %2").arg(context).arg(got)));
    }
    QVERIFY(count("SELECT count(*) FROM likes") > kNodes / 2);
    QVERIFY(count("SELECT count(*) FROM friendships WHERE status = 1") >= kMembers - 1);
    QCOMPARE(count("SELECT count(*) FROM member_metas WHERE name = 'AVATAR'"), kMembers / 2);
    // The counters the triggers keep agree with the rows.
    QCOMPARE(count("SELECT sum(count_likes) FROM nodes"), count("SELECT count(*) FROM likes"));
    QCOMPARE(count("SELECT sum(count_comments) FROM nodes"), count("SELECT count(*) FROM nodes WHERE context_id = 3"));
    QCOMPARE(count("SELECT count(*) FROM nodes c JOIN nodes p ON p.id = c.parent_id"
                   " WHERE c.context_id = 3 AND (c.vis_scope <> p.vis_scope OR c.vis_owner <> p.vis_owner)"),
             0);

    // Members sign in with the bench password; new rows take ids after the seeded ones.
    QVERIFY(!service.signIn(QStringLiteral("bench7@bench.kelvaro.fr"), QStringLiteral("bench")).isEmpty());
    const Service::Member newcomer = service.signUp(QStringLiteral("Nouvelle"));
    QVERIFY2(newcomer.id > kMembers, qPrintable(QString::number(newcomer.id)));
    const qint64 post = service.addNode(
        newcomer,
        {{"context_id", QString::number(service.context("NEWS"))}, {"content", "Après le banc"}, {"scope", "1"}});
    QVERIFY2(post > kNodes, qPrintable(QString::number(post)));
    QCOMPARE(service.stop(), 0);

    QCOMPARE(seed(&output), 1);
    QVERIFY2(output.contains("n'est pas vide"), output.constData());
}

// The demo community on the run's engine: its members sign in, its posts are in the feed.
void TestServiceStorage::demoSeedsTheEngine()
{
    Service service;
    QVERIFY(service.start({QStringLiteral("--demo")}));
    const QString session = service.signIn(QStringLiteral("demo@kelvaro.fr"), QStringLiteral("kelvaro-demo"));
    QVERIFY(!session.isEmpty());
    const Answer feed = service.post(
        QStringLiteral("nodes"),
        {{"context_id", QStringLiteral("[%1,%2]").arg(service.context("NEWS")).arg(service.context("RECEIPTS"))},
         {"scope", "[0,1]"},
         {"row", "20"}},
        session);
    QCOMPARE(feed.status(), 0);
    QVERIFY(listOf(feed.map, QStringLiteral("Nodes")).size() >= 5);
    // A new member takes an id after the demo's.
    const Service::Member m = service.signUp(QStringLiteral("Visiteuse"));
    QVERIFY(m.id > 12);
    QCOMPARE(service.stop(), 0);
}

QTEST_GUILESS_MAIN(TestServiceStorage)
#include "tst_service_storage.moc"
