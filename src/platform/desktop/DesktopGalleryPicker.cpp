#include "platform/desktop/DesktopGalleryPicker.h"

#include <QImageReader>
#include <QMetaMethod>

bool DesktopGalleryPicker::isAvailable() const
{
    // Counts QML handlers (Connections, on<Signal>) as well as C++ connections.
    return isSignalConnected(QMetaMethod::fromSignal(&DesktopGalleryPicker::fileRequested));
}

PhotoPickReply *DesktopGalleryPicker::pick()
{
    PhotoPickReply *reply = newReply();
    if (!isAvailable()) {
        answer(reply, false, {});
        return reply;
    }
    answer(m_pending, false, {});
    m_pending = reply;
    emit fileRequested();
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
