/*
 * Deletes stored pictures that no database record names. A timer starts each pass on a short-lived
 * thread, and the pass itself is a static function that shares no state with the object, so it can
 * also be called directly. It lists old files first, reads the names in use next and deletes the
 * difference last; that order protects pictures whose records are just being committed.
 */
#include "media/MediaSweep.h"

#include "media/MediaStore.h"
#include "storage/Database.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThread>

namespace service {

MediaSweeper::MediaSweeper(const QString &databaseLocation, const QString &mediaFolder, QObject *parent)
    : QObject(parent), m_databasePath(databaseLocation), m_mediaFolder(mediaFolder)
{
    connect(&m_timer, &QTimer::timeout, this, &MediaSweeper::runPass);
}

// Waits for a pass under way, however long it takes. A non-null m_thread means the finished
// handler has not run, so the thread object is still to be deleted here.
MediaSweeper::~MediaSweeper()
{
    m_timer.stop();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

// The first pass comes after one full interval, and only while the owning thread runs an event
// loop.
void MediaSweeper::start(int intervalMs)
{
    m_timer.start(intervalMs);
}

void MediaSweeper::runPass()
{
    // A tick that comes while a pass is still running is dropped, not queued.
    if (m_thread)
        return;
    // Copies for the lambda, so that the new thread never touches the object's members.
    const QString databasePath = m_databasePath;
    const QString mediaFolder = m_mediaFolder;
    m_thread = QThread::create([databasePath, mediaFolder]() {
        QString error;
        if (sweepOnce(databasePath, mediaFolder, kMinAgeMs, &error) < 0)
            qWarning("kelvaro-service: media sweep: %s", qPrintable(error));
    });
    // With `this` as context the handler runs on the sweeper's own thread, so m_thread is used
    // from one thread only and needs no lock.
    connect(m_thread, &QThread::finished, this, [this]() {
        m_thread->deleteLater();
        m_thread = nullptr;
    });
    m_thread->start(QThread::LowPriority);
}

int MediaSweeper::sweepOnce(const QString &databaseLocation, const QString &mediaFolder, qint64 minAgeMs,
                            QString *error)
{
    // The folder first, the records after: a file old enough here that no committed record
    // names in the later snapshot was never committed (nothing names an existing file anew).
    const QDateTime oldest = QDateTime::currentDateTimeUtc().addMSecs(-minAgeMs);
    QStringList candidates;
    const QFileInfoList entries = QDir(mediaFolder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &entry : entries) {
        // With a minimum age of one hour, a pass at 12:00 considers files last modified before
        // 11:00. Files with other names, and links, are left alone.
        if (MediaStore::isValidName(entry.fileName()) && !entry.isSymLink() && entry.lastModified().toUTC() < oldest)
            candidates << entry.fileName();
    }
    // With nothing old enough, the database is not even opened.
    if (candidates.isEmpty())
        return 0;

    QSet<QString> named;
    {
        // Its own connections, on whichever engine the service runs: the thread is its own.
        Database db;
        Database::Options options;
        options.migrate = false;
        if (!db.open(databaseLocation, error, options))
            return -1;
        try {
            ReadScope snapshot(db);
            QSqlQuery &q = db.exec(QStringLiteral("SELECT thumb FROM nodes WHERE thumb <> ''"
                                                  " UNION ALL SELECT file FROM node_metas WHERE file <> ''"
                                                  " UNION ALL SELECT file FROM member_metas WHERE file <> ''"));
            // One file may be named by several records; the set keeps it once.
            while (q.next())
                named.insert(q.value(0).toString());
            q.finish();
            snapshot.commit();
        } catch (const StorageError &e) {
            *error = QString::fromUtf8(e.what());
            // Leaves before any deletion: with an incomplete list, pictures still in use would
            // look abandoned.
            return -1;
        }
    }

    int removed = 0;
    for (const QString &name : std::as_const(candidates)) {
        if (named.contains(name))
            continue;
        const QString path = mediaFolder + u'/' + name;
        // Looked at again: a file rewritten meanwhile is not old any more.
        if (QFileInfo(path).lastModified().toUTC() >= oldest)
            continue;
        // A file that cannot be removed, for instance because another process was quicker, is
        // simply not counted.
        if (QFile::remove(path))
            ++removed;
    }
    return removed;
}

} // namespace service
