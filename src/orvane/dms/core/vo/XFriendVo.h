#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// A friendship between two members, seen from the signed-in member: `user` is the other party.
class XFriendVo
{
public:
    // The other party is decided against the signed-in member's id at the time of the build.
    explicit XFriendVo(const QVariant &item = {});

    // The date of the request (the service's `created`).
    const QString &creater() const { return _creater; }
    void setCreater(const QString &creater) { _creater = creater; }
    // The friendship's own id, which acceptance and deletion send.
    double id() const { return _id; }
    void setId(double id) { _id = id; }
    // 1 once accepted; anything else waits for user2 to accept.
    double status() const { return _status; }
    void setStatus(double status) { _status = status; }
    // The member who asked.
    double user1_id() const { return _user1_id; }
    void setUser1_id(double id) { _user1_id = id; }
    // The member who was asked.
    double user2_id() const { return _user2_id; }
    void setUser2_id(double id) { _user2_id = id; }
    const XUserVoPtr &user() const { return _user; }
    void setUser(const XUserVoPtr &user) { _user = user; }
    // Both members as the service sent them (no record when absent).
    const XUserVoPtr &user1() const { return _user1; }
    const XUserVoPtr &user2() const { return _user2; }
    // The member of the friendship who is not `memberId`: on another member's friendships,
    // where neither side is the signed-in member, `user` may be that member himself. Falls back
    // on `user` when the record does not carry both sides.
    XUserVoPtr memberBesides(double memberId) const;
    const QString &username() const { return _username; }
    void setUsername(const QString &username) { _username = username; }
    const QString &nicename() const { return _nicename; }
    void setNicename(const QString &nicename) { _nicename = nicename; }

private:
    QString _creater;
    double _id = -1;
    double _status = -1;
    double _user1_id = -1;
    double _user2_id = -1;
    XUserVoPtr _user;
    XUserVoPtr _user1;
    XUserVoPtr _user2;
    QString _username;
    QString _nicename;
};

Q_DECLARE_METATYPE(XFriendVoPtr)
