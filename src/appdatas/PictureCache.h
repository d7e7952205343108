#pragma once

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QString>

// Pictures loaded for the run, by URL, bounded by the bytes they hold: the least recently
// used go first when a new one would not fit. Filled on the UI thread; the image provider also
// reads it from Qt Quick's image reader thread, hence the lock.
class PictureCache
{
public:
    static constexpr qsizetype kDefaultMaxBytes = 64 * 1024 * 1024;

    PictureCache();
    explicit PictureCache(qsizetype maxBytes);

    // Keeps a copy of the picture under that URL. False for a null picture or one larger
    // than the whole cache, which is then not kept.
    bool insert(const QString &url, const QImage &picture);
    // The picture kept under that URL, or a null picture.
    QImage find(const QString &url);
    bool contains(const QString &url) const;
    void remove(const QString &url);
    void clear();

    qsizetype maxBytes() const;
    // Lowering the bound drops pictures at once until the rest fits.
    void setMaxBytes(qsizetype maxBytes);
    qsizetype totalBytes() const;
    qsizetype count() const;

private:
    mutable QMutex m_lock;
    QCache<QString, QImage> m_pictures;
};
