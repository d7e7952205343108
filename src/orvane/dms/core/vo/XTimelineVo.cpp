/*
 * Turns a timeline entry into its plain values and the member and node records it refers to.
 */
#include "orvane/dms/core/vo/XTimelineVo.h"

#include "orvane/dms/core/vo/XNodeVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XTimelineVo::XTimelineVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;

    _created = text(item, QStringLiteral("created"));
    _user_id = number(item, QStringLiteral("user_id"));
    _node_id = number(item, QStringLiteral("node_id"));
    _friend_id = number(item, QStringLiteral("friend_id"));
    _id = number(item, QStringLiteral("id"));
    _action = text(item, QStringLiteral("action"));
    // No presence test here: an entry without a user still gets a record, so user() is not null
    // after a build from an entry.
    _user = XUserVoPtr::create(member(item, QStringLiteral("user")));
    const QVariant &friendItem = member(item, QStringLiteral("friend"));
    // When the entry has no friend the pointer stays null, so callers must test friendUser()
    // before using it; the same goes for node() below.
    if (isPresent(friendItem))
        _friend = XUserVoPtr::create(friendItem);
    const QVariant &node = member(item, QStringLiteral("node"));
    if (isPresent(node))
        _node = XNodeVoPtr::create(node);
}
