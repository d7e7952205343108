#pragma once

#include "platform/PlatformService.h"

#include <QStringList>
#include <QUrl>
#include <QVariantMap>

// What the Facebook feed (share) dialog is opened with.
struct SocialFeedPost
{
    QString name;
    QString caption;
    QString message;
    QString description;
    QUrl link;
    QUrl picture;

    bool operator==(const SocialFeedPost &) const = default;
};

// Social sign-in and sharing through Facebook.
//
// Answers, each exactly once and always after the call has returned:
// - authenticate(): signedIn(), signInCancelled() or signInFailed();
// - requestOwnProfile(): ownProfileReady(), with "id" and "name" on success;
// - showInviteDialog() / showFeedDialog(): dialogFinished().
// initialize(): when an authentication from an earlier run is still valid, signedIn() follows
// (start-up relies on it to sign the member in again).
// signOut() is followed by signedOut() when the member was signed in.
class SocialService : public PlatformService
{
    Q_OBJECT

public:
    enum class Permission { Read, Publish };
    Q_ENUM(Permission)
    enum class Dialog { Invite, Feed };
    Q_ENUM(Dialog)
    enum class DialogResult { Sent, Cancelled, Failed };
    Q_ENUM(DialogResult)

    using PlatformService::PlatformService;

    virtual bool supportsFacebook() const = 0;
    virtual void initialize(const QString &appId) = 0;
    virtual bool isAuthenticated() const = 0;
    // The access token of the member's Facebook sign-in, which the service checks the sign-in
    // with; empty when not signed in, or where the service has none to give.
    virtual QString accessToken() const { return {}; }
    virtual void authenticate(const QStringList &readPermissions) = 0;
    virtual void signOut() = 0;
    virtual void requestOwnProfile() = 0;
    virtual void showInviteDialog(const QString &message, const QString &title) = 0;
    virtual void showFeedDialog(const SocialFeedPost &post) = 0;

signals:
    void signedIn();
    void signedOut();
    void signInCancelled();
    void signInFailed(const QString &reason);
    void permissionsGranted(SocialService::Permission kind, const QStringList &permissions);
    void permissionsRefused(SocialService::Permission kind, const QStringList &permissions);
    void ownProfileReady(bool success, const QVariantMap &profile);
    void dialogFinished(SocialService::Dialog dialog, SocialService::DialogResult result);
};
