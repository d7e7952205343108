/*
 * Settles a registration during the call but reports it later, and stores accepted notifications
 * at once, whatever their delivery time.
 */
#include "platform/fake/FakeNotificationService.h"

void FakeNotificationService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

void FakeNotificationService::registerDevice()
{
    ++m_registerCalls;
    const bool ok = m_available && m_registrationSucceeds;
    // A failed attempt leaves an earlier registration standing.
    if (ok)
        m_registered = true;
    answerLater([this, ok] { emit registrationFinished(ok); });
}

void FakeNotificationService::schedule(const LocalNotification &notification)
{
    if (m_available)
        m_scheduled.append(notification);
}
