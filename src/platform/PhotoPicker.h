#pragma once

#include "platform/PlatformService.h"

#include <QImage>

class PhotoPicker;

// The answer to one pick. finished() comes exactly once, after pick() has returned, so the
// caller connects to it right after asking; the reply deletes itself afterwards. Each caller
// gets its own reply, so a screen never receives a photo another screen asked for.
class PhotoPickReply : public QObject
{
    Q_OBJECT

public:
    bool isFinished() const { return m_finished; }
    bool success() const { return m_success; }
    QImage picture() const { return m_picture; }
    // The member chose a file that is no picture this device can read (or one too large to
    // decode): not a cancel, so the screen says so.
    bool unreadable() const { return m_unreadable; }
    // The member has chosen and the picture is being read, off the GUI thread: the screen
    // shows that it is on its way until finished() comes.
    bool isDecoding() const { return m_decoding; }

signals:
    // At most once, before finished(), and only for a pick that needs reading.
    void decodingStarted();
    void finished(bool success, const QImage &picture);

private:
    friend class PhotoPicker;
    explicit PhotoPickReply(QObject *parent) : QObject(parent) {}

    bool m_answered = false;
    bool m_finished = false;
    bool m_success = false;
    bool m_unreadable = false;
    bool m_decoding = false;
    QImage m_picture;
};

// A photo source: the camera or the gallery. A pick on a picker that is not available, that
// is cancelled or that fails finishes with success false and a null picture.
class PhotoPicker : public PlatformService
{
    Q_OBJECT

public:
    using PlatformService::PlatformService;

    // Parented to the picker; see PhotoPickReply.
    virtual PhotoPickReply *pick() = 0;

protected:
    PhotoPickReply *newReply() { return new PhotoPickReply(this); }
    // Answers a reply once; later answers to the same reply are ignored.
    static void answer(PhotoPickReply *reply, bool success, const QImage &picture);
    // Fails the reply because the chosen file could not be read as a picture.
    static void answerUnreadable(PhotoPickReply *reply);
    // Tells the reply's caller that the choice is made and the picture is being read.
    static void announceDecoding(PhotoPickReply *reply);
};
