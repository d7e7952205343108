/*
 * Fills a node's meta either from a service entry, with one lookup for its five names, or from
 * values given by the caller.
 */
#include "orvane/dms/core/vo/XNodeMetaVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XNodeMetaVo::XNodeMetaVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;
    enum { Id, NodeId, MetaValue, MetaFile, MetaName };
    // The names must keep the order of the enum, because f is indexed by it.
    static const Fields fields {u"id", u"node_id", u"meta_value", u"meta_file", u"meta_name"};
    const QVariant *f[MetaName + 1];
    fields.find(item, f);

    _id = number(*f[Id]);
    _node_id = number(*f[NodeId]);
    _meta_value = text(*f[MetaValue]);
    _meta_file = text(*f[MetaFile]);
    _meta_name = text(*f[MetaName]);
}

XNodeMetaVo &XNodeMetaVo::fill(double nodeId, const QString &name, const QString &value)
{
    // _id, _meta_file and _data64 keep whatever they held before.
    _node_id = nodeId;
    _meta_name = name;
    _meta_value = value;
    return *this;
}

XNodeMetaVo &XNodeMetaVo::fileFill(double nodeId, const QString &fileName, const QString &data64)
{
    // _meta_name and _meta_value are not reset, so a reused record still carries them.
    _node_id = nodeId;
    _meta_file = fileName;
    _data64 = data64;
    return *this;
}
