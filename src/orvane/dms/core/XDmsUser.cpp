#include "orvane/dms/core/XDmsUser.h"

#include "orvane/Orvane.h"
#include "orvane/commun/event/XEventDispatcher.h"
#include "orvane/commun/helpers/XArrayUtils.h"
#include "orvane/commun/http/XHttp.h"
#include "orvane/dms/XDms.h"
#include "orvane/dms/core/vo/XContextVo.h"
#include "orvane/dms/core/vo/XFriendVo.h"
#include "orvane/dms/core/vo/XStatVo.h"
#include "orvane/dms/core/vo/XUserMetaVo.h"
#include "orvane/dms/core/vo/XUserVo.h"
#include "orvane/dms/core/vo/XVoReader.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QTimer>

#include <kelvaro_settings.h>

namespace {
QString s(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The sign-out request to the bare controller address, naming the session it ends. A plain
// request: a failure goes to its completion (it has none), never to ON_ERROR.
class SessionEndRequest : public XHttp
{
public:
    explicit SessionEndRequest(const QString &session) : XHttp(Deferred, QString(), {}, {}, nullptr), _session(session)
    {
        // The member's last saves (an address typed just before logging out) are fire-and-forget
        // requests still on their way: ending the session first could have the service refuse
        // them. Every request ends by the deadline, so the wait is bounded.
        _waited.start();
        startWhenAlone();
    }

private:
    void startWhenAlone()
    {
        if (XHttp::inFlight() == 0 || _waited.elapsed() >= XHttp::deadline()) {
            start();
            return;
        }
        QTimer::singleShot(WAIT_STEP_MS, this, [this] { startWhenAlone(); });
    }

protected:
    QString getUrl(const QString &operation) const override
    {
        // Encoded as every request encodes it, so the service reads back exactly the session it gave.
        return getControllerUrl(operation) + QStringLiteral("?session=")
            + QString::fromLatin1(QUrl::toPercentEncoding(_session));
    }

private:
    static constexpr int WAIT_STEP_MS = 20;
    QString _session;
    QElapsedTimer _waited;
};
} // namespace

void XDmsUser::setStat(const QString &contextAlias, AnswerCallback completion)
{
    // The caller names an alias the handshake announced; should it not, the service gets an
    // empty identifier and answers with a failure rather than this client guessing one.
    const XContextVoPtr context = parent() ? parent()->contextByAlias(contextAlias) : XContextVoPtr();
    const QString contextId = context ? formNumber(context->id()) : QString();
    post(s("setstat"), {{s("Stat[context_id]"), contextId}}, handOn(completion));
}

void XDmsUser::getStat(StatsCallback completion)
{
    post(s("getstat"), {}, [this, completion](const QVariant &answer) {
        if (isOk(answer))
            _stats = XArrayUtils::objectArrayToArray<XStatVo>(answer, s("Stat"));
        if (completion)
            callBack([completion, stats = _stats] { completion(stats); });
    });
}

void XDmsUser::getUsers(const QString &text, UsersCallback completion)
{
    post(s("getUsers"), {{s("text"), text}}, [completion](const QVariant &answer) {
        QList<XUserVoPtr> users;
        if (isOk(answer))
            users = XArrayUtils::objectArrayToArray<XUserVo>(answer, s("Users"));
        if (completion)
            callBack([completion, users] { completion(users); });
    });
}

void XDmsUser::setMetaValue(const QString &metaName, const QString &value, const QString &base64, double userId,
                            AnswerCallback completion)
{
    QVariantMap variables{{s("meta_name"), metaName},
                          {s("meta_value"), value},
                          {s("base64"), base64},
                          {s("user_id"), formNumber(userId)}};
    if (userId >= 0) {
        const QString token = _registerTokens.take(userId);
        if (!token.isEmpty())
            variables.insert(s("register_token"), token);
    }
    post(s("setusermeta"), variables, handOn(completion));
}

void XDmsUser::getMetaValue(const QString &metaName, double userId, MetaCallback completion)
{
    post(s("getusermeta"), {{s("meta_name"), metaName}, {s("user_id"), formNumber(userId)}},
         [completion](const QVariant &answer) {
             XUserMetaVoPtr meta;
             // Success with an empty Usermeta still gives a record (id -1): the meta is unset.
             if (isOk(answer))
                 meta = XUserMetaVoPtr::create(XVoReader::child(answer, s("Usermeta")));
             if (completion)
                 callBack([completion, meta] { completion(meta); });
         });
}

QString XDmsUser::facebookPassword(const QString &facebookUserId)
{
    const QString text = s(KelvaroSettings::facebookPrefix) + facebookUserId + s(KelvaroSettings::facebookSuffix);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

void XDmsUser::facebook(const QString &facebookUserId, UserCallback completion)
{
    const QString password = facebookPassword(facebookUserId);
    QVariantMap variables{{s("facebook_id"), facebookUserId}, {s("password"), password}};
    if (!_facebookAccessToken.isEmpty())
        variables.insert(s("access_token"), _facebookAccessToken);
    post(s("facebook"), variables, [this, facebookUserId, password, completion](const QVariant &answer) {
        // An unreadable answer says nothing about the sign-in: no state, no completion, no event.
        if (!answer.isValid())
            return;
        if (isOk(answer)) {
            _facebookId = facebookUserId;
            _password = password;
        }
        signedIn(answer, completion);
    });
}

void XDmsUser::login(const QString &username, const QString &password, UserCallback completion)
{
    post(s("login"), {{s("username"), username}, {s("password"), password}},
         [this, username, password, completion](const QVariant &answer) {
             if (isOk(answer)) {
                 _username = username;
                 _password = password;
             }
             signedIn(answer, completion);
         });
}

void XDmsUser::signedIn(const QVariant &answer, const UserCallback &completion)
{
    const XUserVoPtr user = XUserVoPtr::create(answer);
    if (isOk(answer)) {
        _sessionID = XVoReader::text(answer, s("session"));
        _nicename = user->nicename();
        _email = XVoReader::text(answer, s("email"));
        _id = user->id();
    }
    XEventDispatcher::Callback callback;
    if (completion)
        callback = [completion](const QVariant &data) { completion(data.value<XUserVoPtr>()); };
    Orvane::eventDispatcher()->dispatchEventWithCallBack(XDms::ON_USER_LOGGIN, callback, QVariant::fromValue(user));
}

void XDmsUser::logout(DoneCallback completion)
{
    // The bare controller address: a plain request, whose completion runs on an answer and on a
    // failure alike.
    const std::weak_ptr<char> alive = aliveToken();
    new XHttp(QString(), {}, [this, alive, completion](const QVariant &) {
        if (alive.expired())
            return;
        _password.clear();
        _username.clear();
        _sessionID.clear();
        XEventDispatcher::Callback callback;
        if (completion)
            callback = [completion](const QVariant &) { completion(); };
        Orvane::eventDispatcher()->dispatchEventWithCallBack(XDms::ON_USER_LOGGOUT, callback);
    });
}

void XDmsUser::endSession()
{
    if (_sessionID.isEmpty())
        return;
    // No completion: a sign-out already under way is never turned into the connection screen,
    // whatever the service or the network does.
    new SessionEndRequest(_sessionID);
}

void XDmsUser::registerUser(const QString &email, const QString &password, const QString &username,
                            UserCallback completion)
{
    post(s("register"), {{s("email"), email}, {s("password"), password}, {s("username"), username}},
         [this, completion](const QVariant &answer) {
             // Its status and the new member's id; an empty record (status -1) when unreadable.
             const XUserVoPtr user = XUserVoPtr::create(answer);
             // Kept before the completion runs: it is what sends the registration photo.
             if (isOk(answer) && user->id() >= 0) {
                 // They expire on the service within minutes: a handful is all that is ever of use.
                 if (_registerTokens.size() >= 16)
                     _registerTokens.clear();
                 const QString token = XVoReader::text(answer, s("register_token"));
                 if (!token.isEmpty())
                     _registerTokens.insert(user->id(), token);
             }
             if (completion)
                 callBack([completion, user] { completion(user); });
         });
}

void XDmsUser::setNicename(const QString &nicename, AnswerCallback completion)
{
    post(s("setnicename"), {{s("nicename"), nicename}}, handOn(completion));
}

void XDmsUser::setPassword(const QString &password, AnswerCallback completion, const QString &currentPassword)
{
    const QString current = currentPassword.isEmpty() ? _password : currentPassword;
    post(s("setpassword"), {{s("password"), password}, {s("current_password"), current}},
         [this, password, completion, asked = _sessionID](const QVariant &answer) {
             // Kept for the session that changed it only: a later sign-in holds its own.
             if (isOk(answer) && asked == _sessionID)
                 _password = password;
             if (completion)
                 callBack([completion, answer] { completion(answer); });
         });
}

void XDmsUser::lostPassword(const QString &email, AnswerCallback completion)
{
    post(s("forgot"), {{s("email"), email}}, handOn(completion));
}

void XDmsUser::getFriend(double userId, FriendsCallback completion)
{
    post(s("getfriend"), {{s("user_id"), formNumber(userId)}}, [this, completion, userId, me = _id](const QVariant &answer) {
        if (isOk(answer))
            keepFriendList(answer, userId, me);
        if (completion)
            callBack([completion, friends = _friends] { completion(friends); });
    });
}

void XDmsUser::queryFriends(double userId, FriendsQueryCallback completion)
{
    post(s("getfriend"), {{s("user_id"), formNumber(userId)}}, [this, completion, userId, me = _id](const QVariant &answer) {
        std::optional<QList<XFriendVoPtr>> friends;
        if (isOk(answer)) {
            keepFriendList(answer, userId, me);
            friends = _friends;
        }
        if (completion)
            callBack([completion, friends] { completion(friends); });
    });
}

void XDmsUser::valideFriend(double friendshipId, AnswerCallback completion)
{
    post(s("validefriend"), {{s("id"), formNumber(friendshipId)}}, keepFriends(completion));
}

void XDmsUser::setFriend(double user2Id, AnswerCallback completion)
{
    post(s("setfriend"), {{s("user2_id"), formNumber(user2Id)}}, keepFriends(completion));
}

XCustomDms::AnswerHandler XDmsUser::keepFriends(const AnswerCallback &completion)
{
    // The service answers both with the member's own friendships.
    return [this, completion, me = _id](const QVariant &answer) {
        if (isOk(answer))
            keepFriendList(answer, -1, me);
        if (completion)
            callBack([completion, answer] { completion(answer); });
    };
}

void XDmsUser::keepFriendList(const QVariant &answer, double memberId, double askedAs)
{
    _friends = XArrayUtils::objectArrayToArray<XFriendVo>(answer, s("Friends"));
    // The records decide their other party against the member signed in now.
    const bool own = (memberId == -1 || memberId == askedAs) && askedAs == _id;
    _friendsOf = own ? _id : memberId;
    if (own) {
        _ownFriends = _friends;
        _ownFriendsOf = _id;
    }
}

const QList<XFriendVoPtr> &XDmsUser::ownFriends() const
{
    static const QList<XFriendVoPtr> none;
    return hasOwnFriends() ? _ownFriends : none;
}

void XDmsUser::delFriend(double friendshipId, AnswerCallback completion)
{
    post(s("delfriend"), {{s("id"), formNumber(friendshipId)}}, handOn(completion));
}
