/*
 * Answers both ad requests with adNotReceived() through the event loop, so the refusal arrives
 * only after the call has returned.
 */
#include "platform/desktop/DesktopAdService.h"

namespace {
QString unavailable()
{
    return QStringLiteral("Pas de publicité sur cet appareil");
}
}

void DesktopAdService::showAd(AdType, Qt::Alignment, const QPoint &)
{
    answerLater([this] { emit adNotReceived(unavailable()); });
}

void DesktopAdService::refreshAd()
{
    answerLater([this] { emit adNotReceived(unavailable()); });
}
