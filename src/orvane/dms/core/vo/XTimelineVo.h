#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// One entry of the member's timeline: a message, a comment, a like or a friendship event.
class XTimelineVo
{
public:
    static inline const QString ACTION_MESSAGES = QStringLiteral("_MESSAGES");
    static inline const QString ACTION_COMMENTS = QStringLiteral("_COMMENTS");
    static inline const QString ACTION_LIKES = QStringLiteral("_LIKES");
    static inline const QString ACTION_FRIEND_ADD = QStringLiteral("_FRIEND_ADD");
    static inline const QString ACTION_FRIEND_VALID = QStringLiteral("_FRIEND_VALID");

    // `user` always exists on an entry built from an item; `friend` and `node` only when sent.
    explicit XTimelineVo(const QVariant &item = {});

    const QString &created() const { return _created; }
    void setCreated(const QString &created) { _created = created; }
    double user_id() const { return _user_id; }
    void setUser_id(double id) { _user_id = id; }
    double node_id() const { return _node_id; }
    void setNode_id(double id) { _node_id = id; }
    double friend_id() const { return _friend_id; }
    void setFriend_id(double id) { _friend_id = id; }
    // What timeline deletion sends.
    double id() const { return _id; }
    void setId(double id) { _id = id; }
    // The kind of event, one of the ACTION_ texts.
    const QString &action() const { return _action; }
    void setAction(const QString &action) { _action = action; }
    const XUserVoPtr &user() const { return _user; }
    void setUser(const XUserVoPtr &user) { _user = user; }
    const XUserVoPtr &friendUser() const { return _friend; }
    void setFriendUser(const XUserVoPtr &user) { _friend = user; }
    const XNodeVoPtr &node() const { return _node; }
    void setNode(const XNodeVoPtr &node) { _node = node; }

private:
    QString _created;
    double _user_id = -1;
    double _node_id = -1;
    double _friend_id = -1;
    double _id = -1;
    QString _action;
    XUserVoPtr _user;
    XUserVoPtr _friend;
    XNodeVoPtr _node;
};

Q_DECLARE_METATYPE(XTimelineVoPtr)
