/*
 * Each pick is answered from the script or parked as a weak pointer, which the test settles later,
 * oldest first.
 */
#include "platform/fake/FakePhotoPicker.h"

void FakePhotoPicker::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

PhotoPickReply *FakePhotoPicker::pick()
{
    ++m_pickCount;
    PhotoPickReply *reply = newReply();
    // Unavailability wins over holding, and a held pick ignores the scripted answer:
    // finishPending() supplies its own.
    if (!m_available)
        answer(reply, false, {});
    else if (m_hold)
        m_pending.append(reply);
    else if (m_unreadable)
        answerUnreadable(reply);
    else
        answer(reply, !m_answer.isNull(), m_answer);
    return reply;
}

bool FakePhotoPicker::finishPending(bool success, const QImage &picture)
{
    // Replies deleted while waiting have turned null; without this purge takeFirst() could yield
    // one.
    m_pending.removeAll(nullptr);
    if (m_pending.isEmpty())
        return false;
    answer(m_pending.takeFirst(), success, picture);
    return true;
}

bool FakePhotoPicker::decodePending()
{
    m_pending.removeAll(nullptr);
    if (m_pending.isEmpty())
        return false;
    announceDecoding(m_pending.first());
    return true;
}

int FakePhotoPicker::pendingCount() const
{
    // Being const, this skips dead replies rather than purging them.
    int open = 0;
    for (const auto &reply : m_pending)
        open += reply ? 1 : 0;
    return open;
}
