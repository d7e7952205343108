#include "orvane/addons/native/XViralAO.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/XDmsUser.h"
#include "platform/Platform.h"
#include "platform/SocialService.h"

XViralAO::XViralAO(QObject *parent) : XAddon(QStringLiteral("ViralAO"), parent)
{
    SocialService *service = Platform::social();
    if (!service || !service->isAvailable())
        return;
    _service = service;
    if (!service->supportsFacebook())
        return;
    // Only the signed-in report leads anywhere; the others (signed out, cancelled, failed,
    // permissions) are left to the SDK's own dialogs.
    QObject::connect(service, &SocialService::signedIn, this, &XViralAO::onSignedIn);
    QObject::connect(service, &SocialService::ownProfileReady, this, &XViralAO::onOwnProfile);
}

XViralAO::~XViralAO() = default;

bool XViralAO::isAvailable() const
{
    return _service && _service->isAvailable();
}

bool XViralAO::supportsFacebook() const
{
    return isAvailable() && _service->supportsFacebook();
}

bool XViralAO::isAuthenticated() const
{
    return supportsFacebook() && _service->isAuthenticated();
}

void XViralAO::init(const QString &appId)
{
    if (!supportsFacebook()) {
        Orvane::eventDispatcher()->dispatchEvent(EVENT_FACEBOOK_NOT_SUPPORTED);
        return;
    }
    _service->initialize(appId);
    if (!_service->isAuthenticated())
        Orvane::eventDispatcher()->dispatchEvent(EVENT_FACEBOOK_NOT_CONNECTED);
}

void XViralAO::connect()
{
    if (!isAvailable())
        return;
    if (!_service->isAuthenticated()) {
        _service->authenticate({QStringLiteral("email")});
        return;
    }
    // Signed in to Facebook already (an earlier run, or a sign-in the service refused): there
    // is no new signed-in report to wait for, so the tap would otherwise do nothing.
    onSignedIn();
}

void XViralAO::logout()
{
    if (isAvailable())
        _service->signOut();
    // Signed out of Facebook, its token is no one's to send.
    if (XDms *dms = Orvane::dms(); dms && dms->user())
        dms->user()->setFacebookAccessToken(QString());
}

void XViralAO::onSignedIn()
{
    if (!_service)
        return;
    ++_profileRequests;
    _service->requestOwnProfile();
}

void XViralAO::onOwnProfile(bool success, const QVariantMap &profile)
{
    // Answers to requests of others than us are not ours to announce.
    if (_profileRequests <= 0)
        return;
    --_profileRequests;
    const QString id = profile.value(QStringLiteral("id")).toString();
    if (success && !id.isEmpty()) {
        // The service checks a Facebook sign-in against the token this sign-in gave: the sign-in
        // that follows the event sends it.
        if (XDms *dms = Orvane::dms(); dms && dms->user() && _service)
            dms->user()->setFacebookAccessToken(_service->accessToken());
        Orvane::eventDispatcher()->dispatchEvent(EVENT_FACEBOOK_CONNECT, profile);
        return;
    }
    // Without the profile there is no Facebook id to sign in with: as good as not signed in.
    Orvane::eventDispatcher()->dispatchEvent(EVENT_FACEBOOK_NOT_CONNECTED);
}
