#include "security/Throttle.h"

#include <QDateTime>

#include <algorithm>

namespace service {

Throttle::Throttle(int limit, Clock clock) : m_limit(limit), m_clock(std::move(clock)) { }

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

bool Throttle::blocked(const QString &key) const
{
    const auto it = m_entries.constFind(key);
    if (it == m_entries.constEnd())
        return false;
    const qint64 t = now();
    return it->attempts >= m_limit && t - it->last < delayAfter(it->attempts);
}

void Throttle::count(const QString &key)
{
    const qint64 t = now();
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        if (m_entries.size() >= kMaxKeys)
            prune(t);
        it = m_entries.insert(key, Entry{});
    } else if (forgotten(*it, t)) {
        *it = Entry{};
    }
    ++it->attempts;
    it->last = t;
}

void Throttle::refund(const QString &key)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    if (--it->attempts <= 0)
        m_entries.erase(it);
}

// Drops the keys that are forgotten anyway; if that is not enough room, the quarter that has
// been quiet longest, so that a flood of addresses cannot grow the table without bound.
void Throttle::prune(qint64 now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (forgotten(*it, now))
            it = m_entries.erase(it);
        else
            ++it;
    }
    if (m_entries.size() < kMaxKeys * 3 / 4)
        return;
    QList<qint64> lasts;
    lasts.reserve(m_entries.size());
    for (const Entry &e : std::as_const(m_entries))
        lasts << e.last;
    const auto cut = lasts.begin() + lasts.size() / 4;
    std::nth_element(lasts.begin(), cut, lasts.end());
    const qint64 threshold = *cut;
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->last < threshold)
            it = m_entries.erase(it);
        else
            ++it;
    }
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
