/*
 * Stores loaded pictures in a QCache whose cost is each picture's size in bytes, so the bound is
 * on memory and not on their number. Every access takes the one mutex first, and callers receive
 * QImage values rather than pointers into the cache.
 */
#include "PictureCache.h"

#include <QMutexLocker>

#include <algorithm>

PictureCache::PictureCache()
    : PictureCache(kDefaultMaxBytes)
{
}

PictureCache::PictureCache(qsizetype maxBytes)
    : m_pictures(maxBytes)
{
}

bool PictureCache::insert(const QString &url, const QImage &picture)
{
    const QMutexLocker locker(&m_lock);
    if (picture.isNull())
        return false;
    // QCache takes the copy and deletes it itself when it does not fit.
    return m_pictures.insert(url, new QImage(picture), std::max<qsizetype>(1, picture.sizeInBytes()));
}

// A hit also marks the picture as recently used, hence no const; contains() leaves that order
// alone.
QImage PictureCache::find(const QString &url)
{
    const QMutexLocker locker(&m_lock);
    // The cache owns this pointer and a later insert may delete it, so it is copied under the
    // lock.
    const QImage *picture = m_pictures.object(url);
    return picture ? *picture : QImage();
}

bool PictureCache::contains(const QString &url) const
{
    const QMutexLocker locker(&m_lock);
    return m_pictures.contains(url);
}

void PictureCache::remove(const QString &url)
{
    const QMutexLocker locker(&m_lock);
    m_pictures.remove(url);
}

void PictureCache::clear()
{
    const QMutexLocker locker(&m_lock);
    m_pictures.clear();
}

qsizetype PictureCache::maxBytes() const
{
    const QMutexLocker locker(&m_lock);
    return m_pictures.maxCost();
}

void PictureCache::setMaxBytes(qsizetype maxBytes)
{
    const QMutexLocker locker(&m_lock);
    m_pictures.setMaxCost(maxBytes);
}

qsizetype PictureCache::totalBytes() const
{
    const QMutexLocker locker(&m_lock);
    return m_pictures.totalCost();
}

qsizetype PictureCache::count() const
{
    const QMutexLocker locker(&m_lock);
    return m_pictures.count();
}
