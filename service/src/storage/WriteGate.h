#pragma once
// The service's writes, one at a time and in the order they came, each inside one write
// transaction. When another process holds the database's write lock, the queue waits on a
// timer instead of inside SQLite, so that the thread goes on answering reads meanwhile. The
// gates of one process (one a lane) take turns: a gate that finds the lock taken queues for it,
// and the gate that holds it hands it over after each job instead of letting the others poll.

#include <QTimer>

#include <deque>
#include <functional>

namespace service {

class Database;

class WriteGate
{
public:
    // `locked`: the write transaction is open (depth 1) and the job commits it (or leaves it
    // to be rolled back); false when the lock did not come within the wait: nothing is open
    // and the job answers its failure.
    using Job = std::function<void(bool locked)>;

    WriteGate(Database &db, int lockWaitMs);
    ~WriteGate();
    WriteGate(const WriteGate &) = delete;
    WriteGate &operator=(const WriteGate &) = delete;

    // Runs the job at once when nothing is queued and the lock is free, else later.
    void submit(Job job);
    // Bookkeeping that no answer waits for: runs only when no job of this gate is queued and
    // no other gate of the process waits for the lock, so that it never stands before a
    // member's write; once it has waited `latestMs` it takes its turn among the others.
    void submitBackground(Job job, int latestMs);
    qsizetype queued() const { return qsizetype(m_jobs.size()); }

private:
    void drain();
    void runLocked(Job &job);
    // Queues this gate for the lock among the process's gates.
    void waitTurn();
    // Whether this gate may try for the lock now (its turn, or nobody queues).
    bool mayTry();
    // After a job: wakes the gate that waited longest, if one does; true when one did.
    bool handOver();
    // Whether another gate of the process waits for the lock.
    bool othersWait();

    struct Entry
    {
        Job job;
        qint64 since; // when it was submitted: each job waits at most the wait from then
    };

    Database &m_db;
    int m_lockWaitMs;
    std::deque<Entry> m_jobs;
    std::deque<Entry> m_background; // `since`: when it takes its turn among the writes
    QTimer m_retry;
    QTimer m_later; // background jobs that wait for the writes to calm down
    int m_delayMs = 0;
    bool m_running = false;
    bool m_handed = false; // the gate before it in the queue is done: its turn
};

} // namespace service
