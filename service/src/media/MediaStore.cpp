/*
 * Checks uploaded pictures, writes them under random names and removes them in step with the
 * database transaction that names them. An upload is decoded from Base64, tested by checkImage()
 * and only then passed to write(), which storeImage() uses too. Between holdRemovals() and
 * releaseRemovals() or abandonRemovals(), a thread's calls to remove() are only noted in m_held.
 * That table is keyed by thread and guarded by m_heldMutex, so the hold must be opened and ended
 * on the same thread.
 */
#include "media/MediaStore.h"

#include "security/Security.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>

#include <utility>

namespace service {

MediaStore::MediaStore(const QString &folder) : m_folder(folder) {}

bool MediaStore::ensureFolder()
{
    return QDir().mkpath(m_folder);
}

bool MediaStore::isValidName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.(jpg|png)$"));
    return pattern.match(name).hasMatch();
}

QString MediaStore::pathOf(const QString &name) const
{
    if (!isValidName(name))
        return {};
    return m_folder + u'/' + name;
}

QByteArray MediaStore::mimeTypeOf(const QString &name)
{
    return name.endsWith(QLatin1String(".png")) ? QByteArrayLiteral("image/png")
                                                : QByteArrayLiteral("image/jpeg");
}

MediaStore::Check MediaStore::checkImage(const QByteArray &bytes, QByteArray *format)
{
    if (bytes.size() > kMaxBytes)
        return Check::TooLarge;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes decide the format, which then also decides the stored extension.
    reader.setDecideFormatFromContent(true);
    const QByteArray kind = reader.format();
    if (kind != "jpeg" && kind != "png")
        return Check::NotAnImage;
    // The header's size first, so that a small file claiming a huge picture is never decoded.
    const QSize size = reader.size();
    if (!size.isValid())
        return Check::NotAnImage;
    if (size.width() > kMaxSide || size.height() > kMaxSide || qint64(size.width()) * size.height() > kMaxPixels)
        return Check::TooManyPixels;
    // Decoded in full because a readable header does not prove that the pixels can be read. The
    // image itself is dropped: storeBase64() stores the bytes as they came.
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return Check::NotAnImage;
    *format = kind;
    return Check::Ok;
}

MediaStore::Stored MediaStore::storeBase64(const QByteArray &base64)
{
    Stored out;
    // Base64 of 10 MB is about 13.4 MB: refuse larger texts before decoding them.
    if (base64.size() > kMaxBytes / 3 * 4 + 8192) {
        out.check = Check::TooLarge;
        return out;
    }
    QByteArray compact = base64;
    compact.replace('\n', QByteArray()).replace('\r', QByteArray()).replace(' ', QByteArray());
    // Decoding stops at the first foreign character, hence the line breaks and spaces taken out
    // before.
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        out.check = Check::BadBase64;
        return out;
    }
    QByteArray format;
    out.check = checkImage(decoded.decoded, &format);
    if (out.check != Check::Ok)
        return out;
    return write(decoded.decoded, format);
}

MediaStore::Stored MediaStore::storeImage(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    Stored out;
    if (!image.save(&buffer, "JPEG", quality)) {
        out.check = Check::WriteFailed;
        return out;
    }
    return write(bytes, "jpeg");
}

MediaStore::Stored MediaStore::write(const QByteArray &bytes, const QByteArray &format)
{
    Stored out;
    const QString name = security::randomFileStem() + (format == "png" ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    // QSaveFile writes to a temporary file and renames it on commit, so no reader finds a
    // half-written picture under the final name, and a failure leaves none there.
    QSaveFile file(m_folder + u'/' + name);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        out.check = Check::WriteFailed;
        return out;
    }
    out.check = Check::Ok;
    out.name = name;
    out.size = bytes.size();
    return out;
}

void MediaStore::remove(const QString &name)
{
    const QString path = pathOf(name);
    if (path.isEmpty())
        return;
    {
        // The lock covers the table only; the file is deleted after it is released.
        QMutexLocker lock(&m_heldMutex);
        const auto held = m_held.find(QThread::currentThreadId());
        if (held != m_held.end()) {
            held->removals << name;
            return;
        }
    }
    QFile::remove(path);
}

void MediaStore::holdRemovals()
{
    QMutexLocker lock(&m_heldMutex);
    // Holds do not nest: a second call on the same thread replaces the first one's lists.
    m_held.insert(QThread::currentThreadId(), {});
}

void MediaStore::removeUnlessCommitted(const QString &name)
{
    if (!isValidName(name))
        return;
    QMutexLocker lock(&m_heldMutex);
    const auto held = m_held.find(QThread::currentThreadId());
    // Without a hold nothing is noted, and the file remains the caller's concern.
    if (held != m_held.end())
        held->written << name;
}

void MediaStore::releaseRemovals(bool committed)
{
    Held held;
    {
        QMutexLocker lock(&m_heldMutex);
        const auto it = m_held.find(QThread::currentThreadId());
        if (it == m_held.end())
            return;
        // The entry leaves the table before remove() is called below; otherwise remove() would
        // find the hold and note the names again instead of deleting the files. The lock is let go
        // first as well, since remove() takes it.
        held = std::move(*it);
        m_held.erase(it);
    }
    // A commit makes the replaced files useless, a rollback the newly written ones.
    for (const QString &name : std::as_const(committed ? held.removals : held.written))
        remove(name);
}

void MediaStore::abandonRemovals()
{
    QMutexLocker lock(&m_heldMutex);
    m_held.remove(QThread::currentThreadId());
}

} // namespace service
