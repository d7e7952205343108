/*
 * Packs an ad's size into a map for the received-ad signal.
 */
#include "platform/AdService.h"

QVariantMap AdService::receivedReport(const QSize &dimensions)
{
    return {{QStringLiteral("dimensions"), dimensions}};
}
