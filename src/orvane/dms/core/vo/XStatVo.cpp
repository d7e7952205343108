/*
 * Splits one entry into a counter and the context it belongs to.
 */
#include "orvane/dms/core/vo/XStatVo.h"

#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XStatVo::XStatVo(const QVariant &item)
{
    using namespace XVoReader;
    // Without an entry _context stays null.
    if (!isPresent(item))
        return;

    const QVariant &stat = member(item, QStringLiteral("Stat"));
    _id = number(stat, QStringLiteral("id"));
    // The whole item goes in, not stat, since the context's own members lie beside `Stat`.
    _context = XContextVoPtr::create(item);
    _contextId = number(stat, QStringLiteral("context_id"));
    _count = number(stat, QStringLiteral("count"));
    _date = text(stat, QStringLiteral("date"));
}
