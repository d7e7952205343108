#include "ops/Api.h"

#include "security/FacebookVerifier.h"
#include "security/Security.h"

#include <QFile>
#include <QNetworkAccessManager>

#include <algorithm>
#include <limits>

namespace service {

QByteArray AnswerCache::keyOf(const Viewer &viewer, const QString &operation, const Form &form)
{
    // Every part carries its length, so that no two different requests write the same key.
    QByteArray key;
    auto add = [&key](const QByteArray &part) {
        key += QByteArray::number(part.size());
        key += ':';
        key += part;
    };
    key += QByteArray::number(viewer.id);
    key += viewer.editor ? 'E' : 'M';
    add(operation.toUtf8());
    QList<QString> names = form.names();
    std::sort(names.begin(), names.end());
    for (const QString &name : std::as_const(names)) {
        add(name.toUtf8());
        add(form.text(name).toUtf8());
    }
    return key;
}

void AnswerCache::Changed::addNode(int context, qint64 id, qint64 parent, qint64 root)
{
    // Reports show the node they name; comments the post or comment they answer.
    contexts |= bitOf(Reporting);
    if (context == News || context == Receipts || context == Comments)
        contexts |= bitOf(Comments);
    // A comment shows under its post, in the posts' lists.
    if (root != -1 || context == Comments)
        contexts |= bitOf(News) | bitOf(Receipts);
    const quint32 own = bitOf(context);
    contexts |= own ? own : ~0u;
    for (const qint64 node : {id, parent, root}) {
        if (node != -1)
            nodes.insert(node);
    }
}

void AnswerCache::drop(const Changed &changed)
{
    if (changed.everything) {
        clear();
        return;
    }
    for (auto it = m_order.begin(); it != m_order.end();) {
        const Scope &scope = it->scope;
        const bool touched = changed.viewers.contains(scope.viewer) ||
            (scope.parent != -1 ? changed.nodes.contains(scope.parent) : (scope.contexts & changed.contexts) != 0);
        auto next = std::next(it);
        if (touched)
            erase(it);
        it = next;
    }
}

void AnswerCache::erase(std::list<Entry>::iterator it)
{
    m_bytes -= costOf(*it);
    m_index.remove(it->key);
    m_order.erase(it);
}

const QByteArray *AnswerCache::find(const QByteArray &key)
{
    const auto it = m_index.constFind(key);
    if (it == m_index.constEnd())
        return nullptr;
    m_order.splice(m_order.begin(), m_order, *it);
    return &(*it)->answer;
}

void AnswerCache::insert(const QByteArray &key, const QByteArray &answer, const Scope &scope)
{
    Entry entry{key, answer, scope};
    const qsizetype cost = costOf(entry);
    // One answer that would push out a quarter of the others is not worth keeping.
    if (cost > m_budget / 4)
        return;
    if (const auto old = m_index.constFind(key); old != m_index.constEnd())
        erase(*old);
    while (!m_order.empty() && m_bytes + cost > m_budget)
        erase(std::prev(m_order.end()));
    m_order.push_front(std::move(entry));
    m_index.insert(key, m_order.begin());
    m_bytes += cost;
}

void AnswerCache::clear()
{
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

bool Api::keepsAnswers(const QString &operation)
{
    // The feed, a wall, a post's comments, the messages and the recipe search: the reads that
    // cost the most, all answered from the database alone.
    return operation == QLatin1String("nodes");
}

AnswerCache::Scope Api::scopeOf(const Viewer &viewer, const Form &form)
{
    // As opNodes reads its form: a list under a parent holds only nodes that answer it (and
    // shows that parent), any other list nodes of the contexts it names, all of them if none.
    AnswerCache::Scope scope;
    scope.viewer = viewer.id;
    if (const auto parent = form.integer(QStringLiteral("parent_id"), -1); parent && *parent != -1)
        scope.parent = *parent;
    bool listed = false;
    const auto contextIds = form.integerList(QStringLiteral("context_id"), &listed);
    if (listed && contextIds) {
        scope.contexts = 0;
        for (const qint64 context : *contextIds)
            scope.contexts |= AnswerCache::bitOf(context);
    }
    return scope;
}

Api::Api(Database &db, MediaStore &media, const Config &config, QNetworkAccessManager *network, Workers &workers,
         Bookkeeping &bookkeeping)
    : m_db(db), m_media(media), m_config(config), m_bookkeeping(bookkeeping),
      m_writes(db, config.lockWaitSeconds * 1000), m_workers(workers)
{
    m_bookkeepingTimer.setInterval(int(Bookkeeping::kPruneEveryMs / 2));
    QObject::connect(&m_bookkeepingTimer, &QTimer::timeout, &m_bookkeepingTimer, [this]() {
        if (m_bookkeeping.hasPending() || m_bookkeeping.pruningDue(nowMs()))
            queueBookkeeping();
    });
    m_bookkeepingTimer.start();
    if (config.facebookVerifier.isValid() && network)
        m_facebook = new FacebookVerifier(config.facebookVerifier, network);

    // Operations open to anyone; every other one needs a valid session (setusermeta checks
    // its own exception, the registration avatar, itself).
    m_operations = {
        {QStringLiteral("init"), {&Api::opInit, false, true}},
        {QString(), {&Api::opLogout, false}},
        {QStringLiteral("login"), {&Api::opLogin, false}},
        {QStringLiteral("register"), {&Api::opRegister, false}},
        {QStringLiteral("facebook"), {nullptr, false}},
        {QStringLiteral("forgot"), {&Api::opForgot, false}},
        {QStringLiteral("setusermeta"), {&Api::opSetUserMeta, false}},
        {QStringLiteral("setnicename"), {&Api::opSetNicename, true}},
        {QStringLiteral("setpassword"), {&Api::opSetPassword, true}},
        {QStringLiteral("getusermeta"), {&Api::opGetUserMeta, true, true}},
        {QStringLiteral("getUsers"), {&Api::opGetUsers, true, true}},
        {QStringLiteral("getfriend"), {&Api::opGetFriend, true, true}},
        {QStringLiteral("setfriend"), {&Api::opSetFriend, true}},
        {QStringLiteral("validefriend"), {&Api::opValideFriend, true}},
        {QStringLiteral("delfriend"), {&Api::opDelFriend, true}},
        {QStringLiteral("setstat"), {&Api::opSetStat, true}},
        {QStringLiteral("getstat"), {&Api::opGetStat, true, true}},
        {QStringLiteral("nodes"), {&Api::opNodes, true, true}},
        {QStringLiteral("addnode"), {&Api::opAddNode, true}},
        {QStringLiteral("delNode"), {&Api::opDelNode, true}},
        {QStringLiteral("addnodemeta"), {&Api::opAddNodeMeta, true}},
        {QStringLiteral("setnodemeta"), {&Api::opSetNodeMeta, true}},
        {QStringLiteral("getnodemeta"), {&Api::opGetNodeMeta, true, true}},
        {QStringLiteral("gettimelines"), {&Api::opGetTimelines, true}},
        {QStringLiteral("deltimeline"), {&Api::opDelTimeline, true}},
        {QStringLiteral("like"), {&Api::opLike, true}},
    };
}

Api::~Api()
{
    // The uses no lane wrote yet, before the process ends: their sessions keep their expiry.
    const QHash<QByteArray, qint64> uses = m_bookkeeping.take(nowMs());
    if (!uses.isEmpty()) {
        try {
            Transaction t(m_db);
            for (auto it = uses.cbegin(); it != uses.cend(); ++it)
                m_db.exec(QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ? AND last_used < ?"),
                          {*it, it.key(), *it});
            t.commit();
        } catch (const StorageError &error) {
            qWarning("kelvaro-service: the sessions' last uses were not written: %s", error.what());
        }
    }
    delete m_facebook;
}

HttpAnswer Api::xml(const QByteArray &body)
{
    HttpAnswer a;
    a.contentType = XmlAnswer::contentType();
    a.body = body;
    return a;
}

void Api::noticeOtherWriters()
{
    QList<Change> changes;
    if (!m_db.changesSince(m_changes, &changes)) {
        // Nothing tells what changed: all of it may have.
        m_sessions.clear();
        m_members.clear();
        m_answers.clear();
        return;
    }
    if (changes.isEmpty())
        return;
    AnswerCache::Changed changed;
    QSet<qint64> members; // whose sessions are read again
    bool unknown = false;
    for (const Change &c : std::as_const(changes)) {
        switch (c.kind) {
        case Change::Node:
            changed.addNode(c.context, c.item, c.parent, c.root);
            break;
        case Change::Member:
            // Any page may name them.
            m_members.remove(c.item);
            members.insert(c.item);
            changed.everything = true;
            break;
        case Change::Friendship:
            changed.viewers.insert(c.item);
            break;
        case Change::SessionEnded:
            members.insert(c.item);
            break;
        default:
            // Written by a newer program: what it means is not known here.
            unknown = true;
            break;
        }
    }
    if (unknown) {
        m_sessions.clear();
        m_members.clear();
        m_answers.clear();
        return;
    }
    if (!members.isEmpty()) {
        for (auto it = m_sessions.begin(); it != m_sessions.end();) {
            if (members.contains(it->viewer.id))
                it = m_sessions.erase(it);
            else
                ++it;
        }
    }
    if (changed.any())
        m_answers.drop(changed);
}

std::optional<Api::CachedSession> Api::readSession(const QByteArray &tokenHash)
{
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT s.member_id, s.last_used, m.editor, m.disabled FROM sessions s"
                                            " JOIN members m ON m.id = s.member_id WHERE s.token_hash = ?"),
                             {tokenHash});
    if (!q.next()) {
        q.finish();
        return std::nullopt;
    }
    CachedSession session;
    session.viewer.id = q.value(0).toLongLong();
    session.lastUsed = q.value(1).toLongLong();
    session.viewer.editor = q.value(2).toInt() != 0;
    session.disabled = q.value(3).toInt() != 0;
    q.finish();
    return session;
}

std::optional<Viewer> Api::viewerOf(const QString &token)
{
    if (token.size() != 32)
        return std::nullopt;
    for (QChar c : token) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return std::nullopt;
    }
    const QByteArray hash = security::tokenHash(token);
    auto cached = m_sessions.find(hash);
    bool justRead = false;
    if (cached == m_sessions.end()) {
        const std::optional<CachedSession> session = readSession(hash);
        if (!session)
            return std::nullopt;
        if (m_sessions.size() > 100000)
            m_sessions.clear();
        cached = m_sessions.insert(hash, *session);
        justRead = true;
    }
    const qint64 now = nowMs();
    if (!cached->disabled && !justRead && now - cached->lastUsed > kSessionLifetimeMs) {
        // Ended on the database's word only: another lane or instance may have used it since
        // this lane last did, and written that use.
        const std::optional<CachedSession> session = readSession(hash);
        if (!session) {
            m_sessions.erase(cached);
            return std::nullopt;
        }
        *cached = *session;
    }
    if (cached->disabled || now - cached->lastUsed > kSessionLifetimeMs) {
        m_sessions.erase(cached);
        writeLater(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {hash});
        return std::nullopt;
    }
    // Sliding expiry, written as bookkeeping: at most once in Bookkeeping::kTouchAfterMs
    // whichever lane saw the session, so that reads stay reads.
    if (now - cached->lastUsed >= Bookkeeping::kTouchAfterMs) {
        cached->lastUsed = m_bookkeeping.touch(hash, now);
        queueBookkeeping();
    }
    return cached->viewer;
}

void Api::queueBookkeeping()
{
    if (!m_bookkeeping.claimWriting())
        return;
    m_writes.submitBackground([this](bool locked) { writeBookkeeping(locked); }, Bookkeeping::kWrittenWithinMs);
}

void Api::writeBookkeeping(bool locked)
{
    const qint64 now = nowMs();
    QHash<QByteArray, qint64> uses = m_bookkeeping.take(now);
    bool done = false;
    if (locked) {
        try {
            // A use never moves a session back: another instance may have written a later one.
            for (auto it = uses.cbegin(); it != uses.cend(); ++it)
                m_db.exec(QStringLiteral("UPDATE sessions SET last_used = ? WHERE token_hash = ? AND last_used < ?"),
                          {*it, it.key(), *it});
            if (m_bookkeeping.claimPruning(now))
                m_db.pruneChanges(now);
            m_db.commit();
            done = true;
        } catch (const StorageError &error) {
            qWarning("kelvaro-service: bookkeeping: %s", error.what());
        }
    }
    if (!done)
        m_bookkeeping.putBack(uses);
    m_bookkeeping.written();
    // Uses that came while these were written go next; those that failed wait for the timer.
    if (done && m_bookkeeping.hasPending())
        queueBookkeeping();
}

// Bookkeeping that no answer waits for: queued, so that a read never waits for the lock.
void Api::writeLater(const QString &sql, const QVariantList &values)
{
    m_writes.submit([this, sql, values](bool locked) {
        if (!locked)
            return;
        try {
            m_db.exec(sql, values);
            m_db.commit();
        } catch (const StorageError &error) {
            qWarning("kelvaro-service: storage error: %s", error.what());
        }
    });
}

QString Api::openSession(qint64 memberId)
{
    const QString token = security::newSessionToken();
    const qint64 now = nowMs();
    m_db.exec(QStringLiteral("INSERT INTO sessions (token_hash, member_id, created, last_used) VALUES (?, ?, ?, ?)"),
              {security::tokenHash(token), memberId, now, now});
    return token;
}

void Api::endOtherSessions(qint64 memberId, const QString &keptToken)
{
    const QByteArray kept = keptToken.isEmpty() ? QByteArray() : security::tokenHash(keptToken);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->viewer.id == memberId && it.key() != kept)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    // No token kept: every session goes (a comparison with NULL would keep them all).
    if (kept.isEmpty())
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE member_id = ?"), {memberId});
    else
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE member_id = ? AND token_hash <> ?"), {memberId, kept});
}

void Api::handle(const Request &request, const Done &done)
{
    handleWith(request, done, std::make_shared<Prepared>(&m_media));
}

void Api::handleWith(const Request &request, const Done &done, const std::shared_ptr<Prepared> &prepared)
{
    struct Current
    {
        Api *api;
        ~Current()
        {
            api->m_prepared = nullptr;
            api->m_request = nullptr;
        }
    } current{this};
    m_prepared = prepared.get();
    m_request = &request;
    m_keepCount = false;
    auto it = m_operations.constFind(request.operation);
    if (it == m_operations.constEnd()) {
        HttpAnswer a = xml(XmlAnswer::statusOnly(status::NotFound));
        a.httpStatus = 404;
        done(a);
        return;
    }
    // A write waits its turn for the write lock in the queue, never inside SQLite, and runs
    // whole inside one transaction that commits before it is answered.
    const bool gated = m_gated;
    if (!gated && !it->readOnly && it->handler) {
        m_writes.submit([this, request, done, prepared](bool locked) {
            if (!locked) {
                qWarning("kelvaro-service: %s gave up waiting for the write lock", qPrintable(request.operation));
                done(storageFailure(request));
                return;
            }
            m_gated = true;
            m_media.holdRemovals();
            handleWith(request, done, prepared);
            m_gated = false;
            // Still open: it failed and the queue rolls it back; the old files stay named.
            m_media.releaseRemovals(!m_db.inTransaction());
        });
        return;
    }
    try {
        if (prepared->workFailed)
            throw StorageError("a worker stopped during the request");
        // The handshake of a client that is not signed in needs nothing of the database while
        // the announcement it read lately is still fresh (see opInit).
        const bool handshake = it->handler == &Api::opInit;
        if (!handshake || !request.session.isEmpty())
            noticeOtherWriters();
        Viewer viewer;
        if (!request.session.isEmpty() || it->needsSession) {
            if (auto v = viewerOf(request.session))
                viewer = *v;
            else if (it->needsSession) {
                done(xml(XmlAnswer::statusOnly(status::Disconnected)));
                return;
            }
        }
        if (!it->handler) {
            // It writes later, once the token is verified, and outside the write queue's run.
            opFacebook(request, done);
            return;
        }
        if (it->readOnly && clientGone()) {
            // Nobody would read the answer, and a read changes nothing.
            done(xml(XmlAnswer::statusOnly(status::Failed)));
            return;
        }
        if (handshake && announcementFresh(nowMs())) {
            done(xml(opInit(request, viewer)));
            return;
        }
        if (it->readOnly) {
            // Asked only once the session has been checked above: an ended one is refused
            // whatever its member's pages kept here.
            QByteArray key;
            if (keepsAnswers(request.operation)) {
                key = AnswerCache::keyOf(viewer, request.operation, request.form);
                if (const QByteArray *kept = m_answers.find(key)) {
                    done(xml(*kept));
                    return;
                }
            }
            QByteArray answer;
            {
                ReadScope snapshot(m_db);
                answer = (this->*(it->handler))(request, viewer);
                snapshot.commit();
            }
            // A read cut short for a client that has gone is not the page.
            if (!key.isEmpty() && !clientGone())
                m_answers.insert(key, answer, scopeOf(viewer, request.form));
            done(xml(answer));
            return;
        }
        const QByteArray answer = (this->*(it->handler))(request, viewer);
        if (gated) {
            try {
                m_db.commit();
            } catch (const StorageError &) {
                // It may have reached the database all the same: no file goes on a guess.
                m_media.abandonRemovals();
                throw;
            }
        }
        done(xml(answer));
    } catch (const Refusal &refusal) {
        // The queue rolls the write back: the pictures written for it go now, before the
        // answer, those it took and those it did not reach alike.
        if (gated)
            m_media.releaseRemovals(!m_db.inTransaction());
        prepared->removeUploads();
        done(xml(XmlAnswer::statusOnly(refusal.status)));
    } catch (const NeedsWork &work) {
        // Whatever this run wrote is rolled back with its transaction: the request runs again,
        // whole, once the work is done. A guess it counted (and nothing else: it is counted
        // before anything is written) stays counted.
        if (gated && m_keepCount && m_db.inTransaction()) {
            try {
                m_db.commit();
            } catch (const StorageError &error) {
                qWarning("kelvaro-service: a counted attempt was not kept: %s", error.what());
            }
        }
        if (++prepared->rounds <= Workers::kMaxRounds) {
            m_workers.run(m_back, prepared, work.jobs,
                          [this, request, done, prepared]() { handleWith(request, done, prepared); });
            return;
        }
        qWarning("kelvaro-service: %s kept asking for more work", qPrintable(request.operation));
        if (request.operation == QLatin1String("login")) {
            HttpAnswer a;
            a.httpStatus = 500;
            a.contentType = "text/plain; charset=utf-8";
            a.body = "Erreur du service\n";
            done(a);
        } else {
            done(xml(XmlAnswer::statusOnly(status::Failed)));
        }
    } catch (const StorageError &error) {
        qWarning("kelvaro-service: storage error in %s: %s", qPrintable(request.operation), error.what());
        done(storageFailure(request));
    }
}

HttpAnswer Api::storageFailure(const Request &request)
{
    if (request.operation == QLatin1String("login")) {
        // Status 1 of login means "unknown member": a storage failure is the server's.
        HttpAnswer a;
        a.httpStatus = 500;
        a.contentType = "text/plain; charset=utf-8";
        a.body = "Erreur de stockage\n";
        return a;
    }
    return xml(XmlAnswer::statusOnly(status::Failed));
}

FormLimits Api::formLimits(const QString &operation) const
{
    FormLimits limits;
    // Pictures travel as Base64 fields of their own, up to the whole body; any other field of
    // any operation, the longest text of a post included once encoded, fits the default.
    static const QStringList withPictures{QStringLiteral("addnode"), QStringLiteral("addnodemeta"),
                                          QStringLiteral("setnodemeta"), QStringLiteral("setusermeta")};
    if (withPictures.contains(operation))
        limits.maxFieldBytes = std::numeric_limits<qint64>::max();
    return limits;
}

HttpAnswer Api::mediaFile(const QString &name) const
{
    HttpAnswer a;
    const QString path = m_media.pathOf(name);
    auto file = std::make_shared<QFile>(path);
    if (path.isEmpty() || !file->open(QIODevice::ReadOnly)) {
        a.httpStatus = 404;
        a.contentType = "text/plain; charset=utf-8";
        a.body = "Fichier introuvable\n";
        return a;
    }
    a.contentType = MediaStore::mimeTypeOf(name);
    // Sent from the file a piece at a time, never read whole.
    a.fileSize = file->size();
    a.file = std::move(file);
    return a;
}

qint64 Api::requireInteger(const Form &form, const QString &name, qint64 fallback)
{
    const auto v = form.integer(name, fallback);
    if (!v)
        throw Refusal{status::BadInput};
    return *v;
}

qint64 Api::resolveMember(const Form &form, const QString &name, const Viewer &viewer)
{
    const qint64 id = requireInteger(form, name, -1);
    return id == -1 ? viewer.id : id;
}

QString Api::passwordHash(const QString &password, Job::Share share)
{
    if (!m_prepared)
        return security::hashPassword(password);
    const auto it = m_prepared->hashes.constFind(password);
    if (it != m_prepared->hashes.constEnd())
        return *it;
    Job job;
    job.kind = Job::Kind::Hash;
    job.share = share;
    job.password = password;
    throw NeedsWork{{job}};
}

bool Api::passwordMatches(const QString &hash, const QString &password)
{
    if (hash.isEmpty() || password.isEmpty())
        return false;
    if (!m_prepared)
        return security::verifyPassword(hash, password);
    const auto it = m_prepared->verified.constFind({hash, password});
    if (it != m_prepared->verified.constEnd())
        return *it;
    Job job;
    job.kind = Job::Kind::Verify;
    job.hash = hash;
    job.password = password;
    throw NeedsWork{{job}};
}

QPair<QString, QString> Api::oneTimePassword()
{
    if (!m_prepared) {
        const QString clear = security::randomPassword();
        return {clear, security::hashPassword(clear)};
    }
    if (m_prepared->oneTime)
        return *m_prepared->oneTime;
    Job job;
    job.kind = Job::Kind::OneTimePassword;
    throw NeedsWork{{job}};
}

namespace {

// The pictures a request carries: `base64`, and `...[base64]` of the metas.
QList<QByteArray> picturesOf(const Form &form)
{
    QList<QByteArray> out;
    for (const QString &name : form.names()) {
        if (name == QLatin1String("base64") || name.endsWith(QLatin1String("[base64]"))) {
            const QString value = form.text(name);
            if (!value.isEmpty())
                out << value.toLatin1();
        }
    }
    return out;
}

} // namespace

QString Api::storeUpload(const QByteArray &base64, qint64 *size)
{
    std::optional<MediaStore::Stored> prepared;
    if (m_prepared)
        prepared = m_prepared->takeUpload(base64);
    if (m_prepared && !prepared) {
        // Every picture of the request at once, decoded side by side: one trip to the pool.
        QList<QByteArray> pictures = m_request ? picturesOf(m_request->form) : QList<QByteArray>();
        if (pictures.size() > kMaxPicturesPerRequest)
            throw Refusal{status::BadUpload};
        // What earlier runs prepared and this one has not taken yet is still there.
        for (auto it = m_prepared->uploads.cbegin(); it != m_prepared->uploads.cend(); ++it) {
            for (qsizetype n = 0; n < it->size(); ++n)
                pictures.removeOne(it.key());
        }
        if (!pictures.contains(base64))
            pictures << base64;
        QList<Job> jobs;
        for (const QByteArray &picture : std::as_const(pictures)) {
            Job job;
            job.kind = Job::Kind::Upload;
            job.base64 = picture;
            jobs << job;
        }
        throw NeedsWork{jobs};
    }
    const MediaStore::Stored stored = prepared ? *prepared : m_media.storeBase64(base64);
    if (stored.check == MediaStore::Check::WriteFailed)
        throw StorageError("media file could not be written");
    if (stored.check != MediaStore::Check::Ok)
        throw Refusal{status::BadUpload};
    m_media.removeUnlessCommitted(stored.name);
    if (size)
        *size = stored.size;
    return stored.name;
}

namespace {

const char *const kAnnouncedVersion = "announced_version";
const char *const kAnnouncedUrlIos = "url_ios";
const char *const kAnnouncedUrlAndroid = "url_android";

} // namespace

void Api::storeAnnouncement(Database &db, const Config &config)
{
    // Given: written over what the database holds. Not given: what it holds stays, or the
    // default on a first start.
    const struct
    {
        const char *name;
        const QString &value;
        bool given;
    } settings[] = {
        {kAnnouncedVersion, config.versionAnnounced, config.versionAnnouncedGiven},
        {kAnnouncedUrlIos, config.urlIos, config.urlIosGiven},
        {kAnnouncedUrlAndroid, config.urlAndroid, config.urlAndroidGiven},
    };
    Transaction t(db);
    for (const auto &setting : settings) {
        db.exec(setting.given ? QStringLiteral("INSERT INTO service_settings (name, value) VALUES (?, ?)"
                                               " ON CONFLICT (name) DO UPDATE SET value = excluded.value")
                              : QStringLiteral("INSERT INTO service_settings (name, value) VALUES (?, ?)"
                                               " ON CONFLICT (name) DO NOTHING"),
                {QString::fromLatin1(setting.name), setting.value});
    }
    t.commit();
}

// init: the contexts and the options the application checks its version against. What the
// database announces is read again once it is kAnnouncementLifetimeMs old: a new version given
// to one instance reaches the handshakes of every instance within that time.
QByteArray Api::opInit(const Request &, const Viewer &)
{
    const qint64 now = nowMs();
    if (!announcementFresh(now)) {
        Announcement a;
        QSqlQuery &q = m_db.exec(QStringLiteral("SELECT name, value FROM service_settings WHERE name IN (?, ?, ?)"),
                                 {QString::fromLatin1(kAnnouncedVersion), QString::fromLatin1(kAnnouncedUrlIos),
                                  QString::fromLatin1(kAnnouncedUrlAndroid)});
        while (q.next()) {
            const QString name = q.value(0).toString();
            if (name == QLatin1String(kAnnouncedVersion))
                a.version = q.value(1).toString();
            else if (name == QLatin1String(kAnnouncedUrlIos))
                a.urlIos = q.value(1).toString();
            else
                a.urlAndroid = q.value(1).toString();
        }
        q.finish();
        // A database that was never given one (written by an older program) announces ours.
        if (a.version.isEmpty())
            a.version = m_config.versionAnnounced;
        m_announcement = a;
        m_announcementRead = now;
    }
    XmlAnswer x(status::Ok);
    x.start("Options");
    x.text("version", m_announcement->version);
    x.text("url_ios", m_announcement->urlIos);
    x.text("url_android", m_announcement->urlAndroid);
    x.end();
    for (const ContextInfo &c : contexts())
        Records::writeContext(x, "Contexts", c);
    return x.finish();
}

// The kit's logout names no session; when one comes anyway, it ends.
QByteArray Api::opLogout(const Request &request, const Viewer &)
{
    if (!request.session.isEmpty()) {
        m_sessions.remove(security::tokenHash(request.session));
        m_db.exec(QStringLiteral("DELETE FROM sessions WHERE token_hash = ?"), {security::tokenHash(request.session)});
    }
    return XmlAnswer::statusOnly(status::Ok);
}

} // namespace service
