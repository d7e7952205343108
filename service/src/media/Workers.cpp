/*
 * Runs slow jobs (password hashing and picture checks) away from the threads that ask for them, in
 * child processes or, when there are none, on a thread pool. run() gathers the jobs in a Batch and
 * queues them on the workers' thread, where dispatch() gives each free child one job at a time
 * over its pipe. Each answer fills its slot in the batch, and the last one posts `finish` to the
 * asking thread, which fills Prepared and calls `then`. The queue, the children and the running
 * counts are touched only on the workers' thread; the batch's counter is atomic because pool
 * threads lower it too. Results that cannot be handed over have their pictures removed.
 */
#include "media/Workers.h"

#include "security/Security.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaObject>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <atomic>

#include <cerrno>
#include <unistd.h>

namespace service {

// Pictures that nobody took with takeUpload() go with the request that prepared them.
Prepared::~Prepared()
{
    removeUploads();
}

void Prepared::removeUploads()
{
    for (const QList<MediaStore::Stored> &list : std::as_const(uploads)) {
        for (const MediaStore::Stored &s : list) {
            if (s.check == MediaStore::Check::Ok)
                m_media->remove(s.name);
        }
    }
    uploads.clear();
}

std::optional<MediaStore::Stored> Prepared::takeUpload(const QByteArray &base64)
{
    // The same picture sent twice makes two jobs and two files under one key; each call hands out
    // one of them, and the caller then answers for that file.
    auto it = uploads.find(base64);
    if (it == uploads.end() || it->isEmpty())
        return std::nullopt;
    const MediaStore::Stored stored = it->takeFirst();
    if (it->isEmpty())
        uploads.erase(it);
    return stored;
}

// Lets any thread post a call to a thread that may be shutting down. It is shared between the
// ReturnAddress and the batches, so it outlives the address while a job is still running.
struct Workers::Return
{
    QMutex mutex;
    QObject *context = nullptr; // cleared, under the lock, before it is deleted

    void post(std::function<void()> call)
    {
        // Held through the posting too, so that the context cannot be deleted between the test and
        // the call. With no context the call is dropped, and its reference to the batch with it.
        QMutexLocker lock(&mutex);
        if (context)
            QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
    }
};

Workers::ReturnAddress::ReturnAddress() : m_return(std::make_shared<Return>()), m_context(std::make_unique<QObject>())
{
    m_return->context = m_context.get();
}

Workers::ReturnAddress::~ReturnAddress()
{
    {
        QMutexLocker lock(&m_return->mutex);
        m_return->context = nullptr;
    }
    // Deleting the context drops what was posted to it and not yet run.
    m_context.reset();
}

// What the jobs of one run share: their results, and the pictures to remove if the results are
// never handed over (the service stopped first).
struct Workers::Batch
{
    explicit Batch(MediaStore &m) : media(m) { }
    ~Batch()
    {
        // Set by `finish` on its first line; from then on the pictures belong to Prepared.
        if (handedOver)
            return;
        for (const Result &r : results) {
            if (r.stored.check == MediaStore::Check::Ok)
                media.remove(r.stored.name);
        }
    }
    MediaStore &media;
    QList<Job> jobs;
    std::vector<Result> results; // one slot per job, each written once
    std::atomic<int> left{0};
    bool handedOver = false;
    std::function<void()> finish;
    std::shared_ptr<Return> back; // the thread that runs `finish`
};

// One worker process as the service sees it: `buffer` keeps the bytes of an answer not yet
// complete, and `current` the one job it was given, if any.
struct Workers::Child
{
    QProcess *process = nullptr;
    QByteArray buffer;
    std::optional<Task> current;
    int deathsInARow = 0; // stops since its last answer
};

namespace {

QString &program()
{
    static QString path;
    return path;
}

// Frames on the pipes: a 32-bit big-endian length, then a QDataStream.
constexpr quint32 kMaxFrame = 64 * 1024 * 1024;

QByteArray frame(const QByteArray &payload)
{
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(payload.size()), out.data());
    return out + payload;
}

QByteArray encodeJob(const Job &job)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    // serve() reads these fields in this same order; a change here needs the same change there.
    s << qint32(job.kind) << job.password << job.hash << job.base64;
    return frame(payload);
}

QByteArray encodeResult(const Workers::Result &r)
{
    QByteArray payload;
    QDataStream s(&payload, QIODevice::WriteOnly);
    // Read back in this order by readChild(). `broken` is not sent: the service sets it itself
    // when a worker stops. A picture stays in the media folder, and only its name and size travel.
    s << r.text << r.text2 << r.matches << qint32(r.stored.check) << r.stored.name << qint64(r.stored.size);
    return frame(payload);
}

// Takes one complete frame off the front of the buffer, if there is one.
std::optional<QByteArray> takeFrame(QByteArray &buffer, bool *bad)
{
    // Too few bytes is not an error: they stay in the buffer until the next read completes them.
    if (buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > kMaxFrame) {
        *bad = true;
        return std::nullopt;
    }
    if (buffer.size() < 4 + qsizetype(length))
        return std::nullopt;
    QByteArray payload = buffer.mid(4, length);
    // What follows may be the start of another frame, so only this one is cut off.
    buffer.remove(0, 4 + length);
    return payload;
}

bool readExactly(int fd, char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::read(fd, data, size);
        // A signal can interrupt the call before it moves any byte; it is simply made again. The
        // end of the input gives 0 and counts as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t size = size_t(bytes.size());
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

} // namespace

void Workers::setProgram(const QString &path)
{
    // The constructor copies this path, so it must be set before the Workers object is made; left
    // empty, the jobs run on the thread pool.
    program() = path;
}

// The worker's own loop: one job in, one answer out, in order. Standard output carries the frames,
// so nothing else may be printed there.
int Workers::serve(const QString &mediaFolder)
{
    if (!security::initialize())
        return 1;
    // Behind the thread that answers requests whenever the processors are short.
    errno = 0;
    // -1 can also be a valid new priority, so only errno, cleared just before, tells a failure.
    if (::nice(10) == -1 && errno != 0)
        qWarning("kelvaro-service: a worker keeps the service's priority");
    MediaStore media(mediaFolder);
    for (;;) {
        char head[4];
        if (!readExactly(STDIN_FILENO, head, sizeof head))
            return 0; // the service closed the pipe: it is stopping
        const quint32 length = qFromBigEndian<quint32>(head);
        if (length > kMaxFrame)
            return 1;
        QByteArray payload(qsizetype(length), Qt::Uninitialized);
        if (!readExactly(STDIN_FILENO, payload.data(), length))
            return 1;
        QDataStream s(payload);
        qint32 kind = 0;
        Job job;
        s >> kind >> job.password >> job.hash >> job.base64;
        // Checked before the cast, so that perform() only gets a kind it knows.
        if (s.status() != QDataStream::Ok || kind < 0 || kind > qint32(Job::Kind::Upload))
            return 1;
        job.kind = Job::Kind(kind);
        if (!writeAll(STDOUT_FILENO, encodeResult(perform(media, job))))
            return 1;
    }
}

Workers::Workers(MediaStore &media, int count)
    : m_media(media), m_count(qMax(1, count)), m_program(program()), m_context(std::make_unique<QObject>())
{
    // dispatch() also stops at m_count, so jobs wait in m_queue, where the registration limit
    // applies, and not in the pool.
    m_pool.setMaxThreadCount(m_count);
    if (m_program.isEmpty())
        return;
    for (int i = 0; i < m_count; ++i) {
        m_children.push_back(std::make_unique<Child>());
        startChild(*m_children.back());
    }
}

Workers::~Workers()
{
    // From here loseChild() does nothing, so no child is started again.
    m_stopping = true;
    for (const auto &child : m_children) {
        if (!child->process)
            continue;
        QObject::disconnect(child->process, nullptr, nullptr, nullptr);
        // Closing the pipe ends the child's read loop. All are closed before any is waited for, so
        // they wind down together.
        child->process->closeWriteChannel();
    }
    for (const auto &child : m_children) {
        if (child->process && !child->process->waitForFinished(2000)) {
            child->process->kill();
            child->process->waitForFinished(1000);
        }
        delete child->process;
        child->process = nullptr;
    }
    m_pool.clear();
    // Jobs already running use the media store and post to the context, so they must end before it
    // is deleted.
    m_pool.waitForDone();
    // Jobs handed over and not yet queued are dropped with the context.
    m_context.reset();
}

int Workers::defaultCount()
{
    // Half the processors, within 2 and 4: 2 processors give 2 workers, 6 give 3 and 16 give 4.
    return qBound(2, QThread::idealThreadCount() / 2, 4);
}

// The work itself, the same in a child process and on a pool thread, so it must touch nothing but
// its arguments.
Workers::Result Workers::perform(MediaStore &media, const Job &job)
{
    Result r;
    switch (job.kind) {
    case Job::Kind::Hash:
        r.text = security::hashPassword(job.password);
        break;
    case Job::Kind::Verify:
        r.matches = security::verifyPassword(job.hash, job.password);
        break;
    case Job::Kind::OneTimePassword:
        r.text = security::randomPassword();
        // Both forms go back: the plain password in text, its hash in text2.
        r.text2 = security::hashPassword(r.text);
        break;
    case Job::Kind::Upload:
        r.stored = media.storeBase64(job.base64);
        break;
    }
    return r;
}

void Workers::startChild(Child &child)
{
    auto *process = new QProcess;
    child.process = process;
    child.buffer.clear();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(process, &QProcess::readyReadStandardOutput, m_context.get(), [this, &child, process] {
        // A late signal from a process already replaced must not be taken for the new one's. The
        // reference to the child stays good because m_children holds pointers, which do not move
        // the object when the vector grows.
        if (child.process == process)
            readChild(child);
    });
    QObject::connect(process, &QProcess::finished, m_context.get(), [this, &child, process] {
        if (child.process == process)
            loseChild(child, true);
    });
    QObject::connect(process, &QProcess::errorOccurred, m_context.get(),
                     [this, &child, process](QProcess::ProcessError error) {
                         // A crash is followed by finished(); a program that cannot start is not tried again.
                         if (error == QProcess::FailedToStart && child.process == process)
                             loseChild(child, false);
                     });
    process->start(m_program, {QStringLiteral("--worker"), m_media.folder()});
}

void Workers::run(const ReturnAddress &back, const std::shared_ptr<Prepared> &prepared, const QList<Job> &jobs,
                  std::function<void()> then)
{
    auto batch = std::make_shared<Batch>(m_media);
    batch->jobs = jobs;
    batch->results.resize(size_t(jobs.size()));
    batch->left = int(jobs.size());
    batch->back = back.m_return;
    Batch *raw = batch.get();
    // The batch owns this function, so it captures a plain pointer: a shared one would make the
    // batch keep itself alive. Whoever posts it holds the batch until it has run.
    batch->finish = [raw, prepared, then = std::move(then)]() {
        raw->handedOver = true;
        for (size_t i = 0; i < raw->results.size(); ++i) {
            const Job &job = raw->jobs.at(qsizetype(i));
            Result &r = raw->results[i];
            // Failed results are still filed below, with whatever values they hold, so workFailed
            // must be looked at before a hash or a verification is believed.
            if (r.broken) {
                // A picture the worker died on is refused as unreadable; a hash, as the
                // service's own failure.
                if (job.kind == Job::Kind::Upload)
                    r.stored.check = MediaStore::Check::NotAnImage;
                else
                    prepared->workFailed = true;
            }
            switch (job.kind) {
            case Job::Kind::Hash:
                prepared->hashes.insert(job.password, r.text);
                break;
            case Job::Kind::Verify:
                // Keyed by hash and password together, as the same password may be tried against
                // several hashes.
                prepared->verified.insert({job.hash, job.password}, r.matches);
                break;
            case Job::Kind::OneTimePassword:
                prepared->oneTime = QPair<QString, QString>(r.text, r.text2);
                break;
            case Job::Kind::Upload:
                prepared->uploads[job.base64].append(r.stored);
                break;
            }
        }
        then();
    };
    if (jobs.isEmpty()) {
        // Posted rather than called, so `then` runs from the caller's event loop after run() has
        // returned, with or without jobs.
        batch->back->post([batch] { batch->finish(); });
        return;
    }
    // The processes and the queue belong to the workers' thread.
    QMetaObject::invokeMethod(
        m_context.get(),
        [this, batch] {
            for (size_t i = 0; i < size_t(batch->jobs.size()); ++i) {
                const bool registration = batch->jobs.at(qsizetype(i)).share == Job::Share::Registration;
                m_queue.append(Task{batch, i, registration});
            }
            dispatch();
        },
        Qt::QueuedConnection);
}

void Workers::dispatch()
{
    const bool children = anyChild();
    const int registrations = registrationShare(m_count);
    // The index moves only past jobs that must wait, since taking one out brings the next to the
    // same place. With a limit of one registration and two free workers, the queue R1, R2, V sends
    // R1, skips R2 and sends V.
    for (qsizetype i = 0; i < m_queue.size();) {
        if (m_queue.at(i).registration && m_registrationsRunning >= registrations) {
            ++i; // waits; what is queued behind it goes ahead
            continue;
        }
        Child *free = nullptr;
        if (children) {
            for (const auto &child : m_children) {
                // A process still starting counts as free: QProcess keeps what is written until it
                // can be sent.
                if (child->process && !child->current && child->process->state() != QProcess::NotRunning) {
                    free = child.get();
                    break;
                }
            }
            if (!free)
                return;
        } else if (m_poolRunning >= m_count) {
            return;
        }
        Task task = m_queue.takeAt(i);
        if (task.registration)
            ++m_registrationsRunning;
        if (free) {
            free->process->write(encodeJob(task.batch->jobs.at(qsizetype(task.index))));
            free->current = std::move(task);
        } else {
            ++m_poolRunning;
            runInPool(task);
        }
    }
}

// Gives back the registration place taken in dispatch(). It must be called once for each job sent
// out, whether it was answered or lost; a missed call would hold registrations back for good.
void Workers::ended(const Task &task)
{
    if (task.registration)
        --m_registrationsRunning;
}

void Workers::deliver(const Task &task, const Result &result)
{
    task.batch->results[task.index] = result;
    // Each slot counts once, so exactly one call sees zero and posts the results.
    if (--task.batch->left == 0) {
        std::shared_ptr<Batch> batch = task.batch;
        batch->back->post([batch] { batch->finish(); });
    }
}

void Workers::readChild(Child &child)
{
    // One signal may bring part of an answer or more than one, so the bytes are gathered and
    // complete frames taken in a loop.
    child.buffer += child.process->readAllStandardOutput();
    bool bad = false;
    while (const auto payload = takeFrame(child.buffer, &bad)) {
        QDataStream s(*payload);
        Result r;
        qint32 check = 0;
        qint64 size = 0;
        s >> r.text >> r.text2 >> r.matches >> check >> r.stored.name >> size;
        r.stored.check = MediaStore::Check(check);
        r.stored.size = size;
        // Frames carry no job number: an answer belongs to `current`, and one that comes without a
        // job cannot be placed.
        if (s.status() != QDataStream::Ok || !child.current) {
            bad = true;
            break;
        }
        const Task task = std::move(*child.current);
        // Moving the task out leaves the optional filled; the reset is what marks the child as
        // free.
        child.current.reset();
        child.deathsInARow = 0;
        ended(task);
        deliver(task, r);
    }
    if (bad) {
        qWarning("kelvaro-service: a worker answered out of turn; it is started again");
        // The kill leads to finished(), and loseChild() then fails the current job, replaces the
        // process and dispatches.
        child.process->kill();
        return;
    }
    dispatch();
}

bool Workers::anyChild() const
{
    return std::any_of(m_children.begin(), m_children.end(), [](const auto &c) { return c->process != nullptr; });
}

void Workers::runInPool(const Task &task)
{
    std::shared_ptr<Batch> batch = task.batch;
    const size_t i = task.index;
    MediaStore *media = &m_media;
    // The pool is waited for before the context goes (see the destructor).
    QObject *context = m_context.get();
    m_pool.start([this, task, batch, media, i, context]() {
        // Written straight from the pool thread: no other job uses this slot, and the results are
        // read only after the counter reaches zero.
        batch->results[i] = perform(*media, batch->jobs.at(qsizetype(i)));
        // The counts and the queue belong to the workers' thread, so the pool thread only posts
        // the change.
        QMetaObject::invokeMethod(
            context,
            [this, task] {
                --m_poolRunning;
                ended(task);
                dispatch();
            },
            Qt::QueuedConnection);
        if (--batch->left == 0)
            batch->back->post([batch] { batch->finish(); });
    });
}

void Workers::loseChild(Child &child, bool restart)
{
    if (m_stopping || !child.process)
        return;
    // The job is reported as broken, not queued again, so one that kills its worker does so only
    // once.
    if (child.current) {
        qWarning("kelvaro-service: a worker stopped during a job; it is started again");
        Result broken;
        broken.broken = true;
        const Task task = std::move(*child.current);
        child.current.reset();
        ended(task);
        deliver(task, broken);
    }
    QProcess *old = child.process;
    child.process = nullptr;
    QObject::disconnect(old, nullptr, nullptr, nullptr);
    // This runs inside a signal of that same process, so it can only be deleted later; its error
    // text is still read below.
    old->deleteLater();
    // A worker that keeps stopping before it answers anything (its program is gone or broken)
    // is not started over and over.
    if (restart && ++child.deathsInARow <= kMaxRestartsInARow) {
        startChild(child);
    } else {
        qWarning("kelvaro-service: a worker is not started again: %s", qPrintable(old->errorString()));
        // With no worker at all, dispatch() has the work done here, on threads, rather than
        // not at all.
    }
    // Jobs that waited for this child go to its replacement, to another child or, if none is left,
    // to the pool.
    dispatch();
}

} // namespace service
