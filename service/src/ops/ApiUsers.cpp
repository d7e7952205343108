// Member operations: accounts, sessions, profile metas, friendships and statistics.
#include "ops/Api.h"

#include "security/FacebookVerifier.h"
#include "security/Security.h"
#include "storage/SearchIndex.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>

namespace service {

namespace {

constexpr int kMaxNameLength = 64;
constexpr int kMaxMetaValueLength = 10000;

bool isEmailAddress(const QString &email)
{
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s<>\"',;]+@[^@\\s<>\"',;]+\\.[^@\\s<>\"',;.]{2,}$"));
    return email.size() <= 254 && pattern.match(email).hasMatch();
}

QString normEmail(const QString &email)
{
    return email.trimmed().toLower();
}

// A user name as the account's identity (unique, what signs in): case only, so that "Élodie"
// and "Elodie" stay two names.
QString normName(const QString &name)
{
    return name.trimmed().toCaseFolded();
}

// A name or a query as the people search compares them.
QString fold(const QString &text)
{
    return SearchIndex::fold(text.trimmed());
}

// Who a sign-in name designates: an e-mail address first, then a user name.
qint64 memberBySignInName(Database &db, const QString &name)
{
    QVariant id = db.scalar(QStringLiteral("SELECT id FROM members WHERE email_norm = ?"), {normEmail(name)});
    if (id.isNull())
        id = db.scalar(QStringLiteral("SELECT id FROM members WHERE username_norm = ?"), {normName(name)});
    return id.isNull() ? -1 : id.toLongLong();
}

QString mailDate()
{
    return QLocale::c().toString(QDateTime::currentDateTime(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss t"));
}

} // namespace

QByteArray Api::signedInAnswer(qint64 memberId, const QString &token)
{
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT email, username, nicename, facebook_id, editor FROM members WHERE id = ?"),
                             {memberId});
    if (!q.next()) {
        q.finish();
        throw StorageError("member vanished during sign-in");
    }
    const QString email = q.value(0).toString();
    const QString username = q.value(1).toString();
    const QString nicename = q.value(2).toString();
    const QString facebookId = q.value(3).toString();
    const bool editor = q.value(4).toInt() != 0;
    q.finish();

    XmlAnswer x(status::Ok);
    x.number("id", memberId);
    x.text("session", token);
    x.text("email", email);
    x.text("username", username);
    x.text("nicename", nicename);
    x.text("facebookId", facebookId);
    x.boolean("editor", editor);
    QSqlQuery &metas = m_db.exec(QStringLiteral("SELECT id, name, value, file, file_size FROM member_metas"
                                                " WHERE member_id = ? ORDER BY id"),
                                 {memberId});
    while (metas.next()) {
        UserMetaRow m{metas.value(0).toLongLong(), memberId, metas.value(1).toString(), metas.value(2).toString(),
                      metas.value(3).toString(), metas.value(4).toLongLong()};
        Records::writeUserMeta(x, "usermetas", m);
    }
    metas.finish();
    return x.finish();
}

QString Api::pairKey(const QString &client, qint64 memberId)
{
    return QString::number(memberId) + u'@' + client;
}

bool Api::guessesHeldBack(const QString &client, qint64 memberId)
{
    return m_loginsByAddress.blocked(client) || m_loginsByPair.blocked(pairKey(client, memberId));
}

bool Api::admitGuess(const QString &client, qint64 memberId)
{
    // A run after the hashes were computed has been let through already.
    if (m_prepared && m_prepared->attemptCounted)
        return true;
    // Counted before the hash is checked, so that guesses sent all at once are held back as
    // those sent one after the other; each count checks again, under its row's lock, since a
    // guess that another lane or instance counted meanwhile may have used up the last one.
    const QString pair = pairKey(client, memberId);
    const QString account = QString::number(memberId);
    if (!m_loginsByAddress.admit(client))
        return false;
    int pairBefore = 0;
    if (!m_loginsByPair.admit(pair, &pairBefore)) {
        m_loginsByAddress.refund(client);
        return false;
    }
    if (!m_loginsByAccount.admit(account)) {
        // An account guessed at from everywhere holds back only the addresses that guessed
        // wrong for it lately; from any other (its owner's) the password is checked, and
        // counted, so that the wait goes on growing while the guesses do.
        if (pairBefore > 0) {
            m_loginsByPair.refund(pair);
            m_loginsByAddress.refund(client);
            return false;
        }
        m_loginsByAccount.count(account);
    }
    m_keepCount = true;
    if (m_prepared)
        m_prepared->attemptCounted = true;
    return true;
}

void Api::rightGuess(const QString &client, qint64 memberId)
{
    // The pair proved itself and is forgotten; the address and the account only lose this
    // attempt: a right password here does not wipe out what others guessed wrong.
    m_loginsByAddress.refund(client);
    m_loginsByPair.reset(pairKey(client, memberId));
    m_loginsByAccount.refund(QString::number(memberId));
}

// login: 1 unknown member, 2 wrong password, 3 disabled account, TooManyAttempts while the
// client waits (see Throttle and admitGuess): told at once, without a hash being computed,
// whatever the password. A name that is nobody's counts as a wrong password of the address,
// so that members' addresses cannot be tried at will. A sign-in with the one-time password of
// `forgot` ends every other session of the member, as a new password does.
QByteArray Api::opLogin(const Request &request, const Viewer &)
{
    const QString name = request.form.text(QStringLiteral("username")).trimmed();
    const QString password = request.form.text(QStringLiteral("password"));
    if (name.isEmpty())
        return XmlAnswer::statusOnly(1);
    const bool counted = m_prepared && m_prepared->attemptCounted;
    if (!counted && m_loginsByAddress.blocked(request.client))
        return XmlAnswer::statusOnly(status::TooManyAttempts);
    const qint64 id = memberBySignInName(m_db, name);
    if (id == -1) {
        if (!counted && !m_loginsByAddress.admit(request.client))
            return XmlAnswer::statusOnly(status::TooManyAttempts);
        return XmlAnswer::statusOnly(1);
    }
    if (!counted && guessesHeldBack(request.client, id))
        return XmlAnswer::statusOnly(status::TooManyAttempts);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT password_hash, reset_hash, reset_expires, disabled FROM members WHERE id = ?"),
                             {id});
    q.next();
    const QString hash = q.value(0).toString();
    const QString resetHash = q.value(1).toString();
    const qint64 resetExpires = q.value(2).toLongLong();
    const bool disabled = q.value(3).toInt() != 0;
    q.finish();

    if (password.isEmpty())
        return XmlAnswer::statusOnly(2);
    if (!admitGuess(request.client, id))
        return XmlAnswer::statusOnly(status::TooManyAttempts);
    bool ok = passwordMatches(hash, password);
    bool usedReset = false;
    if (!ok && !resetHash.isEmpty() && resetExpires > nowMs() && passwordMatches(resetHash, password)) {
        ok = true;
        usedReset = true;
    }
    if (!ok)
        return XmlAnswer::statusOnly(2);
    rightGuess(request.client, id);
    if (disabled)
        return XmlAnswer::statusOnly(3);

    Transaction t(m_db);
    if (usedReset) {
        // The one-time password becomes the password; it cannot be used a second time. Whoever
        // held a session (the reason to ask for one, often) is signed out.
        m_db.exec(QStringLiteral("UPDATE members SET password_hash = reset_hash, reset_hash = NULL, reset_expires = NULL WHERE id = ?"),
                  {id});
        endOtherSessions(id, QString());
    }
    const QString token = openSession(id);
    QByteArray answer = signedInAnswer(id, token);
    t.commit();
    return answer;
}

// register: 1 storage error, 2 e-mail taken, 3 user name taken, 4 malformed e-mail,
// TooManyAttempts while the client address waits (see Throttle): each registration costs a
// password hash, and what it costs is counted before the checks that tell which addresses and
// names are taken. Its hash takes only the workers' share left to registrations.
QByteArray Api::opRegister(const Request &request, const Viewer &)
{
    const QString email = request.form.text(QStringLiteral("email")).trimmed();
    const QString password = request.form.text(QStringLiteral("password"));
    const QString username = request.form.text(QStringLiteral("username")).trimmed();
    if (!isEmailAddress(email))
        return XmlAnswer::statusOnly(4);
    if (password.isEmpty() || password.size() > 1024 || username.size() > kMaxNameLength)
        return XmlAnswer::statusOnly(status::BadInput);
    if (!m_prepared || !m_prepared->attemptCounted) {
        if (!m_registrationsByAddress.admit(request.client))
            return XmlAnswer::statusOnly(status::TooManyAttempts);
        m_keepCount = true;
        if (m_prepared)
            m_prepared->attemptCounted = true;
    }
    if (!m_db.scalar(QStringLiteral("SELECT id FROM members WHERE email_norm = ?"), {normEmail(email)}).isNull())
        return XmlAnswer::statusOnly(2);
    if (!username.isEmpty()
        && !m_db.scalar(QStringLiteral("SELECT id FROM members WHERE username_norm = ?"), {normName(username)}).isNull())
        return XmlAnswer::statusOnly(3);

    const QString hash = passwordHash(password, Job::Share::Registration);
    if (hash.isEmpty())
        return XmlAnswer::statusOnly(1);
    const QString nicename = username.isEmpty() ? email.section(u'@', 0, 0) : username;
    // Member ids are sequential: the registration avatar needs this token, which only the
    // client that registered has.
    const QString registerToken = security::newSessionToken();
    Transaction t(m_db);
    // Another instance may have taken the address or the name since the checks above: the
    // unique keys decide, and the answer says which was taken.
    QSqlQuery &q = m_db.exec(QStringLiteral("INSERT INTO members (email, email_norm, username, username_norm, username_fold,"
                                            " nicename, nicename_fold, password_hash, created, register_token_hash)"
                                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING RETURNING id"),
                             {email, normEmail(email), username,
                              username.isEmpty() ? QVariant() : QVariant(normName(username)), fold(username),
                              nicename, fold(nicename), hash, nowMs(), security::tokenHash(registerToken)});
    const bool inserted = q.next();
    const qint64 id = inserted ? q.value(0).toLongLong() : -1;
    q.finish();
    if (!inserted) {
        const bool emailTaken = !m_db.scalar(QStringLiteral("SELECT id FROM members WHERE email_norm = ?"), {normEmail(email)}).isNull();
        return XmlAnswer::statusOnly(emailTaken ? 2 : 3);
    }
    t.commit();
    XmlAnswer x(status::Ok);
    x.number("id", id);
    x.text("register_token", registerToken);
    return x.finish();
}

// forgot: 1 storage error, 2 mail not sent, 3 e-mail unknown, 4 malformed e-mail. The mail
// carries a one-time password; the stored password is never sent, nor kept in the clear.
// While one mailed less than kResetResendMs ago is pending, asking again answers 0 and sends
// nothing: that mail still holds. Past that (a mail lost, or gone to spam), a new one-time
// password is mailed and the first one stops working. A client address that asks too often
// is told 2 (see Throttle).
QByteArray Api::opForgot(const Request &request, const Viewer &)
{
    const QString email = request.form.text(QStringLiteral("email")).trimmed();
    if (!isEmailAddress(email))
        return XmlAnswer::statusOnly(4);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, email, reset_hash, reset_expires FROM members WHERE email_norm = ?"),
                             {normEmail(email)});
    const bool known = q.next();
    const qint64 id = known ? q.value(0).toLongLong() : -1;
    const QString address = known ? q.value(1).toString() : QString();
    const qint64 resetExpires = q.value(3).toLongLong();
    // Mailed at its expiry less its lifetime.
    const bool pending = known && !q.value(2).toString().isEmpty() && resetExpires > nowMs()
        && resetExpires - kResetLifetimeMs > nowMs() - kResetResendMs;
    q.finish();
    if (pending)
        return XmlAnswer::statusOnly(status::Ok);
    if (!m_prepared || !m_prepared->attemptCounted) {
        if (!m_resetsByAddress.admit(request.client))
            return XmlAnswer::statusOnly(2);
        m_keepCount = true;
        if (m_prepared)
            m_prepared->attemptCounted = true;
    }
    if (!known)
        return XmlAnswer::statusOnly(3);

    const auto [oneTime, hash] = oneTimePassword();
    if (hash.isEmpty())
        return XmlAnswer::statusOnly(1);

    const QString outbox = m_config.dataDir + QStringLiteral("/outbox");
    const QString path = QStringLiteral("%1/%2-%3.eml").arg(outbox).arg(nowMs()).arg(security::randomFileStem().left(8));
    const QByteArray subject = QStringLiteral("Votre mot de passe provisoire Kelvaro").toUtf8().toBase64();
    const QString body = QStringLiteral(
        "Bonjour,\r\n\r\n"
        "Vous avez demandé un nouveau mot de passe pour votre compte Kelvaro.\r\n"
        "Voici un mot de passe provisoire : %1\r\n\r\n"
        "Il est valable 24 heures, une seule fois : connectez-vous avec lui puis choisissez\r\n"
        "un nouveau mot de passe dans votre profil. Tant que vous ne l'utilisez pas, votre\r\n"
        "mot de passe actuel reste valable.\r\n\r\n"
        "Si vous n'êtes pas à l'origine de cette demande, ignorez ce message.\r\n\r\n"
        "L'équipe Kelvaro\r\n")
                             .arg(oneTime);
    const QByteArray mail = "From: Kelvaro <ne-pas-repondre@kelvaro.fr>\r\n"
                            "To: <" + address.toUtf8() + ">\r\n"
                            "Subject: =?UTF-8?B?" + subject + "?=\r\n"
                            "Date: " + mailDate().toLatin1() + "\r\n"
                            "MIME-Version: 1.0\r\n"
                            "Content-Type: text/plain; charset=utf-8\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\n"
        + body.toUtf8();

    Transaction t(m_db);
    m_db.exec(QStringLiteral("UPDATE members SET reset_hash = ?, reset_expires = ? WHERE id = ?"),
              {hash, nowMs() + kResetLifetimeMs, id});
    QSaveFile file(path);
    if (!QDir().mkpath(outbox) || !file.open(QIODevice::WriteOnly) || file.write(mail) != mail.size()
        || !file.commit())
        return XmlAnswer::statusOnly(2);
    try {
        t.commit();
    } catch (const StorageError &) {
        QFile::remove(path);
        throw;
    }
    return XmlAnswer::statusOnly(status::Ok);
}

QByteArray Api::opSetNicename(const Request &request, const Viewer &viewer)
{
    const QString nicename = request.form.text(QStringLiteral("nicename")).trimmed();
    if (nicename.isEmpty() || nicename.size() > kMaxNameLength)
        return XmlAnswer::statusOnly(status::BadInput);
    m_db.exec(QStringLiteral("UPDATE members SET nicename = ?, nicename_fold = ? WHERE id = ?"),
              {nicename, fold(nicename), viewer.id});
    m_members.remove(viewer.id);
    return XmlAnswer::statusOnly(status::Ok);
}

// setpassword: 10 bad input, 1 storage error, WrongCurrentPassword when `current_password`
// is missing or is not the member's password (the one-time password of a sign-in with it is,
// since it became the password), TooManyAttempts while the client waits: the current password
// is guessed here as at a sign-in, and counted the same way. A session alone (a stolen token)
// thus cannot take the account over. An account without a password yet (Facebook) needs none.
QByteArray Api::opSetPassword(const Request &request, const Viewer &viewer)
{
    const QString password = request.form.text(QStringLiteral("password"));
    const QString current = request.form.text(QStringLiteral("current_password"));
    if (password.isEmpty() || password.size() > 1024 || current.size() > 1024)
        return XmlAnswer::statusOnly(status::BadInput);
    const QString stored = m_db.scalar(QStringLiteral("SELECT password_hash FROM members WHERE id = ?"), {viewer.id}).toString();
    const bool hasPassword = !stored.isEmpty();
    if (hasPassword) {
        if (current.isEmpty())
            return XmlAnswer::statusOnly(status::WrongCurrentPassword);
        const bool counted = m_prepared && m_prepared->attemptCounted;
        if ((!counted && guessesHeldBack(request.client, viewer.id)) || !admitGuess(request.client, viewer.id))
            return XmlAnswer::statusOnly(status::TooManyAttempts);
        if (!passwordMatches(stored, current))
            return XmlAnswer::statusOnly(status::WrongCurrentPassword);
    }
    const QString hash = passwordHash(password);
    if (hash.isEmpty())
        return XmlAnswer::statusOnly(status::Failed);
    // A new password shuts out whoever else holds a session (a lost phone, a stolen token);
    // the session that changed it stays signed in.
    Transaction t(m_db);
    // Taken back only in the run that writes: an earlier run's rollback would lose it.
    if (hasPassword)
        rightGuess(request.client, viewer.id);
    m_db.exec(QStringLiteral("UPDATE members SET password_hash = ?, reset_hash = NULL, reset_expires = NULL WHERE id = ?"),
              {hash, viewer.id});
    endOtherSessions(viewer.id, request.session);
    t.commit();
    return XmlAnswer::statusOnly(status::Ok);
}

QByteArray Api::setUserMeta(qint64 memberId, const QString &name, const QString &value, const QByteArray &base64)
{
    QString file;
    qint64 size = 0;
    if (!base64.isEmpty())
        file = storeUpload(base64, &size);
    QString oldFile;
    try {
        Transaction t(m_db);
        oldFile = m_db.scalar(QStringLiteral("SELECT file FROM member_metas WHERE member_id = ? AND name = ?"),
                              {memberId, name}).toString();
        if (file.isEmpty()) {
            m_db.exec(QStringLiteral("INSERT INTO member_metas (member_id, name, value) VALUES (?, ?, ?)"
                                     " ON CONFLICT (member_id, name) DO UPDATE SET value = excluded.value"),
                      {memberId, name, value});
            oldFile.clear();
        } else {
            m_db.exec(QStringLiteral("INSERT INTO member_metas (member_id, name, value, file, file_size) VALUES (?, ?, ?, ?, ?)"
                                     " ON CONFLICT (member_id, name) DO UPDATE SET value = excluded.value,"
                                     " file = excluded.file, file_size = excluded.file_size"),
                      {memberId, name, value, file, size});
        }
        t.commit();
    } catch (...) {
        m_media.remove(file);
        throw;
    }
    m_members.remove(memberId);
    if (!oldFile.isEmpty() && oldFile != file)
        m_media.remove(oldFile);

    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, value, file, file_size FROM member_metas WHERE member_id = ? AND name = ?"),
                             {memberId, name});
    q.next();
    UserMetaRow m{q.value(0).toLongLong(), memberId, name, q.value(1).toString(), q.value(2).toString(),
                  q.value(3).toLongLong()};
    q.finish();
    XmlAnswer x(status::Ok);
    Records::writeUserMeta(x, "Usermeta", m);
    return x.finish();
}

// setusermeta: the member's own metas. Without a session (or with the register token, which
// names the new account whoever is still signed in on the device), only the registration
// avatar: "AVATAR" for an account created less than 15 minutes ago that has no avatar yet,
// with the one-time token of its register answer.
QByteArray Api::opSetUserMeta(const Request &request, const Viewer &viewer)
{
    const Form &f = request.form;
    const QString name = f.text(QStringLiteral("meta_name")).trimmed();
    const QString value = f.text(QStringLiteral("meta_value"));
    const QByteArray base64 = f.text(QStringLiteral("base64")).toLatin1();
    const auto userId = f.integer(QStringLiteral("user_id"), -1);
    const QString registerToken = f.text(QStringLiteral("register_token"));
    if (viewer.id == -1 || !registerToken.isEmpty()) {
        if (!userId || *userId == -1 || name != QLatin1String("AVATAR") || base64.isEmpty()
            || registerToken.size() != 32)
            return XmlAnswer::statusOnly(status::Disconnected);
        if (value.size() > kMaxMetaValueLength)
            return XmlAnswer::statusOnly(status::BadInput);
        if (!claimRegisterToken(*userId, registerToken))
            return XmlAnswer::statusOnly(status::Disconnected);
        return setUserMeta(*userId, name, value, base64);
    }
    if (!userId)
        return XmlAnswer::statusOnly(status::BadInput);
    if (*userId != -1 && *userId != viewer.id)
        return XmlAnswer::statusOnly(status::Forbidden);
    if (name.isEmpty() || name.size() > kMaxNameLength || value.size() > kMaxMetaValueLength)
        return XmlAnswer::statusOnly(status::BadInput);
    return setUserMeta(viewer.id, name, value, base64);
}

// Takes the register token of a new account without an avatar, in one statement so that it
// serves once even when two requests bring it at the same time.
bool Api::claimRegisterToken(qint64 memberId, const QString &token)
{
    QSqlQuery &q = m_db.exec(
        QStringLiteral("UPDATE members SET register_token_hash = NULL WHERE id = ? AND disabled = 0"
                       " AND register_token_hash = ? AND created >= ? AND NOT EXISTS (SELECT 1"
                       " FROM member_metas a WHERE a.member_id = members.id AND a.name = 'AVATAR')"),
        {memberId, security::tokenHash(token), nowMs() - kAvatarWindowMs});
    const bool claimed = q.numRowsAffected() == 1;
    q.finish();
    return claimed;
}

QByteArray Api::opGetUserMeta(const Request &request, const Viewer &viewer)
{
    const QString name = request.form.text(QStringLiteral("meta_name")).trimmed();
    const qint64 memberId = resolveMember(request.form, QStringLiteral("user_id"), viewer);
    if (name.isEmpty())
        return XmlAnswer::statusOnly(status::BadInput);
    // Of another member, only what the wall shows: the address and the avatar. The date of
    // birth, the sex and any other meta are the owner's alone.
    if (memberId != viewer.id && name != QLatin1String("ADRESSE") && name != QLatin1String("AVATAR"))
        return XmlAnswer::statusOnly(status::Forbidden);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, value, file, file_size FROM member_metas WHERE member_id = ? AND name = ?"),
                             {memberId, name});
    if (!q.next()) {
        q.finish();
        return XmlAnswer::statusOnly(status::MetaMissing);
    }
    UserMetaRow m{q.value(0).toLongLong(), memberId, name, q.value(1).toString(), q.value(2).toString(),
                  q.value(3).toLongLong()};
    q.finish();
    XmlAnswer x(status::Ok);
    Records::writeUserMeta(x, "Usermeta", m);
    return x.finish();
}

// getUsers: members whose display name or user name holds the text, whatever its case and
// accents.
QByteArray Api::opGetUsers(const Request &request, const Viewer &viewer)
{
    // The limit is on what was typed; its fold may be a little longer ("ß" is "ss").
    const QString typed = request.form.text(QStringLiteral("text")).trimmed();
    // A NUL is no character a member types, and neither engine can look one up.
    if (typed.size() > 200 || typed.contains(QChar(0)))
        return XmlAnswer::statusOnly(status::BadInput);
    const QString text = SearchIndex::fold(typed);
    SearchIndex search(m_db);
    const QString matches = QStringLiteral("(%1 OR %2)")
                                .arg(search.containsSql(QStringLiteral("m.nicename_fold")),
                                     search.containsSql(QStringLiteral("m.username_fold")));
    QList<qint64> ids;
    auto take = [this, &ids](const QString &sql, const QVariantList &values) {
        QSqlQuery &q = m_db.exec(sql, values);
        while (q.next())
            ids << q.value(0).toLongLong();
        q.finish();
    };
    // The members in name order, those that match kept, up to a page: every member for an
    // empty text; for a text the index cannot serve, or that so many members match that the
    // first ones by name come soon, the walk ends at the kScanMembers-th name at the latest.
    auto walkNames = [&]() {
        QSqlQuery &last = m_db.exec(
            QStringLiteral("SELECT nicename_fold, id FROM members ORDER BY nicename_fold, id LIMIT 1 OFFSET ?"),
            {SearchIndex::kScanMembers - 1});
        const bool bounded = !text.isEmpty() && last.next();
        const QVariantList bound = bounded ? QVariantList{last.value(0), last.value(0), last.value(1)} : QVariantList{};
        last.finish();
        take(QStringLiteral("SELECT m.id FROM members m WHERE m.disabled = 0 AND m.id <> ? AND ") + matches +
                 (bounded ? QStringLiteral(" AND m.nicename_fold <= ? AND (m.nicename_fold < ? OR m.id <= ?)")
                          : QString()) +
                 QStringLiteral(" ORDER BY m.nicename_fold, m.id LIMIT ?"),
             QVariantList{viewer.id, text, text} + bound + QVariantList{kMaxRows});
    };
    if (!SearchIndex::indexed(text)) {
        walkNames();
    } else if (!search.candidatesFirst()) {
        // Which plan is best depends on how many names hold the text.
        m_db.planForValues();
        take(QStringLiteral("SELECT m.id FROM members m WHERE m.disabled = 0 AND m.id <> ? AND (%1 OR %2)"
                            " ORDER BY m.nicename_fold, m.id LIMIT ?")
                 .arg(search.indexedContainsSql(QStringLiteral("m.nicename_fold")),
                      search.indexedContainsSql(QStringLiteral("m.username_fold"))),
             {viewer.id, search.indexedValue(text), search.indexedValue(text), kMaxRows});
    } else {
        const QList<qint64> candidates = search.memberCandidates(text, SearchIndex::kSortedMembers + 1);
        if (candidates.size() > SearchIndex::kSortedMembers) {
            walkNames();
        } else if (!candidates.isEmpty()) {
            take(QStringLiteral("SELECT m.id FROM members m WHERE m.id IN (SELECT value FROM json_each(?))"
                                " AND m.disabled = 0 AND m.id <> ? AND ") +
                     matches + QStringLiteral(" ORDER BY m.nicename_fold, m.id LIMIT ?"),
                 {jsonIds(candidates), viewer.id, text, text, kMaxRows});
        }
    }
    if (clientGone())
        return XmlAnswer::statusOnly(status::Failed);
    Records records(m_db, viewer, &m_members);
    records.requireUsers(QSet<qint64>(ids.begin(), ids.end()));
    records.loadPendingUsers();
    XmlAnswer x(status::Ok);
    for (qint64 id : ids)
        records.writeUser(x, "Users", id);
    return x.finish();
}

QByteArray Api::friendsAnswer(const Viewer &viewer, qint64 memberId, bool acceptedOnly)
{
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, user1_id, user2_id, status, created FROM friendships"
                                            " WHERE (user1_id = ? OR user2_id = ?) AND status >= ? ORDER BY id DESC"),
                             {memberId, memberId, acceptedOnly ? 1 : 0});
    struct Row
    {
        qint64 id, user1, user2;
        int status;
        qint64 created;
    };
    QList<Row> rows;
    QSet<qint64> users;
    while (q.next()) {
        rows.append({q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toInt(),
                     q.value(4).toLongLong()});
        users << rows.last().user1 << rows.last().user2;
    }
    q.finish();
    Records records(m_db, viewer, &m_members);
    records.requireUsers(users);
    records.loadPendingUsers();
    XmlAnswer x(status::Ok);
    for (const Row &r : rows) {
        x.start("Friends");
        x.number("id", r.id);
        x.text("created", formatDate(r.created));
        x.number("status", r.status);
        x.number("user1_id", r.user1);
        x.number("user2_id", r.user2);
        records.writeUser(x, "user1", r.user1);
        records.writeUser(x, "user2", r.user2);
        x.end();
    }
    return x.finish();
}

// getfriend: all of the member's own friendships, accepted or waiting; only the accepted
// ones of another member.
QByteArray Api::opGetFriend(const Request &request, const Viewer &viewer)
{
    const qint64 memberId = resolveMember(request.form, QStringLiteral("user_id"), viewer);
    // One statement for the friendships; the members they name are kept between requests.
    m_db.withoutSnapshot();
    return friendsAnswer(viewer, memberId, memberId != viewer.id);
}

QByteArray Api::opSetFriend(const Request &request, const Viewer &viewer)
{
    const qint64 other = requireInteger(request.form, QStringLiteral("user2_id"), -1);
    if (other == -1)
        return XmlAnswer::statusOnly(status::BadInput);
    if (other == viewer.id)
        return XmlAnswer::statusOnly(status::Conflict);
    if (m_db.scalar(QStringLiteral("SELECT id FROM members WHERE id = ? AND disabled = 0"), {other}).isNull())
        return XmlAnswer::statusOnly(status::NotFound);
    if (!m_db.scalar(QStringLiteral("SELECT id FROM friendships WHERE lo = ? AND hi = ?"),
                     {qMin(other, viewer.id), qMax(other, viewer.id)})
             .isNull())
        return XmlAnswer::statusOnly(status::Conflict);
    Transaction t(m_db);
    // Two members asking each other at once: the pair is unique, the second one is told 14.
    QSqlQuery &asked = m_db.exec(QStringLiteral("INSERT INTO friendships (user1_id, user2_id, lo, hi, status, created)"
                                                " VALUES (?, ?, ?, ?, 0, ?) ON CONFLICT (lo, hi) DO NOTHING"),
                                 {viewer.id, other, qMin(other, viewer.id), qMax(other, viewer.id), nowMs()});
    const bool inserted = asked.numRowsAffected() > 0;
    asked.finish();
    if (!inserted)
        return XmlAnswer::statusOnly(status::Conflict);
    addTimeline(other, QStringLiteral("_FRIEND_ADD"), viewer.id, -1, viewer.id);
    t.commit();
    return friendsAnswer(viewer, viewer.id, false);
}

std::optional<Api::Friendship> Api::friendship(qint64 id)
{
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT user1_id, user2_id, status FROM friendships WHERE id = ?"), {id});
    std::optional<Friendship> found;
    if (q.next())
        found = Friendship {q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toInt()};
    q.finish();
    return found;
}

// validefriend: only the member who was asked accepts.
QByteArray Api::opValideFriend(const Request &request, const Viewer &viewer)
{
    const qint64 id = requireInteger(request.form, QStringLiteral("id"), -1);
    const std::optional<Friendship> f = friendship(id);
    if (!f)
        return XmlAnswer::statusOnly(status::NotFound);
    if (f->asked != viewer.id)
        return XmlAnswer::statusOnly(status::Forbidden);
    if (f->status != 1) {
        Transaction t(m_db);
        // Accepted once, announced once, however many taps meet.
        QSqlQuery &accepted = m_db.exec(QStringLiteral("UPDATE friendships SET status = 1 WHERE id = ? AND status <> 1"), {id});
        const bool changed = accepted.numRowsAffected() > 0;
        accepted.finish();
        if (changed)
            addTimeline(f->asker, QStringLiteral("_FRIEND_VALID"), viewer.id, -1, -1);
        t.commit();
    }
    return friendsAnswer(viewer, viewer.id, false);
}

// delfriend: either member of a friendship (or request) may end it.
QByteArray Api::opDelFriend(const Request &request, const Viewer &viewer)
{
    const qint64 id = requireInteger(request.form, QStringLiteral("id"), -1);
    const std::optional<Friendship> f = friendship(id);
    if (!f)
        return XmlAnswer::statusOnly(status::NotFound);
    if (f->asker != viewer.id && f->asked != viewer.id)
        return XmlAnswer::statusOnly(status::Forbidden);
    m_db.exec(QStringLiteral("DELETE FROM friendships WHERE id = ?"), {id});
    return friendsAnswer(viewer, viewer.id, false);
}

// setstat counts one more use of a context by the member; getstat lists the counters.
QByteArray Api::opSetStat(const Request &request, const Viewer &viewer)
{
    const qint64 contextId = requireInteger(request.form, QStringLiteral("Stat[context_id]"), -1);
    const ContextInfo *context = contextById(contextId);
    if (!context)
        return XmlAnswer::statusOnly(status::BadInput);
    const qint64 now = nowMs();
    m_db.exec(QStringLiteral("INSERT INTO stats (member_id, context_id, count, date) VALUES (?, ?, 1, ?)"
                             " ON CONFLICT (member_id, context_id) DO UPDATE SET count = stats.count + 1, date = excluded.date"),
              {viewer.id, contextId, now});
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, count, date FROM stats WHERE member_id = ? AND context_id = ?"),
                             {viewer.id, contextId});
    q.next();
    const qint64 id = q.value(0).toLongLong();
    const qint64 count = q.value(1).toLongLong();
    const qint64 date = q.value(2).toLongLong();
    q.finish();
    XmlAnswer x(status::Ok);
    x.start("Stat");
    x.number("id", context->id);
    x.text("alias", QString::fromLatin1(context->alias));
    x.text("title", QString::fromUtf8(context->title));
    x.start("Stat");
    x.number("id", id);
    x.number("context_id", contextId);
    x.number("count", count);
    x.text("date", formatDate(date));
    x.end();
    x.end();
    return x.finish();
}

QByteArray Api::opGetStat(const Request &, const Viewer &viewer)
{
    QHash<qint64, std::tuple<qint64, qint64, qint64>> counters;
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT context_id, id, count, date FROM stats WHERE member_id = ?"), {viewer.id});
    while (q.next())
        counters.insert(q.value(0).toLongLong(), {q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong()});
    q.finish();
    XmlAnswer x(status::Ok);
    for (const ContextInfo &c : contexts()) {
        const auto [id, count, date] = counters.value(c.id, {-1, 0, 0});
        x.start("Stat");
        x.number("id", c.id);
        x.text("alias", QString::fromLatin1(c.alias));
        x.text("title", QString::fromUtf8(c.title));
        x.start("Stat");
        x.number("id", id);
        x.number("context_id", c.id);
        x.number("count", count);
        x.text("date", date ? formatDate(date) : QString());
        x.end();
        x.end();
    }
    return x.finish();
}

// facebook: signs in only when the configured verifier confirms, for the client's access
// token, the Facebook identifier it claims; without a verifier, status 1.
void Api::opFacebook(const Request &request, const Done &done)
{
    const QString facebookId = request.form.text(QStringLiteral("facebook_id")).trimmed();
    const QString token = request.form.text(QStringLiteral("access_token")).trimmed();
    static const QRegularExpression idPattern(QStringLiteral("^[0-9A-Za-z_-]{1,64}$"));
    if (!m_facebook || token.isEmpty() || token.size() > 4096 || !idPattern.match(facebookId).hasMatch()) {
        done(xml(XmlAnswer::statusOnly(1)));
        return;
    }
    m_facebook->verify(token, facebookId, [this, facebookId, done](bool verified) {
        if (!verified) {
            done(xml(XmlAnswer::statusOnly(1)));
            return;
        }
        // The sign-in writes: through the write queue, answered once committed.
        m_writes.submit([this, facebookId, done](bool locked) {
            if (!locked) {
                done(xml(XmlAnswer::statusOnly(1)));
                return;
            }
            try {
                const QByteArray answer = facebookSignIn(facebookId);
                m_db.commit();
                done(xml(answer));
            } catch (const Refusal &refusal) {
                done(xml(XmlAnswer::statusOnly(refusal.status)));
            } catch (const StorageError &error) {
                qWarning("kelvaro-service: storage error in facebook: %s", error.what());
                done(xml(XmlAnswer::statusOnly(1)));
            }
        });
    });
}

QByteArray Api::facebookSignIn(const QString &facebookId)
{
    Transaction t(m_db);
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT id, disabled FROM members WHERE facebook_id = ?"), {facebookId});
    qint64 id = -1;
    bool disabled = false;
    if (q.next()) {
        id = q.value(0).toLongLong();
        disabled = q.value(1).toInt() != 0;
    }
    q.finish();
    if (disabled)
        return XmlAnswer::statusOnly(3);
    if (id == -1) {
        // The application sends the Facebook display name with setnicename right after.
        id = m_db.insert(QStringLiteral("INSERT INTO members (facebook_id, created) VALUES (?, ?)"), {facebookId, nowMs()});
    }
    const QString token = openSession(id);
    QByteArray answer = signedInAnswer(id, token);
    t.commit();
    return answer;
}

} // namespace service
