/*
 * Logs the service calls by name in m_calls and answers ad requests from a script. showAd() and
 * refreshAd() share answerRequest(), which settles the outcome during the call and reports it
 * later.
 */
#include "platform/fake/FakeAdService.h"

void FakeAdService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

void FakeAdService::initialize(const QString &androidUnitId, const QString &iosUnitId)
{
    m_calls << QStringLiteral("initialize");
    m_androidUnitId = androidUnitId;
    m_iosUnitId = iosUnitId;
}

void FakeAdService::showAd(AdType type, Qt::Alignment alignment, const QPoint &offset)
{
    m_calls << QStringLiteral("showAd");
    m_shown.append({type, alignment, offset});
    answerRequest();
}

void FakeAdService::refreshAd()
{
    m_calls << QStringLiteral("refreshAd");
    answerRequest();
}

void FakeAdService::answerRequest()
{
    // The size is copied into the lambda, so changing the script afterwards does not alter an
    // answer already queued. A default QSize counts as empty and so stands for unavailable.
    const QSize size = m_available ? m_size : QSize();
    answerLater([this, size] {
        if (size.isEmpty())
            emit adNotReceived(QStringLiteral("no ad"));
        else
            emit adReceived(receivedReport(size));
    });
}
