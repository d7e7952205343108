#pragma once

#include "platform/SocialService.h"

// A scriptable Facebook for tests. Everything it is asked is recorded in calls() (method
// names, in order) and in the last-argument accessors; its answers come after the call has
// returned, as the real one's do.
//
// Script: availability, Facebook support and authentication state; what the next
// authenticate() ends in (queued outcomes first, then the default outcome); whether the
// profile request succeeds and with what profile; how the dialogs end. An authentication that
// succeeds makes the member authenticated. initialize() while authenticated sends signedIn(),
// as the SDK does for a sign-in still valid from an earlier run.
// When not available (or without Facebook) it behaves like the desktop: failures only.
class FakeSocialService : public SocialService
{
    Q_OBJECT

public:
    enum class Outcome { SignIn, Cancel, Fail };
    Q_ENUM(Outcome)

    using SocialService::SocialService;

    void setAvailable(bool available);
    void setSupportsFacebook(bool supports) { m_supportsFacebook = supports; }
    void setAuthenticated(bool authenticated) { m_authenticated = authenticated; }
    void setAuthenticationOutcome(Outcome outcome) { m_outcome = outcome; }
    void queueAuthenticationOutcome(Outcome outcome) { m_queuedOutcomes.append(outcome); }
    // An empty profile makes the request fail.
    void setProfile(const QVariantMap &profile) { m_profile = profile; }
    void setDialogResult(DialogResult result) { m_dialogResult = result; }
    // The token a sign-in gives (none by default); accessToken() hands it over only while authenticated.
    void setAccessToken(const QString &token) { m_accessToken = token; }

    QStringList calls() const { return m_calls; }
    QString appId() const { return m_appId; }
    QStringList lastPermissions() const { return m_permissions; }
    QString lastInviteMessage() const { return m_inviteMessage; }
    QString lastInviteTitle() const { return m_inviteTitle; }
    SocialFeedPost lastFeedPost() const { return m_feedPost; }

    bool isAvailable() const override { return m_available; }
    bool supportsFacebook() const override { return m_supportsFacebook; }
    void initialize(const QString &appId) override;
    bool isAuthenticated() const override { return m_authenticated; }
    QString accessToken() const override { return works() && m_authenticated ? m_accessToken : QString(); }
    void authenticate(const QStringList &readPermissions) override;
    void signOut() override;
    void requestOwnProfile() override;
    void showInviteDialog(const QString &message, const QString &title) override;
    void showFeedDialog(const SocialFeedPost &post) override;

private:
    bool works() const { return m_available && m_supportsFacebook; }

    bool m_available = true;
    bool m_supportsFacebook = true;
    bool m_authenticated = false;
    Outcome m_outcome = Outcome::SignIn;
    QList<Outcome> m_queuedOutcomes;
    QVariantMap m_profile{{QStringLiteral("id"), QStringLiteral("10001")},
                          {QStringLiteral("name"), QStringLiteral("Camille Fake")}};
    DialogResult m_dialogResult = DialogResult::Sent;
    QString m_accessToken;

    QStringList m_calls;
    QString m_appId;
    QStringList m_permissions;
    QString m_inviteMessage;
    QString m_inviteTitle;
    SocialFeedPost m_feedPost;
};
