/*
 * Reads one meta of a member, looking up its five names together.
 */
#include "orvane/dms/core/vo/XUserMetaVo.h"

#include "orvane/dms/core/vo/XVoReader.h"

XUserMetaVo::XUserMetaVo(const QVariant &item)
{
    using namespace XVoReader;
    // An absent item keeps the defaults: id -1, size 0 and empty texts.
    if (!isPresent(item))
        return;
    enum { Id, MetaName, MetaValue, MetaFileSize, MetaFile };
    // Same order as the enum: MetaFileSize is 3 and picks the fourth name.
    static const Fields fields {u"id", u"meta_name", u"meta_value", u"meta_file_size", u"meta_file"};
    const QVariant *f[MetaFile + 1];
    fields.find(item, f);

    _id = number(*f[Id]);
    _meta_name = text(*f[MetaName]);
    _meta_value = text(*f[MetaValue]);
    _meta_file_size = number(*f[MetaFileSize]);
    _meta_file = text(*f[MetaFile]);
}
