/*
 * Splits a comma-separated alias text and asks the service client for each piece's context;
 * without a client, or for an empty text, the list is empty.
 */
#include "orvane/dms/core/vo/params/XContextIds.h"

#include "orvane/Orvane.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XContextVo.h"

QList<double> XContextIds::fromAliases(const QString &aliases)
{
    QList<double> ids;
    const XDms *dms = Orvane::dms();
    if (!dms || aliases.isEmpty())
        return ids;
    const QStringList parts = aliases.split(QLatin1Char(','));
    for (const QString &alias : parts) {
        if (const XContextVoPtr context = dms->contextByAlias(alias))
            ids.append(context->id());
    }
    return ids;
}
