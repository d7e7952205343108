/*
 * Turns down each awaited request through answerLater(), so the failure signal comes after the
 * call has returned. The two dialogs share dialogFinished() and are told apart by its first
 * argument.
 */
#include "platform/desktop/DesktopSocialService.h"

namespace {
QString unavailable()
{
    return QStringLiteral("Facebook n'est pas disponible sur cet appareil");
}
}

void DesktopSocialService::authenticate(const QStringList &)
{
    answerLater([this] { emit signInFailed(unavailable()); });
}

void DesktopSocialService::requestOwnProfile()
{
    // A failure carries an empty profile, without "id" or "name".
    answerLater([this] { emit ownProfileReady(false, {}); });
}

void DesktopSocialService::showInviteDialog(const QString &, const QString &)
{
    answerLater([this] { emit dialogFinished(Dialog::Invite, DialogResult::Failed); });
}

void DesktopSocialService::showFeedDialog(const SocialFeedPost &)
{
    answerLater([this] { emit dialogFinished(Dialog::Feed, DialogResult::Failed); });
}
