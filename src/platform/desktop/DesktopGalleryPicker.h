#pragma once

#include <QImage>

#include "platform/PhotoPicker.h"

#include <QPointer>
#include <QUrl>

// The gallery on a desktop is a file dialog, which belongs to the UI layer. The UI hands the
// picker its dialog as fileChooser (a QML FileDialog, or any object with an open() method);
// a pick calls open() on it, and the dialog gives the choice back with answerFile(selectedFile)
// when accepted or cancelFile() when rejected; the picker then reads the picture.
// Available only while a chooser is set and alive, so that a pick with no dialog to show
// fails at once instead of waiting for ever; a chooser that goes away fails its open pick.
class DesktopGalleryPicker : public PhotoPicker
{
    Q_OBJECT
    Q_PROPERTY(QObject *fileChooser READ fileChooser WRITE setFileChooser NOTIFY availableChanged)

public:
    using PhotoPicker::PhotoPicker;

    QObject *fileChooser() const { return m_chooser; }
    void setFileChooser(QObject *chooser);

    bool isAvailable() const override { return !m_chooser.isNull(); }
    // A pick while the dialog is still open supersedes the older pick, which fails.
    PhotoPickReply *pick() override;

    // A local file with a picture; anything else (empty, remote, unreadable) fails the pick.
    Q_INVOKABLE void answerFile(const QUrl &file);
    // Longer side above which a picture is decoded at a reduced size: twice the upload size,
    // so that the resize to upload size still has pixels to smooth from.
    static constexpr int DECODE_LIMIT = 1600;
    // The file decoded, at most DECODE_LIMIT on its longer side; null when unreadable.
    static QImage readScaled(const QString &path);
    Q_INVOKABLE void cancelFile();
    bool isWaitingForFile() const { return !m_pending.isNull(); }

private:
    QPointer<QObject> m_chooser;
    QPointer<PhotoPickReply> m_pending;
};
