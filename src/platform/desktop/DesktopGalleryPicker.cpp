#include "platform/desktop/DesktopGalleryPicker.h"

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
    QImageReader reader(file.toLocalFile());
    // Phone photos carry their orientation in EXIF; show them the right way up.
    reader.setAutoTransform(true);
    const QImage picture = reader.read();
    answer(reply, !picture.isNull(), picture);
}

void DesktopGalleryPicker::cancelFile()
{
    answer(m_pending, false, {});
    m_pending.clear();
}
