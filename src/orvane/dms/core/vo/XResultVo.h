#pragma once

#include "orvane/dms/core/vo/XVoFwd.h"

#include <QMetaType>
#include <QVariant>

// The status of a mapped service answer. 0 is success; the codes below have a meaning of their own.
class XResultVo
{
public:
    static constexpr int STATUS_OK = 0;
    // A variable is missing, too long or malformed (a registration's password, for one).
    static constexpr int STATUS_BAD_INPUT = 10;
    // The client must wait before trying again (too many attempts from here, or at this account):
    // a sign-in, a registration or a password change.
    static constexpr int STATUS_TOO_MANY_ATTEMPTS = 15;
    // A password change whose current password is missing or wrong.
    static constexpr int STATUS_WRONG_CURRENT_PASSWORD = 16;
    // The service no longer knows the session: the transport raises ON_USER_LOGGOUT instead.
    static constexpr int STATUS_DISCONNECTED = 100;
    static constexpr int STATUS_META_NO_EXIST = 1000;

    // `status` is read from an answer that is a map with a `status` member (an empty one reads as
    // 0, a non-numeric one as NaN); any other answer (null, the empty text, no `status`) leaves -1.
    explicit XResultVo(const QVariant &answer = {});

    double status() const { return _status; }
    void setStatus(double status) { _status = status; }

private:
    double _status = -1;
};

Q_DECLARE_METATYPE(XResultVoPtr)
