/*
 * Fills a like from either a service entry or a QVariant that holds a like record.
 */
#include "orvane/dms/core/vo/XLikeVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XLikeVo::XLikeVo(const QVariant &item)
{
    if (item.metaType() == QMetaType::fromType<XLikeVoPtr>()) {
        // A null pointer leaves both ids at -1, and the return keeps it from being read as an
        // entry.
        if (const XLikeVoPtr other = item.value<XLikeVoPtr>())
            *this = *other;
        return;
    }
    if (!XVoReader::isPresent(item))
        return;
    _user_id = XVoReader::number(item, QStringLiteral("user_id"));
    _node_id = XVoReader::number(item, QStringLiteral("node_id"));
}
