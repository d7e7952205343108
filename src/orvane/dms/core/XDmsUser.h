#pragma once

#include "orvane/dms/core/XCustomDms.h"

#include <QString>

// The member half of the service client. It keeps the signed-in member's identity and session,
// which every service request carries.
class XDmsUser : public XCustomDms
{
public:
    explicit XDmsUser(XDms *parent) : XCustomDms(parent) { }

    double id() const { return _id; }
    const QString &sessionID() const { return _sessionID; }
    const QString &username() const { return _username; }
    const QString &facebookId() const { return _facebookId; }
    const QString &password() const { return _password; }
    void setPassword(const QString &password) { _password = password; }
    const QString &email() const { return _email; }
    void setEmail(const QString &email) { _email = email; }
    const QString &nicename() const { return _nicename; }
    void setNicename(const QString &nicename) { _nicename = nicename; }

protected:
    double _id = -1;
    QString _sessionID;
    QString _username;
    QString _facebookId;
    QString _password;
    QString _email;
    QString _nicename;
};
