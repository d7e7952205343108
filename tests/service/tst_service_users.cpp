// Member operations against the real service: accounts and their statuses, sessions, the
// forgotten password, profile metas and uploads, the registration avatar, friendships,
// search, statistics and the verified Facebook sign-in.
#include "ServiceFixture.h"

#include "storage/SearchIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QTest>
#include <QUrlQuery>

using namespace fixture;

namespace {
// One day in milliseconds, 86,400,000, the unit of QDateTime::currentMSecsSinceEpoch() and of the
// times written to the database. The LL keeps multiples in 64 bits: 31 * kDay is 2,678,400,000,
// more than a 32-bit int holds.
const qint64 kDay = 24LL * 3600 * 1000;
}

// Drives one running service through its requests and checks the status number and content of each
// answer. QtTest runs the slots in the order declared, and a slot with a `_data` partner once per
// row of it. Accounts made by one test stay in the shared database for the following ones, so
// tests sign up members under names of their own, and data-driven ones count up or keep their
// members in static locals. Where a request cannot bring about a state, such as an old session,
// the test writes it with SQL. The verified Facebook tests start a service of their own, because
// the verifier is given at its start.
class TestServiceUsers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest knows these two by name: the first runs before all the tests, the second after the
    // last one.
    void initTestCase();
    void cleanupTestCase();

    // QtTest pairs the two by the `_data` suffix, so both must be renamed together.
    void registerStatuses_data();
    void registerStatuses();
    void loginStatuses_data();
    void loginStatuses();
    void loginAnswersTheMemberAndASession();
    void disabledAccountGets3AndLosesItsSessions();
    void forgotStatuses_data();
    void forgotStatuses();
    void forgotMailsAOneTimePassword();
    void requestsWithoutValidSessionGet100_data();
    void requestsWithoutValidSessionGet100();
    void sessionsSlideAndExpireAfter30Days();
    void nicenameAndPassword();
    void userMetas();
    void uploadsAreChecked_data();
    void uploadsAreChecked();
    void registrationAvatarWindow();
    void registrationAvatarNeedsItsToken_data();
    void registrationAvatarNeedsItsToken();
    void oversizedMetaValuesAreNotEmbedded();
    void privateDetailsStayTheOwners_data();
    void privateDetailsStayTheOwners();
    void passwordChangeEndsOtherSessions_data();
    void passwordChangeEndsOtherSessions();
    void passwordChangeNeedsTheCurrentPassword_data();
    void passwordChangeNeedsTheCurrentPassword();
    void oneTimePasswordSignInEndsOtherSessions();
    void friendshipsAndTheirRights();
    void searchIgnoresCaseAndAccents();
    void searchIsLiteral_data();
    void searchIsLiteral();
    void statistics();
    void facebookNeedsAVerifier();
    void facebookSignInIsVerified_data();
    void facebookSignInIsVerified();
    void facebookVerifierReplyIsBounded_data();
    void facebookVerifierReplyIsBounded();
    void peopleSearchFindsWhatAScanFinds_data();
    void peopleSearchFindsWhatAScanFinds();
    void peopleSearchFollowsNameChanges();
    void peopleSearchIgnoresCaseAndAccents_data();
    void peopleSearchIgnoresCaseAndAccents();

private:
    // The ids of the members reading every one of them finds for the text, as getUsers gives
    // them: not the searcher, no disabled account, by folded name then id, at most 100.
    QList<qint64> scanPeople(const QString &text, qint64 searcher);
    // Gives the ids in the order of the answer, so comparing them with scanPeople checks the order
    // as well as the members.
    QList<qint64> getUsers(const QString &text, const Service::Member &searcher);

    // Started by initTestCase and stopped by cleanupTestCase. It has no Facebook verifier, which
    // facebookNeedsAVerifier relies on.
    Service m_service;
    Service::Member m_base;
};

// Signs up the base member before any other test registers one, which lets registerStatuses expect
// every new id to be greater than this one.
void TestServiceUsers::initTestCase()
{
    QVERIFY(m_service.start());
    m_base = m_service.signUp(QStringLiteral("Base"));
    QVERIFY(m_base.id > 0);
    QVERIFY(!m_base.session.isEmpty());
}

void TestServiceUsers::cleanupTestCase()
{
    // The value of the stop is checked too, so a service that ends badly fails the run even when
    // every test passed.
    QCOMPARE(m_service.stop(), 0);
}

// Accounts accepted by one row are still there for the next, so the rows expecting 0 each use an
// address and a user name of their own.
void TestServiceUsers::registerStatuses_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("username");
    QTest::addColumn<int>("status");
    QTest::newRow("new member") << "nouveau@exemple.fr" << "secret" << "Nouveau" << 0;
    QTest::newRow("without user name") << "anonyme@exemple.fr" << "secret" << "" << 0;
    // The base member's address in capitals, with a user name nobody has: the 2 can only come from
    // the address.
    QTest::newRow("e-mail taken, other case") << "BASE@Exemple.FR" << "secret" << "Autre" << 2;
    // The reverse of the row above: the address is free and the name differs from "Base" by case
    // alone, so the 3 can only come from the user name.
    QTest::newRow("user name taken, other case") << "autre@exemple.fr" << "secret" << "bASE" << 3;
    // A user name is who signs in: the search's fold (accents too) is not its identity.
    QTest::newRow("user name taken but for an accent") << "accent@exemple.fr" << "secret" << "Bâse" << 0;
    QTest::newRow("malformed e-mail") << "pas-une-adresse" << "secret" << "Truc" << 4;
    // The address is later written to the "To:" line of a mail, where a line break would begin
    // another header. It is malformed, whatever comes before the break.
    QTest::newRow("e-mail with a line break") << "a@b.fr\r\nBcc: x@y.fr" << "secret" << "Truc" << 4;
    QTest::newRow("empty password") << "vide@exemple.fr" << "" << "Vide" << 10;
}

void TestServiceUsers::registerStatuses()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, username);
    QFETCH(int, status);
    // Sent without a session, since registering is what someone without an account does.
    const Answer r = m_service.post(QStringLiteral("register"), {{"email", email}, {"password", password}, {"username", username}});
    QCOMPARE(r.status(), status);
    if (status == 0)
        QVERIFY(r.map.value(QStringLiteral("id")).toLongLong() > m_base.id);
    else
        QVERIFY(!r.map.contains(QStringLiteral("id")));
}

// Names match in any case while passwords do not, and an unknown name (1) is told apart from a
// wrong password (2).
void TestServiceUsers::loginStatuses_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::newRow("by e-mail") << "base@exemple.fr" << "mdp-Base" << 0;
    QTest::newRow("by e-mail, other case") << "Base@EXEMPLE.fr" << "mdp-Base" << 0;
    QTest::newRow("by user name, other case") << "BASE" << "mdp-Base" << 0;
    QTest::newRow("unknown member") << "personne@exemple.fr" << "mdp-Base" << 1;
    // registerStatuses has left an account whose user name is empty. An empty login must not find
    // it: the answer is 1, as for an unknown member, and not 2.
    QTest::newRow("empty name") << "" << "x" << 1;
    // Differs from the right password "mdp-Base" by one capital only, so it shows that the case of
    // a password counts.
    QTest::newRow("wrong password") << "base@exemple.fr" << "mdp-base" << 2;
    QTest::newRow("empty password") << "base@exemple.fr" << "" << 2;
}

void TestServiceUsers::loginStatuses()
{
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(int, status);
    const Answer r = m_service.post(QStringLiteral("login"), {{"username", login}, {"password", password}});
    QCOMPARE(r.status(), status);
    // The session is there exactly when the sign-in succeeds: a refusal must not carry one, and a
    // success must not lack one.
    QCOMPARE(r.map.contains(QStringLiteral("session")), status == 0);
}

void TestServiceUsers::loginAnswersTheMemberAndASession()
{
    const Answer r = m_service.post(QStringLiteral("login"), {{"username", m_base.email}, {"password", m_base.password}});
    QCOMPARE(r.status(), 0);
    QCOMPARE(r.map.value(QStringLiteral("id")).toLongLong(), m_base.id);
    QCOMPARE(r.map.value(QStringLiteral("email")).toString(), m_base.email);
    QCOMPARE(r.map.value(QStringLiteral("nicename")).toString(), QStringLiteral("Base"));
    const QString session = r.map.value(QStringLiteral("session")).toString();
    // Sessions are 32 lower-case hexadecimal digits, the shape that
    // requestsWithoutValidSessionGet100 copies for its unknown session.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(session).hasMatch());
    // Each sign-in opens a session of its own; the one from signUp is not handed out again.
    QVERIFY(session != m_base.session);
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, session).status(), 0);
}

// Disables a member with the administration command while the service is running, then checks a
// new sign-in, the session already open and the way back.
void TestServiceUsers::disabledAccountGets3AndLosesItsSessions()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Banni"));
    QCOMPARE(m_service.runAdmin({QStringLiteral("--disable-member"), m.email}), 0);
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}).status(), 3);
    // A wrong password still says 2: the state of the account is told only to its owner.
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", "faux"}}).status(), 2);
    // The session was opened before the account was disabled. It is refused as if it did not exist
    // (100), not with the 3 that a sign-in gets.
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 100);
    // Enabling the account is enough: the same password signs in again, so disabling had not
    // touched it.
    QCOMPARE(m_service.runAdmin({QStringLiteral("--enable-member"), m.email}), 0);
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}).status(), 0);
}

void TestServiceUsers::forgotStatuses_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<int>("status");
    // This asks for a one-time password for the base member. Its usual password stays good until
    // the one-time one is used, so later tests can still count on it.
    QTest::newRow("known") << "base@exemple.fr" << 0;
    QTest::newRow("unknown") << "inconnu@exemple.fr" << 3;
    // An address of the wrong shape gets 4, not the 3 of a well-formed address that no account
    // has.
    QTest::newRow("malformed") << "base-at-exemple" << 4;
    QTest::newRow("empty") << "" << 4;
}

void TestServiceUsers::forgotStatuses()
{
    QFETCH(QString, email);
    QFETCH(int, status);
    QCOMPARE(m_service.post(QStringLiteral("forgot"), {{"email", email}}).status(), status);
}

// Follows the one-time password from the mail to the sign-in: first unused, then used, then
// expired. The mail is read from the outbox folder in the service's data directory, where it is
// stored as a file.
void TestServiceUsers::forgotMailsAOneTimePassword()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Oublieux"));
    QDir outbox(m_service.dataDir() + QStringLiteral("/outbox"));
    // Other tests leave mails in the same folder, so the new one is found by taking the earlier
    // file names away from the later list. Exactly one must remain.
    const QStringList before = outbox.entryList(QDir::Files);
    QCOMPARE(m_service.post(QStringLiteral("forgot"), {{"email", m.email}}).status(), 0);
    QStringList after = outbox.entryList(QDir::Files);
    for (const QString &f : before)
        after.removeAll(f);
    QCOMPARE(after.size(), 1);
    QFile mail(outbox.filePath(after.first()));
    QVERIFY(mail.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(mail.readAll());
    QVERIFY(text.contains(QStringLiteral("To: <%1>").arg(m.email)));
    // The mail carries a new password and never the one the member had.
    QVERIFY(!text.contains(m.password));
    // Takes the run of non-blank characters after "provisoire : ". The pattern depends on the
    // wording of the mail, here and in the other test that reads one.
    const auto match = QRegularExpression(QStringLiteral("provisoire : (\\S+)")).match(text);
    QVERIFY(match.hasMatch());
    const QString oneTime = match.captured(1);

    // Until it is used, the old password still works.
    QVERIFY(!m_service.signIn(m.email, m.password).isEmpty());
    // This sign-in is what makes the one-time password the password, so the check of the old one
    // had to come before it.
    QVERIFY(!m_service.signIn(m.email, oneTime).isEmpty());
    // Used once, it has become the password; the old one is gone.
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}).status(), 2);
    // It works a second time because it is now the ordinary password, no longer a one-time one.
    QVERIFY(!m_service.signIn(m.email, oneTime).isEmpty());

    // An expired one-time password is refused.
    QCOMPARE(m_service.post(QStringLiteral("forgot"), {{"email", m.email}}).status(), 0);
    // QDir::Time lists the newest file first, so the first entry should be the mail just sent. The
    // check below that its password differs from the earlier one proves that the right mail was
    // read.
    QStringList latest = outbox.entryList(QDir::Files, QDir::Time);
    QFile second(outbox.filePath(latest.first()));
    QVERIFY(second.open(QIODevice::ReadOnly));
    const QString secondOneTime = QRegularExpression(QStringLiteral("provisoire : (\\S+)")).match(QString::fromUtf8(second.readAll())).captured(1);
    QVERIFY(!secondOneTime.isEmpty() && secondOneTime != oneTime);
    // One millisecond after the epoch is long past, so the password expires without any waiting.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE members SET reset_expires = 1 WHERE id = ?"), {m.id}));
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", secondOneTime}}).status(), 2);
    // Asking for a one-time password and letting it expire leaves the current password as it was,
    // here the first one-time password.
    QVERIFY(!m_service.signIn(m.email, oneTime).isEmpty());
}

// Each operation named here must refuse a request without a valid session. An operation that also
// needs one belongs in this list.
void TestServiceUsers::requestsWithoutValidSessionGet100_data()
{
    QTest::addColumn<QString>("operation");
    for (const char *op : {"setnicename", "setpassword", "getusermeta", "getUsers", "getfriend", "setfriend", "validefriend",
                           "delfriend", "setstat", "getstat", "nodes", "addnode", "delNode", "addnodemeta", "setnodemeta",
                           "getnodemeta", "gettimelines", "deltimeline", "like", "setusermeta"})
        QTest::newRow(op) << QString::fromLatin1(op);
}

void TestServiceUsers::requestsWithoutValidSessionGet100()
{
    QFETCH(QString, operation);
    // One set of fields serves all the operations. Whatever else an operation would say about
    // them, the missing session must be answered first.
    const Vars vars{{"meta_name", "ADRESSE"}, {"meta_value", "Paris"}, {"user_id", "-1"}, {"nicename", "X"}, {"password", "x"}};
    QCOMPARE(m_service.post(operation, vars).status(), 100);
    // A session of the right shape that was never issued. The request before it sends none at all
    // and the one after it sends text of another shape; all three get the same 100.
    QCOMPARE(m_service.post(operation, vars, QStringLiteral("0123456789abcdef0123456789abcdef")).status(), 100);
    QCOMPARE(m_service.post(operation, vars, QStringLiteral("' OR 1=1 --")).status(), 100);
}

// Moves the stored time of last use instead of waiting. The same session is used throughout, so
// the order of the steps matters: once it has expired it cannot serve again.
void TestServiceUsers::sessionsSlideAndExpireAfter30Days()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Sablier"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Used 29 days ago: still valid, and using it moves its expiry.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE sessions SET last_used = ? WHERE member_id = ?"), {now - 29 * kDay, m.id}));
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 0);
    // Taken from the stored value, not from `now`, to see whether the request above moved it. If
    // it did, the last use is now 2 days old and the session is good; if not, it is 29 + 2 = 31
    // days old and the next request gets 100.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE sessions SET last_used = last_used - ? WHERE member_id = ?"), {2 * kDay, m.id}));
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 0);
    // Unused for 31 days: gone.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE sessions SET last_used = ? WHERE member_id = ?"), {now - 31 * kDay, m.id}));
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 100);
    // Puts the last use back to the present. The session is still refused below, so expiry ended
    // it for good and was not merely a comparison made at each request.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE sessions SET last_used = ? WHERE member_id = ?"), {now, m.id}));
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, m.session).status(), 100);
}

void TestServiceUsers::nicenameAndPassword()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Profil"));
    // Only blanks count as no name at all.
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", "   "}}, m.session).status(), 10);
    // 65 characters are already too many, and the name is refused, not shortened.
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", QString(65, u'x')}}, m.session).status(), 10);
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", "Profil Nouveau"}}, m.session).status(), 0);
    // Signs in again to read the name from the member's record, not from the answer to the change.
    Answer r = m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m.password}});
    QCOMPARE(r.map.value(QStringLiteral("nicename")).toString(), QStringLiteral("Profil Nouveau"));

    // The current password is right, so the 10 is about the empty new one and not about the proof
    // that the change requires.
    QCOMPARE(m_service.post(QStringLiteral("setpassword"), {{"password", ""}, {"current_password", m.password}}, m.session)
                 .status(),
             10);
    QCOMPARE(m_service.post(QStringLiteral("setpassword"), {{"password", "nouveau secret"}, {"current_password", m.password}},
                            m.session)
                 .status(),
             0);
    // The old password stops working at once and the new one takes its place.
    QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m.password}}).status(), 2);
    QVERIFY(!m_service.signIn(m.email, QStringLiteral("nouveau secret")).isEmpty());
}

// A `user_id` of -1 means the member of the session; the member's own id does the same. Two
// members are needed because reading and writing have different rules.
void TestServiceUsers::userMetas()
{
    const Service::Member a = m_service.signUp(QStringLiteral("MetaA"));
    const Service::Member b = m_service.signUp(QStringLiteral("MetaB"));
    // A meta never written answers 1000, which differs from one holding an empty value.
    Answer r = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "ADRESSE"}, {"user_id", "-1"}}, a.session);
    QCOMPARE(r.status(), 1000);
    r = m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "ADRESSE"}, {"meta_value", "Lyon"}, {"base64", ""}, {"user_id", "-1"}},
                       a.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_value")).toString(), QStringLiteral("Lyon"));
    // The same meta written a second time, now by the member's own id: the new value replaces
    // "Lyon".
    r = m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "ADRESSE"}, {"meta_value", "Lyon 7e"}, {"user_id", QString::number(a.id)}},
                       a.session);
    QCOMPARE(r.status(), 0);
    // Another member reads it (the wall shows the address) but cannot write it.
    r = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "ADRESSE"}, {"user_id", QString::number(a.id)}}, b.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_value")).toString(), QStringLiteral("Lyon 7e"));
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"),
                            {{"meta_name", "ADRESSE"}, {"meta_value", "Pirate"}, {"user_id", QString::number(a.id)}}, b.session)
                 .status(),
             12);
    // Read back by its owner, to see that the refused write changed nothing as well as being
    // refused.
    r = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "ADRESSE"}, {"user_id", QString::number(a.id)}}, a.session);
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_value")).toString(), QStringLiteral("Lyon 7e"));
    // An id that is not a number is a bad value (10).
    QCOMPARE(m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "ADRESSE"}, {"user_id", "abc"}}, a.session).status(), 10);
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", ""}, {"meta_value", "x"}}, a.session).status(), 10);
}

// A picture is judged by its decoded content. Every refusal gives the same 13, and the extension
// column is filled only for the accepted formats.
void TestServiceUsers::uploadsAreChecked_data()
{
    QTest::addColumn<QByteArray>("base64");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("extension");
    QTest::newRow("jpeg") << imageBase64("JPEG") << 0 << ".jpg";
    QTest::newRow("png") << imageBase64("PNG") << 0 << ".png";
    QTest::newRow("broken base64") << QByteArray("@@@not base64@@@") << 13 << "";
    // The base64 is correct and the bytes are not a picture, so decoding alone must not be enough.
    QTest::newRow("text, not a picture") << QByteArray("Bonjour, je suis un texte").toBase64() << 13 << "";
    // Begins with the GIF89a signature. Being a picture format is not enough: GIF is not one of
    // those accepted.
    static const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0xff, 0xff, 0xff, 0, 0, 0,
                                        '!', 0xf9, 4, 1, 0, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 'D', 1, 0, ';'};
    QTest::newRow("gif") << QByteArray(reinterpret_cast<const char *>(gif), sizeof(gif)).toBase64() << 13 << "";
    // Keeps the first 40 bytes, so the file still begins like a JPEG. Recognising the beginning
    // must not be enough to accept it.
    QTest::newRow("truncated jpeg") << QByteArray::fromBase64(imageBase64("JPEG")).left(40).toBase64() << 13 << "";
    // One pixel over the limit in width and only 2 high, so the picture is small in area and in
    // bytes. It can only be refused for the length of its side.
    QTest::newRow("over 8000 pixels wide") << imageBase64("PNG", 8001, 2) << 13 << "";
    // 11 * 1,048,576 = 11,534,336 bytes, over the limit once decoded; as base64 it makes a field
    // of 15,379,116 characters. The array starts uninitialised and the loop fills every byte.
    QByteArray big(11 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(QRandomGenerator::global()->bounded(256));
    QTest::newRow("over 10 MB") << big.toBase64() << 13 << "";
}

void TestServiceUsers::uploadsAreChecked()
{
    QFETCH(QByteArray, base64);
    QFETCH(int, status);
    QFETCH(QString, extension);
    // Counts across the rows, so each one signs up Photo1, Photo2 and so on. A fresh member has no
    // avatar from an earlier row, which the 1000 expected after a refusal needs.
    static int count = 0;
    const Service::Member m = m_service.signUp(QStringLiteral("Photo%1").arg(++count));
    QVERIFY(m.id > 0);
    // The folder may hold files from earlier rows, so it is compared with what it held before the
    // upload and not with an empty list.
    const QStringList before = QDir(m_service.dataDir() + QStringLiteral("/media")).entryList(QDir::Files);
    const Answer r = m_service.post(QStringLiteral("setusermeta"),
                                    {{"meta_name", "AVATAR"}, {"meta_value", ""}, {"base64", QString::fromLatin1(base64)}, {"user_id", "-1"}},
                                    m.session);
    QCOMPARE(r.status(), status);
    const QStringList after = QDir(m_service.dataDir() + QStringLiteral("/media")).entryList(QDir::Files);
    if (status != 0) {
        QCOMPARE(after, before); // nothing half-written
        // No meta was created either: the refused upload leaves no trace in the folder or in the
        // member's record.
        QCOMPARE(m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "AVATAR"}, {"user_id", "-1"}}, m.session).status(), 1000);
        return;
    }
    const QString file = at(r.map, QStringLiteral("Usermeta/meta_file")).toString();
    // The pattern ends in a backslash and the extension begins with a dot, so ".jpg" gives
    // `\.jpg$`, with the dot taken literally. The stored name is 32 hexadecimal digits and owes
    // nothing to the sender.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}\\") + extension + u'$').match(file).hasMatch());
    // The size is that of the decoded picture, not of the longer base64 text.
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_file_size")).toLongLong(), QByteArray::fromBase64(base64).size());
    const Answer image = m_service.get(QStringLiteral("img/dms/") + file);
    QCOMPARE(image.http, 200);
    // Served byte for byte as it was sent: the picture is checked but not encoded again.
    QCOMPARE(image.body, QByteArray::fromBase64(base64));
    // A new avatar replaces the file of the old one.
    const Answer again = m_service.post(QStringLiteral("setusermeta"),
                                        {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64("JPEG", 30, 30))}}, m.session);
    QCOMPARE(again.status(), 0);
    // Replacing the avatar removes the former file, so its address no longer answers.
    QCOMPARE(m_service.get(QStringLiteral("img/dms/") + file).http, 404);
}

// An account just created can set its avatar before its first sign-in, using the token that
// `register` answers. The steps share one token, so their order counts: the refused requests come
// before the accepted one, and the repeat after it.
void TestServiceUsers::registrationAvatarWindow()
{
    const QByteArray photo = imageBase64();
    const Answer reg = m_service.post(QStringLiteral("register"), {{"email", "neuf@exemple.fr"}, {"password", "x1"}, {"username", "Neuf"}});
    QCOMPARE(reg.status(), 0);
    const QString id = reg.map.value(QStringLiteral("id")).toString();
    const QString token = reg.map.value(QStringLiteral("register_token")).toString();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(token).hasMatch());
    // Other metas, or -1, are not the registration avatar.
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "ADRESSE"}, {"meta_value", "x"}, {"user_id", id}, {"register_token", token}}).status(), 100);
    // -1 stands for the member of a session and there is no session here, so the token does not
    // help. Neither of the two refusals uses the token up: the upload that follows still succeeds.
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(photo)}, {"user_id", "-1"}, {"register_token", token}})
                 .status(),
             100);
    // The new account's avatar, once.
    Answer r = m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"meta_value", ""}, {"base64", QString::fromLatin1(photo)}, {"user_id", id}, {"register_token", token}});
    QCOMPARE(r.status(), 0);
    const QString file = at(r.map, QStringLiteral("Usermeta/meta_file")).toString();
    // A different picture with the token already used. The check further down, that the avatar is
    // still the first file, shows that this one did not replace it.
    r = m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64("PNG"))}, {"user_id", id}, {"register_token", token}});
    QCOMPARE(r.status(), 100);
    const QString session = m_service.signIn(QStringLiteral("neuf@exemple.fr"), QStringLiteral("x1"));
    r = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "AVATAR"}, {"user_id", "-1"}}, session);
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_file")).toString(), file);
    // An account older than 15 minutes: refused, even without an avatar.
    const Answer old = m_service.post(QStringLiteral("register"), {{"email", "vieux@exemple.fr"}, {"password", "x1"}, {"username", "Vieux"}});
    const qint64 oldId = old.map.value(QStringLiteral("id")).toLongLong();
    // Makes the account 16 minutes old, 960,000 ms, just past the 900,000 ms allowed. It has never
    // used its token, so age is the only reason left for the refusal.
    QVERIFY(m_service.sql(QStringLiteral("UPDATE members SET created = ? WHERE id = ?"),
                          {QDateTime::currentMSecsSinceEpoch() - 16 * 60 * 1000, oldId}));
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(photo)}, {"user_id", QString::number(oldId)},
                                                            {"register_token", old.map.value(QStringLiteral("register_token")).toString()}})
                 .status(),
             100);
}

void TestServiceUsers::registrationAvatarNeedsItsToken_data()
{
    QTest::addColumn<QString>("token"); // "own", "other" (another new account's), or the text sent
    QTest::addColumn<bool>("signedInAsSomeoneElse");
    QTest::addColumn<int>("valueLength");
    QTest::addColumn<int>("status");
    QTest::newRow("own token") << "own" << false << 0 << 0;
    // The valid token decides, even when the request also carries the session of another member.
    QTest::newRow("own token, device still signed in as another member") << "own" << true << 0 << 0;
    QTest::newRow("no token") << "" << false << 0 << 100;
    QTest::newRow("another account's token") << "other" << false << 0 << 100;
    // 32 digits, the right shape for a token, but never issued.
    QTest::newRow("made-up token") << QString(32, u'0') << false << 0 << 100;
    QTest::newRow("token of the wrong shape") << "' OR 1=1 --" << false << 0 << 100;
    // Without a token the usual rule for sessions applies: the member is known but may not write
    // the meta of someone else, hence 12 and not 100.
    QTest::newRow("no token, device signed in as another member") << "" << true << 0 << 12;
    // The token does not lift the limit on the length of the text: 10,000 characters pass, and the
    // next row's 5,000,000 get 10.
    QTest::newRow("own token, value at the limit") << "own" << false << 10000 << 0;
    QTest::newRow("own token, value over the limit") << "own" << false << 5000000 << 10;
}

// Member ids are sequential: without the register answer's one-time token nobody sets a new
// account's avatar, and with it once only, within the usual limits.
void TestServiceUsers::registrationAvatarNeedsItsToken()
{
    QFETCH(QString, token);
    QFETCH(bool, signedInAsSomeoneElse);
    QFETCH(int, valueLength);
    QFETCH(int, status);
    static int count = 0;
    auto registerOne = [this](const QString &name) {
        return m_service.post(QStringLiteral("register"), {{"email", name + QStringLiteral("@exemple.fr")}, {"password", "x1"}, {"username", name}});
    };
    // The count goes up here only. The other account and the later sign-in use the same number, so
    // each row has its own pair of accounts.
    const Answer reg = registerOne(QStringLiteral("jeton%1").arg(++count));
    const Answer other = registerOne(QStringLiteral("jetonautre%1").arg(count));
    QCOMPARE(reg.status(), 0);
    QCOMPARE(other.status(), 0);
    const QString id = reg.map.value(QStringLiteral("id")).toString();
    const QString own = reg.map.value(QStringLiteral("register_token")).toString();
    // Two accounts registered one after the other get different tokens; the row that sends the
    // other account's depends on it.
    QVERIFY(own.size() == 32 && own != other.map.value(QStringLiteral("register_token")).toString());
    const QString sent = token == QLatin1String("own") ? own
        : token == QLatin1String("other")              ? other.map.value(QStringLiteral("register_token")).toString()
                                                       : token;
    // The value must stay the second entry, because the refused case below clears it through
    // vars[1].
    Vars vars{{"meta_name", "AVATAR"}, {"meta_value", QString(valueLength, u'v')}, {"base64", QString::fromLatin1(imageBase64())}, {"user_id", id}};
    // An empty token means the field is left out altogether, not sent empty.
    if (!sent.isEmpty())
        vars.append({QStringLiteral("register_token"), sent});
    const QString session = signedInAsSomeoneElse ? m_base.session : QString();
    const Answer r = m_service.post(QStringLiteral("setusermeta"), vars, session);
    QCOMPARE(r.status(), status);

    // Signs in to the new account to see what it really holds, since the answer to the upload only
    // tells what the service said.
    const QString newSession = m_service.signIn(QStringLiteral("jeton%1@exemple.fr").arg(count), QStringLiteral("x1"));
    QVERIFY(!newSession.isEmpty());
    const Answer avatar = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "AVATAR"}, {"user_id", "-1"}}, newSession);
    QCOMPARE(avatar.status(), status == 0 ? 0 : 1000);
    if (status == 0) {
        // The account holds the same file that the upload answered.
        QCOMPARE(at(avatar.map, QStringLiteral("Usermeta/meta_file")).toString(), at(r.map, QStringLiteral("Usermeta/meta_file")).toString());
        // Used once: the same token again is refused, and nothing changed.
        QCOMPARE(m_service.post(QStringLiteral("setusermeta"), vars, session).status(), 100);
        return;
    }
    // Only the row with the too long value comes here. The same request with an empty value
    // succeeds, so the token was still good after the refusal.
    if (status == 10) {
        // A refused value does not use the token up.
        vars[1].second.clear();
        QCOMPARE(m_service.post(QStringLiteral("setusermeta"), vars, session).status(), 0);
    }
    // The signed-in member was not given the new account's avatar either.
    QCOMPARE(m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "AVATAR"}, {"user_id", "-1"}}, m_base.session).status(), 1000);
}

// A value stored before its length was checked is not carried in every answer naming its member
// or node: an avatar of 5,000,000 characters made every feed page 5 MB.
void TestServiceUsers::oversizedMetaValuesAreNotEmbedded()
{
    const Service::Member owner = m_service.signUp(QStringLiteral("Enorme"));
    const Service::Member reader = m_service.signUp(QStringLiteral("LecteurEnorme"));
    // Gives the member a real picture first: the oversized value is put beside its file, and the
    // answers must still name that file.
    QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64())}}, owner.session).status(), 0);
    const qint64 node = m_service.addNode(owner, {{"context_id", QString::number(m_service.context("NEWS"))}, {"content", "Lourd"}, {"scope", "1"}});
    QVERIFY(node > 0);
    // Metas of a node are sent as a numbered list: `count` says how many, and each field names its
    // index, here Nodemeta0.
    QCOMPARE(m_service.post(QStringLiteral("addnodemeta"), {{"count", "1"}, {"Nodemeta0[Node_id]", QString::number(node)}, {"Nodemeta0[meta_name]", "NOTE"},
                                                            {"Nodemeta0[meta_value]", "court"}}, owner.session).status(), 0);
    // 200,000 characters are written straight into the tables, because the stored value must be
    // one that never went through the service's length check.
    const QString huge(200000, u'w');
    QVERIFY(m_service.sql(QStringLiteral("UPDATE member_metas SET value = ? WHERE member_id = ? AND name = 'AVATAR'"), {huge, owner.id}));
    QVERIFY(m_service.sql(QStringLiteral("UPDATE node_metas SET value = ? WHERE node_id = ?"), {huge, node}));

    // Four different ways to be sent the member or the node: a search, a list of nodes, the meta
    // itself and the owner's own sign-in. Leaving the value out of only some of them would still
    // fail.
    const QList<Answer> answers{
        m_service.post(QStringLiteral("getUsers"), {{"text", "enorme"}}, reader.session),
        m_service.post(QStringLiteral("nodes"), {{"user_id", QString::number(owner.id)}}, reader.session),
        m_service.post(QStringLiteral("getusermeta"), {{"meta_name", "AVATAR"}, {"user_id", QString::number(owner.id)}}, reader.session),
        m_service.post(QStringLiteral("login"), {{"username", owner.email}, {"password", owner.password}}),
    };
    for (const Answer &a : answers) {
        QCOMPARE(a.status(), 0);
        // The bound is a tenth of one stored value, so a single copy of it in an answer goes over.
        // On failure the first 300 bytes are printed, not the whole body.
        QVERIFY2(a.body.size() < 20000, a.body.left(300).constData());
        QVERIFY(a.body.contains(".jpg")); // the avatar itself is still there
    }
}

void TestServiceUsers::privateDetailsStayTheOwners_data()
{
    QTest::addColumn<QString>("meta");
    QTest::addColumn<QString>("reader"); // "owner", "owner -1" or "other"
    QTest::addColumn<int>("status");
    // The owner reads all five, named by id or as -1, which makes ten rows that expect 0. The rows
    // below show that another member may read only two of them.
    for (const char *meta : {"DATE", "SEXE", "ADRESSE", "AVATAR", "NOTE"}) {
        QTest::addRow("%s, owner", meta) << meta << "owner" << 0;
        QTest::addRow("%s, owner as -1", meta) << meta << "owner -1" << 0;
    }
    QTest::newRow("ADRESSE, other member") << "ADRESSE" << "other" << 0;
    QTest::newRow("AVATAR, other member") << "AVATAR" << "other" << 0;
    QTest::newRow("DATE, other member") << "DATE" << "other" << 12;
    QTest::newRow("SEXE, other member") << "SEXE" << "other" << 12;
    QTest::newRow("any other meta, other member") << "NOTE" << "other" << 12;
    // The meta was stored as "DATE". Asking for it in small letters must be refused with 12 like
    // the original name.
    QTest::newRow("date in another case, other member") << "date" << "other" << 12;
}

void TestServiceUsers::privateDetailsStayTheOwners()
{
    QFETCH(QString, meta);
    QFETCH(QString, reader);
    QFETCH(int, status);
    // Kept from row to row, so the two members and their data are made once. An id of -1 is what a
    // Member holds before it is signed up.
    static Service::Member owner, other;
    if (owner.id == -1) {
        owner = m_service.signUp(QStringLiteral("Discret"));
        other = m_service.signUp(QStringLiteral("Indiscret"));
        // Asks for a friendship so that the reader's own list of friends contains the owner, which
        // gives `getfriend` a member record to check below. It also shows that asking opens
        // nothing: the private metas still answer 12.
        QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(owner.id)}}, other.session).status(), 0);
        for (const auto &[name, value] : QList<QPair<QString, QString>>{{"DATE", "1990-02-01"}, {"SEXE", "F"}, {"ADRESSE", "Lyon"}, {"NOTE", "privé"}})
            QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", name}, {"meta_value", value}}, owner.session).status(), 0);
        QCOMPARE(m_service.post(QStringLiteral("setusermeta"), {{"meta_name", "AVATAR"}, {"base64", QString::fromLatin1(imageBase64())}}, owner.session).status(), 0);
        // A public node of the owner, so that `nodes` has an answer with the owner's record in it.
        QVERIFY(m_service.addNode(owner, {{"context_id", QString::number(m_service.context("NEWS"))}, {"content", "Bonjour"}, {"scope", "1"}}) > 0);
    }
    const QString session = reader == QLatin1String("other") ? other.session : owner.session;
    const QString userId = reader == QLatin1String("owner -1") ? QStringLiteral("-1") : QString::number(owner.id);
    const Answer r = m_service.post(QStringLiteral("getusermeta"), {{"meta_name", meta}, {"user_id", userId}}, session);
    QCOMPARE(r.status(), status);
    if (status != 0) {
        // The refusal must not carry the value it refuses.
        QVERIFY(!r.body.contains("1990") && !r.body.contains("privé"));
        return;
    }
    QCOMPARE(at(r.map, QStringLiteral("Usermeta/meta_name")).toString(), meta);

    // The member records that answers embed show another member only the avatar.
    for (const Answer &a : {m_service.post(QStringLiteral("getUsers"), {{"text", "discret"}}, other.session),
                            m_service.post(QStringLiteral("getfriend"), {{"user_id", "-1"}}, other.session),
                            m_service.post(QStringLiteral("nodes"), {{"user_id", QString::number(owner.id)}}, other.session)}) {
        QCOMPARE(a.status(), 0);
        // Makes sure that the record is in the answer; without this the checks below would also
        // pass on an empty list. The comparison is case-sensitive, so the reader's own name,
        // "Indiscret", does not count as a match.
        QVERIFY(a.body.contains("Discret"));
        // "Lyon" must be absent too: the address can be asked for by name, but it is not put into
        // the records of other answers.
        QVERIFY(!a.body.contains("1990-02-01") && !a.body.contains("SEXE") && !a.body.contains("Lyon"));
    }
}

void TestServiceUsers::passwordChangeEndsOtherSessions_data()
{
    QTest::addColumn<QString>("checked"); // the session asked with after the change
    QTest::addColumn<bool>("usedBefore"); // used before the change (kept in the service's memory)
    QTest::addColumn<int>("status");
    // The member who changes the password is not signed out by doing so.
    QTest::newRow("the session that changed it") << "asking" << true << 0;
    QTest::newRow("another session of the member, in use") << "second" << true << 100;
    QTest::newRow("another session of the member, idle") << "second" << false << 100;
    // Only the sessions of the same member end, not all those of the service.
    QTest::newRow("another member's session") << "stranger" << true << 0;
}

void TestServiceUsers::passwordChangeEndsOtherSessions()
{
    QFETCH(QString, checked);
    QFETCH(bool, usedBefore);
    QFETCH(int, status);
    static int count = 0;
    const Service::Member m = m_service.signUp(QStringLiteral("Change%1").arg(++count));
    // A second session of the same member, as from another device. The signUp session is the one
    // that makes the change.
    const QString second = m_service.signIn(m.email, m.password);
    const Service::Member stranger = m_service.signUp(QStringLiteral("Temoin%1").arg(count));
    QVERIFY(!second.isEmpty() && second != m.session);
    const QString session = checked == QLatin1String("asking") ? m.session : checked == QLatin1String("second") ? second : stranger.session;
    // Uses the session first in some rows, because one that the service already holds in memory
    // must end just like one that it would have to look up.
    if (usedBefore)
        QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, session).status(), 0);
    QCOMPARE(m_service.post(QStringLiteral("setpassword"), {{"password", "tout neuf"}, {"current_password", m.password}},
                            m.session)
                 .status(),
             0);
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, session).status(), status);
    // A new sign-in with the new password works as ever.
    const QString fresh = m_service.signIn(m.email, QStringLiteral("tout neuf"));
    QVERIFY(!fresh.isEmpty());
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, fresh).status(), 0);
}

void TestServiceUsers::passwordChangeNeedsTheCurrentPassword_data()
{
    QTest::addColumn<QString>("account");  // "password", "one-time" (signed in with it), "none" (Facebook)
    QTest::addColumn<QString>("current");  // what is sent as current_password: "right", "wrong", ""
    QTest::addColumn<int>("status");
    QTest::newRow("the current password") << "password" << "right" << 0;
    QTest::newRow("none sent: a session alone is not enough") << "password" << "" << 16;
    QTest::newRow("a wrong one") << "password" << "wrong" << 16;
    QTest::newRow("the one-time password just used") << "one-time" << "right" << 0;
    // "old" is the password that the one-time one replaced. It must be worth no more than any
    // other wrong one.
    QTest::newRow("the password the one-time one replaced") << "one-time" << "old" << 16;
    // There is nothing to prove when the account has no password, so the session alone may set the
    // first one.
    QTest::newRow("an account without a password yet needs none") << "none" << "" << 0;
}

// What a stolen session alone (without the password) cannot do: change the password.
void TestServiceUsers::passwordChangeNeedsTheCurrentPassword()
{
    QFETCH(QString, account);
    QFETCH(QString, current);
    QFETCH(int, status);
    static int count = 0;
    const Service::Member m = m_service.signUp(QStringLiteral("Gardien%1").arg(++count));
    QString password = m.password;
    QString session = m.session;
    if (account == QLatin1String("one-time")) {
        // The right-hand sides of an UPDATE read the row as it was before. So reset_hash gets the
        // member's own hash while password_hash gets the base member's: m.password is now the
        // one-time password and m_base.password the usual one.
        QVERIFY(m_service.sql(QStringLiteral("UPDATE members SET reset_hash = password_hash, reset_expires = ?,"
                                             " password_hash = (SELECT password_hash FROM members WHERE id = ?) WHERE id = ?"),
                              {QDateTime::currentMSecsSinceEpoch() + kDay, m_base.id, m.id}));
        // The one-time password (here the member's own, moved there) replaces the password.
        session = m_service.signIn(m.email, m.password);
        QVERIFY(!session.isEmpty());
        // The replaced password no longer signs in, before the test tries it as the current
        // password.
        QCOMPARE(m_service.post(QStringLiteral("login"), {{"username", m.email}, {"password", m_base.password}}).status(), 2);
    } else if (account == QLatin1String("none")) {
        // Leaves the account without a password, whichever one it was signed up with.
        QVERIFY(m_service.sql(QStringLiteral("UPDATE members SET password_hash = NULL WHERE id = ?"), {m.id}));
    }
    // Turns the word of the row into the text to send. A row with an empty word sends the field
    // empty.
    const QString sent = current == QLatin1String("right") ? password
        : current == QLatin1String("wrong")                ? QStringLiteral("pas le bon")
        : current == QLatin1String("old")                  ? m_base.password
                                                           : QString();
    QCOMPARE(m_service.post(QStringLiteral("setpassword"), {{"password", "choisi"}, {"current_password", sent}}, session)
                 .status(),
             status);
    // A status is not enough: the new password must sign in exactly when the change was accepted,
    // and after a refusal the former one must still do so.
    const bool changed = status == 0;
    QCOMPARE(m_service.signIn(m.email, QStringLiteral("choisi")).isEmpty(), !changed);
    if (!changed && account != QLatin1String("none"))
        QVERIFY(!m_service.signIn(m.email, password).isEmpty());
}

// The one-time password of `forgot` is what a member asks for when someone else may hold the
// account: signing in with it ends every other session, as a new password does.
void TestServiceUsers::oneTimePasswordSignInEndsOtherSessions()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Rescape"));
    const QString other = m_service.signIn(m.email, m.password);
    // Uses the session once and sees that it is good, so that its end below is a change.
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, other).status(), 0);
    QDir outbox(m_service.dataDir() + QStringLiteral("/outbox"));
    const QStringList before = outbox.entryList(QDir::Files);
    QCOMPARE(m_service.post(QStringLiteral("forgot"), {{"email", m.email}}).status(), 0);
    QStringList after = outbox.entryList(QDir::Files);
    for (const QString &f : before)
        after.removeAll(f);
    QCOMPARE(after.size(), 1);
    QFile mail(outbox.filePath(after.first()));
    QVERIFY(mail.open(QIODevice::ReadOnly));
    const QString oneTime =
        QRegularExpression(QStringLiteral("provisoire : (\\S+)")).match(QString::fromUtf8(mail.readAll())).captured(1);
    QVERIFY(!oneTime.isEmpty());
    // A sign-in with the password still in use ends nothing.
    const QString usual = m_service.signIn(m.email, m.password);
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, other).status(), 0);
    const QString fresh = m_service.signIn(m.email, oneTime);
    QVERIFY(!fresh.isEmpty());
    // Includes the session opened a moment ago with the usual password: every earlier session
    // ends, whatever its age, and only the one from the one-time password remains.
    for (const QString &ended : {m.session, other, usual})
        QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, ended).status(), 100);
    QCOMPARE(m_service.post(QStringLiteral("getstat"), {}, fresh).status(), 0);
    // The one-time password, now the password, changes it from the new session.
    QCOMPARE(m_service.post(QStringLiteral("setpassword"), {{"password", "le mien"}, {"current_password", oneTime}}, fresh)
                 .status(),
             0);
}

// Follows one friendship from request to end, with a third member who tries each step. Statuses:
// 14 when it cannot be asked for, 12 when the member has no right to it, 11 when there is none
// with that id, 10 for a bad value.
void TestServiceUsers::friendshipsAndTheirRights()
{
    const Service::Member a = m_service.signUp(QStringLiteral("Amie"));
    const Service::Member b = m_service.signUp(QStringLiteral("Bob"));
    const Service::Member c = m_service.signUp(QStringLiteral("Curieux"));

    Answer r = m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session);
    QCOMPARE(r.status(), 0);
    QVariantList friends = listOf(r.map, QStringLiteral("Friends"));
    QCOMPARE(friends.size(), 1);
    // The id of the friendship, not of a member: accepting and ending take this one.
    const QString friendship = at(friends.first(), QStringLiteral("id")).toString();
    QCOMPARE(at(friends.first(), QStringLiteral("status")).toInt(), 0);
    // The first member of a friendship is the one who asked, the second the one who was asked.
    QCOMPARE(at(friends.first(), QStringLiteral("user1_id")).toLongLong(), a.id);
    QCOMPARE(at(friends.first(), QStringLiteral("user2/nicename")).toString(), QStringLiteral("Bob"));

    // One friendship serves both directions: asking again, asking back while the request waits and
    // asking oneself are all refused with the same 14.
    QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(b.id)}}, a.session).status(), 14);
    QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(a.id)}}, b.session).status(), 14);
    QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", QString::number(a.id)}}, a.session).status(), 14);
    QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", "999999"}}, a.session).status(), 11);
    QCOMPARE(m_service.post(QStringLiteral("setfriend"), {{"user2_id", "1;DROP"}}, a.session).status(), 10);

    // Bob is told; only Bob accepts.
    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, b.session);
    QVariantList entries = listOf(r.map, QStringLiteral("Timelines"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(at(entries.first(), QStringLiteral("action")).toString(), QStringLiteral("_FRIEND_ADD"));
    QCOMPARE(at(entries.first(), QStringLiteral("friend/id")).toLongLong(), a.id);
    // The one who asked cannot accept in the other's place, and neither can a third member. Both
    // come before the real acceptance, while the request is still waiting.
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", friendship}}, a.session).status(), 12);
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", friendship}}, c.session).status(), 12);
    QCOMPARE(m_service.post(QStringLiteral("validefriend"), {{"id", "424242"}}, b.session).status(), 11);
    // A stranger sees none of a pending request on Bob's wall.
    QCOMPARE(listOf(m_service.post(QStringLiteral("getfriend"), {{"user_id", QString::number(b.id)}}, c.session).map, QStringLiteral("Friends")).size(), 0);
    // The same friendship moves from status 0, asked, to 1, accepted.
    r = m_service.post(QStringLiteral("validefriend"), {{"id", friendship}}, b.session);
    QCOMPARE(r.status(), 0);
    QCOMPARE(at(listOf(r.map, QStringLiteral("Friends")).first(), QStringLiteral("status")).toInt(), 1);

    r = m_service.post(QStringLiteral("gettimelines"), {{"row", "30"}, {"id", "-1"}, {"look", "false"}}, a.session);
    entries = listOf(r.map, QStringLiteral("Timelines"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(at(entries.first(), QStringLiteral("action")).toString(), QStringLiteral("_FRIEND_VALID"));
    // In this entry the other member stands under "user", whereas the entry for the request had it
    // under "friend".
    QCOMPARE(at(entries.first(), QStringLiteral("user/id")).toLongLong(), b.id);

    // Accepted friendships are seen on the wall; a third member cannot end them.
    r = m_service.post(QStringLiteral("getfriend"), {{"user_id", QString::number(b.id)}}, c.session);
    QCOMPARE(listOf(r.map, QStringLiteral("Friends")).size(), 1);
    QCOMPARE(m_service.post(QStringLiteral("delfriend"), {{"id", friendship}}, c.session).status(), 12);
    // Ended by Bob, who was asked and did not ask: either of the two can do it.
    QCOMPARE(m_service.post(QStringLiteral("delfriend"), {{"id", friendship}}, b.session).status(), 0);
    QCOMPARE(listOf(m_service.post(QStringLiteral("getfriend"), {{"user_id", "-1"}}, a.session).map, QStringLiteral("Friends")).size(), 0);
    // The friendship no longer exists for the other side either, so the answer is 11 and not 12.
    QCOMPARE(m_service.post(QStringLiteral("delfriend"), {{"id", friendship}}, a.session).status(), 11);
}

void TestServiceUsers::searchIgnoresCaseAndAccents()
{
    const Service::Member e = m_service.signUp(QStringLiteral("Élodie"));
    const Service::Member s = m_service.signUp(QStringLiteral("Chercheur"));
    // Accents and capitals may be in the text, in the name, in both or in neither, and the text
    // may begin in the middle of the name. "lödï" has accents that the name does not have.
    for (const QString &text : {QStringLiteral("élo"), QStringLiteral("ÉLODIE"), QStringLiteral("lodi"),
                                QStringLiteral("elodie"), QStringLiteral("ELO"), QStringLiteral("lödï")}) {
        const Answer r = m_service.post(QStringLiteral("getUsers"), {{"text", text}}, s.session);
        QCOMPARE(r.status(), 0);
        const QVariantList users = listOf(r.map, QStringLiteral("Users"));
        // Exactly one member is expected, so no test that runs earlier may sign up another name
        // containing "elo" or "lodi". The later searches have an "Élodie" of their own and must
        // stay after this one.
        QCOMPARE(users.size(), 1);
        QCOMPARE(at(users.first(), QStringLiteral("id")).toLongLong(), e.id);
    }
    const Answer mine = m_service.post(QStringLiteral("getUsers"), {{"text", "chercheur"}}, s.session);
    QCOMPARE(listOf(mine.map, QStringLiteral("Users")).size(), 0); // not oneself
    // The percent sign and the quotes are ordinary text, so nobody is found. Taken as SQL, they
    // would have matched every member.
    const Answer quote = m_service.post(QStringLiteral("getUsers"), {{"text", "%' OR '1'='1"}}, s.session);
    QCOMPARE(quote.status(), 0);
    QCOMPARE(listOf(quote.map, QStringLiteral("Users")).size(), 0);
}

// Wildcards and quotes in a search are the characters themselves: every member found holds the
// text as typed, the one who has it is found, and a query over the limit is refused.
void TestServiceUsers::searchIsLiteral_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("holder"); // the nicename that must be found ("": none of ours)
    QTest::addColumn<int>("status");
    QTest::newRow("percent sign") << "%" << "Cent % Pour" << 0;
    QTest::newRow("underscore") << "_" << "Sous_Tiret" << 0;
    // As a pattern this would find "Sous_Tiret". As text it needs a percent sign before and after
    // the word, which the name does not have.
    QTest::newRow("wildcards around a word") << "%tiret%" << "" << 0;
    // The underscore would stand for the "o" of "sous" in a pattern; as itself it matches nothing
    // there.
    QTest::newRow("underscore for one letter") << "s_us" << "" << 0;
    QTest::newRow("quote") << "l'apostrophe" << "L'Apostrophe" << 0;
    QTest::newRow("markup") << "<b>" << "<b>Gras</b>" << 0;
    QTest::newRow("emoji") << QStringLiteral("🍓") << QStringLiteral("Fraise 🍓") << 0;
    QTest::newRow("at the limit") << QString(200, u'x') << "" << 0;
    QTest::newRow("over the limit") << QString(201, u'x') << "" << 10;
    // Folding turns each "ß" into "ss", so 200 characters become 400. The limit applies to the
    // text as typed, so it is accepted.
    QTest::newRow("at the limit, longer once folded") << QString(200, QChar(0x00DF)) << "" << 0;
    // A NUL character in the middle is refused, so the text is not cut at "sou" and searched for
    // in that form.
    QTest::newRow("a NUL inside") << QStringLiteral("sou") + QChar(0) + QStringLiteral("s") << "" << 10;
    QTest::newRow("ten thousand characters") << QString(10000, u'%') << "" << 10;
}

void TestServiceUsers::searchIsLiteral()
{
    QFETCH(QString, text);
    QFETCH(QString, holder);
    QFETCH(int, status);
    static Service::Member searcher;
    static QHash<QString, qint64> named;
    // The members are made for the first row only, and the map from name to id serves the
    // following ones.
    if (named.isEmpty()) {
        searcher = m_service.signUp(QStringLiteral("Litteral"));
        const QStringList names{QStringLiteral("Cent % Pour"), QStringLiteral("Sous_Tiret"),
                                QStringLiteral("L'Apostrophe"), QStringLiteral("<b>Gras</b>"),
                                QStringLiteral("Fraise 🍓")};
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The accounts get plain user names and the special characters go into the nicename
            // afterwards, so the match has to come from the nicename.
            const Service::Member m = m_service.signUp(QStringLiteral("Literal%1").arg(i));
            QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", names.at(i)}}, m.session).status(), 0);
            named.insert(names.at(i), m.id);
        }
    }
    const Answer r = m_service.post(QStringLiteral("getUsers"), {{"text", text}}, searcher.session);
    QCOMPARE(r.status(), status);
    QList<qint64> found;
    for (const QVariant &user : listOf(r.map, QStringLiteral("Users"))) {
        found << at(user, QStringLiteral("id")).toLongLong();
        const QString name = at(user, QStringLiteral("nicename")).toString() + u' ' + at(user, QStringLiteral("username")).toString();
        // Folds both sides in the way the index does. Every member found must hold the text, so a
        // wildcard that matched too much fails here, even in the rows that name nobody.
        QVERIFY2(service::SearchIndex::fold(name).contains(service::SearchIndex::fold(text)), qPrintable(name));
    }
    // The other half of the check: the member who has the text must not be missing.
    if (!holder.isEmpty())
        QVERIFY(found.contains(named.value(holder)));
}

void TestServiceUsers::statistics()
{
    const Service::Member m = m_service.signUp(QStringLiteral("Compteur"));
    const QString news = QString::number(m_service.context(QStringLiteral("NEWS")));
    QCOMPARE(m_service.post(QStringLiteral("setstat"), {{"Stat[context_id]", news}}, m.session).status(), 0);
    // The second visit to the same context adds to the first: the answer counts 2.
    const Answer r = m_service.post(QStringLiteral("setstat"), {{"Stat[context_id]", news}}, m.session);
    QCOMPARE(at(r.map, QStringLiteral("Stat/Stat/count")).toInt(), 2);
    // The bracketed name also arrives percent-encoded from some clients.
    QCOMPARE(m_service.postRaw(QStringLiteral("services/setstat.xml?session=") + m.session, "Stat%5Bcontext_id%5D=" + news.toLatin1()).status(), 0);
    const Answer all = m_service.post(QStringLiteral("getstat"), {}, m.session);
    const QVariantList stats = listOf(all.map, QStringLiteral("Stat"));
    // All five contexts are listed, those never visited included, with a count of 0.
    QCOMPARE(stats.size(), 5);
    for (const QVariant &s : stats) {
        const bool isNews = at(s, QStringLiteral("alias")).toString() == QLatin1String("NEWS");
        // NEWS was counted three times: two ordinary requests and the one with the encoded name.
        QCOMPARE(at(s, QStringLiteral("Stat/count")).toInt(), isNews ? 3 : 0);
        QCOMPARE(at(s, QStringLiteral("Stat/context_id")).toString(), at(s, QStringLiteral("id")).toString());
    }
    // A context that does not exist is a bad value and is not counted.
    QCOMPARE(m_service.post(QStringLiteral("setstat"), {{"Stat[context_id]", "77"}}, m.session).status(), 10);
}

// This service was started without a verifier. Nobody can confirm the token, so the sign-in is
// refused, not taken on trust.
void TestServiceUsers::facebookNeedsAVerifier()
{
    const Answer r = m_service.post(QStringLiteral("facebook"), {{"facebook_id", "1234567890"}, {"password", "x"}, {"access_token", "good"}});
    QCOMPARE(r.status(), 1);
    QVERIFY(!r.map.contains(QStringLiteral("session")));
}

void TestServiceUsers::facebookSignInIsVerified_data()
{
    QTest::addColumn<QString>("facebookId");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::newRow("token of that identifier") << "1234567890" << "jeton-valide" << 0;
    // The token is good but belongs to another identifier than the one claimed, so a reply from
    // the verifier is not enough: the two identifiers must agree.
    QTest::newRow("token of someone else") << "9999999999" << "jeton-valide" << 1;
    QTest::newRow("token refused by Facebook") << "1234567890" << "jeton-faux" << 1;
    QTest::newRow("no token") << "1234567890" << "" << 1;
    // The service must encode the "&" when it asks the verifier. Otherwise the token would arrive
    // as the valid "jeton-valide" followed by a second parameter, and the sign-in would succeed.
    QTest::newRow("token with query syntax") << "1234567890" << "jeton-valide&fields=name" << 1;
}

void TestServiceUsers::facebookSignInIsVerified()
{
    QFETCH(QString, facebookId);
    QFETCH(QString, token);
    QFETCH(int, status);
    // A stand-in for the Graph API's /me: the identifier of a token it issued.
    QHttpServer graph;
    // Keeps the tokens as received and decoded, to compare them with what was sent to the service.
    QStringList seenTokens;
    graph.route(QStringLiteral("/me"), [&seenTokens](const QHttpServerRequest &request) {
        const QString t = request.query().queryItemValue(QStringLiteral("access_token"), QUrl::FullyDecoded);
        seenTokens << t;
        if (t == QLatin1String("jeton-valide"))
            return QHttpServerResponse(QJsonObject{{"id", "1234567890"}});
        return QHttpServerResponse(QJsonObject{{"error", "invalid token"}}, QHttpServerResponder::StatusCode::BadRequest);
    });
    // Port 0 lets the system choose a free one. The server answers from the event loop of this
    // thread, so it can only reply while the request to the service is waiting.
    const quint16 graphPort = graph.listen(QHostAddress::LocalHost, 0);
    QVERIFY(graphPort != 0);

    // Declared before the service, so it is destroyed after it: the folder is still there as long
    // as the service uses it.
    QTemporaryDir dir;
    Service service;
    QVERIFY(service.start(dir.path(), {QStringLiteral("--facebook-verifier"), QStringLiteral("http://127.0.0.1:%1/me").arg(graphPort)}));
    // The identifier comes from the client; the service has to check it against what the verifier
    // says of the token.
    const Answer r = service.post(QStringLiteral("facebook"), {{"facebook_id", facebookId}, {"password", "derive"}, {"access_token", token}});
    QCOMPARE(r.status(), status);
    // With a token, the verifier is asked exactly once and receives it unchanged, the "&"
    // included.
    if (!token.isEmpty())
        QCOMPARE(seenTokens, QStringList{token});
    if (status == 0) {
        const QString session = r.map.value(QStringLiteral("session")).toString();
        // A name that the first sign-in could not have given. Finding it again after the second
        // one shows that the account was recognised and not made anew or overwritten.
        QCOMPARE(service.post(QStringLiteral("setnicename"), {{"nicename", "Nom Facebook"}}, session).status(), 0);
        // No password is sent this time; the verified token is enough to reach the same account.
        const Answer again = service.post(QStringLiteral("facebook"), {{"facebook_id", facebookId}, {"access_token", token}});
        QCOMPARE(again.status(), 0);
        QCOMPARE(again.map.value(QStringLiteral("id")), r.map.value(QStringLiteral("id")));
        QCOMPARE(again.map.value(QStringLiteral("nicename")).toString(), QStringLiteral("Nom Facebook"));
        QCOMPARE(again.map.value(QStringLiteral("facebookId")).toString(), facebookId);
    }
    QCOMPARE(service.stop(), 0);
}

namespace {

// A verifier that answers 200 and an object naming the right identifier, then pads it as
// `how` says: "small" ends it there; "large" adds 100 kB with its length announced; "endless"
// streams padding as fast as it is taken, without a length; "huge length" announces 10 GB and
// streams; "trickle" sends a byte every 100 ms, never silent long enough for an idle timeout.
// `cut` tells that the service closed the connection before the reply had ended.
class VerifierStandIn : public QTcpServer
{
public:
    // The mode is fixed for the life of the object. The class only connects signals that Qt's own
    // classes declare, so it needs no Q_OBJECT.
    explicit VerifierStandIn(const QString &how) : m_how(how)
    {
        // One signal may stand for several waiting connections, so the loop takes them all.
        connect(this, &QTcpServer::newConnection, this, [this]() {
            while (QTcpSocket *s = nextPendingConnection())
                serve(s);
        });
    }
    bool cut = false;
    // Bytes of padding handed to the socket by the modes that do not end by themselves. It stays 0
    // for "small" and "large".
    qint64 sent = 0;

private:
    // Waits for the whole request before replying. `m_started` belongs to the object and not to
    // the connection, so one verifier gives one reply.
    void serve(QTcpSocket *s)
    {
        connect(s, &QTcpSocket::readyRead, s, [this, s]() {
            // The request may arrive in pieces. The text is gathered until the blank line that
            // ends the headers, and later data does not start a second reply.
            m_request += s->readAll();
            if (m_started || !m_request.contains("\r\n\r\n"))
                return;
            m_started = true;
            // An object left open inside a string: the identifier is already there and right, so
            // accepting the reply before its end would sign the member in.
            const QByteArray start = "{\"id\":\"1234567890\",\"pad\":\"";
            if (m_how == QLatin1String("small")) {
                const QByteArray body = "{\"id\":\"1234567890\"}";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the data waiting in the socket has been sent, so the client
                // gets the whole reply.
                s->disconnectFromHost();
                m_ended = true;
            } else if (m_how == QLatin1String("large")) {
                // 102,400 characters of padding, with the object properly closed. The reply is
                // valid JSON and names the right identifier, so only its size can make the sign-in
                // fail.
                const QByteArray body = start + QByteArray(100 * 1024, 'x') + "\"}";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                s->disconnectFromHost();
                m_ended = true;
            } else {
                // Without a length, the end of the body is the closing of the connection, and the
                // client cannot know beforehand how much will come.
                const QByteArray length = m_how == QLatin1String("huge length") ? "Content-Length: 10000000000\r\n" : "";
                s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + length +
                         "Connection: close\r\n\r\n" + start);
                if (m_how == QLatin1String("trickle")) {
                    // Owned by the socket, so it stops and goes away with it and never writes to a
                    // connection that is gone.
                    auto *timer = new QTimer(s);
                    connect(timer, &QTimer::timeout, s, [this, s]() { sent += s->write("x"); });
                    timer->start(100);
                } else {
                    // Each time some data has left, the queue is filled again. The first call
                    // starts the cycle, since nothing has been written to the body before it.
                    connect(s, &QTcpSocket::bytesWritten, s, [this, s]() { pad(s); });
                    pad(s);
                }
            }
        });
        // A closing after a complete reply is normal; only one that comes while the reply is still
        // going on counts as a cut.
        connect(s, &QTcpSocket::disconnected, s, [this, s]() {
            cut = cut || !m_ended;
            // The socket is still sending this signal, so it can only be deleted once the event
            // loop runs again.
            s->deleteLater();
        });
    }
    void pad(QTcpSocket *s)
    {
        // Stops at 256 kB waiting: from an empty queue, four pieces of 64 kB. Without this bound
        // the loop would never give control back, and the memory of the test itself would fill up.
        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024)
            sent += s->write(QByteArray(64 * 1024, 'x'));
    }

    QString m_how;
    QByteArray m_request;
    bool m_started = false;
    // Set once a reply with an end has been written; the open-ended modes never set it.
    bool m_ended = false;
};

} // namespace

// The verifier's reply is read within a size and a time, whichever way it comes: the service
// cuts the connection of one that goes past them, and the sign-in fails.
void TestServiceUsers::facebookVerifierReplyIsBounded_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("status");
    QTest::newRow("small reply") << "small" << 0;
    // A complete and correct reply that is merely too long, to separate the limit on size from the
    // one on time.
    QTest::newRow("100 kB reply") << "large" << 1;
    QTest::newRow("endless reply") << "endless" << 1;
    QTest::newRow("10 GB announced") << "huge length" << 1;
    // Ten bytes a second stay far below any limit on size, and the line is never quiet. Only a
    // limit on the whole time can end this one.
    QTest::newRow("a byte every 100 ms") << "trickle" << 1;
}

void TestServiceUsers::facebookVerifierReplyIsBounded()
{
    QFETCH(QString, how);
    QFETCH(int, status);
    // Declared before the service, so it still exists when the service stops.
    VerifierStandIn verifier(how);
    QVERIFY(verifier.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir dir;
    Service service;
    QVERIFY(service.start(dir.path(), {QStringLiteral("--facebook-verifier"),
                                       QStringLiteral("http://127.0.0.1:%1/me").arg(verifier.serverPort())}));
    const Answer r = service.post(QStringLiteral("facebook"), {{"facebook_id", "1234567890"}, {"access_token", "jeton"}});
    QCOMPARE(r.status(), status);
    // The two replies with an end close by themselves, so there is no cut to wait for.
    if (how != QLatin1String("small") && how != QLatin1String("large")) {
        // The closing reaches this side through the event loop and may come after the answer to
        // the sign-in. QTRY_VERIFY lets events run and tries again until then or until its own
        // time is up.
        QTRY_VERIFY(verifier.cut);
        // What the kernel's buffers take besides the bound, not gigabytes.
        QVERIFY2(verifier.sent < 64 * 1024 * 1024, qPrintable(QString::number(verifier.sent)));
    }
    // The service still answers.
    QCOMPARE(service.post(QStringLiteral("init")).status(), 0);
    QCOMPARE(service.stop(), 0);
}

// Whatever its length, a query finds exactly the members a read of every member finds: the
// nicename or user name holds it once folded; never the searcher, never a disabled account;
// by folded name, then id, at most 100. Among them 1,100 members whose names all hold one word,
// so that a common word is served by walking the names in order.
void TestServiceUsers::peopleSearchFindsWhatAScanFinds_data()
{
    QTest::addColumn<QString>("text");
    // The texts hold punctuation and words that a search language may read as operators, lengths
    // down to one letter and to nothing, and words held by more than 100 members. No expected ids
    // are given: scanPeople works them out. For example "ssif 10" is in 10, 100 to 109 and 1000 to
    // 1099, 111 names, still more than the 100 returned.
    const struct
    {
        const char *name;
        const char *text;
    } rows[] = {
        {"start of a name", "élo"},
        {"other case", "ÉLODIE"},
        {"middle", "lodi"},
        {"accent missing", "elo"},
        {"end", "oile*"},
        {"user name", "trouvable"},
        {"percent", "cent %"},
        {"percent alone", "%"},
        {"underscore", "s_t"},
        {"underscore as wildcard", "s_u"},
        {"quote", "l'a"},
        {"double quote", "\"le"},
        {"lone double quote", "\""},
        {"AND", "and co"},
        {"NEAR(", "near("},
        {"star alone", "*"},
        {"emoji", "🍓"},
        {"two letters", "zo"},
        {"one letter", "z"},
        {"empty", ""},
        {"nothing holds it", "myrtille"},
        {"common word", "massif"},
        {"common word, fewer", "ssif 10"},
        {"common word, case", "MASSIF 1"},
        {"padded", "  zoé  "},
    };
    // The literals are UTF-8 bytes, so they are decoded explicitly.
    for (const auto &row : rows)
        QTest::newRow(row.name) << QString::fromUtf8(row.text);
}

void TestServiceUsers::peopleSearchFindsWhatAScanFinds()
{
    QFETCH(QString, text);
    // The large set of members is made once, in the first row, and then stays for all the tests
    // that follow.
    static Service::Member searcher;
    if (searcher.id <= 0) {
        searcher = m_service.signUp(QStringLiteral("Balayeuse"));
        const QStringList names{
            QStringLiteral("Élodie"),       QStringLiteral("Cent % Pour"),       QStringLiteral("Sous_Tiret"),
            QStringLiteral("L'Apostrophe"), QStringLiteral("Jean \"Le Grand\""), QStringLiteral("AND Co"),
            QStringLiteral("Near(toi)"),    QStringLiteral("Étoile*"),           QStringLiteral("Fraise 🍓"),
            QStringLiteral("Zoé"),          QStringLiteral("Massif central")};
        for (qsizetype i = 0; i < names.size(); ++i) {
            // The first member alone gets a telling user name, so "trouvable" can only be found
            // through it: the nicename is "Élodie".
            const Service::Member m = m_service.signUp(i == 0 ? QStringLiteral("Trouvable")
                                                              : QStringLiteral("Scan%1").arg(i));
            QVERIFY(m.id > 0);
            QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", names.at(i)}}, m.session).status(), 0);
        }
        // Its name holds the common word and the account is disabled, so it would show up in those
        // rows if disabled accounts were not left out.
        const Service::Member gone = m_service.signUp(QStringLiteral("MassifDisparu"));
        QCOMPARE(m_service.runAdmin({QStringLiteral("--disable-member"), gone.email}), 0);
        // One statement makes the 1,100 members, "Massif 1" to "Massif 1100", instead of as many
        // registrations. It bypasses the service, so it must fill the normalised and folded
        // columns itself, in small letters.
        QVERIFY(m_service.sql(QStringLiteral(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1100)"
            " INSERT INTO members (email, email_norm, username, username_norm, username_fold, nicename, nicename_fold,"
            " created) SELECT 'm' || i || '@massif.fr', 'm' || i || '@massif.fr', 'massif' || i, 'massif' || i,"
            " 'massif' || i, 'Massif ' || i, 'massif ' || i, 0 FROM k")));
    }
    QCOMPARE(getUsers(text, searcher), scanPeople(text, searcher.id));
}

// Reads the whole table and applies the rules in the plainest way, without any index. It folds
// with the same function as the service, so it checks what is found and in what order; the folding
// itself is checked by rows that name the expected members.
QList<qint64> TestServiceUsers::scanPeople(const QString &text, qint64 searcher)
{
    struct Row
    {
        qint64 id;
        QString name;
    };
    QList<Row> expected;
    // The text is trimmed before it is folded, so "  zoé  " is searched for as "zoe". An empty
    // text is in every name, so everyone allowed is kept.
    const QString folded = service::SearchIndex::fold(text.trimmed());
    for (const QVariantList &r :
         m_service.query(QStringLiteral("SELECT id, nicename, username, disabled FROM members"))) {
        const qint64 id = r.value(0).toLongLong();
        const QString name = service::SearchIndex::fold(r.value(1).toString().trimmed());
        const QString user = service::SearchIndex::fold(r.value(2).toString().trimmed());
        // A member counts if either name holds the text, but only the nicename is kept, because
        // only it decides the order.
        if (id != searcher && r.value(3).toInt() == 0 && (name.contains(folded) || user.contains(folded)))
            expected.append({id, name});
    }
    // By folded name as UTF-8 bytes (code point order), then id.
    std::sort(expected.begin(), expected.end(), [](const Row &a, const Row &b) {
        // Comparing QStrings would follow UTF-16, where "🍓" begins with D83C and comes before
        // U+FF01. In UTF-8 it begins with F0 and comes after it, since that starts with EF. Equal
        // names are then ordered by id, so the result never depends on the order of reading.
        const QByteArray x = a.name.toUtf8(), y = b.name.toUtf8();
        return x != y ? x < y : a.id < b.id;
    });
    QList<qint64> expectedIds;
    // The cut comes after the sorting, so the 100 kept are the first by name. The type is spelled
    // out because the size and the 100 have different ones.
    for (qsizetype i = 0; i < qMin<qsizetype>(expected.size(), 100); ++i)
        expectedIds << expected.at(i).id;
    return expectedIds;
}

QList<qint64> TestServiceUsers::getUsers(const QString &text, const Service::Member &searcher)
{
    const Answer r = m_service.post(QStringLiteral("getUsers"), {{"text", text}}, searcher.session);
    // QCOMPARE returns without a value and so cannot be used in a function that returns a list. A
    // refusal is reported as a warning and gives an empty list.
    if (r.status() != 0)
        qWarning("getUsers answered %d", r.status());
    QList<qint64> found;
    for (const QVariant &user : listOf(r.map, QStringLiteral("Users")))
        found << at(user, QStringLiteral("id")).toLongLong();
    return found;
}

// The index follows the names: a member is found by the new nicename and no longer by the old.
void TestServiceUsers::peopleSearchFollowsNameChanges()
{
    const Service::Member searcher = m_service.signUp(QStringLiteral("Guetteur"));
    const Service::Member m = m_service.signUp(QStringLiteral("Changeant"));
    // Gives all the ids found, not only ours: the comparisons below are with the whole result, so
    // no other member may hold these texts.
    auto found = [&](const QString &text) {
        QList<qint64> out;
        for (const QVariant &user :
             listOf(m_service.post(QStringLiteral("getUsers"), {{"text", text}}, searcher.session).map,
                    QStringLiteral("Users")))
            out << at(user, QStringLiteral("id")).toLongLong();
        return out;
    };
    const QList<qint64> none, it{m.id};
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", "Ancien pseudo"}}, m.session).status(), 0);
    QCOMPARE(found("ancien pseudo"), it);
    QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", "Nouveau surnom"}}, m.session).status(), 0);
    // The former nicename must leave the index when the new one enters it; adding alone would
    // still find the member here.
    QCOMPARE(found("ancien pseudo"), none);
    QCOMPARE(found("nouveau surnom"), it);
    QCOMPARE(found("changeant"), it); // the user name stays
}

// As people type on a phone: a name found without its accents, in capitals, with "oe" for "œ",
// by its user name too; among everyone, what a scan of the folded names finds. The names
// given are ours among the members found, in their order.
void TestServiceUsers::peopleSearchIgnoresCaseAndAccents_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    // Two members in this order because "elodie lefevre" comes before "elodie marcais" once
    // folded.
    QTest::newRow("no accent") << "elodie" << QStringList{"Élodie Lefèvre", "ELODIE MARÇAIS"};
    QTest::newRow("with the accent") << "Élodie" << QStringList{"Élodie Lefèvre", "ELODIE MARÇAIS"};
    QTest::newRow("capitals, accent on the name without") << "ÉLODIE M" << QStringList{"ELODIE MARÇAIS"};
    QTest::newRow("cedilla left out") << "marcais" << QStringList{"ELODIE MARÇAIS"};
    QTest::newRow("several accents, none typed") << "penelope berenice" << QStringList{"Pénélope Bérénice"};
    // Found by the user name "Hélène.Dubœuf", but listed by the nicename, which does not contain
    // the text.
    QTest::newRow("user name, no accent") << "helene" << QStringList{"Lili"};
    QTest::newRow("user name, oe typed") << "duboeuf" << QStringList{"Lili"};
    QTest::newRow("user name, oe ligature") << "DUBŒUF" << QStringList{"Lili"};
    QTest::newRow("sharp s typed") << "strasser" << QStringList{"Gaëlle Straßer"};
    QTest::newRow("ae typed") << "aebischer" << QStringList{"Anaïs Æbischer"};
    // Folded to "ae", which is also in "gaelle", the folded "Gaëlle": a ligature finds the two
    // letters wherever they come from.
    QTest::newRow("ae ligature alone") << "æ" << QStringList{"Anaïs Æbischer", "Gaëlle Straßer"};
    // The name has a typographic apostrophe and the text a plain one; folding makes them the same.
    QTest::newRow("plain apostrophe") << "d'arc" << QStringList{QStringLiteral("Jeanne d’Arc")};
    QTest::newRow("nothing holds it") << "élodie lefèvre-dupont" << QStringList{};
}

void TestServiceUsers::peopleSearchIgnoresCaseAndAccents()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    static Service::Member searcher;
    // From id to nicename, so that the members of this test can be picked out of the results;
    // other tests have left some that match too.
    static QHash<qint64, QString> ours;
    if (searcher.id <= 0) {
        searcher = m_service.signUp(QStringLiteral("Chercheuse"));
        const QList<QPair<QString, QString>> members{
            {"AccentA", "Élodie Lefèvre"},   {"AccentB", "ELODIE MARÇAIS"},   {"Hélène.Dubœuf", "Lili"},
            {"AccentD", "Gaëlle Straßer"},   {"AccentE", "Anaïs Æbischer"},   {"AccentF", "Pénélope Bérénice"},
            {"AccentG", QStringLiteral("Jeanne d’Arc")},
        };
        for (const auto &[username, nicename] : members) {
            const Service::Member m = m_service.signUp(username);
            QVERIFY(m.id > 0);
            QCOMPARE(m_service.post(QStringLiteral("setnicename"), {{"nicename", nicename}}, m.session).status(), 0);
            ours.insert(m.id, nicename);
        }
    }
    const QList<qint64> found = getUsers(text, searcher);
    // The complete result first, others included. The names are then compared separately, which
    // checks the folding against expectations written by hand.
    QCOMPARE(found, scanPeople(text, searcher.id));
    QStringList named;
    // Keeps the order of the results, so the comparison below also checks how our members follow
    // one another.
    for (qint64 id : found) {
        if (ours.contains(id))
            named << ours.value(id);
    }
    QCOMPARE(named, names);
}

// Runs the tests with an event loop and no display, which the servers inside the tests need. The
// include after it brings in what moc generates, because the class with Q_OBJECT is defined in
// this source and not in a header.
QTEST_GUILESS_MAIN(TestServiceUsers)
#include "tst_service_users.moc"
