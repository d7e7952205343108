#include "platform/desktop/DesktopGalleryPicker.h"

#include <algorithm>

#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

void DesktopGalleryPicker::setFileChooser(QObject *chooser)
{
    if (chooser == m_chooser)
        return;
    if (m_chooser)
        disconnect(m_chooser, nullptr, this, nullptr);
    cancelFile();
    m_chooser = chooser;
    if (chooser) {
        connect(chooser, &QObject::destroyed, this, [this] {
            cancelFile();
            emit availableChanged();
        });
    }
    emit availableChanged();
}

void DesktopGalleryPicker::supersede()
{
    cancelFile();
    // The older choice is still being read: its picture, when it comes, is dropped.
    answer(m_decoding, false, {});
    m_decoding.clear();
}

PhotoPickReply *DesktopGalleryPicker::pick()
{
    PhotoPickReply *reply = newReply();
    if (!m_chooser) {
        answer(reply, false, {});
        return reply;
    }
    supersede();
    m_pending = reply;
    if (!QMetaObject::invokeMethod(m_chooser, "open")) {
        m_pending.clear();
        answer(reply, false, {});
    }
    return reply;
}

void DesktopGalleryPicker::answerFile(const QUrl &file)
{
    if (!m_pending)
        return;
    PhotoPickReply *reply = m_pending;
    m_pending.clear();
    if (!file.isLocalFile()) {
        answer(reply, false, {});
        return;
    }
    m_decoding = reply;
    announceDecoding(reply);
    // The watcher dies with the reply: a reply superseded or gone drops the late picture, and
    // the worker's task simply ends unheard.
    auto *watcher = new QFutureWatcher<QImage>(reply);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reply] {
        const QImage picture = watcher->result();
        if (m_decoding == reply)
            m_decoding.clear();
        if (picture.isNull())
            answerUnreadable(reply);
        else
            answer(reply, true, picture);
    });
    watcher->setFuture(QtConcurrent::run(m_decoder, file.toLocalFile()));
}

QImage DesktopGalleryPicker::readScaled(const QString &path)
{
    // A pipe or a device named like a photo would block the reader or never end.
    if (!QFileInfo(path).isFile())
        return {};
    QImageReader reader(path);
    // Phone photos carry their orientation in EXIF; show them the right way up.
    reader.setAutoTransform(true);
    // A photo is only ever used at upload size: never decode a huge one whole (a 20000 x 20000
    // picture would take 1.6 GB). JPEG decodes straight to the smaller size; formats that
    // cannot are refused by the reader's allocation limit rather than filling the memory.
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > DECODE_LIMIT)
        reader.setScaledSize(size.scaled(DECODE_LIMIT, DECODE_LIMIT, Qt::KeepAspectRatio));
    return reader.read();
}

QStringList DesktopGalleryPicker::pictureGlobs()
{
    // Photo formats only: the reader also knows icons, cursors and the like.
    static const QList<QByteArray> photos = {"jpg", "jpeg", "png", "webp", "heic", "heif",
                                             "avif", "gif", "bmp", "tif", "tiff"};
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    QStringList globs;
    for (const QByteArray &format : photos) {
        if (!readable.contains(format))
            continue;
        const QString suffix = QString::fromLatin1(format);
        globs << QStringLiteral("*.") + suffix << QStringLiteral("*.") + suffix.toUpper();
    }
    return globs;
}

void DesktopGalleryPicker::cancelFile()
{
    answer(m_pending, false, {});
    m_pending.clear();
}
