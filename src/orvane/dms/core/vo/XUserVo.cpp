#include "orvane/dms/core/vo/XUserVo.h"

#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/dms/XHttpDms.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XUserVo::XUserVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;

    _id = number(item, QStringLiteral("id"));
    _status = number(item, QStringLiteral("status"));
    _username = text(item, QStringLiteral("username"));
    _facebookId = text(item, QStringLiteral("facebookId"));
    _nicename = text(item, QStringLiteral("nicename"));
    const QVariant &nodes = member(item, QStringLiteral("nodes"));
    if (isPresent(nodes))
        _countNodes = double(count(nodes));
    const QVariant &metas = member(item, QStringLiteral("usermetas"));
    if (isPresent(metas))
        _userMetas = XArrayUtils::objectArrayToArrayNoProperty<XUserMetaVo>(metas);

    // Nested shape: the member itself under `User`, the status stays the item's own.
    const QVariant &user = member(item, QStringLiteral("User"));
    if (!isPresent(user))
        return;
    _id = number(user, QStringLiteral("id"));
    _username = text(user, QStringLiteral("username"));
    _facebookId = text(user, QStringLiteral("facebookId"));
    _nicename = text(user, QStringLiteral("nicename"));
    const QVariant &posts = member(item, QStringLiteral("Post"));
    if (isPresent(posts))
        _countNodes = double(count(posts));
}

XUserMetaVoPtr XUserVo::avatarMeta() const
{
    for (const XUserMetaVoPtr &meta : _userMetas) {
        if (meta && meta->meta_name() == META_AVATAR)
            return meta;
    }
    return {};
}

QString XUserVo::avatar() const
{
    const XUserMetaVoPtr meta = avatarMeta();
    return meta ? XHttpDms::getMediaFileUrl(meta->meta_file()) : QString();
}
