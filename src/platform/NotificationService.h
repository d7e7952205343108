#pragma once

#include "platform/PlatformService.h"

#include <QDateTime>

struct LocalNotification
{
    int id = 0;
    QDateTime deliverAt; // invalid or past: at once
    QString title;
    QString text;

    bool operator==(const LocalNotification &) const = default;
};

// Notifications. registerDevice() is answered once by registrationFinished().
// schedule() delivers later; a notification with the id of one still pending or shown
// replaces it, so a repeated announcement does not pile up.
class NotificationService : public PlatformService
{
    Q_OBJECT

public:
    using PlatformService::PlatformService;

    virtual bool isRegistered() const = 0;
    virtual void registerDevice() = 0;
    virtual void schedule(const LocalNotification &notification) = 0;

signals:
    void registrationFinished(bool success);
};
