/*
 * Records the links it accepts instead of opening them; a refused link returns false and leaves no
 * trace.
 */
#include "platform/fake/FakeBrowserService.h"

void FakeBrowserService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

bool FakeBrowserService::openUrl(const QUrl &url)
{
    if (!m_available || !isWebLink(url))
        return false;
    m_opened.append(url);
    return true;
}
