#include "platform/desktop/DesktopGalleryPicker.h"

#include <algorithm>

#include <QImageReader>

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

PhotoPickReply *DesktopGalleryPicker::pick()
{
    PhotoPickReply *reply = newReply();
    if (!m_chooser) {
        answer(reply, false, {});
        return reply;
    }
    cancelFile();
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
    const QImage picture = readScaled(file.toLocalFile());
    if (picture.isNull())
        answerUnreadable(reply);
    else
        answer(reply, true, picture);
}

QImage DesktopGalleryPicker::readScaled(const QString &path)
{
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

void DesktopGalleryPicker::cancelFile()
{
    answer(m_pending, false, {});
    m_pending.clear();
}
