#include "orvane/dms/core/vo/XNodeMetaVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XNodeMetaVo::XNodeMetaVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;
    _id = number(item, QStringLiteral("id"));
    _node_id = number(item, QStringLiteral("node_id"));
    _meta_value = text(item, QStringLiteral("meta_value"));
    _meta_file = text(item, QStringLiteral("meta_file"));
    _meta_name = text(item, QStringLiteral("meta_name"));
}

XNodeMetaVo &XNodeMetaVo::fill(double nodeId, const QString &name, const QString &value)
{
    _node_id = nodeId;
    _meta_name = name;
    _meta_value = value;
    return *this;
}

XNodeMetaVo &XNodeMetaVo::fileFill(double nodeId, const QString &fileName, const QString &data64)
{
    _node_id = nodeId;
    _meta_file = fileName;
    _data64 = data64;
    return *this;
}
