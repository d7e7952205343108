#include "orvane/dms/core/vo/XContextVo.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XContextVo::XContextVo(const QVariant &item)
{
    if (!XVoReader::isPresent(item))
        return;
    _id = XVoReader::number(item, QStringLiteral("id"));
    _title = XVoReader::text(item, QStringLiteral("title"));
    _alias = XVoReader::text(item, QStringLiteral("alias"));
    _nodes = XArrayUtils::objectArrayToArray<XNodeVo>(item, QStringLiteral("nodes"));
}
