#pragma once

#include "orvane/addons/core/XAddon.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

class SocialService;

// Facebook sign-in through the platform's social service. Its outcomes reach the application
// as bus events on Orvane::eventDispatcher().
class XViralAO : public XAddon
{
    Q_OBJECT
public:
    // The member's own Facebook profile ("id", "name") once signed in.
    static inline const QString EVENT_FACEBOOK_CONNECT = QStringLiteral("EVENT_FACEBOOK_CONNECT");
    // No social service, or one without Facebook; no data.
    static inline const QString EVENT_FACEBOOK_NOT_SUPPORTED = QStringLiteral("EVENT_FACEBOOK_NOT_SUPPORTED");
    // Facebook is there but the member is not signed in to it; no data.
    static inline const QString EVENT_FACEBOOK_NOT_CONNECTED = QStringLiteral("EVENT_FACEBOOK_NOT_CONNECTED");

    // Takes the social service in use (Platform::social()) when it is available, and listens to
    // its sign-in reports when it also offers Facebook.
    explicit XViralAO(QObject *parent = nullptr);
    ~XViralAO() override;

    // Initialises Facebook. Dispatches NOT_CONNECTED (not signed in) or NOT_SUPPORTED before it
    // returns; a sign-in still valid from an earlier run comes back later as CONNECT.
    void init(const QString &appId);
    // Starts the Facebook sign-in with the "email" read permission. Already signed in to
    // Facebook: the profile is fetched again, so the caller still gets its CONNECT.
    void connect();
    // Signs out of Facebook.
    void logout();

    bool isAvailable() const;
    bool supportsFacebook() const;
    bool isAuthenticated() const;

private:
    void onSignedIn();
    void onOwnProfile(bool success, const QVariantMap &profile);

    QPointer<SocialService> _service;
    int _profileRequests = 0; // our own profile requests still unanswered
};
