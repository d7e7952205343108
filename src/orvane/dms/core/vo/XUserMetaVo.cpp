#include "orvane/dms/core/vo/XUserMetaVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XUserMetaVo::XUserMetaVo(const QVariant &item)
{
    if (!XVoReader::isPresent(item))
        return;
    _id = XVoReader::number(item, QStringLiteral("id"));
    _meta_name = XVoReader::text(item, QStringLiteral("meta_name"));
    _meta_value = XVoReader::text(item, QStringLiteral("meta_value"));
    _meta_file_size = XVoReader::number(item, QStringLiteral("meta_file_size"));
    _meta_file = XVoReader::text(item, QStringLiteral("meta_file"));
}
