#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickImageProvider>
#include <QString>
#include <QThreadPool>

#include <functional>

class QNetworkReply;
class QQmlEngine;

// The service's pictures (avatars, post photos) for the screens: each URL is fetched once,
// decoded away from the UI thread and kept in AppDatas::cache for the run. QML shows a cached
// picture through the image provider at sourceFor(url); a picture not in the cache yet is asked
// for with load(), which answers once it is there (or could not be had).
//
// Only the decoding leaves the UI thread: requests, the cache and every answer stay on it.
// Owned by C++, lives for the whole run.
class PictureLoader : public QObject
{
    Q_OBJECT

public:
    static inline const QString PROVIDER = QStringLiteral("kelvaro-pictures");
    // A decoded picture is kept no larger than this on its longer side.
    static constexpr int MAX_SIDE = 2048;

    using Done = std::function<void(bool loaded)>;

    static PictureLoader *instance();

    // The image provider's address of a cached picture; `round` crops it to a disc (avatars).
    static QString sourceFor(const QString &url, bool round = false);
    // Puts the provider on the engine unless it is there already.
    static void installProvider(QQmlEngine *engine);

    // Calls `done` with true once AppDatas::cache holds the picture of `url`, with false when it
    // cannot be fetched or decoded. Already cached: at once. Otherwise on a later turn of the
    // event loop, and not at all when `receiver` is gone by then. Only http and https addresses
    // are fetched; one request serves every caller of the same URL.
    void load(const QString &url, QObject *receiver, Done done);

    // Fetches in flight or being decoded.
    int pendingCount() const { return int(_waiting.size()); }

signals:
    void finished(const QString &url, bool loaded);

private:
    struct Waiter
    {
        QPointer<QObject> receiver;
        Done done;
    };

    explicit PictureLoader(QObject *parent = nullptr);
    void onReply(QNetworkReply *reply, const QString &url);
    void onDecoded(const QString &url, const QImage &picture);
    void answer(const QString &url, bool loaded);

    QHash<QString, QList<Waiter>> _waiting;
    // Its own pool, so that the loader waits for its decoders before it goes.
    QThreadPool _decoders;
};

// Serves AppDatas::cache to QML Image items: "plain/<url>" or "round/<url>", the URL
// percent-encoded, scaled or cut to the size asked. Asked on the UI thread by synchronous
// Images and on Qt Quick's image reader thread by asynchronous ones (the lists' rows, so that
// scaling a picture costs their frames nothing): it only reads the cache, which locks.
class PictureProvider : public QQuickImageProvider
{
public:
    PictureProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The centre square of the picture as a disc on a transparent ground, `side` pixels wide.
    static QImage roundPicture(const QImage &picture, int side);
};
