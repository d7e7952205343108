#include "security/Throttle.h"

#include "storage/Database.h"

#include <QDateTime>


namespace service {

Throttle::Throttle(Database &db, const QString &kind, int limit, Clock clock)
    : m_db(db), m_kind(kind), m_limit(limit), m_clock(std::move(clock))
{
}

qint64 Throttle::now() const
{
    return m_clock ? m_clock() : QDateTime::currentMSecsSinceEpoch();
}

qint64 Throttle::delayAfter(int attempts) const
{
    if (attempts < m_limit)
        return 0;
    const int doublings = attempts - m_limit;
    if (doublings >= 6) // 64 minutes: past the cap
        return kMaxDelayMs;
    return qMin(kWindowMs << doublings, kMaxDelayMs);
}

bool Throttle::forgotten(const Entry &entry, qint64 now) const
{
    return now - entry.last > delayAfter(entry.attempts) + kWindowMs;
}

std::optional<Throttle::Entry> Throttle::entry(const QString &key, bool lock)
{
    QSqlQuery &q = m_db.exec(QStringLiteral("SELECT attempts, last_attempt FROM throttle_counts"
                                            " WHERE kind = ? AND throttle_key = ?")
                                 + (lock ? m_db.lockingClause() : QString()),
                             {m_kind, key});
    std::optional<Entry> found;
    if (q.next())
        found = Entry{q.value(0).toInt(), q.value(1).toLongLong()};
    q.finish();
    return found;
}

bool Throttle::blocked(const Entry &e, qint64 now) const
{
    return e.attempts >= m_limit && now - e.last < delayAfter(e.attempts);
}

bool Throttle::blocked(const QString &key)
{
    const auto e = entry(key);
    return e && blocked(*e, now());
}

bool Throttle::admit(const QString &key, int *previous)
{
    const qint64 t = now();
    Transaction transaction(m_db);
    // The row first (a key seen for the first time has none to lock), then read it locked:
    // a lane or instance admitting the same key waits here until this transaction ends.
    m_db.exec(QStringLiteral("INSERT INTO throttle_counts (kind, throttle_key, attempts, last_attempt)"
                             " VALUES (?, ?, 0, ?) ON CONFLICT (kind, throttle_key) DO NOTHING"),
              {m_kind, key, t});
    const auto e = entry(key, true);
    if (previous)
        *previous = e && !forgotten(*e, t) ? e->attempts : 0;
    // A forgotten entry is never blocked: record() starts it again.
    const bool admitted = !e || !blocked(*e, t);
    if (admitted)
        record(key, e, t);
    transaction.commit();
    return admitted;
}

void Throttle::count(const QString &key)
{
    const qint64 t = now();
    Transaction transaction(m_db);
    record(key, entry(key), t);
    transaction.commit();
}

void Throttle::record(const QString &key, const std::optional<Entry> &e, qint64 t)
{
    if (e && forgotten(*e, t)) {
        // Only the entry as it was read: one that another lane counted meanwhile is not
        // forgotten, and this attempt adds to it.
        m_db.exec(QStringLiteral("DELETE FROM throttle_counts WHERE kind = ? AND throttle_key = ?"
                                 " AND attempts = ? AND last_attempt = ?"),
                  {m_kind, key, e->attempts, e->last});
    } else if ((!e || e->attempts == 0) && ++m_newKeys >= kSizeCheckEvery) {
        m_newKeys = 0;
        if (size() >= kMaxKeys - kSizeCheckEvery)
            prune(t);
    }
    // One statement: attempts counted at once by several lanes all add up.
    m_db.exec(QStringLiteral("INSERT INTO throttle_counts (kind, throttle_key, attempts, last_attempt)"
                             " VALUES (?, ?, 1, ?) ON CONFLICT (kind, throttle_key) DO UPDATE SET"
                             " attempts = throttle_counts.attempts + 1, last_attempt = excluded.last_attempt"),
              {m_kind, key, t});
}

void Throttle::refund(const QString &key)
{
    Transaction transaction(m_db);
    m_db.exec(QStringLiteral("UPDATE throttle_counts SET attempts = attempts - 1 WHERE kind = ? AND throttle_key = ?"),
              {m_kind, key});
    m_db.exec(QStringLiteral("DELETE FROM throttle_counts WHERE kind = ? AND throttle_key = ? AND attempts <= 0"),
              {m_kind, key});
    transaction.commit();
}

void Throttle::reset(const QString &key)
{
    m_db.exec(QStringLiteral("DELETE FROM throttle_counts WHERE kind = ? AND throttle_key = ?"), {m_kind, key});
}

qsizetype Throttle::size()
{
    return m_db.scalar(QStringLiteral("SELECT count(*) FROM throttle_counts WHERE kind = ?"), {m_kind}, 0).toLongLong();
}

// Drops the keys that are forgotten anyway; if that is not enough room, the quarter that has
// been quiet longest, so that a flood of addresses cannot grow the table without bound.
void Throttle::prune(qint64 now)
{
    // Forgotten whatever their count: quiet past the longest delay; below the limit: quiet
    // past the window.
    m_db.exec(QStringLiteral("DELETE FROM throttle_counts WHERE kind = ? AND (last_attempt < ?"
                             " OR (attempts < ? AND last_attempt < ?))"),
              {m_kind, now - kMaxDelayMs - kWindowMs, m_limit, now - kWindowMs});
    const qsizetype left = size();
    if (left < kMaxKeys * 3 / 4)
        return;
    m_db.exec(QStringLiteral("DELETE FROM throttle_counts WHERE kind = ? AND last_attempt < (SELECT last_attempt"
                             " FROM throttle_counts WHERE kind = ? ORDER BY last_attempt LIMIT 1 OFFSET ?)"),
              {m_kind, m_kind, left / 4});
}

namespace {

QHostAddress plain(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4);
    QHostAddress copy = address;
    copy.setScopeId(QString());
    return copy;
}

bool isTrusted(const QHostAddress &address, const QList<Subnet> &trusted)
{
    const QHostAddress a = plain(address);
    for (const Subnet &s : trusted) {
        if (a.isInSubnet(s))
            return true;
    }
    return false;
}

// One hop of X-Forwarded-For: an address, possibly in brackets or with a port.
QHostAddress parseHop(QByteArray hop)
{
    hop = hop.trimmed();
    if (hop.startsWith('[')) {
        const qsizetype close = hop.indexOf(']');
        if (close < 0)
            return {};
        hop = hop.mid(1, close - 1);
    } else if (hop.count(':') == 1) {
        hop = hop.left(hop.indexOf(':'));
    }
    QHostAddress address;
    if (hop.isEmpty() || !address.setAddress(QString::fromLatin1(hop)))
        return {};
    return plain(address);
}

} // namespace

QHostAddress clientAddress(const QHostAddress &peer, const QList<QByteArray> &forwardedFor,
                           const QList<Subnet> &trusted)
{
    QHostAddress current = plain(peer);
    if (trusted.isEmpty() || !isTrusted(current, trusted))
        return current;
    QList<QByteArray> hops;
    for (const QByteArray &field : forwardedFor)
        hops += field.split(',');
    for (auto it = hops.crbegin(); it != hops.crend(); ++it) {
        const QHostAddress hop = parseHop(*it);
        // A hop that is not an address was not written by a proxy we trust: stop at the last
        // address that one of them vouched for.
        if (hop.isNull())
            break;
        current = hop;
        if (!isTrusted(hop, trusted))
            break;
    }
    return current;
}

QString throttleKey(const QHostAddress &address)
{
    const QHostAddress a = plain(address);
    if (a.protocol() == QAbstractSocket::IPv4Protocol)
        return a.toString();
    Q_IPV6ADDR bytes = a.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes).toString() + QStringLiteral("/64");
}

} // namespace service
