#pragma once

#include "platform/PhotoPicker.h"

#include <QList>
#include <QPointer>

// A scriptable camera or gallery for tests. Each pick answers the scripted picture (a null
// picture means the member cancelled); a picker that is not available fails every pick.
// With setHoldAnswers(true) picks stay open until the test calls finishPending(), to look at
// what a screen does while it waits.
class FakePhotoPicker : public PhotoPicker
{
    Q_OBJECT

public:
    using PhotoPicker::PhotoPicker;

    void setAvailable(bool available);
    void setAnswer(const QImage &picture) { m_answer = picture; m_unreadable = false; }
    void setCancel() { m_answer = QImage(); m_unreadable = false; }
    // The member picks a file that is no readable picture.
    void setUnreadable() { m_answer = QImage(); m_unreadable = true; }
    void setHoldAnswers(bool hold) { m_hold = hold; }
    // Finishes the oldest open pick; false when none is open.
    bool finishPending(bool success, const QImage &picture = {});
    // The member has chosen for the oldest open pick, whose picture is now being read; it stays
    // open until finishPending(). False when none is open.
    bool decodePending();

    int pickCount() const { return m_pickCount; }
    int pendingCount() const;

    bool isAvailable() const override { return m_available; }
    PhotoPickReply *pick() override;

private:
    bool m_available = true;
    bool m_hold = false;
    bool m_unreadable = false;
    QImage m_answer;
    int m_pickCount = 0;
    QList<QPointer<PhotoPickReply>> m_pending;
};
