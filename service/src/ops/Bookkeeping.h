#pragma once
// The bookkeeping the lanes of one process share, which no answer waits for: when the sessions
// were last used and the uses still to be written, and when the change log was last pruned.
// A session's last use is written at most once in kTouchAfterMs whichever lane saw it, all the
// uses due in one transaction, as bookkeeping that never stands before a member's write (see
// WriteGate::submitBackground); it reaches the database within kWrittenWithinMs of the use,
// so that what the database holds is never more than a minute behind (a crash loses at most
// that: a session that was in use is then valid for up to a minute less than it would be).

#include <QByteArray>
#include <QHash>
#include <QMutex>

namespace service {

class Bookkeeping
{
public:
    static constexpr qint64 kTouchAfterMs = 50 * 1000;
    static constexpr int kWrittenWithinMs = 10 * 1000;

    // A use at `now` of a session whose last use the lane knows to be kTouchAfterMs old or more:
    // the last use to keep for it. Another lane's use less than kTouchAfterMs ago when there is
    // one (nothing more to write), else `now`, to be written.
    qint64 touch(const QByteArray &tokenHash, qint64 now);
    // The uses to write (token hash -> time), taken off the list; put back those that could
    // not be written.
    QHash<QByteArray, qint64> take(qint64 now);
    void putBack(const QHash<QByteArray, qint64> &uses);
    bool hasPending();

    // Whether the caller is to queue the writing of the uses: true for one caller until it
    // calls written().
    bool claimWriting();
    void written();

    // Whether the change log is due to be pruned (every kPruneEveryMs): true for one caller.
    bool claimPruning(qint64 now);
    bool pruningDue(qint64 now);
    static constexpr qint64 kPruneEveryMs = 10 * 1000;

private:
    QMutex m_mutex;
    QHash<QByteArray, qint64> m_recent;  // the last use recorded per session, within kTouchAfterMs
    QHash<QByteArray, qint64> m_pending; // not written yet
    bool m_writing = false;
    qint64 m_pruned = 0;
};

} // namespace service
