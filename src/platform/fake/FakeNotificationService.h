#pragma once

#include "platform/NotificationService.h"

#include <QList>

// A recording notification service for tests. registerDevice() answers with the scripted
// result (failure when not available) and counts in registerCalls(); scheduled() lists every
// notification accepted, in order (none when not available).
class FakeNotificationService : public NotificationService
{
    Q_OBJECT

public:
    using NotificationService::NotificationService;

    void setAvailable(bool available);
    void setRegistered(bool registered) { m_registered = registered; }
    void setRegistrationSucceeds(bool succeeds) { m_registrationSucceeds = succeeds; }

    int registerCalls() const { return m_registerCalls; }
    QList<LocalNotification> scheduled() const { return m_scheduled; }

    bool isAvailable() const override { return m_available; }
    bool isRegistered() const override { return m_registered; }
    void registerDevice() override;
    void schedule(const LocalNotification &notification) override;

private:
    bool m_available = true;
    bool m_registered = false;
    bool m_registrationSucceeds = true;
    int m_registerCalls = 0;
    QList<LocalNotification> m_scheduled;
};
