#pragma once
// The operations of the service: each reads its form variables, checks the session and the
// member's rights, changes the database in one transaction and answers in XML.

#include "Config.h"
#include "storage/Database.h"
#include "http/Form.h"
#include "media/MediaStore.h"
#include "ops/Bookkeeping.h"
#include "ops/Records.h"
#include "security/Throttle.h"
#include "media/Workers.h"
#include "storage/WriteGate.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <list>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace service {

class FacebookVerifier;

// Statuses the service answers besides those each operation defines.
namespace status {
constexpr int Ok = 0;
constexpr int Failed = 1;          // storage error, or a sign-in that could not be verified
constexpr int BadInput = 10;       // a variable is missing or malformed
constexpr int NotFound = 11;       // no such record, or not one the member may see
constexpr int Forbidden = 12;      // the record is not the member's own, or needs an editor
constexpr int BadUpload = 13;      // the file is not a JPEG or PNG within the limits
constexpr int Conflict = 14;       // already exists (friendship), or names the member themself
constexpr int TooManyAttempts = 15; // the client waits (see Throttle): sign-ins, registrations,
                                    // password changes; never told as a wrong password
constexpr int WrongCurrentPassword = 16; // setpassword: the current password is missing or wrong
constexpr int Disconnected = 100;  // no valid session
constexpr int MetaMissing = 1000;  // the meta does not exist
} // namespace status

struct HttpAnswer
{
    int httpStatus = 200;
    QByteArray contentType;
    QByteArray body;
    // A file sent in pieces in place of `body` (members' pictures), already open.
    std::shared_ptr<QIODevice> file;
    qint64 fileSize = 0;
    bool allowPostOnly = false;
};

struct Request
{
    QString operation;
    Form form;
    QString session;
    // The client's address as a throttle key (see throttleKey).
    QString client;
    // False once the client has gone: a read it asked for is no longer worth running.
    std::function<bool()> stillWanted;
};

// Thrown by an operation to answer a status without going further; its transaction rolls back.
struct Refusal
{
    int status;
};

// Answers of reads, kept by one lane: the same page asked again by the same member with the
// same form is sent as it was built, until a commit changes what it may show. Keyed by the
// member (id and rights), the operation and every form variable, so that what one member may
// see is never sent to another. Each answer keeps the scope it was built over, and the change
// log (see Database::changesSince) drops those whose scope a commit touched: its contexts, the
// node whose comments it lists, its viewer's friendships, any member it may name. The least
// recently used answers go first once the budget of bytes is spent.
class AnswerCache
{
public:
    explicit AnswerCache(qsizetype budgetBytes) : m_budget(budgetBytes) { }

    // What an answer was built over: its viewer's view, and either the nodes under one node
    // (`parent`, a page of comments or reports) or those of some contexts (`contexts`, one bit
    // per context id).
    struct Scope
    {
        qint64 viewer = -1;
        qint64 parent = -1;
        quint32 contexts = ~0u;
    };
    // What commits changed.
    struct Changed
    {
        bool everything = false;
        quint32 contexts = 0;
        QSet<qint64> nodes;   // nodes whose own row or whose answers changed
        QSet<qint64> viewers; // members whose friendships changed
        // One node's row, as the log gives it: where it shows (its context's lists, and as the
        // parent in comments and reports; a comment under its post in the posts' lists).
        void addNode(int context, qint64 id, qint64 parent, qint64 root);
        bool any() const { return everything || contexts || !nodes.isEmpty() || !viewers.isEmpty(); }
    };
    static quint32 bitOf(qint64 context) { return context > 0 && context < 32 ? 1u << context : 0u; }

    static QByteArray keyOf(const Viewer &viewer, const QString &operation, const Form &form);
    const QByteArray *find(const QByteArray &key);
    void insert(const QByteArray &key, const QByteArray &answer, const Scope &scope);
    void drop(const Changed &changed);
    void clear();
    qsizetype size() const { return m_index.size(); }

private:
    struct Entry
    {
        QByteArray key;
        QByteArray answer;
        Scope scope;
    };
    static qsizetype costOf(const Entry &entry) { return entry.key.size() + entry.answer.size() + 64; }
    void erase(std::list<Entry>::iterator it);

    std::list<Entry> m_order; // most recently used first
    QHash<QByteArray, std::list<Entry>::iterator> m_index;
    qsizetype m_bytes = 0;
    qsizetype m_budget;
};

class Api
{
public:
    // One Api per lane, on the lane's thread; the workers and the bookkeeping are the process's.
    Api(Database &db, MediaStore &media, const Config &config, QNetworkAccessManager *network, Workers &workers,
        Bookkeeping &bookkeeping);
    ~Api();

    using Done = std::function<void(HttpAnswer)>;
    // Runs one operation; `done` is called exactly once, at once or (Facebook) later.
    void handle(const Request &request, const Done &done);
    bool knows(const QString &operation) const { return m_operations.contains(operation); }
    HttpAnswer mediaFile(const QString &name) const;
    // What the operation's form may hold (see FormLimits).
    FormLimits formLimits(const QString &operation) const;
    const Config &config() const { return m_config; }

    static constexpr qint64 kSessionLifetimeMs = 30LL * 24 * 3600 * 1000;
    static constexpr qint64 kAvatarWindowMs = 15LL * 60 * 1000;
    static constexpr qint64 kResetLifetimeMs = 24LL * 3600 * 1000;
    static constexpr int kDefaultRows = 50;
    static constexpr int kMaxRows = 100;
    // The application sends one photo a request, at most 800 px a side: room for a few more.
    static constexpr int kMaxPicturesPerRequest = 4;
    // Wrong passwords before sign-ins wait (see Throttle): per account from one client address;
    // per client address, whatever the account (many phones share one address behind a
    // carrier's NAT); and per account from anywhere, far more, so that a guess spread over many
    // addresses slows down while its owner, at an address that did not guess wrong, still signs
    // in. Unknown sign-in names count as wrong passwords of their address. Reset mails per
    // client address; registrations per client address, as the configuration says.
    static constexpr int kLoginAttemptsPerPair = 5;
    static constexpr int kLoginAttemptsPerAddress = 20;
    static constexpr int kLoginAttemptsPerAccount = 100;
    static constexpr int kResetMailsPerAddress = 5;
    // A reset still pending is mailed anew (the first one-time password stops working) once it
    // is this old; younger, asking again sends nothing.
    static constexpr qint64 kResetResendMs = 15LL * 60 * 1000;
    // How long a lane announces the version it last read at the handshake: a version given to
    // an instance that starts is seen by every other instance within that time.
    static constexpr qint64 kAnnouncementLifetimeMs = 2000;
    // Bytes of answers each lane keeps (see AnswerCache): a feed page is some 20 KB.
    static constexpr qsizetype kAnswerCacheBytes = 8 * 1024 * 1024;

    // Shared with the demo and the tests: sign-in session for a member, its token.
    QString openSession(qint64 memberId);
    // At start, before any lane answers: writes the announcement options that were given, so
    // that every instance on the database announces the same at the handshake.
    static void storeAnnouncement(Database &db, const Config &config);

private:
    using Handler = QByteArray (Api::*)(const Request &, const Viewer &);
    struct Operation
    {
        Handler handler = nullptr;
        bool needsSession = true;
        // Reads only: its statements share one read transaction (one lock, one snapshot).
        bool readOnly = false;
    };

    std::optional<Viewer> viewerOf(const QString &token);
    // One run of a request; a run that needs work off this thread runs again once it is done.
    void handleWith(const Request &request, const Done &done, const std::shared_ptr<Prepared> &prepared);
    // Off the request thread (see Workers): the first call throws NeedsWork, the call in the
    // request's next run gives the result.
    QString passwordHash(const QString &password, Job::Share share = Job::Share::Common);
    bool passwordMatches(const QString &hash, const QString &password);
    // A password guess for the member from the client, before its hash is checked: false, and
    // nothing counted, while the client waits for that member (TooManyAttempts). Counted once
    // per request, whatever its runs; rightGuess() takes it back once it proved right.
    bool admitGuess(const QString &client, qint64 memberId);
    void rightGuess(const QString &client, qint64 memberId);
    // The client waits for the member already, without counting anything.
    bool guessesHeldBack(const QString &client, qint64 memberId);
    static QString pairKey(const QString &client, qint64 memberId);
    QPair<QString, QString> oneTimePassword();
    // Drops what is kept between requests for what the commits since the last look changed,
    // whoever made them (this lane, another one, another instance, the administration).
    void noticeOtherWriters();
    // Reads whose answers are kept (see AnswerCache), and what such an answer is built over.
    static bool keepsAnswers(const QString &operation);
    static AnswerCache::Scope scopeOf(const Viewer &viewer, const Form &form);
    static HttpAnswer xml(const QByteArray &body);
    static HttpAnswer storageFailure(const Request &request);
    // One statement through the write queue, answered to no one.
    void writeLater(const QString &sql, const QVariantList &values);
    // The session as the database holds it.
    struct CachedSession;
    std::optional<CachedSession> readSession(const QByteArray &tokenHash);
    // Queues the writing of the sessions' uses and the pruning of the change log, as
    // bookkeeping behind the members' writes (see Bookkeeping).
    void queueBookkeeping();
    void writeBookkeeping(bool locked);

    // Users.
    QByteArray opInit(const Request &, const Viewer &);
    QByteArray opLogout(const Request &, const Viewer &);
    QByteArray opLogin(const Request &, const Viewer &);
    QByteArray opRegister(const Request &, const Viewer &);
    QByteArray opForgot(const Request &, const Viewer &);
    QByteArray opSetNicename(const Request &, const Viewer &);
    QByteArray opSetPassword(const Request &, const Viewer &);
    QByteArray opSetUserMeta(const Request &, const Viewer &);
    QByteArray opGetUserMeta(const Request &, const Viewer &);
    QByteArray opGetUsers(const Request &, const Viewer &);
    QByteArray opGetFriend(const Request &, const Viewer &);
    QByteArray opSetFriend(const Request &, const Viewer &);
    QByteArray opValideFriend(const Request &, const Viewer &);
    QByteArray opDelFriend(const Request &, const Viewer &);
    QByteArray opSetStat(const Request &, const Viewer &);
    QByteArray opGetStat(const Request &, const Viewer &);
    void opFacebook(const Request &request, const Done &done);
    QByteArray facebookSignIn(const QString &facebookId);

    // Nodes.
    QByteArray opNodes(const Request &, const Viewer &);
    QByteArray opAddNode(const Request &, const Viewer &);
    QByteArray opDelNode(const Request &, const Viewer &);
    QByteArray opAddNodeMeta(const Request &, const Viewer &);
    QByteArray opSetNodeMeta(const Request &, const Viewer &);
    QByteArray opGetNodeMeta(const Request &, const Viewer &);
    QByteArray opGetTimelines(const Request &, const Viewer &);
    QByteArray opDelTimeline(const Request &, const Viewer &);
    QByteArray opLike(const Request &, const Viewer &);

    // Helpers shared by the operations.
    QByteArray signedInAnswer(qint64 memberId, const QString &token);
    QByteArray friendsAnswer(const Viewer &viewer, qint64 memberId, bool acceptedOnly);
    QByteArray setUserMeta(qint64 memberId, const QString &name, const QString &value,
                           const QByteArray &base64);
    bool claimRegisterToken(qint64 memberId, const QString &token);
    // Every session of the member but the one whose token is kept (empty: all of them).
    void endOtherSessions(qint64 memberId, const QString &keptToken);
    std::optional<NodeRow> visibleNode(const Viewer &viewer, qint64 id);
    struct Friendship
    {
        qint64 asker = -1; // user1_id
        qint64 asked = -1; // user2_id
        int status = 0;
    };
    std::optional<Friendship> friendship(qint64 id);
    void addTimeline(qint64 memberId, const QString &action, qint64 actorId, qint64 nodeId, qint64 friendId);
    QStringList deleteNodeTree(qint64 id);
    QString storeUpload(const QByteArray &base64, qint64 *size = nullptr);
    qint64 resolveMember(const Form &form, const QString &name, const Viewer &viewer);
    qint64 requireInteger(const Form &form, const QString &name, qint64 fallback);

    Database &m_db;
    MediaStore &m_media;
    const Config &m_config;
    FacebookVerifier *m_facebook = nullptr;
    QHash<QString, Operation> m_operations;

    // Sessions by token hash, kept between requests, as members are (see MemberCache).
    struct CachedSession
    {
        Viewer viewer;
        qint64 lastUsed = 0;
        bool disabled = false;
    };
    QHash<QByteArray, CachedSession> m_sessions;
    MemberCache m_members;
    Bookkeeping &m_bookkeeping;
    // Uses not written yet are queued again when a writing failed, and the log pruned on time.
    QTimer m_bookkeepingTimer;
    // What init announces, as the database holds it.
    struct Announcement
    {
        QString version, urlIos, urlAndroid;
    };
    std::optional<Announcement> m_announcement;
    qint64 m_announcementRead = 0; // when it was read, in ms since the epoch
    // Read less than kAnnouncementLifetimeMs ago: init announces it without asking the database.
    bool announcementFresh(qint64 now) const
    {
        return m_announcement && now - m_announcementRead < kAnnouncementLifetimeMs;
    }
    AnswerCache m_answers{kAnswerCacheBytes};
    ChangeCursor m_changes;
    WriteGate m_writes;
    bool m_gated = false; // running inside the write queue's transaction

    Workers &m_workers;
    Workers::ReturnAddress m_back;
    // This run counted a guess: when it goes to the workers, that count is committed first so
    // that the rollback of the run does not take it back.
    bool m_keepCount = false;
    // The run under way: what it prepared before, and its request.
    Prepared *m_prepared = nullptr;
    const Request *m_request = nullptr;
    // The client of the request being run has gone (its answer would go nowhere).
    bool clientGone() const { return m_request && m_request->stillWanted && !m_request->stillWanted(); }
    // In the database: every lane and instance counts the same guesses.
    // Always taken in this order (address, pair, account), so that two requests never wait for
    // each other's rows.
    Throttle m_loginsByAddress{m_db, QStringLiteral("login-address"), kLoginAttemptsPerAddress};
    Throttle m_loginsByPair{m_db, QStringLiteral("login-pair"), kLoginAttemptsPerPair};
    Throttle m_loginsByAccount{m_db, QStringLiteral("login-account"), kLoginAttemptsPerAccount};
    Throttle m_resetsByAddress{m_db, QStringLiteral("reset-address"), kResetMailsPerAddress};
    Throttle m_registrationsByAddress{m_db, QStringLiteral("register-address"), m_config.registrationsPerAddress};
};

} // namespace service
