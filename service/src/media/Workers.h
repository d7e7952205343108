#pragma once
// The slow steps of a request (Argon2id, picture decoding and writing) run away from the thread
// that answers requests and holds the database, so that it never waits for them. An operation
// that needs one throws NeedsWork; once the work is done the request runs again from the start,
// back on the request thread, and finds the results in its Prepared: everything it checked
// before is checked again against the state of that moment.
//
// The work runs in a few worker processes (the service's own program, started with --worker):
// within one process, the 64 MiB that each hash or large picture maps and unmaps would hold the
// request thread's own memory calls for milliseconds at a time. A worker that dies (a picture
// that crashes a decoder) fails its job alone and is started again. Without a program (a test
// linking the service's code) the work runs on a pool of threads instead.
//
// One Workers serves every lane of the process: it lives on the thread that made it (the main
// thread, which answers no requests), and each lane gets its results back on its own thread
// through its ReturnAddress.

#include "media/MediaStore.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QProcess;

namespace service {

struct Job
{
    enum class Kind { Hash, Verify, OneTimePassword, Upload };
    // Registrations (anyone may send them, each costs a hash) never take every worker: the
    // others are kept for the rest, sign-ins first of all, however many registrations wait.
    enum class Share { Common, Registration };
    Kind kind = Kind::Hash;
    Share share = Share::Common;
    QString password; // Hash, Verify
    QString hash; // Verify
    QByteArray base64; // Upload
};

// Thrown by an operation, before it writes anything, for work it needs done off the request thread.
struct NeedsWork
{
    QList<Job> jobs;
};

// The results a request gathered in its earlier runs.
class Prepared
{
public:
    explicit Prepared(MediaStore *media) : m_media(media) { }
    // Removes the stored pictures the request did not take (it was refused, or the client left).
    ~Prepared();
    Prepared(const Prepared &) = delete;
    Prepared &operator=(const Prepared &) = delete;

    QHash<QString, QString> hashes; // password -> its new hash
    QHash<QPair<QString, QString>, bool> verified; // (hash, password) -> matches
    std::optional<QPair<QString, QString>> oneTime; // a one-time password and its hash
    QHash<QByteArray, QList<MediaStore::Stored>> uploads; // Base64 -> pictures stored for it, not yet taken

    // Takes a stored picture for this Base64, if one was prepared.
    std::optional<MediaStore::Stored> takeUpload(const QByteArray &base64);
    // Removes the stored pictures not taken (the request was refused: it will not run again).
    void removeUploads();

    // How many times the request went to the workers; bounded so that a request never loops.
    int rounds = 0;
    // A worker died on one of the request's hashes: the request fails as on a storage error.
    bool workFailed = false;
    // Kept by operations across their runs (the throttle counts a sign-in once).
    bool attemptCounted = false;

private:
    MediaStore *m_media;
};

class Workers
{
public:
    // Argon2id takes 64 MiB a hash: the workers stay few.
    explicit Workers(MediaStore &media, int count = defaultCount());
    // Stops the workers and drops the continuations not yet run.
    ~Workers();
    Workers(const Workers &) = delete;
    Workers &operator=(const Workers &) = delete;

    static int defaultCount();
    // How many of `count` workers registrations may hold at once: all but half (one of two),
    // none kept when there is only one.
    static int registrationShare(int count) { return count < 2 ? count : count - count / 2; }
    static constexpr int kMaxRounds = 8;
    static constexpr int kMaxRestartsInARow = 20;

    // The program to start as workers (the service itself); set before any Workers is made.
    static void setProgram(const QString &program);
    // The worker's side: reads jobs on its standard input, answers on its standard output,
    // until the input ends. Gives the process's exit code.
    static int serve(const QString &mediaFolder);

    struct Return;
    // Where results go back to: the thread that made it. Once it is gone, results still on
    // their way are dropped (with the Prepared they hold, which removes its unused pictures).
    class ReturnAddress
    {
    public:
        ReturnAddress();
        ~ReturnAddress();
        ReturnAddress(const ReturnAddress &) = delete;
        ReturnAddress &operator=(const ReturnAddress &) = delete;

    private:
        friend class Workers;
        std::shared_ptr<Return> m_return;
        std::unique_ptr<QObject> m_context;
    };

    // From any thread: runs the jobs side by side, then, on the thread of `back`, merges their
    // results into `prepared` and calls `then`.
    void run(const ReturnAddress &back, const std::shared_ptr<Prepared> &prepared, const QList<Job> &jobs,
             std::function<void()> then);

    struct Result
    {
        QString text; // Hash: the hash; OneTimePassword: the password
        QString text2; // OneTimePassword: its hash
        bool matches = false;
        MediaStore::Stored stored;
        bool broken = false; // the worker died on it
    };
    // The work of one job.
    static Result perform(MediaStore &media, const Job &job);

    struct Batch;

private:
    struct Child;
    struct Task
    {
        std::shared_ptr<Batch> batch;
        size_t index = 0;
        bool registration = false;
    };
    void startChild(Child &child);
    // Hands queued tasks to free workers (processes, or the pool when there are none), oldest
    // first, skipping registrations while they hold their whole share.
    void dispatch();
    // A task handed out by dispatch() is over (answered, or its worker lost).
    void ended(const Task &task);
    void readChild(Child &child);
    // The child stopped (restart it) or could not be started (do not).
    void loseChild(Child &child, bool restart);
    bool anyChild() const;
    void runInPool(const Task &task);
    void deliver(const Task &task, const Result &result);

    MediaStore &m_media;
    int m_count;
    QString m_program;
    QThreadPool m_pool; // when there is no program
    std::vector<std::unique_ptr<Child>> m_children;
    QList<Task> m_queue;
    int m_registrationsRunning = 0;
    int m_poolRunning = 0; // tasks handed to the pool, not yet over
    bool m_stopping = false;
    // The workers' own thread: the processes' notices, and the jobs the lanes hand over.
    std::unique_ptr<QObject> m_context;
};

} // namespace service
