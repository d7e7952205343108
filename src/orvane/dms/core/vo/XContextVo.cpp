/*
 * Leaves both the filling of a context and the release of its nodes to XVoTree.
 */
#include "orvane/dms/core/vo/XContextVo.h"

#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XVoTree.h"

XContextVo::XContextVo(const QVariant &item)
{
    XVoTree::build(this, item);
}

XContextVo::~XContextVo()
{
    XVoTree::release({}, std::move(_nodes), {});
}
