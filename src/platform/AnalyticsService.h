#pragma once

#include "platform/PlatformService.h"

// Analytics: one tracker, created with the tracking identifier, records screen views by name.
// Screen views sent before a tracker exists are dropped.
class AnalyticsService : public PlatformService
{
    Q_OBJECT

public:
    using PlatformService::PlatformService;

    virtual void startTracker(const QString &trackingId) = 0;
    virtual bool hasTracker() const = 0;
    virtual void trackScreenView(const QString &screenName) = 0;
};
