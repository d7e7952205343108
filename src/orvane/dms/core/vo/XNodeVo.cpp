#include "orvane/dms/core/vo/XNodeVo.h"

#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XLikeVo.h"
#include "orvane/dms/core/vo/XNodeMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoTree.h"

// Fields are read in this order: id, created, context, title, content, nicename, user,
// contextId, category, metas, thumb, comments, user_id, like, parent_id, parent, receiver_id,
// receiver, scope; nested nodes are filled after their holder (see XVoTree).
XNodeVo::XNodeVo(const QVariant &item)
{
    XVoTree::build(this, item);
}

XNodeVo::~XNodeVo()
{
    XVoTree::release(std::move(_parent), std::move(_comments), std::move(_context));
}

XNodeMetaVoPtr XNodeVo::findMetaByName(const QString &name) const
{
    for (const XNodeMetaVoPtr &meta : _metas) {
        if (meta && meta->meta_name() == name)
            return meta;
    }
    return {};
}

bool XNodeVo::likedBy(double userId) const
{
    if (userId < 0)
        return false;
    for (const XLikeVoPtr &like : _like) {
        if (like && like->user_id() == userId)
            return true;
    }
    return false;
}

QString XNodeVo::authorName() const
{
    if (_user && !_user->nicename().isEmpty())
        return _user->nicename();
    return _nicename;
}
