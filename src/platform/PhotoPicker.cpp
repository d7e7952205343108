/*
 * Settles a pick's reply: the first answer is recorded at once and reported later from the event
 * loop, and further ones are ignored.
 */
#include "platform/PhotoPicker.h"

void PhotoPicker::answer(PhotoPickReply *reply, bool success, const QImage &picture)
{
    if (!reply || reply->m_answered)
        return;
    reply->m_answered = true;
    const QImage kept = success ? picture : QImage();
    QMetaObject::invokeMethod(
        reply,
        [reply, success, kept] {
            reply->m_finished = true;
            reply->m_decoding = false;
            // A success that brings a null picture is reported as a failure.
            reply->m_success = success && !kept.isNull();
            reply->m_picture = reply->m_success ? kept : QImage();
            emit reply->finished(reply->m_success, reply->m_picture);
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

void PhotoPicker::answerUnreadable(PhotoPickReply *reply)
{
    if (!reply || reply->m_answered)
        return;
    // Set only past the guard, so a late call cannot mark an answered reply.
    reply->m_unreadable = true;
    answer(reply, false, {});
}

void PhotoPicker::announceDecoding(PhotoPickReply *reply)
{
    // Nothing is announced once an answer is on its way.
    if (!reply || reply->m_answered || reply->m_decoding)
        return;
    reply->m_decoding = true;
    emit reply->decodingStarted();
}
