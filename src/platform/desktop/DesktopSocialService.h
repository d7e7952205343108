#pragma once

#include "platform/SocialService.h"

// A desktop has no Facebook SDK: never available, never signed in; every awaited answer
// comes back as a failure.
class DesktopSocialService : public SocialService
{
    Q_OBJECT

public:
    using SocialService::SocialService;

    bool isAvailable() const override { return false; }
    bool supportsFacebook() const override { return false; }
    void initialize(const QString &) override {}
    bool isAuthenticated() const override { return false; }
    void authenticate(const QStringList &readPermissions) override;
    void signOut() override {}
    void requestOwnProfile() override;
    void showInviteDialog(const QString &message, const QString &title) override;
    void showFeedDialog(const SocialFeedPost &post) override;
};
