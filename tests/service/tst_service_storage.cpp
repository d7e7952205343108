// The storage layer on the engine of the run (SQLite, or PostgreSQL as tst_service_storage_pg):
// the schema migrated once when instances start together, an older database's searches folded
// again, the --database option, the change detector behind the caches, and the benchmark data
// on either engine.
#include "ServiceFixture.h"

#include "storage/Database.h"
#include "storage/SearchIndex.h"
#include "storage/postgresql/PostgresSchema.h"
#include "storage/sqlite/SqliteSchema.h"

#include <QDateTime>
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
    void searchFold_data();
    void searchFold();
    void searchFoldIsStable();
    void anOlderDatabaseIsFoldedAgain();
    void databaseOption_data();
    void databaseOption();
    void unreachableDatabaseIsReported();
    void passwordComesFromTheEnvironment();
    void aLostConnectionIsOpenedAgain();
    void dataVersionSeesOtherWriters();
    void changeLogTellsWhatEachCommitChanged();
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

namespace {

// Two instances started at the same moment on the database of that folder, running once both
// listen; stopped by the caller (or when the test program ends).
struct TwoInstances
{
    QProcess first, second;

    bool start(const QString &dataDir)
    {
        QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data"), dataDir};
        args += Service::databaseArgs(dataDir);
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
            if (!match.hasMatch()) {
                qWarning("%s", QByteArray(out + p->readAllStandardError()).constData());
                return false;
            }
            ports << quint16(match.captured(1).toUInt());
        }
        return ports.at(0) != ports.at(1);
    }

    bool stop()
    {
        bool ok = true;
        for (QProcess *p : {&first, &second}) {
            p->terminate();
            ok = p->waitForFinished(15000) && p->exitCode() == 0 && ok;
        }
        return ok;
    }
};

} // namespace

void TestServiceStorage::instancesStartingTogetherMigrateOnce()
{
    QTemporaryDir dir;
    // Both on the same empty database, at the same moment.
    TwoInstances both;
    QVERIFY(both.start(dir.path()));

    Service reader;
    QVERIFY(reader.start(dir.path(), {}));
    const QList<QVariantList> versions = reader.query(QStringLiteral("SELECT version FROM schema_version"));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().value(0).toInt(), service::Database::currentSchemaVersion());
    // The five contexts were written once, not once per instance.
    QCOMPARE(reader.query(QStringLiteral("SELECT count(*) FROM contexts")).value(0).value(0).toInt(), 5);
    QCOMPARE(reader.post(QStringLiteral("init")).status(), 0);
    QCOMPARE(reader.stop(), 0);
    QVERIFY(both.stop());
}

// The search's fold: case, accents and the other marks dropped, the ligatures of French
// written out, the compatibility forms and typographic apostrophes made plain.
void TestServiceStorage::searchFold_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("folded");
    QTest::newRow("accents and capitals") << "Crème BRÛLÉE" << "creme brulee";
    QTest::newRow("cedilla, diaeresis") << "Ça, Noël, Haÿ" << "ca, noel, hay";
    QTest::newRow("a combining accent") << QStringLiteral("Cre\u0300me") << "creme";
    QTest::newRow("oe and ae") << "Œuf, bœuf, Æsop, cæcum" << "oeuf, boeuf, aesop, caecum";
    QTest::newRow("sharp s, small and capital") << QStringLiteral("Straße STRA\u1E9EE") << "strasse strasse";
    QTest::newRow("typographic apostrophes") << QStringLiteral("L’île, ‘x’, ʼa") << "l'ile, 'x', 'a";
    QTest::newRow("no-break spaces") << QStringLiteral("a\u00a0:\u202f!") << "a : !";
    QTest::newRow("compatibility forms") << QStringLiteral("ﬁne Ⅻ ＡＢ") << "fine xii ab";
    QTest::newRow("dotted capital I") << QStringLiteral("İstanbul") << "istanbul";
    QTest::newRow("Greek") << QStringLiteral("Ἀθῆναι ΣΟΦΊΑ") << QStringLiteral("αθηναι σοφια");
    QTest::newRow("a mark beyond the first plane") << QStringLiteral("x\U000E0100y") << "xy";
    QTest::newRow("emoji and CJK unchanged") << QStringLiteral("🍓 日本") << QStringLiteral("🍓 日本");
    QTest::newRow("punctuation and wildcards unchanged") << "100% a_b \"c\" \\ *" << "100% a_b \"c\" \\ *";
    QTest::newRow("only a mark") << QStringLiteral("\u0301") << "";
}

void TestServiceStorage::searchFold()
{
    QFETCH(QString, text);
    QFETCH(QString, folded);
    QCOMPARE(service::SearchIndex::fold(text), folded);
}

// Folding twice gives the first fold, and what comes out has no capital and no non-spacing
// mark left, for every assigned code point: a stored fold is found by itself, whichever of
// its forms a member types.
void TestServiceStorage::searchFoldIsStable()
{
    int checked = 0;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || QChar::category(c) == QChar::Other_NotAssigned)
            continue;
        const QString once = service::SearchIndex::fold(QString::fromUcs4(&c, 1));
        const QString code = QStringLiteral("U+%1").arg(quint32(c), 4, 16, QLatin1Char('0'));
        QVERIFY2(service::SearchIndex::fold(once) == once, qPrintable(code));
        QVERIFY2(once.toCaseFolded() == once, qPrintable(code));
        for (char32_t u : once.toUcs4())
            QVERIFY2(QChar::category(u) != QChar::Mark_NonSpacing, qPrintable(code));
        ++checked;
    }
    QVERIFY2(checked > 100000, qPrintable(QString::number(checked)));
}

// A database of the schema before the accents were folded, written as the service of then
// wrote it (title and name folds of case only, the people index on the user name's identity),
// then two instances starting together on it: migrated once, every stored fold is the new
// one, the old posts and members are found without their accents, and the indexes follow
// what is written after.
void TestServiceStorage::anOlderDatabaseIsFoldedAgain()
{
    constexpr int kOldVersion = 5;
    QTemporaryDir dir;
    const QString url = Service::databaseArgs(dir.path()).value(1);
    {
        DatabaseConnection old(dir.path() + QStringLiteral("/kelvaro.sqlite"), url);
        QVERIFY(old.isOpen());
        const QList<QStringList> steps = old.onPostgres() ? service::postgres::migrations() : service::sqlite::migrations();
        QVERIFY(steps.size() > kOldVersion);
        QVERIFY(old.run(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)")));
        for (int v = 0; v < kOldVersion; ++v) {
            for (const QString &statement : steps.at(v))
                QVERIFY2(old.run(statement), qPrintable(statement));
        }
        QVERIFY(old.run(QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(kOldVersion)));
        // More rows than one batch of the step, so that it goes on past the first.
        QVERIFY(old.run(QStringLiteral(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 2500)"
            " INSERT INTO members (email, email_norm, username, username_norm, nicename, nicename_fold, created)"
            " SELECT 'm' || i || '@vieux.fr', 'm' || i || '@vieux.fr', 'Ancien' || i, 'ancien' || i,"
            " 'Élève ' || i, 'élève ' || i, 0 FROM k")));
        QVERIFY(old.run(QStringLiteral(
            "INSERT INTO members (email, email_norm, username, username_norm, nicename, nicename_fold, created) VALUES"
            " ('elodie@vieux.fr', 'elodie@vieux.fr', 'Élodie', 'élodie', 'Lolo', 'lolo', 0),"
            " ('zoe@vieux.fr', 'zoe@vieux.fr', 'ZoeB', 'zoeb', 'Zoé Bœuf', 'zoé bœuf', 0)")));
        QVERIFY(old.run(QStringLiteral(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 3000)"
            " INSERT INTO nodes (context_id, user_id, title, title_fold, content, vis_owner, created, updated)"
            " SELECT 1, 1, 'Actualité ' || i, 'actualité ' || i, '', 1, 0, 0 FROM k")));
        QVERIFY(old.run(QStringLiteral(
            "INSERT INTO nodes (context_id, user_id, title, title_fold, content, vis_owner, created, updated) VALUES"
            " (2, 1, 'Crème Brûlée', 'crème brûlée', '', 1, 0, 0),"
            " (2, 1, 'Œuf en neige', 'œuf en neige', '', 1, 0, 0),"
            " (2, 1, 'Menthe', 'menthe', '', 1, 0, 0)")));
    }

    TwoInstances both;
    QVERIFY(both.start(dir.path()));
    Service s;
    QVERIFY(s.start(dir.path(), {}));
    const QList<QVariantList> versions = s.query(QStringLiteral("SELECT version FROM schema_version"));
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().value(0).toInt(), service::Database::currentSchemaVersion());
    // Every fold stored is the fold of its text, once each.
    int stale = 0;
    for (const QVariantList &r : s.query(QStringLiteral("SELECT title, title_fold FROM nodes")))
        stale += service::SearchIndex::fold(r.value(0).toString()) != r.value(1).toString();
    for (const QVariantList &r : s.query(QStringLiteral("SELECT nicename, nicename_fold, username, username_fold FROM members"))) {
        stale += service::SearchIndex::fold(r.value(0).toString()) != r.value(1).toString();
        stale += service::SearchIndex::fold(r.value(2).toString()) != r.value(3).toString();
    }
    QCOMPARE(stale, 0);
    // The user name as identity is untouched: the old member still signs in as typed then.
    QCOMPARE(s.query(QStringLiteral("SELECT username_norm FROM members WHERE email = 'elodie@vieux.fr'")).value(0).value(0).toString(),
             QStringLiteral("élodie"));

    const Service::Member searcher = s.signUp(QStringLiteral("Nouvelle"));
    QVERIFY(searcher.id > 0);
    auto titles = [&](const QString &query) {
        QStringList out;
        const Answer r = s.post(QStringLiteral("nodes"),
                                {{"title", query}, {"row", "-1"}, {"context_id", QStringLiteral("[%1]").arg(s.context("RECEIPTS"))}},
                                searcher.session);
        for (const QVariant &n : listOf(r.map, QStringLiteral("Nodes")))
            out << at(n, "title").toString();
        return out;
    };
    auto people = [&](const QString &text) {
        QStringList out;
        const Answer r = s.post(QStringLiteral("getUsers"), {{"text", text}}, searcher.session);
        for (const QVariant &u : listOf(r.map, QStringLiteral("Users")))
            out << at(u, "nicename").toString();
        return out;
    };
    QCOMPARE(titles("creme brulee"), QStringList{"Crème Brûlée"});
    QCOMPARE(titles("OEUF"), QStringList{"Œuf en neige"});
    QCOMPARE(people("elodie"), QStringList{"Lolo"}); // by the user name
    QCOMPARE(people("zoe boeuf"), QStringList{"Zoé Bœuf"});
    QCOMPARE(people("eleve 2499"), QStringList{"Élève 2499"}); // past the step's first batch
    const Answer news = s.post(QStringLiteral("nodes"), {{"title", "actualite 2999"}, {"row", "-1"}}, searcher.session);
    QCOMPARE(listOf(news.map, QStringLiteral("Nodes")).size(), 1);

    // What is written after the step goes into the indexes rebuilt by it, and out of them.
    const Service::Member late = s.signUp(QStringLiteral("Maëlys"));
    QVERIFY(late.id > 0);
    QCOMPARE(people("maelys"), QStringList{"Maëlys"});
    QCOMPARE(s.post(QStringLiteral("setnicename"), {{"nicename", "Capucine"}}, late.session).status(), 0);
    QCOMPARE(people("maelys"), QStringList{"Capucine"}); // the user name stays
    QCOMPARE(people("capucine"), QStringList{"Capucine"});
    QCOMPARE(s.post(QStringLiteral("setnicename"), {{"nicename", "Zoé Bœuf"}}, late.session).status(), 0);
    QCOMPARE(people("capucine"), QStringList{});
    QCOMPARE(people("zoe boeuf").size(), 2);
    const qint64 post = s.addNode(late, {{"context_id", QString::number(s.context("RECEIPTS"))}, {"title", "Pâte à tartiner"},
                                         {"content", "x"}, {"scope", "1"}});
    QVERIFY(post > 0);
    QCOMPARE(titles("pate a"), QStringList{"Pâte à tartiner"});
    QCOMPARE(s.post(QStringLiteral("delNode"), {{"id", QString::number(post)}}, late.session).status(), 0);
    QCOMPARE(titles("pate a"), QStringList{});
    QCOMPARE(s.stop(), 0);
    QVERIFY(both.stop());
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

namespace {

// The changes since the cursor's last look, each as kind:item:context:parent:root, sorted.
QStringList changesOf(service::Database &db, service::ChangeCursor &cursor)
{
    QList<service::Change> changes;
    if (!db.changesSince(cursor, &changes))
        return {QStringLiteral("cannot tell")};
    QStringList out;
    for (const service::Change &c : changes)
        out << QStringLiteral("%1:%2:%3:%4:%5").arg(c.kind).arg(c.item).arg(c.context).arg(c.parent).arg(c.root);
    out.sort();
    return out;
}

} // namespace

// What each commit changed, whoever made it, read once by each reader of the log: the rows the
// caches depend on and nothing else (a session used later, a new session, a new member).
void TestServiceStorage::changeLogTellsWhatEachCommitChanged()
{
    QTemporaryDir dir;
    const QString sqlite = dir.path() + QStringLiteral("/kelvaro.sqlite");
    const QString url = Service::databaseArgs(dir.path()).value(1);
    service::Database db;
    QString error;
    QVERIFY2(db.open(url.isEmpty() ? sqlite : url, &error), qPrintable(error));
    DatabaseConnection other(sqlite, url);
    const bool pg = other.onPostgres();
    auto hash = [pg](const char *hex) {
        return pg ? QStringLiteral("decode('%1', 'hex')").arg(QLatin1String(hex)) : QStringLiteral("x'%1'").arg(QLatin1String(hex));
    };

    service::ChangeCursor cursor;
    QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("cannot tell")});
    QCOMPARE(changesOf(db, cursor), QStringList());
    // Unlogged: no cache can hold what did not exist, nor a later use of a session.
    QVERIFY(other.run(QStringLiteral("INSERT INTO members (id, nicename, nicename_fold, created) VALUES (1, 'A', 'a', 0), (2, 'B', 'b', 0)")));
    QVERIFY(other.run(QStringLiteral("INSERT INTO sessions (token_hash, member_id, created, last_used) VALUES (%1, 2, 0, 100)").arg(hash("01"))));
    QVERIFY(other.run(QStringLiteral("UPDATE sessions SET last_used = 200")));
    QVERIFY(other.run(QStringLiteral("UPDATE members SET created = 5")));
    QCOMPARE(changesOf(db, cursor), QStringList());

    struct Step
    {
        const char *sql;
        QStringList expected;
    };
    const Step steps[] = {
        {"INSERT INTO nodes (id, context_id, user_id, vis_owner, created, updated) VALUES (10, 1, 1, 1, 0, 0)", {"1:10:1:-1:-1"}},
        // A comment, and its post's counter.
        {"INSERT INTO nodes (id, context_id, user_id, parent_id, root_id, vis_owner, created, updated)"
         " VALUES (11, 3, 2, 10, 10, 1, 0, 0)",
         {"1:10:1:-1:-1", "1:11:3:10:10"}},
        {"INSERT INTO likes (node_id, member_id, created) VALUES (11, 1, 0)", {"1:11:3:10:10"}},
        {"UPDATE likes SET created = 7", {"1:11:3:10:10"}},
        {"INSERT INTO node_metas (node_id, name, value) VALUES (10, 'ARÔME', 'fraise')", {"1:10:1:-1:-1"}},
        {"UPDATE node_metas SET value = 'menthe'", {"1:10:1:-1:-1"}},
        // Unpublished: the comments under the post change with it.
        {"UPDATE nodes SET published = 0 WHERE id = 10", {"1:-1:3:10:10", "1:10:1:-1:-1"}},
        {"UPDATE members SET nicename = 'Anne' WHERE id = 1", {"2:1:0:-1:-1"}},
        {"INSERT INTO member_metas (member_id, name, value) VALUES (2, 'AVATAR', ''), (2, 'ADRESSE', 'Paris')", {"2:2:0:-1:-1"}},
        {"INSERT INTO friendships (user1_id, user2_id, lo, hi, status, created) VALUES (1, 2, 1, 2, 0, 0)", {"3:1:0:-1:-1", "3:2:0:-1:-1"}},
        {"DELETE FROM friendships", {"3:1:0:-1:-1", "3:2:0:-1:-1"}},
        // A session moved back in time (by hand) or removed.
        {"UPDATE sessions SET last_used = 50", {"4:2:0:-1:-1"}},
        {"DELETE FROM sessions", {"4:2:0:-1:-1"}},
        {"DELETE FROM nodes WHERE id = 11", {"1:10:1:-1:-1", "1:11:3:10:10"}},
    };
    for (const Step &step : steps) {
        QVERIFY(other.run(QString::fromUtf8(step.sql)));
        QCOMPARE(changesOf(db, cursor), step.expected);
    }

    // A write under way at one look and committed before the next is read once, at the next.
    QVERIFY(other.run(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(other.run(QStringLiteral("INSERT INTO nodes (id, context_id, user_id, vis_owner, created, updated) VALUES (12, 2, 2, 2, 0, 0)")));
    QCOMPARE(changesOf(db, cursor), QStringList());
    // The database's own writing connection, in a write begun and committed meanwhile where
    // writers go side by side, after it where they take turns.
    auto ownWrite = [&db]() {
        db.begin();
        db.exec(QStringLiteral("INSERT INTO nodes (id, context_id, user_id, vis_owner, created, updated) VALUES (13, 4, 1, 1, 0, 0)"));
        db.commit();
    };
    if (pg) {
        ownWrite();
        QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("1:13:4:-1:-1")});
    }
    QVERIFY(other.run(QStringLiteral("COMMIT")));
    QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("1:12:2:-1:-1")});
    if (!pg) {
        ownWrite();
        QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("1:13:4:-1:-1")});
    }
    QCOMPARE(changesOf(db, cursor), QStringList());

    // A bulk change, more rows than a look reads: it cannot tell what, only that anything may
    // have changed; the next look goes on from there.
    QVERIFY(other.run(QStringLiteral("INSERT INTO nodes (id, context_id, user_id, vis_owner, created, updated)"
                                     " SELECT 100 + row_number() OVER (), 1, 1, 1, 0, 0"
                                     " FROM nodes a, nodes b, nodes c, nodes d, nodes e, nodes f, nodes g")));
    QVERIFY(other.scalar(QStringLiteral("SELECT count(*) FROM nodes")).toInt() > service::Database::kChangesPerLook);
    QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("cannot tell")});
    QCOMPARE(changesOf(db, cursor), QStringList());

    // Old rows are pruned; what comes after them is read as before.
    QVERIFY(other.run(QStringLiteral("UPDATE changes SET created = 0")));
    db.begin();
    db.pruneChanges(QDateTime::currentMSecsSinceEpoch());
    db.commit();
    QCOMPARE(other.scalar(QStringLiteral("SELECT count(*) FROM changes")).toInt(), 0);
    QVERIFY(other.run(QStringLiteral("UPDATE nodes SET title = 'Fraise' WHERE id = 12")));
    QCOMPARE(changesOf(db, cursor), QStringList{QStringLiteral("1:12:2:-1:-1")});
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
