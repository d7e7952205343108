/*
 * Keeps the tracking id and the screen views in memory, where a test can read them back.
 */
#include "platform/fake/FakeAnalyticsService.h"

void FakeAnalyticsService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

void FakeAnalyticsService::startTracker(const QString &trackingId)
{
    if (m_available)
        m_trackingId = trackingId;
}

void FakeAnalyticsService::trackScreenView(const QString &screenName)
{
    // This tests availability too; the id survives an outage, so recording resumes without another
    // startTracker().
    if (hasTracker())
        m_screenViews << screenName;
}
