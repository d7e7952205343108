/*
 * Fetches pictures by URL, decodes them on a small thread pool, stores them in AppDatas::cache and
 * serves them from there to QML. A fetch moves through onReply(), decode() and onDecoded() to
 * answer(), and a failure goes to answer() directly. _waiting ties the steps together: a URL is a
 * key in it from the first load() until answer(), and callers arriving in between join its list.
 * The provider fetches nothing itself, so a picture has to be loaded before its sourceFor()
 * address shows it.
 */
#include "views/renderers/PictureLoader.h"

#include "appdatas/AppDatas.h"
#include "orvane/commun/http/XHttp.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QThreadPool>
#include <QUrl>

namespace {

// Runs on a pool thread, so it touches only its argument and locals. Bytes that cannot be read as
// a picture give a null image, which onDecoded() reports as a failure.
QImage decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // The size is set before read(), so the large picture need not be handed back whole first:
    // 4096 x 3072 comes out as 2048 x 1536. Smaller pictures are not enlarged.
    if (size.isValid() && qMax(size.width(), size.height()) > PictureLoader::MAX_SIDE)
        reader.setScaledSize(size.scaled(PictureLoader::MAX_SIDE, PictureLoader::MAX_SIDE, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

PictureLoader *PictureLoader::instance()
{
    // The loader is a child of the application object and is deleted with it; the QPointer then
    // turns null instead of dangling.
    static QPointer<PictureLoader> loader;
    if (!loader)
        loader = new PictureLoader(QCoreApplication::instance());
    return loader;
}

PictureLoader::PictureLoader(QObject *parent) : QObject(parent)
{
    _decoders.setMaxThreadCount(2);
}

QString PictureLoader::sourceFor(const QString &url, bool round)
{
    if (url.isEmpty())
        return {};
    // Percent-encoding covers slashes as well: "a/b" becomes "a%2Fb", so the first slash of the id
    // is the one after round or plain, where requestImage() splits it.
    return QStringLiteral("image://") + PROVIDER + (round ? QStringLiteral("/round/") : QStringLiteral("/plain/"))
        + QString::fromLatin1(QUrl::toPercentEncoding(url));
}

void PictureLoader::installProvider(QQmlEngine *engine)
{
    // The engine takes ownership of the provider, so nothing here deletes it.
    if (engine && !engine->imageProvider(PROVIDER))
        engine->addImageProvider(PROVIDER, new PictureProvider);
}

void PictureLoader::load(const QString &url, QObject *receiver, Done done)
{
    // The callback runs inside this call, so a caller must have its own state ready before asking.
    if (AppDatas::cache.contains(url)) {
        if (done)
            done(true);
        return;
    }
    const QUrl address(url);
    const bool web = address.isValid() && (address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https"));
    auto found = _waiting.find(url);
    if (found != _waiting.end()) {
        found->append({receiver, std::move(done)});
        return;
    }
    // The key marks the URL as in progress. From here each path has to end in answer(), or later
    // callers of the same URL would join a list that nobody empties.
    _waiting.insert(url, {{receiver, std::move(done)}});
    if (!web) {
        // Answered on a later turn, as a fetch would be.
        QMetaObject::invokeMethod(this, [this, url] { answer(url, false); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = XHttp::network()->get(request);
    reply->setParent(this);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] { onReply(reply, url); });
}

void PictureLoader::onReply(QNetworkReply *reply, const QString &url)
{
    // Deferred because the reply is still emitting finished(); its data stays readable until
    // control is back in the event loop.
    reply->deleteLater();
    // A missing status converts to 0 and fails the range check below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        answer(url, false);
        return;
    }
    const QByteArray bytes = reply->readAll();
    // A photo takes a few milliseconds to decode: a frame's worth, so not on the UI thread.
    // The answer is posted back to the loader, which outlives its pool's tasks.
    _decoders.start([this, url, bytes] {
        const QImage picture = decode(bytes);
        QMetaObject::invokeMethod(this, [this, url, picture] { onDecoded(url, picture); }, Qt::QueuedConnection);
    });
}

void PictureLoader::onDecoded(const QString &url, const QImage &picture)
{
    // The null test comes first, so a failed decode never reaches the cache; a refused insert also
    // counts as not loaded.
    answer(url, !picture.isNull() && AppDatas::cache.insert(url, picture));
}

void PictureLoader::answer(const QString &url, bool loaded)
{
    // Taken out before any callback runs, so a callback may load() the same URL again without
    // changing the list being walked.
    const QList<Waiter> waiters = _waiting.take(url);
    for (const Waiter &waiter : waiters) {
        if (waiter.receiver && waiter.done)
            waiter.done(loaded);
    }
    emit finished(url, loaded);
}

PictureProvider::PictureProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }

QImage PictureProvider::roundPicture(const QImage &picture, int side)
{
    if (picture.isNull() || side <= 0)
        return {};
    const int square = qMin(picture.width(), picture.height());
    // A 300 x 200 picture gives a square of 200 starting at x = 50, y = 0.
    const QRect centre((picture.width() - square) / 2, (picture.height() - square) / 2, square, square);
    QImage disc(side, side, QImage::Format_ARGB32_Premultiplied);
    disc.fill(Qt::transparent);
    QPainter painter(&disc);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addEllipse(QRectF(0, 0, side, side));
    painter.setClipPath(path);
    painter.drawImage(QRectF(0, 0, side, side), picture, centre);
    return disc;
}

QImage PictureProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const bool round = id.left(slash) == QLatin1String("round");
    const QString url = QUrl::fromPercentEncoding(id.mid(slash + 1).toLatin1());
    QImage picture = AppDatas::cache.find(url);
    if (picture.isNull()) {
        // Gone from the cache since it was asked for: nothing rather than a broken image.
        picture = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
    } else if (round) {
        // A 40 x 60 request gives a disc 60 wide; if either side is missing, the picture's own
        // shorter side is used.
        const int side = requestedSize.isValid() && !requestedSize.isEmpty()
            ? qMax(requestedSize.width(), requestedSize.height())
            : qMin(picture.width(), picture.height());
        picture = roundPicture(picture, side);
    } else if (requestedSize.isValid() && !requestedSize.isEmpty()) {
        // Expanding covers the requested box, so one side can exceed it: 400 x 300 asked at 100 x
        // 100 becomes 133 x 100.
        picture = picture.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    if (size)
        *size = picture.size();
    return picture;
}
