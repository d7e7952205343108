#pragma once
// Pictures are written before the transaction that names them commits; when it does not (a
// crash, a kill), the file stays behind. The sweep removes the service's own files that no
// record names, once they are old enough that no request can still be writing them, in this
// process or in another one on the same folder.

#include <QObject>
#include <QString>
#include <QTimer>

class QThread;

namespace service {

class MediaSweeper : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMinAgeMs = 60LL * 60 * 1000;

    // `databaseLocation` as Database::open takes it (a SQLite file or a PostgreSQL URL).
    MediaSweeper(const QString &databaseLocation, const QString &mediaFolder, QObject *parent = nullptr);
    ~MediaSweeper() override;

    // One pass on the calling thread, with its own database connection: the number of files
    // removed, or -1 (and *error) when the database could not be read (nothing is removed).
    static int sweepOnce(const QString &databaseLocation, const QString &mediaFolder, qint64 minAgeMs, QString *error);

    // A pass every interval, each on a thread of its own (one at a time).
    void start(int intervalMs);

private:
    void runPass();

    QString m_databasePath;
    QString m_mediaFolder;
    QTimer m_timer;
    QThread *m_thread = nullptr;
};

} // namespace service
