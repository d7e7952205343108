/*
 * Builds a member from a flat entry or from one that nests the member under `User`, and finds the
 * avatar among the metas kept. The outer values are read first and the nested ones then replace
 * some of them, so the two passes cannot be swapped.
 */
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

    enum { Id, Status, Username, FacebookId, Nicename, Nodes, Usermetas, User, Post };
    // One table serves both lookups, f for the item and g for the nested member; its order must
    // match the enum.
    static const Fields fields {u"id", u"status", u"username", u"facebookId", u"nicename",
                                u"nodes", u"usermetas", u"User", u"Post"};
    const QVariant *f[Post + 1];
    fields.find(item, f);

    _id = number(*f[Id]);
    _status = number(*f[Status]);
    _username = text(*f[Username]);
    _facebookId = text(*f[FacebookId]);
    _nicename = text(*f[Nicename]);
    if (isPresent(*f[Nodes]))
        _countNodes = double(count(*f[Nodes]));
    if (isPresent(*f[Usermetas]))
        _userMetas = XArrayUtils::objectArrayToArrayNoProperty<XUserMetaVo>(*f[Usermetas]);

    // Nested shape: the member itself under `User`, the status stays the item's own.
    const QVariant &user = *f[User];
    if (!isPresent(user))
        return;
    const QVariant *g[Post + 1];
    fields.find(user, g);
    // These four are replaced without a test, so what the outer item gave for them does not
    // survive.
    _id = number(*g[Id]);
    _username = text(*g[Username]);
    _facebookId = text(*g[FacebookId]);
    _nicename = text(*g[Nicename]);
    // `Post` is looked up beside `User`, hence f and not g; when present, its count replaces the
    // one taken from `nodes`.
    if (isPresent(*f[Post]))
        _countNodes = double(count(*f[Post]));
}

XUserMetaVoPtr XUserVo::avatarMeta() const
{
    for (const XUserMetaVoPtr &meta : _userMetas) {
        // The first match wins if several metas carry the avatar name.
        if (meta && meta->meta_name() == META_AVATAR)
            return meta;
    }
    return {};
}

QString XUserVo::avatar() const
{
    const XUserMetaVoPtr meta = avatarMeta();
    // Only a missing meta gives the empty text here; an empty file name is still passed to
    // getMediaFileUrl.
    return meta ? XHttpDms::getMediaFileUrl(meta->meta_file()) : QString();
}
