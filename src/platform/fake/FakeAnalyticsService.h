#pragma once

#include "platform/AnalyticsService.h"

#include <QStringList>

// A recording analytics service for tests. Like a real one it keeps screen views only while
// it is available and has a tracker; screenViews() lists them in order.
class FakeAnalyticsService : public AnalyticsService
{
    Q_OBJECT

public:
    using AnalyticsService::AnalyticsService;

    void setAvailable(bool available);
    QString trackingId() const { return m_trackingId; }
    QStringList screenViews() const { return m_screenViews; }

    bool isAvailable() const override { return m_available; }
    void startTracker(const QString &trackingId) override;
    bool hasTracker() const override { return m_available && !m_trackingId.isEmpty(); }
    void trackScreenView(const QString &screenName) override;

private:
    bool m_available = true;
    QString m_trackingId;
    QStringList m_screenViews;
};
