/*
 * Builds a friendship from a service entry and works out which of its two members is the other
 * party. That choice is made once, in the constructor, against the member signed in at that
 * moment. memberBesides chooses again for a given member without changing the record.
 */
#include "orvane/dms/core/vo/XFriendVo.h"

#include "orvane/Orvane.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

XFriendVo::XFriendVo(const QVariant &item)
{
    using namespace XVoReader;
    if (!isPresent(item))
        return;

    _creater = text(item, QStringLiteral("created"));
    _id = number(item, QStringLiteral("id"));
    _status = number(item, QStringLiteral("status"));
    _user1_id = number(item, QStringLiteral("user1_id"));
    _user2_id = number(item, QStringLiteral("user2_id"));

    // Whichever side is not the signed-in member; when neither is (another member's wall), the
    // user2 side is checked last and wins.
    const double me = Orvane::dms() ? Orvane::dms()->user()->id() : -1;
    // With me = 7, user1 = 7 and user2 = 9, only the second test passes and _user becomes member
    // 9.
    const QVariant &user1 = member(item, QStringLiteral("user1"));
    if (isPresent(user1)) {
        _user1 = XUserVoPtr::create(user1);
        if (_user1->id() != me)
            _user = _user1;
    }
    const QVariant &user2 = member(item, QStringLiteral("user2"));
    if (isPresent(user2)) {
        _user2 = XUserVoPtr::create(user2);
        if (_user2->id() != me)
            _user = _user2;
    }

    if (_user) {
        // These are copies: a later setUser leaves _username and _nicename as they were.
        _username = _user->username();
        _nicename = _user->nicename();
    }
}

XUserVoPtr XFriendVo::memberBesides(double memberId) const
{
    // With user1 = 4 and user2 = 9, asking for 4 gives member 9; an id that matches neither side
    // falls through to _user.
    if (_user1 && _user2) {
        if (_user1->id() == memberId)
            return _user2;
        if (_user2->id() == memberId)
            return _user1;
    }
    return _user;
}
