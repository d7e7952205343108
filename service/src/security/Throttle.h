#pragma once
// Throttling of what costs or guesses (wrong passwords, password-reset mails, registrations) per
// account, per account and client address, and per client address; and the client address
// itself behind trusted proxies.

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace service {

class Database;

// Counts attempts per key. Below `limit` attempts nothing is held back; from then on the key
// waits a delay after its last attempt that doubles with each further attempt (one minute,
// two, four... at most an hour). A key is forgotten one quiet minute after its delay ends.
//
// The counts live in the database (one kind of count a Throttle), so that every lane and every
// instance on it sees the same: each call runs on the database's current connection, inside
// the transaction under way if there is one (its own otherwise).
class Throttle
{
public:
    using Clock = std::function<qint64()>;

    Throttle(Database &db, const QString &kind, int limit, Clock clock = {});

    static constexpr qint64 kWindowMs = 60 * 1000;
    static constexpr qint64 kMaxDelayMs = 60 * 60 * 1000;
    static constexpr int kMaxKeys = 100000;

    // True while the key must wait.
    bool blocked(const QString &key);
    // Counts one attempt for the key (an attempt still under way counts as a failure, so that
    // guesses sent all at once are held back as guesses sent one by one).
    void count(const QString &key);
    // Checks and counts as one step: false, and nothing counted, while the key must wait; else
    // the attempt is counted. Attempts arriving at once on several lanes or instances are
    // decided one after the other (the key's row stays locked until the caller's transaction
    // ends), so none slips past the limit by being checked before another was counted.
    // `previous`, when given, takes the attempts the key held before this one (0 for a key
    // forgotten or never seen), as read under that lock.
    bool admit(const QString &key, int *previous = nullptr);
    // Takes back one counted attempt (it turned out right).
    void refund(const QString &key);
    // Forgets the key (its owner proved who they are).
    void reset(const QString &key);

    int limit() const { return m_limit; }
    qsizetype size();
    // How long the key waits after its n-th attempt.
    qint64 delayAfter(int attempts) const;

private:
    struct Entry
    {
        int attempts = 0;
        qint64 last = 0;
    };
    std::optional<Entry> entry(const QString &key, bool lock = false);
    bool blocked(const Entry &entry, qint64 now) const;
    // Counts one attempt on the entry as read (in the caller's transaction).
    void record(const QString &key, const std::optional<Entry> &entry, qint64 now);
    bool forgotten(const Entry &entry, qint64 now) const;
    void prune(qint64 now);
    qint64 now() const;

    // The table's size is checked once every this many new keys (counting is not free).
    static constexpr int kSizeCheckEvery = 100;

    Database &m_db;
    QString m_kind;
    int m_limit;
    Clock m_clock;
    int m_newKeys = 0;
};

// A proxy address or subnet given with --trusted-proxy.
using Subnet = QPair<QHostAddress, int>;

// Who the client is: the peer, or, when the peer is a trusted proxy, the nearest address of
// X-Forwarded-For (read from the right) that is not itself a trusted proxy.
QHostAddress clientAddress(const QHostAddress &peer, const QList<QByteArray> &forwardedFor,
                           const QList<Subnet> &trusted);
// The throttle key of an address: an IPv4 address as it stands, an IPv6 address by its /64
// (what one subscriber is usually given).
QString throttleKey(const QHostAddress &address);

} // namespace service
