#pragma once

#include "platform/PhotoPicker.h"

#include <QPointer>
#include <QUrl>

// The gallery on a desktop is a file dialog, which belongs to the UI layer: a pick emits
// fileRequested(), the UI shows its file dialog and hands the choice back with answerFile()
// (or cancelFile()); the picker then reads the picture and finishes the pick.
// The picker is available only while something listens to fileRequested(), so that a pick
// without a dialog to show fails at once instead of waiting for ever.
class DesktopGalleryPicker : public PhotoPicker
{
    Q_OBJECT

public:
    using PhotoPicker::PhotoPicker;

    bool isAvailable() const override;
    // A pick while a dialog is still open supersedes it: the older pick fails.
    PhotoPickReply *pick() override;

    // A local file with a picture; anything else (empty, remote, unreadable) fails the pick.
    Q_INVOKABLE void answerFile(const QUrl &file);
    Q_INVOKABLE void cancelFile();
    bool isWaitingForFile() const { return !m_pending.isNull(); }

signals:
    void fileRequested();

private:
    QPointer<PhotoPickReply> m_pending;
};
