#include "storage/WriteGate.h"

#include "storage/Database.h"

#include <QElapsedTimer>

namespace service {

namespace {

constexpr int kFirstRetryMs = 2;
constexpr int kMaxRetryMs = 50;

qint64 monotonicMs()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

} // namespace

WriteGate::WriteGate(Database &db, int lockWaitMs) : m_db(db), m_lockWaitMs(lockWaitMs)
{
    m_retry.setSingleShot(true);
    QObject::connect(&m_retry, &QTimer::timeout, &m_retry, [this]() { drain(); });
}

WriteGate::~WriteGate() = default;

void WriteGate::submit(Job job)
{
    m_jobs.push_back({std::move(job), monotonicMs()});
    // A job submitted by a running job (or while one waits for the lock) takes its turn.
    if (!m_running && !m_retry.isActive())
        drain();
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
    while (!m_jobs.empty()) {
        bool locked = false;
        bool broken = false;
        try {
            locked = m_db.tryBeginWrite();
        } catch (const StorageError &error) {
            qWarning("kelvaro-service: write transaction: %s", error.what());
            broken = true;
        }
        if (locked) {
            Job job = std::move(m_jobs.front().job);
            m_jobs.pop_front();
            m_delayMs = 0;
            runLocked(job);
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
        m_delayMs = m_delayMs == 0 ? kFirstRetryMs : qMin(m_delayMs * 2, kMaxRetryMs);
        m_retry.start(m_delayMs);
        break;
    }
    m_running = false;
}

} // namespace service
