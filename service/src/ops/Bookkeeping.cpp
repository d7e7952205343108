/*
 * Keeps the latest use per token hash under one mutex, so that callers on several threads agree on
 * what is left to write. touch() fills the pending list, take() empties it and putBack() returns
 * what failed.
 */
#include "ops/Bookkeeping.h"

namespace service {

qint64 Bookkeeping::touch(const QByteArray &tokenHash, qint64 now)
{
    QMutexLocker lock(&m_mutex);
    auto recent = m_recent.find(tokenHash);
    if (recent != m_recent.end() && now - *recent < kTouchAfterMs)
        return *recent;
    m_recent.insert(tokenHash, now);
    m_pending.insert(tokenHash, now);
    return now;
}

QHash<QByteArray, qint64> Bookkeeping::take(qint64 now)
{
    QMutexLocker lock(&m_mutex);
    // What was used longer ago than that is due again at its next use anyway.
    for (auto it = m_recent.begin(); it != m_recent.end();) {
        if (now - *it >= kTouchAfterMs)
            it = m_recent.erase(it);
        else
            ++it;
    }
    return std::exchange(m_pending, {});
}

void Bookkeeping::putBack(const QHash<QByteArray, qint64> &uses)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = uses.cbegin(); it != uses.cend(); ++it) {
        // A missing entry starts at 0, and the later time wins: a use touched since take() is not
        // replaced by the older one put back.
        qint64 &kept = m_pending[it.key()];
        kept = qMax(kept, *it);
    }
}

bool Bookkeeping::hasPending()
{
    QMutexLocker lock(&m_mutex);
    return !m_pending.isEmpty();
}

bool Bookkeeping::claimWriting()
{
    QMutexLocker lock(&m_mutex);
    return !std::exchange(m_writing, true);
}

void Bookkeeping::written()
{
    QMutexLocker lock(&m_mutex);
    m_writing = false;
}

bool Bookkeeping::pruningDue(qint64 now)
{
    QMutexLocker lock(&m_mutex);
    // A clock set back leaves now below m_pruned. That counts as due, or pruning would stall until
    // the clock caught up.
    return now - m_pruned >= kPruneEveryMs || now < m_pruned;
}

bool Bookkeeping::claimPruning(qint64 now)
{
    QMutexLocker lock(&m_mutex);
    if (now - m_pruned < kPruneEveryMs && now >= m_pruned)
        return false;
    m_pruned = now;
    return true;
}

} // namespace service
