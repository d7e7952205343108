#pragma once

#include <QImage>

#include "platform/PhotoPicker.h"

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>

// The gallery on a desktop is a file dialog, which belongs to the UI layer. The UI hands the
// picker its dialog as fileChooser (a QML FileDialog, or any object with an open() method);
// a pick calls open() on it, and the dialog gives the choice back with answerFile(selectedFile)
// when accepted or cancelFile() when rejected; the picker then reads the picture on a worker
// thread, so that a large photo never stalls the screen, and answers on the GUI thread.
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
    // A pick while the dialog is still open, or while the last choice is still being read,
    // supersedes the older pick, which fails: only the newest choice reaches the screen.
    PhotoPickReply *pick() override;

    // A local file with a picture; anything else (empty, remote, unreadable) fails the pick.
    Q_INVOKABLE void answerFile(const QUrl &file);
    Q_INVOKABLE void cancelFile();
    bool isWaitingForFile() const { return !m_pending.isNull(); }
    bool isDecoding() const { return !m_decoding.isNull(); }

    // Longer side above which a picture is decoded at a reduced size: twice the upload size,
    // so that the resize to upload size still has pixels to smooth from.
    static constexpr int DECODE_LIMIT = 1600;
    // The file decoded, at most DECODE_LIMIT on its longer side; null when it is no regular
    // file or no picture. Safe on any thread.
    static QImage readScaled(const QString &path);
    // The file name patterns of the photos this device can read ("*.jpg", "*.JPG", ...), for
    // the dialog's filter: a camera's files often come in capitals.
    static QStringList pictureGlobs();

    // What reads the chosen file on the worker thread; readScaled unless a test sets another.
    using Decoder = std::function<QImage(const QString &)>;
    void setDecoder(Decoder decoder) { m_decoder = decoder ? std::move(decoder) : Decoder(&readScaled); }

private:
    void supersede();

    QPointer<QObject> m_chooser;
    QPointer<PhotoPickReply> m_pending;
    QPointer<PhotoPickReply> m_decoding;
    Decoder m_decoder = &readScaled;
};
