#include "orvane/dms/core/vo/XNodeVo.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XNodeVo::XNodeVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;

    _id = number(item, QStringLiteral("id"));
    _created = text(item, QStringLiteral("created"));
    _context = XContextVoPtr::create(child(item, QStringLiteral("context")));
    _title = text(item, QStringLiteral("title"));
    _content = text(item, QStringLiteral("content"));
    const QVariant user = child(item, QStringLiteral("user"));
    if (isPresent(user))
        _nicename = text(user, QStringLiteral("nicename"));
    _user = XUserVoPtr::create(user);
    _contextId = number(item, QStringLiteral("context_id"));
    _category = text(item, QStringLiteral("category"));
    _metas = XArrayUtils::objectArrayToArray<XNodeMetaVo>(item, QStringLiteral("postmeta"));
    _thumb = XHttpDms::getMediaFileUrl(text(item, QStringLiteral("thumb")));
    _comments = XArrayUtils::objectArrayToArray<XNodeVo>(item, QStringLiteral("comments"));
    _user_id = number(item, QStringLiteral("user_id"));
    const QVariant likes = child(item, QStringLiteral("likes"));
    if (isPresent(likes))
        _like = XArrayUtils::objectArrayToArrayNoProperty<XLikeVo>(likes);
    _parent_id = number(item, QStringLiteral("parent_id"));
    _parent = XNodeVoPtr::create(child(item, QStringLiteral("parent")));
    _receiver_id = number(item, QStringLiteral("receiver_id"));
    _receiver = XUserVoPtr::create(child(item, QStringLiteral("receiver")));
}

XNodeMetaVoPtr XNodeVo::findMetaByName(const QString &name) const
{
    for (const XNodeMetaVoPtr &meta : _metas) {
        if (meta && meta->meta_name() == name)
            return meta;
    }
    return {};
}
