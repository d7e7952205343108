#include "storage/WriteGate.h"

#include "storage/Database.h"

#include <QElapsedTimer>
#include <QMutex>

#include <algorithm>

namespace service {

namespace {

constexpr int kFirstRetryMs = 2;
constexpr int kMaxRetryMs = 50;
// How often waiting bookkeeping looks whether the writes have calmed down.
constexpr int kBackgroundRetryMs = 20;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// The gates of this process that found the write lock taken, longest waiting first.
struct Turns
{
    QMutex mutex;
    std::deque<WriteGate *> waiting;
};

Turns &turns()
{
    static Turns t;
    return t;
}

} // namespace

WriteGate::WriteGate(Database &db, int lockWaitMs) : m_db(db), m_lockWaitMs(lockWaitMs)
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this]() { drain(); });
    m_later.setSingleShot(true);
    QObject::connect(&m_later, &QTimer::timeout, &m_later, [this]() {
        if (!m_running && !m_retry.isActive())
            drain();
    });
}

WriteGate::~WriteGate()
{
    QMutexLocker lock(&turns().mutex);
    auto &waiting = turns().waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
}

void WriteGate::waitTurn()
{
    QMutexLocker lock(&turns().mutex);
    auto &waiting = turns().waiting;
    if (std::find(waiting.begin(), waiting.end(), this) == waiting.end())
        waiting.push_back(this);
}

bool WriteGate::mayTry()
{
    // Lanes that queued for the lock go first, in turn; the first of them also polls for it
    // while another process holds it.
    if (std::exchange(m_handed, false))
        return true;
    QMutexLocker lock(&turns().mutex);
    const auto &waiting = turns().waiting;
    return waiting.empty() || waiting.front() == this;
}

bool WriteGate::handOver()
{
    QMutexLocker lock(&turns().mutex);
    auto &waiting = turns().waiting;
    waiting.erase(std::remove(waiting.begin(), waiting.end(), this), waiting.end());
    if (waiting.empty())
        return false;
    WriteGate *next = waiting.front();
    waiting.pop_front();
    // On its own thread; a gate leaves the queue (under this lock) before it is destroyed,
    // and what was posted to its timer goes with it.
    QMetaObject::invokeMethod(
        &next->m_retry,
        [next]() {
            next->m_handed = true;
            next->m_retry.stop();
            if (!next->m_running)
                next->drain();
        },
        Qt::QueuedConnection);
    return true;
}

void WriteGate::submit(Job job)
{
    m_jobs.push_back({std::move(job), monotonicMs()});
    // A job submitted by a running job (or while one waits for the lock) takes its turn.
    if (!m_running && !m_retry.isActive())
        drain();
}

void WriteGate::submitBackground(Job job, int latestMs)
{
    m_background.push_back({std::move(job), monotonicMs() + latestMs});
    if (!m_running && !m_retry.isActive() && !m_later.isActive())
        drain();
}

bool WriteGate::othersWait()
{
    QMutexLocker lock(&turns().mutex);
    for (const WriteGate *gate : turns().waiting) {
        if (gate != this)
            return true;
    }
    return false;
}

void WriteGate::runLocked(Job &job)
{
    job(true);
    // A job that neither committed nor rolled back leaves nothing half-done behind it.
    while (m_db.inTransaction())
        m_db.rollback();
}

void WriteGate::drain()
{
    m_running = true;
    bool held = false; // this run took the lock and has not handed it over since
    for (;;) {
        bool handed = false;
        const bool hadJobs = !m_jobs.empty();
        while (!m_jobs.empty()) {
            bool locked = false;
            bool broken = false;
            if (mayTry()) {
                try {
                    locked = m_db.tryBeginWrite();
                } catch (const StorageError &error) {
                    qWarning("kelvaro-service: write transaction: %s", error.what());
                    broken = true;
                }
            }
            if (locked) {
                Job job = std::move(m_jobs.front().job);
                m_jobs.pop_front();
                m_delayMs = 0;
                runLocked(job);
                handed = handOver();
                held = !handed;
                if (handed && !m_jobs.empty()) {
                    // Another lane's turn; ours comes back after it (the timer in case it never
                    // writes: it may have been stopped meanwhile).
                    waitTurn();
                    m_retry.start(kMaxRetryMs);
                    break;
                }
                continue;
            }
            // Those that waited long enough fail, oldest first; the others wait on.
            const qint64 now = monotonicMs();
            while (!m_jobs.empty() && (broken || now - m_jobs.front().since >= m_lockWaitMs)) {
                Job job = std::move(m_jobs.front().job);
                m_jobs.pop_front();
                job(false);
                broken = false;
            }
            if (m_jobs.empty())
                break;
            // Woken by the lane that holds the lock when it is done; the timer for another process.
            waitTurn();
            m_delayMs = m_delayMs == 0 ? kFirstRetryMs : qMin(m_delayMs * 2, kMaxRetryMs);
            m_retry.start(m_delayMs);
            break;
        }
        if (!m_jobs.empty())
            break;
        // Nothing left to write: out of the queue, and the next gate in it may try.
        if ((hadJobs || held) && handOver())
            handed = true;
        held = false;
        if (m_background.empty())
            break;
        // Overdue bookkeeping queues behind the writes already waiting, like any of them.
        const qint64 now = monotonicMs();
        bool promoted = false;
        while (!m_background.empty() && m_background.front().since <= now) {
            m_jobs.push_back({std::move(m_background.front().job), now});
            m_background.pop_front();
            promoted = true;
        }
        if (promoted)
            continue;
        // Never before a gate that was just woken or waits for the lock.
        bool locked = false;
        if (!handed && !othersWait()) {
            try {
                locked = m_db.tryBeginWrite();
            } catch (const StorageError &error) {
                qWarning("kelvaro-service: write transaction: %s", error.what());
            }
        }
        if (!locked) {
            m_later.start(kBackgroundRetryMs);
            break;
        }
        Job job = std::move(m_background.front().job);
        m_background.pop_front();
        runLocked(job);
        held = true;
    }
    m_running = false;
}

} // namespace service
