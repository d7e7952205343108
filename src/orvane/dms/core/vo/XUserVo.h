#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

// A member. The service sends one flat (the fields are direct children) or nested (a `User` child
// holds them and a `Post` list the member's posts); the nested values win when both are there.
class XUserVo
{
public:
    static inline const QString META_AVATAR = QStringLiteral("AVATAR");

    explicit XUserVo(const QVariant &item = {});

    double id() const { return _id; }
    // The operation's status for a sign-in or registration answer, else the member's own status.
    double status() const { return _status; }
    void setStatus(double status) { _status = status; }
    const QString &username() const { return _username; }
    void setUsername(const QString &username) { _username = username; }
    const QString &facebookId() const { return _facebookId; }
    void setFacebookId(const QString &facebookId) { _facebookId = facebookId; }
    // The display name, shown everywhere a member appears.
    const QString &nicename() const { return _nicename; }
    void setNicename(const QString &nicename) { _nicename = nicename; }
    double countNodes() const { return _countNodes; }
    const QList<XUserMetaVoPtr> &userMetas() const { return _userMetas; }
    void setUserMetas(const QList<XUserMetaVoPtr> &metas) { _userMetas = metas; }

    // The first meta named "AVATAR", or no record.
    XUserMetaVoPtr avatarMeta() const;
    // The media-file URL of the avatar's file; empty for a member without one.
    QString avatar() const;

private:
    double _id = -1;
    double _status = -1;
    QString _username;
    QString _facebookId;
    QString _nicename;
    double _countNodes = 0;
    QList<XUserMetaVoPtr> _userMetas;
};

Q_DECLARE_METATYPE(XUserVoPtr)
