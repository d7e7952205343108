/*
 * Resolves the stored aliases anew on each call, caching nothing.
 */
#include "orvane/dms/core/vo/params/XNodeAddParams.h"

#include "orvane/dms/core/vo/params/XContextIds.h"

QList<double> XNodeAddParams::contextIds() const
{
    return XContextIds::fromAliases(_contexts);
}
