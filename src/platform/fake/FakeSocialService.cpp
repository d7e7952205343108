/*
 * Logs each request, settles its result from the scripted state during the call, and leaves only
 * the signal to answerLater(), so a script changed before the answer arrives does not alter it.
 * m_authenticated also changes during the call, ahead of the signal that reports it. Requests made
 * while works() is false are still logged and keep their arguments.
 */
#include "platform/fake/FakeSocialService.h"

void FakeSocialService::setAvailable(bool available)
{
    if (available == m_available)
        return;
    m_available = available;
    emit availableChanged();
}

void FakeSocialService::initialize(const QString &appId)
{
    m_calls << QStringLiteral("initialize");
    m_appId = appId;
    if (works() && m_authenticated)
        answerLater([this] { emit signedIn(); });
}

void FakeSocialService::authenticate(const QStringList &readPermissions)
{
    m_calls << QStringLiteral("authenticate");
    m_permissions = readPermissions;
    // Returns before the queue is touched, so a queued outcome waits for the next call that works.
    if (!works()) {
        answerLater([this] { emit signInFailed(QStringLiteral("unavailable")); });
        return;
    }
    // With Cancel queued and SignIn as the default, the first call cancels and the second signs
    // in.
    const Outcome outcome = m_queuedOutcomes.isEmpty() ? m_outcome : m_queuedOutcomes.takeFirst();
    switch (outcome) {
    case Outcome::SignIn:
        // Cancel and Fail leave this flag alone: a member already signed in stays so.
        m_authenticated = true;
        answerLater([this, readPermissions] {
            emit permissionsGranted(Permission::Read, readPermissions);
            emit signedIn();
        });
        break;
    case Outcome::Cancel:
        answerLater([this] { emit signInCancelled(); });
        break;
    case Outcome::Fail:
        answerLater([this] { emit signInFailed(QStringLiteral("scripted failure")); });
        break;
    }
}

void FakeSocialService::signOut()
{
    m_calls << QStringLiteral("signOut");
    // Without a session there is no signedOut() to wait for.
    if (!works() || !m_authenticated)
        return;
    m_authenticated = false;
    answerLater([this] { emit signedOut(); });
}

void FakeSocialService::requestOwnProfile()
{
    m_calls << QStringLiteral("requestOwnProfile");
    const bool ok = works() && m_authenticated && !m_profile.isEmpty();
    const QVariantMap profile = ok ? m_profile : QVariantMap();
    answerLater([this, ok, profile] { emit ownProfileReady(ok, profile); });
}

void FakeSocialService::showInviteDialog(const QString &message, const QString &title)
{
    m_calls << QStringLiteral("showInviteDialog");
    m_inviteMessage = message;
    m_inviteTitle = title;
    const DialogResult result = works() ? m_dialogResult : DialogResult::Failed;
    answerLater([this, result] { emit dialogFinished(Dialog::Invite, result); });
}

void FakeSocialService::showFeedDialog(const SocialFeedPost &post)
{
    m_calls << QStringLiteral("showFeedDialog");
    m_feedPost = post;
    const DialogResult result = works() ? m_dialogResult : DialogResult::Failed;
    answerLater([this, result] { emit dialogFinished(Dialog::Feed, result); });
}
