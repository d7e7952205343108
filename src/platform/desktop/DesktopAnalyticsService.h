#pragma once

#include "platform/AnalyticsService.h"

// No analytics on a desktop: never available, no tracker, screen views go nowhere.
class DesktopAnalyticsService : public AnalyticsService
{
    Q_OBJECT

public:
    using AnalyticsService::AnalyticsService;

    bool isAvailable() const override { return false; }
    void startTracker(const QString &) override {}
    bool hasTracker() const override { return false; }
    void trackScreenView(const QString &) override {}
};
